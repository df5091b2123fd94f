// End-to-end tests: the client library and vexlor-ipc against a request server on a dispatcher thread.
#include "vexlor/client.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "ipc/offset_area.h"
#include "ipc/request_server.h"
#include "platform/dispatcher.h"
#include "platform/message_endpoint.h"
#include "platform/shared_memory.h"
#include "platform/window_system.h"
#include "tests/support/memory/allocation_counter.h"

// Declared so that posix_spawn can hand the test's own environment to each child program.
extern char** environ;

namespace vexlor::ipc {
namespace {

// Creates a fresh, uniquely named directory under /tmp. mkdtemp rewrites the XXXXXX in place, so
// the pattern must be a writable array and not a string literal. On failure the test is marked
// failed and an empty string is returned.
std::string makeFolder() {
  char pattern[] = "/tmp/vexlor-client-test-XXXXXX";
  const char* made = ::mkdtemp(pattern);
  EXPECT_NE(made, nullptr);
  return made != nullptr ? made : "";
}

/// Runs a program and returns its exit status and what it printed.
struct RunResult {
  // Stays -1 when the spawn fails or the child does not exit normally.
  int exitCode = -1;
  std::string output;
};
// Starts args[0] as a path, with no PATH search because posix_spawn is used rather than
// posix_spawnp. The child's stdout and stderr both go into one pipe, so the output holds both
// streams interleaved. The call then reads until end of file and waits for the child.
RunResult runProgram(const std::vector<std::string>& args) {
  int pipeFds[2];
  EXPECT_EQ(::pipe(pipeFds), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
  // The child closes its copy of the read end, so only the parent holds it.
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  std::vector<char*> argv;
  // The argv pointers borrow from the strings in args, which outlive the spawn. The const_cast
  // only fits posix_spawn's char* const* parameter.
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  RunResult result;
  // On a failed spawn the result keeps exitCode -1 and empty output.
  if (spawned != 0) {
    ::close(pipeFds[0]);
    return result;
  }
  char buffer[512];
  ssize_t got;
  while ((got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) result.output.append(buffer, got);
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child killed by a signal also reports -1.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// Runs a RequestServer over a shared OffsetArea, with the dispatcher loop on its own thread. The
// declaration order matters: folder_, area_ and ui_ are built before server_, which is constructed
// from all three.
class ClientTest : public ::testing::Test {
 protected:
  static RequestServerOptions optionsFor(const std::string& folder) {
    RequestServerOptions options;
    options.folder = folder;
    return options;
  }
  // The area is marked startup-complete before the server starts, and the dispatcher loop is
  // started only after start() has returned.
  ClientTest() : folder_(makeFolder()), server_(ui_, area_, optionsFor(folder_)) {
    area_.setStartupComplete();
    auto started = server_.start();
    EXPECT_TRUE(started) << started.message();
    loop_ = std::thread([this] { ui_.run(); });
  }
  // The loop is stopped and joined before server_.stop(), so no dispatcher handler runs while the
  // server shuts down. rmdir succeeds only if the folder is empty by then.
  ~ClientTest() override {
    ui_.quit();
    loop_.join();
    server_.stop();
    ::rmdir(folder_.c_str());
  }

  // Reads straight from the area, bypassing the client, to see what the server actually stored.
  std::uint32_t readImage32(std::uint32_t offset) {
    std::uint32_t value = 0;
    area_.loadRead(offset, &value, 4);
    return value;
  }

  std::string folder_;
  OffsetArea area_;
  platform::Dispatcher ui_;
  RequestServer server_;
  std::thread loop_;
};

TEST_F(ClientTest, WriteThenReadBack) {
  vexlor_client* client = nullptr;
  ASSERT_EQ(vexlor_open_in(folder_.c_str(), &client), VEXLOR_OK);
  const std::uint32_t value = 12345;
  // The write is queued; vexlor_process sends the batch.
  ASSERT_EQ(vexlor_write(client, 0x66C0, 4, &value), VEXLOR_OK);
  ASSERT_EQ(vexlor_process(client), VEXLOR_OK);
  std::uint32_t seen = 0;
  std::array<std::uint8_t, 3> bytes{};
  // Two reads go into one batch. seen and bytes are filled only once vexlor_process returns.
  ASSERT_EQ(vexlor_read(client, 0x66C0, 4, &seen), VEXLOR_OK);
  ASSERT_EQ(vexlor_read(client, 0x66C0, 3, bytes.data()), VEXLOR_OK);
  ASSERT_EQ(vexlor_process(client), VEXLOR_OK);
  EXPECT_EQ(seen, 12345u);
  // 12345 is 0x3039, so the first byte read is 0x39, the low byte of the stored value.
  EXPECT_EQ(bytes[0], 12345 & 0xFF);
  EXPECT_EQ(readImage32(0x66C0), 12345u);
  vexlor_close(client);
}

// A request mapping filled with the smallest reads the library queues: every result lands.
TEST_F(ClientTest, AListFullOfTheSmallestReadsIsServed) {
  vexlor_client* client = nullptr;
  ASSERT_EQ(vexlor_open_in(folder_.c_str(), &client), VEXLOR_OK);
  // The values run 1, 4, 7 … 190 (i = 63), so none equals the 0xEE fill and an unwritten slot
  // always shows.
  std::array<std::uint8_t, 64> pattern{};
  for (std::size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<std::uint8_t>(i * 3 + 1);
  ASSERT_EQ(vexlor_write(client, 0x66C0, pattern.size(), pattern.data()), VEXLOR_OK);
  ASSERT_EQ(vexlor_process(client), VEXLOR_OK);
  // For each size, reads are queued until the library first refuses one. queued then counts only
  // the accepted reads.
  for (const std::uint32_t size : {0u, 1u}) {
    SCOPED_TRACE(size);
    // Each read targets its own byte of seen. The 0xEE fill stays wherever nothing was written.
    std::vector<std::uint8_t> seen(0x10000, 0xEE);
    std::size_t queued = 0;
    while (vexlor_read(client, 0x66C0 + static_cast<std::uint32_t>(queued % pattern.size()), size, &seen[queued]) ==
           VEXLOR_OK) {
      ++queued;
    }
    EXPECT_GT(queued, 3000u);
    ASSERT_EQ(vexlor_process(client), VEXLOR_OK);
    for (std::size_t i = 0; i < queued; ++i) {
      // A zero-size read must leave its slot untouched, while a one-byte read gets the pattern
      // byte at that offset.
      ASSERT_EQ(seen[i], size == 0 ? 0xEE : pattern[i % pattern.size()]) << i;
    }
  }
  vexlor_close(client);
}

TEST_F(ClientTest, ErrorsComeBackAsCodes) {
  vexlor_client* client = nullptr;
  // A null out-pointer is refused before any connection is tried.
  EXPECT_EQ(vexlor_open_in(folder_.c_str(), nullptr), VEXLOR_ERR_BAD_ARGUMENT);
  const std::string empty = makeFolder();
  // A folder with no server in it gives NO_SERVER and leaves the out-pointer null.
  EXPECT_EQ(vexlor_open_in(empty.c_str(), &client), VEXLOR_ERR_NO_SERVER);
  EXPECT_EQ(client, nullptr);
  ::rmdir(empty.c_str());

  ASSERT_EQ(vexlor_open_in(folder_.c_str(), &client), VEXLOR_OK);
  std::vector<std::uint8_t> big(0x20000);
  // 0x20000 bytes are more than one batch holds, so the read is refused as QUEUE_FULL. The
  // 0x10000-byte read further on is accepted.
  EXPECT_EQ(vexlor_read(client, 0, 0x20000, big.data()), VEXLOR_ERR_QUEUE_FULL);
  EXPECT_EQ(vexlor_read(client, 0, 4, nullptr), VEXLOR_ERR_BAD_ARGUMENT);
  EXPECT_EQ(vexlor_read(nullptr, 0, 4, big.data()), VEXLOR_ERR_BAD_ARGUMENT);
  EXPECT_EQ(vexlor_process(nullptr), VEXLOR_ERR_BAD_ARGUMENT);
  EXPECT_STREQ(vexlor_status_text(VEXLOR_ERR_NO_SERVER), "no VEXLOR5 server is running");
  // A whole-area read fits, and a refused one still answers OK with the client's bytes kept.
  EXPECT_EQ(vexlor_read(client, 0, 0x10000, big.data()), VEXLOR_OK);
  EXPECT_EQ(vexlor_process(client), VEXLOR_OK);
  vexlor_close(client);
  // Closing a null client is tolerated.
  vexlor_close(nullptr);
}

TEST_F(ClientTest, OnlyDocumentedMessagesFromOutside) {
  // Connects from outside the server's thread, the way another process would.
  auto connection = platform::MessageConnection::connect(folder_, kModuleWindowClass);
  ASSERT_TRUE(connection) << connection.message();
  struct Case {
    std::uint32_t message;
    std::int64_t expected;
  };
  std::vector<std::uint8_t> list(64, 0);
  // The address of this test's own buffer, which means something only inside this process.
  const auto address = reinterpret_cast<std::int64_t>(list.data());
  const Case cases[] = {
      {kMsgIdentify, kModuleIdentification},
      {kMsgProcess64, 0},         // carries an address: in-process only
      {kMsgProcess64Offset8, 0},  // likewise
      {1153, 0},
      {server_.primaryMessage(), 0},  // atom 0
  };
  for (const auto& c : cases) {
    auto reply = connection->send({c.message, list.size(), address}, 5000);
    ASSERT_TRUE(reply) << reply.message();
    EXPECT_EQ(*reply, c.expected) << c.message;
  }
  // Inside the process 1151 walks the caller's buffer (an empty list succeeds).
  std::int64_t local = -1;
  // local is checked right after, so ui_.send runs the lambda on the dispatcher thread before it
  // returns.
  ui_.send([&] { local = server_.handleMessage(kMsgProcess64, list.size(), address); });
  EXPECT_EQ(local, 1);
  ui_.send([&] { local = server_.handleMessage(kMsgProcess64, 3, address); });
  EXPECT_EQ(local, 0) << "bounded by the caller's length";
}

TEST_F(ClientTest, SimulatorWindowServesWithItsTag) {
  // The simulator window class answers the identify message with the same identification as the
  // module class.
  auto connection = platform::MessageConnection::connect(folder_, kSimulatorWindowClass);
  ASSERT_TRUE(connection) << connection.message();
  auto reply = connection->send({kMsgIdentify, 0, 0}, 5000);
  ASSERT_TRUE(reply);
  EXPECT_EQ(*reply, kModuleIdentification);
}

TEST_F(ClientTest, MappingsStayOpenAndGoWithTheClient) {
  vexlor_client* client = nullptr;
  ASSERT_EQ(vexlor_open_in(folder_.c_str(), &client), VEXLOR_OK);
  std::uint32_t seen = 0;
  // Three request rounds from one client.
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(vexlor_read(client, 0x3000, 4, &seen), VEXLOR_OK);
    ASSERT_EQ(vexlor_process(client), VEXLOR_OK);
  }
  std::size_t cached = 0;
  // The count is read on the dispatcher thread, where the server's mappings are handled. Reading
  // them from the test thread would race the loop.
  ui_.send([&] { cached = server_.mappings().cachedCount(); });
  // Exactly one cached mapping after three rounds, so it is kept between rounds and not remade.
  EXPECT_EQ(cached, 1u);
  vexlor_close(client);
  // The hang-up reaches the server on its own thread; wait for it a bounded number of rounds.
  for (int round = 0; round < 500 && cached != 0; ++round) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ui_.send([&] { cached = server_.mappings().cachedCount(); });
  }
  EXPECT_EQ(cached, 0u);
}

// The mapping a connection attaches must be a sealed memory object; its atom serves only that
// connection, which passes no other descriptor after it.
TEST_F(ClientTest, AttachTakesOnlyObjectsThatCannotShrink) {
  // This memfd allows sealing but has no seals applied, so it could still shrink and must be
  // refused.
  const int loose = ::memfd_create("loose", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  ASSERT_EQ(::ftruncate(loose, 4096), 0);
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  // Three refused cases are tried, each on a fresh connection: no descriptor (-1), the unsealed
  // memfd, and a pipe end.
  for (const int fd : {-1, loose, pipeFds[0]}) {
    auto refused = platform::MessageConnection::connect(folder_, kModuleWindowClass);
    ASSERT_TRUE(refused) << refused.message();
    auto reply = refused->send({kMsgAttachMapping, 0, 0, fd}, 5000);
    ASSERT_TRUE(reply) << reply.message();
    EXPECT_EQ(*reply, 0) << "descriptor " << fd;
  }
  ::close(loose);
  ::close(pipeFds[0]);
  ::close(pipeFds[1]);

  auto connection = platform::MessageConnection::connect(folder_, kModuleWindowClass);
  ASSERT_TRUE(connection) << connection.message();
  auto sealed = platform::SharedMemory::createSealed("sealed", 4096);
  ASSERT_TRUE(sealed);
  // These words go into the sealed mapping. The check on readImage32 below shows that serving them
  // stores 0x5EA1ED at 0x66C0.
  const std::uint32_t list[] = {2, 0x66C0, 4, 0x5EA1ED, 0};
  std::memcpy(sealed->data(), list, sizeof list);
  auto atom = connection->send({kMsgAttachMapping, 0, 0, sealed->fd()}, 5000);
  ASSERT_TRUE(atom);
  ASSERT_EQ(*atom, kAttachedAtom);
  // A second object is not received: the first stays the connection's.
  auto other = platform::SharedMemory::createSealed("other", 4096);
  ASSERT_TRUE(other);
  auto again = connection->send({kMsgAttachMapping, 0, 0, other->fd()}, 5000);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, 0);
  // Naming the attached atom in wParam serves the connection's own mapping, and the reply is 1.
  auto reply = connection->send({server_.primaryMessage(), kAttachedAtom, 0}, 5000);
  ASSERT_TRUE(reply);
  EXPECT_EQ(*reply, 1);
  EXPECT_EQ(readImage32(0x66C0), 0x5EA1EDu);

  auto stranger = platform::MessageConnection::connect(folder_, kModuleWindowClass);
  ASSERT_TRUE(stranger);
  // A different connection naming the same atom gets 0.
  auto foreign = stranger->send({server_.primaryMessage(), kAttachedAtom, 0}, 5000);
  ASSERT_TRUE(foreign);
  EXPECT_EQ(*foreign, 0) << "another connection cannot use it";
}

// Once a client is connected, serving its requests allocates nothing on the serving thread,
// through the window procedure as the module delivers them.
TEST(ServingTest, RequestsAllocateNothingOnTheServingThread) {
  const std::string folder = makeFolder();
  OffsetArea area;
  area.setStartupComplete();
  platform::Dispatcher ui;
  platform::WindowSystem windows(ui);
  // Stays null until the server exists; a message reaching the window before then is answered with
  // 0.
  RequestServer* serverPtr = nullptr;
  const platform::WindowHandle window =
      windows.create(kModuleWindowClass, "", [&](platform::WindowHandle, const platform::Message& m) -> std::int64_t {
        return serverPtr != nullptr ? serverPtr->handleMessage(m.id, m.wParam, m.lParam, kTagVxlrMain) : 0;
      });
  RequestServerOptions options;
  options.folder = folder;
  // The hook routes each outside request through windows.send, so it reaches the window procedure
  // above.
  options.deliver = [&](std::string_view, std::uint32_t message, std::uint64_t wParam, std::int64_t lParam) {
    return windows.send(window, {message, wParam, lParam});
  };
  RequestServer server(ui, area, options);
  serverPtr = &server;
  ASSERT_TRUE(server.start());

  // phase becomes 1 once the first request has been served and 2 after the last one. Counting
  // therefore covers neither the open nor the first request, nor the close.
  std::atomic<int> phase{0};
  std::atomic<int> failures{0};
  std::thread client([&] {
    vexlor_client* handle = nullptr;
    if (vexlor_open_in(folder.c_str(), &handle) != VEXLOR_OK) ++failures;
    std::uint32_t values[100];
    // The loop makes 201 requests, each a batch of 100 four-byte reads of 0x3000.
    for (int request = 0; handle != nullptr && request < 201; ++request) {
      if (request == 1) phase = 1;
      // The individual read statuses are ignored; only vexlor_process failures are counted.
      for (auto& v : values) (void)vexlor_read(handle, 0x3000, 4, &v);
      if (vexlor_process(handle) != VEXLOR_OK) ++failures;
    }
    phase = 2;
    vexlor_close(handle);
    phase = 3;
  });
  while (phase.load() < 1) ui.runOnce(10);
  testing::startCountingAllocations();
  while (phase.load() < 2) ui.runOnce(10);
  const long allocations = testing::stopCountingAllocations();
  client.join();
  server.stop();
  windows.destroy(window);
  ::rmdir(folder.c_str());
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(allocations, 0);
}

// With a deliver hook, outside requests reach the window procedure, which serves them with its tag.
TEST(DeliverTest, RequestsGoThroughTheWindowProcedure) {
  const std::string folder = makeFolder();
  OffsetArea area;
  area.setStartupComplete();
  platform::Dispatcher ui;
  // Filled by the deliver hook on the loop thread. It is read only after the loop is joined, so
  // there is no race.
  std::vector<std::string> classes;
  RequestServer* serverPtr = nullptr;
  RequestServerOptions options;
  options.folder = folder;
  options.deliver = [&](std::string_view windowClass, std::uint32_t message, std::uint64_t wParam,
                        std::int64_t lParam) -> std::int64_t {
    classes.emplace_back(windowClass);
    // The tag follows the window class the request came in on: the simulator class gets
    // kTagFs98Main, anything else kTagVxlrMain.
    const std::uint32_t tag = windowClass == kSimulatorWindowClass ? kTagFs98Main : kTagVxlrMain;
    return serverPtr->handleMessage(message, wParam, lParam, tag);
  };
  RequestServer server(ui, area, options);
  serverPtr = &server;
  ASSERT_TRUE(server.start());
  std::thread loop([&ui] { ui.run(); });

  vexlor_client* client = nullptr;
  ASSERT_EQ(vexlor_open_in(folder.c_str(), &client), VEXLOR_OK);
  const std::uint32_t value = 4321;
  ASSERT_EQ(vexlor_write(client, 0x66C0, 4, &value), VEXLOR_OK);
  EXPECT_EQ(vexlor_process(client), VEXLOR_OK);
  vexlor_close(client);

  // The loop is joined before the test looks at classes and the area.
  ui.quit();
  loop.join();
  server.stop();
  ::rmdir(folder.c_str());
  EXPECT_EQ(classes, std::vector<std::string>{std::string(kModuleWindowClass)}) << "1152 is answered by the server";
  std::uint32_t seen = 0;
  area.loadRead(0x66C0, &seen, 4);
  EXPECT_EQ(seen, value);
}

TEST_F(ClientTest, TwoProcessesHammeringAtOnce) {
  constexpr int kIterations = 2000;
  RunResult results[2];
  // Each hammer process writes (id << 24) | i to its own offset 0x4100 + id × 4, so id 1 writes
  // 0x4104 and id 2 writes 0x4108.
  std::thread first([&] { results[0] = runProgram({VEXLOR_HAMMER, folder_, "1", std::to_string(kIterations)}); });
  std::thread second([&] { results[1] = runProgram({VEXLOR_HAMMER, folder_, "2", std::to_string(kIterations)}); });
  first.join();
  second.join();
  EXPECT_EQ(results[0].exitCode, 0) << results[0].output;
  EXPECT_EQ(results[1].exitCode, 0) << results[1].output;
  const std::uint32_t last1 = readImage32(0x4104), last2 = readImage32(0x4108);
  // The last iteration is i = 1999, so client 1 leaves (1 << 24) | 1999 = 0x010007CF.
  EXPECT_EQ(last1, (1u << 24) | (kIterations - 1));
  EXPECT_EQ(last2, (2u << 24) | (kIterations - 1));
}

TEST_F(ClientTest, CommandLineToolRoundTrip) {
  const RunResult write = runProgram({VEXLOR_IPC_TOOL, "--folder", folder_, "write", "0x66C0", "ud", "12345"});
  EXPECT_EQ(write.exitCode, 0) << write.output;
  const RunResult read = runProgram({VEXLOR_IPC_TOOL, "--folder", folder_, "read", "0x66C0", "4", "--as", "ud"});
  EXPECT_EQ(read.exitCode, 0);
  EXPECT_EQ(read.output, "12345\n");
  const RunResult hex = runProgram({VEXLOR_IPC_TOOL, "--folder", folder_, "read", "0x66C0", "4"});
  // Without --as the bytes are shown in hex: 12345 is 0x3039, shown low byte first.
  EXPECT_EQ(hex.output, "39 30 00 00\n");
  const RunResult watch =
      runProgram({VEXLOR_IPC_TOOL, "--folder", folder_, "watch", "0x66C0", "2", "--as", "uw", "--count", "1"});
  // Each watch line starts with an hh:mm:ss.mmm time. --count 1 stops the tool after one line.
  EXPECT_TRUE(std::regex_match(watch.output, std::regex(R"(\d\d:\d\d:\d\d\.\d\d\d 0x66C0=12345\n)"))) << watch.output;
  const RunResult bad = runProgram({VEXLOR_IPC_TOOL, "--folder", folder_, "write", "0x66C0", "ub", "256"});
  // 256 does not fit the ub type, and the tool exits with 1.
  EXPECT_EQ(bad.exitCode, 1);
  const std::string empty = makeFolder();
  const RunResult none = runProgram({VEXLOR_IPC_TOOL, "--folder", empty, "read", "0x66C0", "4"});
  ::rmdir(empty.c_str());
  // With no server the tool exits with 2 and prints the library's NO_SERVER text.
  EXPECT_EQ(none.exitCode, 2);
  EXPECT_NE(none.output.find("no VEXLOR5 server is running"), std::string::npos) << none.output;
}

// Values in units are rounded to the precision they are stored in (--raw shows them whole),
// writes the simulator ignores are sent with a warning, and --verbose names the simulator.
TEST_F(ClientTest, CommandLineToolRoundsWarnsAndSaysWhichSimulator) {
  const std::uint32_t airspeed = 21849;  // 170.6953125 knots × 128
  // Puts the value straight into the area, with no client involved.
  area_.storeRead(0x02BC, &airspeed, 4);
  struct Case {
    std::vector<std::string> args;
    std::string output;
  };
  // Every case expects exit 0, including the writes that draw a warning.
  const Case cases[] = {
      {{"read", "airspeed"}, "170.70 knots\n"},
      {{"read", "airspeed", "--raw"}, "170.6953125 knots\n"},
      {{"read", "0x02BC"}, "170.70 knots\n"},
      {{"read", "airspeed", "--as", "sd"}, "21849\n"},
      {{"write", "0x66C0", "ud", "1"}, ""},
      {{"write", "ground_altitude", "5"},
       "vexlor-ipc: warning: ground_altitude (0x0020) is read-only: the simulator ignores writes to it\n"},
      {{"write", "0x0020", "sd", "1280"},
       "vexlor-ipc: warning: ground_altitude (0x0020) is read-only: the simulator ignores writes to it\n"},
      {{"--verbose", "read", "0x66C0", "1", "--as", "ub"},
       "vexlor-ipc: simulator: the module in " + folder_ + " (process " + std::to_string(::getpid()) + ")\n1\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{VEXLOR_IPC_TOOL, "--folder", folder_};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult run = runProgram(args);
    std::string shown;
    // The arguments are joined only to label a failing case.
    for (const auto& a : c.args) shown += a + " ";
    EXPECT_EQ(run.exitCode, 0) << shown << run.output;
    EXPECT_EQ(run.output, c.output) << shown;
  }
}

}  // namespace
}  // namespace vexlor::ipc
