// Tests of the transport pieces: the shared atom table, message endpoints, the mapping cache and the exports.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <thread>

#include "ipc/exports.h"
#include "ipc/mapping_cache.h"
#include "platform/atom_table.h"
#include "platform/code_address.h"
#include "platform/dispatcher.h"
#include "platform/fair_turns.h"
#include "platform/message_endpoint.h"
#include "platform/shared_memory.h"
#include "tests/support/platform/fake_clock.h"
#include "tests/support/platform/recording_log.h"

namespace vexlor::ipc {
namespace {

// Exercises the IPC transport building blocks against real operating-system objects. The
// atom-table tests open one named table from several handles, threads and a forked child. They
// check case-blind sharing, reference counts, name limits, a bounded size, reclaiming the atoms of
// dead processes, and refusing an object of another kind. The MessageEndpoint tests run a
// Dispatcher on a second thread and connect through Unix sockets in a fresh temporary folder. They
// check replies, duplicate servers, malformed and foreign peers, fair turns and connect timeouts.
// The remaining tests check how MappingCache reuses and reopens named mappings, and how
// ModuleExports gates state access and scanner links.
std::string privateName(const char* what) {
  // The static counter gives each call a new name within one process, and the pid separates test
  // processes, so no test reuses another's object.
  static int counter = 0;
  return "vexlor-test-" + std::string(what) + "-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
}

class AtomTableTest : public ::testing::Test {
 protected:
  // Removes the table's backing object so the next test starts with no table. The result is
  // ignored because a test may never have created one.
  void TearDown() override { (void)platform::SharedMemory::unlink(name_); }
  std::string name_ = privateName("atoms");
};

TEST_F(AtomTableTest, AtomsAreSharedCountedAndCaseBlind) {
  auto first = platform::AtomTable::openNamed(name_);
  auto second = platform::AtomTable::openNamed(name_);
  ASSERT_TRUE(first && second) << first.message() << second.message();
  // Adding the name again in another case, at 143, returns the same atom and takes a second
  // reference; the two deletes at 147 and 149 show this.
  const std::uint16_t atom = first->addAtom("Client:IPC:1A");
  ASSERT_GE(atom, platform::AtomTable::kFirstAtom);
  EXPECT_EQ(second->findAtom("client:ipc:1a"), atom) << "seen by another opener, any case";
  EXPECT_EQ(second->addAtom("CLIENT:IPC:1A"), atom);
  char name[260];
  const std::size_t length = second->atomName(atom, name, sizeof name);
  // The stored spelling is the first adder's, "Client:IPC:1A", not the upper-case one added later.
  EXPECT_EQ(std::string(name, length), "Client:IPC:1A");
  EXPECT_TRUE(first->deleteAtom(atom));
  // After one of the two deletes the name still resolves with the same length, so a repeated
  // addAtom counts as a reference.
  EXPECT_EQ(first->atomName(atom, name, sizeof name), length) << "one reference left";
  EXPECT_TRUE(first->deleteAtom(atom));
  // Once the last reference is gone, atomName returns length 0, and a further delete of that atom
  // or of an unknown one fails.
  EXPECT_EQ(first->atomName(atom, name, sizeof name), 0u);
  EXPECT_FALSE(first->deleteAtom(atom));
  EXPECT_FALSE(first->deleteAtom(0x1234));
}

TEST_F(AtomTableTest, MessagesAreStableAndPermanent) {
  auto table = platform::AtomTable::openNamed(name_);
  ASSERT_TRUE(table);
  const std::uint16_t message = table->registerMessage("ZorarAve:IPC");
  ASSERT_NE(message, 0);
  EXPECT_EQ(table->registerMessage("ZorarAve:IPC"), message);
  // deleteAtom reports success on a registered message, yet at 162 the name still resolves to the
  // same id.
  EXPECT_TRUE(table->deleteAtom(message));
  EXPECT_EQ(table->findAtom("ZorarAve:IPC"), message) << "a registered name is never released";
}

TEST_F(AtomTableTest, BadNamesAndAFullTable) {
  auto table = platform::AtomTable::openNamed(name_);
  ASSERT_TRUE(table);
  // Names must be 1 to 255 bytes long with no zero byte: the empty name, the 256-byte name and
  // "a\0b" are all rejected with 0, while the 255-byte name is accepted.
  EXPECT_EQ(table->addAtom(""), 0);
  EXPECT_EQ(table->addAtom(std::string(256, 'x')), 0);
  EXPECT_NE(table->addAtom(std::string(255, 'x')), 0);
  EXPECT_EQ(table->addAtom(std::string("a\0b", 3)), 0);
  // Adds distinct names until addAtom returns 0, with a cap of 10000 so an unbounded table ends
  // the loop instead of spinning; hitting the cap fails the check below.
  int added = 1;
  while (table->addAtom("atom" + std::to_string(added)) != 0 && added < 10000) ++added;
  EXPECT_LT(added, 10000) << "the table has a bound";
  // An atom id out of range returns 0 without touching the null buffer.
  EXPECT_EQ(table->atomName(0xFFFF, nullptr, 0), 0u);
}

// Eight threads race to create the same fresh table. Every open must succeed and every addAtom
// must return one atom, so concurrent first opens must end up in a single table rather than
// several.
TEST_F(AtomTableTest, ConcurrentFirstOpenersShareOneTable) {
  constexpr int kOpeners = 8;
  std::vector<std::thread> threads;
  std::atomic<int> opened{0};
  std::vector<std::uint16_t> atoms(kOpeners);
  for (int i = 0; i < kOpeners; ++i) {
    threads.emplace_back([&, i] {
      auto table = platform::AtomTable::openNamed(name_);
      if (!table) return;
      ++opened;
      atoms[i] = table->addAtom("shared-name");
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(opened.load(), kOpeners);
  for (const std::uint16_t atom : atoms) EXPECT_EQ(atom, atoms[0]);
}

// Clients killed between adding and deleting their atom must not lock everyone out for good.
TEST_F(AtomTableTest, AFullTableGivesUpTheAtomsOfDeadProcesses) {
  // The parent's atom belongs to a live process and must survive the reclaim checked at 216.
  auto table = platform::AtomTable::openNamed(name_);
  ASSERT_TRUE(table);
  const std::uint16_t mine = table->addAtom("still-alive");
  ASSERT_NE(mine, 0);
  // The forked child opens its own handle and adds atoms until the table refuses one. It then
  // exits without deleting any, so its atoms remain owned by a process that no longer exists.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // Exit status 0 means the child added at least 4000 atoms; _exit skips the test framework's
  // teardown in the child.
  if (child == 0) {
    auto own = platform::AtomTable::openNamed(name_);
    int added = 0;
    while (own && added < 10000 && own->addAtom("dead" + std::to_string(added)) != 0) ++added;
    ::_exit(added >= 4000 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child filled the table";
  // The dead child's atoms are still present, so reclaiming happens only when an add finds the
  // table full, not when a process exits.
  EXPECT_NE(table->findAtom("dead0"), 0) << "left behind by the dead child";
  // This add succeeds only because the full table drops the dead owner's atoms, which the missing
  // "dead0" at 215 confirms.
  EXPECT_NE(table->addAtom("after-the-child"), 0) << "a full table reclaims dead owners' atoms";
  EXPECT_EQ(table->findAtom("dead0"), 0);
  EXPECT_EQ(table->findAtom("still-alive"), mine) << "a live process keeps its atoms";
}

TEST_F(AtomTableTest, ForeignObjectUnderTheNameIsRefused) {
  {
    // Creates a plain 100-byte object under the table's name. The scope closes the handle, but the
    // object stays in place for openNamed to find.
    auto junk = platform::SharedMemory::create(name_, 100);
    ASSERT_TRUE(junk);
  }
  auto table = platform::AtomTable::openNamed(name_);
  EXPECT_FALSE(table);
  // openNamed recognises the object as not being a table and fails with EPROTO instead of using
  // it.
  EXPECT_EQ(table.error(), EPROTO);
}

TEST(MessageEndpointTest, ServesRefusesSecondServerAndDropsMalformedPeers) {
  // mkdtemp gives each run a private folder, so socket paths cannot clash with other runs.
  char pattern[] = "/tmp/vexlor-endpoint-test-XXXXXX";
  const std::string folder = ::mkdtemp(pattern);
  platform::Dispatcher ui;
  int gone = 0;
  auto endpoint = platform::MessageEndpoint::listen(
      ui, folder, "VXLRMAIN",
      [](const platform::WindowMessage& m, const platform::PeerIdentity& peer) {
        // The reply sums wParam and lParam and adds 1000 when the peer runs under our own uid. For
        // the message {7, 20, 3}, the expected 1023 is 20 + 3 + 1000, which proves the handler saw
        // our identity.
        return static_cast<std::int64_t>(m.wParam + m.lParam + (peer.uid == getuid() ? 1000 : 0));
      },
      [&gone](std::uint64_t) { ++gone; });
  ASSERT_TRUE(endpoint) << endpoint.message();
  // While the first endpoint is live, a second listener on the same folder and name fails with
  // EADDRINUSE.
  auto again = platform::MessageEndpoint::listen(ui, folder, "VXLRMAIN", {}, {});
  EXPECT_FALSE(again);
  EXPECT_EQ(again.error(), EADDRINUSE);

  // The dispatcher runs on its own thread because the client's send blocks, for up to 5000, until
  // the server replies.
  std::thread loop([&ui] { ui.run(); });
  {
    auto client = platform::MessageConnection::connect(folder, "VXLRMAIN");
    ASSERT_TRUE(client) << client.message();
    auto reply = client->send({7, 20, 3}, 5000);
    ASSERT_TRUE(reply) << reply.message();
    EXPECT_EQ(*reply, 1023);
    // A message of the wrong size ends the connection.
    const char junk[5] = {1, 2, 3, 4, 5};
    // Five bytes are not a whole message, so the server closes the connection and recv sees an
    // orderly end of stream, returning 0.
    ASSERT_EQ(::send(client->fd(), junk, sizeof junk, 0), 5);
    char buffer[8];
    EXPECT_EQ(::recv(client->fd(), buffer, sizeof buffer, 0), 0);
  }
  // No endpoint listens under this name, so connect fails.
  auto missing = platform::MessageConnection::connect(folder, "NOSUCH");
  EXPECT_FALSE(missing);
  // The loop is stopped and joined before gone is read, so the plain int is read only after the
  // loop thread's writes.
  ui.quit();
  loop.join();
  EXPECT_GE(gone, 1);
  // The path is copied first because reset destroys the endpoint that owns it.
  const std::string path = (*endpoint)->path();
  endpoint->reset();
  EXPECT_NE(::access(path.c_str(), F_OK), 0) << "the socket file goes with the endpoint";

  // A stale socket file left by a dead server is replaced.
  auto stale = platform::MessageEndpoint::listen(ui, folder, "FS98MAIN", {}, {});
  ASSERT_TRUE(stale);
  // Renaming the socket file out of the way means the endpoint's destruction cannot remove it.
  // Renaming it back then leaves a socket file with no listener, as a dead server would.
  const std::string stalePath = (*stale)->path();
  (void)::rename(stalePath.c_str(), (stalePath + ".keep").c_str());
  stale->reset();
  (void)::rename((stalePath + ".keep").c_str(), stalePath.c_str());
  // The new listen must replace the leftover file rather than fail with EADDRINUSE.
  auto fresh = platform::MessageEndpoint::listen(ui, folder, "FS98MAIN", {}, {});
  EXPECT_TRUE(fresh) << fresh.message();
  fresh->reset();
  ::rmdir(folder.c_str());
}

// Even with the file permissions opened up, a peer of another user gets no answer.
TEST(MessageEndpointTest, PeersOfAnotherUserAreDropped) {
  // Setting another uid and gid in the child needs root, so the test is skipped for other users.
  if (::getuid() != 0) GTEST_SKIP() << "acting as another user needs root";
  char pattern[] = "/tmp/vexlor-endpoint-test-XXXXXX";
  const std::string folder = ::mkdtemp(pattern);
  platform::Dispatcher ui;
  std::atomic<int> handled{0};
  auto endpoint = platform::MessageEndpoint::listen(ui, folder, "VXLRMAIN",
                                                    [&handled](const platform::WindowMessage&,
                                                               const platform::PeerIdentity&) -> std::int64_t {
                                                      ++handled;
                                                      return 1;
                                                    });
  ASSERT_TRUE(endpoint);
  // Opening the folder to traversal and the socket to everyone lets the other user connect, so any
  // refusal must come from the peer's credentials, not from file permissions.
  ASSERT_EQ(::chmod(folder.c_str(), 0711), 0);
  ASSERT_EQ(::chmod((*endpoint)->path().c_str(), 0666), 0);
  const std::string path = (*endpoint)->path();
  // The child's exit status reports the outcome: 3 if dropping privileges failed, 4 if connect
  // failed, 1 if a reply arrived, and 0 if the server dropped it.
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    // A raw socket: our client library would refuse the root-owned server before sending.
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ::_exit(4);
    // Six 32-bit words make 24 bytes, the size of the Wire layout used elsewhere, so the message
    // is well formed and can be dropped only for who sent it.
    const std::uint32_t message[6] = {1152, 0, 0, 0, 0, 0};
    // A failed send means the server already cut the peer off, which counts as success.
    if (::send(fd, message, sizeof message, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof message)) ::_exit(0);
    std::int64_t reply = 0;
    ::_exit(::recv(fd, &reply, sizeof reply, 0) > 0 ? 1 : 0);
  }
  // The loop thread starts only after fork, so the child is forked from a process with a single
  // thread.
  std::thread loop([&ui] { ui.run(); });
  int status = 0;
  ::waitpid(child, &status, 0);
  ui.quit();
  loop.join();
  endpoint->reset();
  ::rmdir(folder.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The handler never ran, so the foreign peer's message was discarded before dispatch.
  EXPECT_EQ(handled.load(), 0);
}

// Each ready peer gets one message per pass of the loop, however many it has queued; and a
// server that does not accept makes connect give up instead of hanging.
TEST(MessageEndpointTest, PeersAreServedInTurnsAndConnectHasATimeout) {
  char pattern[] = "/tmp/vexlor-turns-XXXXXX";
  const std::string folder = ::mkdtemp(pattern);
  platform::FakeClock clock;  // the sweep for peers that stopped sending runs when moved
  platform::Dispatcher ui(clock);
  std::vector<std::uint64_t> order;
  auto endpoint = platform::MessageEndpoint::listen(ui, folder, "TURNS",
                                                    [&](const platform::WindowMessage& m, const platform::PeerIdentity&) {
                                                      order.push_back(m.wParam);
                                                      return std::int64_t{1};
                                                    });
  ASSERT_TRUE(endpoint) << endpoint.message();
  auto busy = platform::MessageConnection::connect(folder, "TURNS");
  auto quiet = platform::MessageConnection::connect(folder, "TURNS");
  ASSERT_TRUE(busy && quiet);
  // One pass with no wait accepts both pending connections before any message is sent.
  ui.runOnce(0);  // accepts both
  // 4 + 4 + 8 + 8 = 24 bytes: the message layout the endpoint reads from each peer.
  struct Wire {
    std::uint32_t message, reserved;
    std::uint64_t wParam;
    std::int64_t lParam;
  };
  auto post = [](platform::MessageConnection& to, std::uint64_t value) {
    const Wire wire{1, 0, value, 0};
    ASSERT_EQ(::send(to.fd(), &wire, sizeof wire, 0), static_cast<ssize_t>(sizeof wire));
  };
  // The busy peer queues three times the lead, so the lead limit, not the supply of messages, is
  // what stops it.
  constexpr std::uint64_t kBusyMessages = 3 * platform::FairTurns::kLeadTurns;
  for (std::uint64_t i = 0; i < kBusyMessages; ++i) post(*busy, 100 + i);
  post(*quiet, 1000);
  // After one pass each peer has exactly one message handled. They are sorted before comparing
  // because the order between peers within a pass is not fixed.
  ui.runOnce(1000);
  std::vector<std::uint64_t> firstPass = order;
  std::sort(firstPass.begin(), firstPass.end());
  EXPECT_EQ(firstPass, (std::vector<std::uint64_t>{100, 1000})) << "one message of each peer in the first pass";
  // Busy values start at 100 and quiet values at 1000, so this count relies on the busy values
  // staying below 1000.
  auto busyServed = [&] { return std::count_if(order.begin(), order.end(), [](std::uint64_t v) { return v < 1000; }); };
  auto runPasses = [&] {
    for (int pass = 0; pass < 50; ++pass) ui.runOnce(0);
  };

  // The busy peer runs ahead of the quiet one by the lead at most, then waits for it.
  constexpr long kLead = platform::FairTurns::kLeadTurns;
  // With the quiet peer idle, 50 passes let the busy peer get about the lead ahead and then stop.
  // The range allows up to two extra messages.
  runPasses();
  const long ahead = busyServed();
  EXPECT_GE(ahead, kLead);
  EXPECT_LE(ahead, kLead + 2);
  const std::size_t before = order.size();
  // A new message from the quiet peer must be handled before any further busy message; after that
  // the busy peer moves ahead again.
  post(*quiet, 1001);
  runPasses();
  ASSERT_GT(order.size(), before + 1);
  EXPECT_EQ(order[before], 1001u) << "the quiet peer's turn comes next";
  EXPECT_GT(busyServed(), ahead) << "then the busy one goes on";
  // A quiet peer that sends nothing more holds the busy one only until the next sweep.
  runPasses();
  EXPECT_LT(busyServed(), static_cast<long>(kBusyMessages));
  // Moving the fake clock 1 ms at a time lets the sweep run and release the busy peer, after which
  // all of its messages are handled.
  for (int ms = 0; ms < 3; ++ms) {
    clock.advanceMs(1);
    runPasses();
  }
  EXPECT_EQ(busyServed(), static_cast<long>(kBusyMessages));
  std::vector<std::uint64_t> busyOrder;
  std::copy_if(order.begin(), order.end(), std::back_inserter(busyOrder), [](std::uint64_t v) { return v < 1000; });
  EXPECT_TRUE(std::is_sorted(busyOrder.begin(), busyOrder.end())) << "in order";

  // Nobody accepts now: the backlog fills and the next connect times out.
  std::vector<platform::MessageConnection> waiting;
  int timedOut = 0;
  // The loop stops on the first timeout. Since runOnce is no longer called, accepted-looking
  // connections pile up in the backlog until a connect waits out its 100 ms.
  for (int i = 0; i < 200 && timedOut == 0; ++i) {
    auto connected = platform::MessageConnection::connect(folder, "TURNS", 100);
    if (connected) {
      waiting.push_back(connected.take());
    } else {
      EXPECT_EQ(connected.error(), ETIMEDOUT) << connected.message();
      ++timedOut;
    }
  }
  EXPECT_EQ(timedOut, 1);
  // Closing the waiting clients before resetting the endpoint releases the sockets in an orderly
  // way.
  waiting.clear();
  endpoint->reset();
  ::rmdir(folder.c_str());
}

// The cache is created with a size of 2. Connection 7 is registered as a requester running under
// our own uid, so maps made on its behalf pass the owner check.
TEST(MappingCacheTest, ReusesReopensAndRefuses) {
  const std::string name = privateName("cache");
  MappingCache cache(2);
  cache.setRequester(7, MappingCache::ownUid());
  {
    auto created = platform::SharedMemory::create(name, 4096);
    ASSERT_TRUE(created);
    created->data()[0] = 1;
  }
  MappedView view = cache.map(name);
  ASSERT_EQ(view.status, MappedView::Status::Ok);
  EXPECT_EQ(view.size, 4096u);
  EXPECT_EQ(view.data[0], 1);
  // A second map of the same name returns the same pointer, so the mapping stays open between
  // calls.
  EXPECT_EQ(cache.map(name).data, view.data) << "kept open between requests";

  // The client replaced its object under the same name: the cache must follow.
  ASSERT_TRUE(platform::SharedMemory::unlink(name));
  {
    auto created = platform::SharedMemory::create(name, 8192);
    ASSERT_TRUE(created);
    created->data()[0] = 2;
  }
  // After the object is unlinked and recreated under the same name, map returns the new 8192-byte
  // object holding 2, not the stale 4096-byte one.
  view = cache.map(name);
  ASSERT_EQ(view.status, MappedView::Status::Ok);
  EXPECT_EQ(view.size, 8192u);
  EXPECT_EQ(view.data[0], 2);

  const struct {
    const char* name;
    MappedView::Status status;
  } refused[] = {{"a/b", MappedView::Status::OpenFailed}, {"", MappedView::Status::OpenFailed},
                 {"vexlor-test-none", MappedView::Status::OpenFailed}};
  // A name with a slash, an empty name and a name with no object all fail with OpenFailed, as does
  // the 256-character name at 437.
  for (const auto& r : refused) EXPECT_EQ(cache.map(r.name).status, r.status) << r.name;
  EXPECT_EQ(cache.map(std::string(256, 'n')).status, MappedView::Status::OpenFailed);

  // The requester's uid is changed to one that does not own the object. dropConnection then
  // empties the cache, so the next map must reopen the object and check its owner again.
  cache.setRequester(7, MappingCache::ownUid() + 1);
  cache.dropConnection(7);
  EXPECT_EQ(cache.cachedCount(), 0u);
  EXPECT_EQ(cache.map(name).status, MappedView::Status::OpenFailed) << "owned by another user than the requester";
  (void)platform::SharedMemory::unlink(name);
}

// Global counter so the test can see that the scanner link ran through the stored function
// pointer.
int scannerCalls = 0;
void scanner() { ++scannerCalls; }

TEST(ModuleExportsTest, GateAndJoystickScannerLinks) {
  OffsetArea area;
  platform::RecordingLog log;
  bool driver = false;
  // The driver lambda reads the local flag, so flipping it at 478 changes how link requests are
  // treated.
  ModuleExports exports({area, &log, platform::isExecutableAddress, [&driver] { return driver; }});
  std::uint32_t value = 77;
  // Before setStartupComplete, both reads and writes return 0 and do nothing.
  EXPECT_EQ(exports.ExWriteStateData(0x3000, 4, &value), 0) << "closed until start-up completes";
  EXPECT_EQ(exports.ExReadStateData(0x3000, 4, &value), 0);
  area.setStartupComplete();
  EXPECT_EQ(exports.ExWriteStateData(0x3000, 4, &value), 1);
  std::uint32_t seen = 0;
  EXPECT_EQ(exports.ExReadStateData(0x3000, 4, &seen), 1);
  EXPECT_EQ(seen, 77u);
  // A 12-byte general write at offset 0 is not a scanner-link record, so it is refused.
  EXPECT_EQ(exports.ExGenWriteStateData(0, 12, &value), 0) << "an ordinary write at 0 is refused";

  void (*link)() = scanner;
  std::uint8_t record[16] = {};
  // The record begins with the bytes of the function pointer. Both the 16-byte and the 8-byte
  // forms at offset 0 are accepted, and the second one logs that the link is already set.
  std::memcpy(record, &link, sizeof link);
  EXPECT_EQ(exports.ExGenWriteStateData(0, 16, record), 1);
  EXPECT_EQ(exports.ExGenWriteStateData(0, 8, record), 1);
  EXPECT_EQ(log.lines(), (std::vector<std::string>{std::string(kLinkSetting), std::string(kLinkOkay),
                                             std::string(kLinkSetting), std::string(kLinkAlreadySet)}));
  // The link was stored once, so calling the links runs scanner exactly once.
  exports.callScannerLinks();
  EXPECT_EQ(scannerCalls, 1);

  const void* data = &value;  // not code
  std::memcpy(record, &data, sizeof data);
  // A pointer to data fails the executable-address check and logs kLinkFailed.
  EXPECT_EQ(exports.ExGenWriteStateData(0, 8, record), 0);
  EXPECT_EQ(log.lines().back(), kLinkFailed);
  driver = true;
  // While the driver predicate returns true, a link request is refused and logs kLinkRefused.
  EXPECT_EQ(exports.ExGenWriteStateData(0, 8, record), 0);
  EXPECT_EQ(log.lines().back(), kLinkRefused);

  void* table = &value;
  // The call returns 4096 and overwrites the caller's pointer with null because no controls table
  // exists yet.
  EXPECT_EQ(exports.ExGetControlsPtr(&table), 4096);
  EXPECT_EQ(table, nullptr) << "no controls table yet";
  EXPECT_EQ(exports.GetAddr(0x10000), nullptr);
}

}  // namespace
}  // namespace vexlor::ipc
