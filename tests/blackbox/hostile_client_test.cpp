// Hostile clients of the same user against simhost with the real module: shrinking mappings,
// killed clients, descriptor exhaustion and huge lists. Also run against the Release build.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/atom_table.h"
#include "platform/message_endpoint.h"
#include "platform/shared_memory.h"
#include "tests/blackbox/eventually.h"
#include "tests/blackbox/simhost_process.h"

namespace vexlor::blackbox {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr std::uint32_t kAttachMapping = 0x10001;

bool alive(pid_t pid) {
  int status = 0;
  return ::waitpid(pid, &status, WNOHANG) == 0;
}

std::size_t countEntries(const std::string& folder) {
  std::size_t n = 0;
  std::error_code ignored;
  for (auto it = fs::directory_iterator(folder, ignored); it != fs::directory_iterator(); it.increment(ignored)) ++n;
  return n;
}

// Resident kilobytes and CPU seconds of a process.
std::size_t residentKb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/statm");
  std::size_t size = 0, resident = 0;
  in >> size >> resident;
  return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)) / 1024;
}
double cpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string skip;
  for (int i = 0; i < 11; ++i) fields >> skip;  // state .. cmajflt
  double user = 0, system = 0;
  fields >> user >> system;
  return (user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Speaks the protocol by hand, as any program of the user may.
struct RawClient {
  platform::MessageConnection connection;
  std::uint32_t message = 0;

  static std::optional<RawClient> open(const std::string& folder, int timeoutMs = 5000) {
    auto connected = platform::MessageConnection::connect(folder, "VXLRMAIN", timeoutMs);
    if (!connected) return std::nullopt;
    auto table = platform::AtomTable::openForUser();
    if (!table) return std::nullopt;
    RawClient client;
    client.connection = connected.take();
    client.message = table->registerMessage("ZorarAve:IPC");
    return client;
  }
  platform::SysResult<std::int64_t> send(std::uint64_t atom, int timeoutMs = 10000) {
    return connection.send({message, atom, 0}, timeoutMs);
  }
};

class HostileClient : public ::testing::Test {
 protected:

  void SetUp() override {
    ASSERT_GT(host_.pid(), 0);
    reference_ = host_.connect(30s);
    ASSERT_NE(reference_, nullptr) << host_.output();
  }
  void TearDown() override {
    vexlor_close(reference_);
    EXPECT_TRUE(alive(host_.pid())) << "simhost died:\n" << host_.output();
  }
  // A plain request through the library still works.
  bool served() {
    std::uint32_t value = 0;
    if (readOffset(reference_, 0x3304, 4, &value)) return true;
    std::fprintf(stderr, "request failed: %s\n", vexlor_last_error(reference_));
    return false;
  }

  // Without the network server, whose sockets open while the flood runs and would count as
  // descriptors the clients left behind.
  SimhostProcess host_{std::string("[LanvexServer]\r\nLanvexenabled=No\r\n")};
  vexlor_client* reference_ = nullptr;
};

// A named mapping cut to nothing while the module copies from it: the request fails, the
// process stays up. Hundreds of rounds, with the cut at varying moments of the walk.
TEST_F(HostileClient, ShrinkingTheMappingMidRequestNeverFaultsTheHost) {
  auto raw = RawClient::open(host_.endpointFolder());
  ASSERT_TRUE(raw);
  auto atoms = platform::AtomTable::openForUser();
  ASSERT_TRUE(atoms);
  const std::string name = "vexlor-hostile-shrink-IPC:" + std::to_string(::getpid());
  (void)platform::SharedMemory::unlink(name);
  const int fd = ::shm_open(("/" + name).c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  const std::uint16_t atom = atoms->addAtom(name);
  ASSERT_NE(atom, 0);

  // Reads of most of the area, each copied through the module's guarded copies.
  constexpr std::size_t kSize = 8u << 20;
  constexpr std::uint32_t kReadSize = 0xF000;
  std::mt19937 random(7);
  int refused = 0;
  constexpr int kRounds = 300;
  for (int round = 0; round < kRounds; ++round) {
    ASSERT_EQ(::ftruncate(fd, kSize), 0);
    auto* list = static_cast<std::uint8_t*>(::mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
    ASSERT_NE(list, MAP_FAILED);
    std::size_t at = 0;
    while (at + 20 + kReadSize + 4 <= kSize) {
      const std::uint32_t header[3] = {4, 0, kReadSize};
      std::memcpy(list + at, header, 12);
      at += 20 + kReadSize;
    }
    std::memset(list + at, 0, 4);
    ::munmap(list, kSize);
    std::thread cutter([&, delay = std::chrono::microseconds(random() % 4000)] {
      std::this_thread::sleep_for(delay);
      (void)!::ftruncate(fd, round % 2 == 0 ? 0 : 4096);
    });
    auto reply = raw->send(atom);
    cutter.join();
    ASSERT_TRUE(reply) << "round " << round << ": " << reply.message() << "\n" << host_.output();
    if (*reply == 0) ++refused;
  }
  (void)atoms->deleteAtom(atom);
  ::close(fd);
  (void)platform::SharedMemory::unlink(name);
  EXPECT_GT(refused, 0) << "some cuts landed inside a walk";
  EXPECT_TRUE(served());

  // The transport the library uses cannot be cut at all: unsealed objects are refused.
  const int loose = ::memfd_create("loose", MFD_CLOEXEC);
  ASSERT_EQ(::ftruncate(loose, 4096), 0);
  auto attached = raw->connection.send({kAttachMapping, 0, 0, loose}, 10000);
  ::close(loose);
  ASSERT_TRUE(attached);
  EXPECT_EQ(*attached, 0) << "an object that can shrink is not attached";
}

// Clients killed at any moment: nothing of theirs stays in the module or the system.
TEST_F(HostileClient, ClientsKilledMidRequestLeaveNothingBehind) {
  auto atoms = platform::AtomTable::openForUser();
  ASSERT_TRUE(atoms);
  const std::string fdFolder = "/proc/" + std::to_string(host_.pid()) + "/fd";
  const std::string folder = host_.endpointFolder();
  std::mt19937 random(11);

  auto killSome = [&](int count) {
    constexpr int kAtOnce = 8;
    std::vector<pid_t> children;
    for (int done = 0; done < count;) {
      while (static_cast<int>(children.size()) < kAtOnce && done + static_cast<int>(children.size()) < count) {
        const pid_t child = ::fork();
        if (child == 0) {
          vexlor_client* client = nullptr;
          if (vexlor_open_in(folder.c_str(), &client) != VEXLOR_OK) ::_exit(1);
          std::uint32_t values[100];
          for (;;) {
            for (auto& v : values) (void)vexlor_read(client, 0x3304, 4, &v);
            (void)vexlor_process(client);
          }
        }
        if (child < 0) return false;
        children.push_back(child);
      }
      std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
      ::kill(children.front(), SIGKILL);
      ::waitpid(children.front(), nullptr, 0);
      children.erase(children.begin());
      ++done;
    }
    for (pid_t child : children) {
      ::kill(child, SIGKILL);
      ::waitpid(child, nullptr, 0);
    }
    return true;
  };

  // Warm up, so that what the module allocates once is in the baseline.
  ASSERT_TRUE(killSome(200));
  std::this_thread::sleep_for(500ms);
  const std::size_t shmBefore = countEntries("/dev/shm");
  const std::size_t atomsBefore = atoms->count();
  const std::size_t fdsBefore = countEntries(fdFolder);
  const std::size_t memoryBefore = residentKb(host_.pid());

  ASSERT_TRUE(killSome(5000));
  EXPECT_TRUE(served()) << "normal requests succeed after the kills";
  EXPECT_TRUE(eventually([&] { return countEntries(fdFolder) <= fdsBefore; }))
      << countEntries(fdFolder) << " descriptors, " << fdsBefore << " before";
  EXPECT_LE(countEntries("/dev/shm"), shmBefore);
  EXPECT_LE(atoms->count(), atomsBefore);
  EXPECT_LT(residentKb(host_.pid()), memoryBefore + 16 * 1024) << "resident kB, " << memoryBefore << " before";
}

// Out of descriptors: the module stops accepting without spinning, its clients keep working,
// and a new client's connect gives up in time instead of hanging.
TEST_F(HostileClient, AtTheDescriptorLimitClientsKeepWorkingAndTheHostIdles) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer runtime probes memory through a pipe when it checks a type it has not cached;
  // out of descriptors the probe fails and it ends the process over a type error that is not
  // there. So this test runs against the Release build only (./test runs it there).
  if (std::getenv("VEXLOR_BLACKBOX_SIMHOST") == nullptr) GTEST_SKIP() << "needs a simhost without sanitizers";
#endif
  const std::string fdFolder = "/proc/" + std::to_string(host_.pid()) + "/fd";
  rlimit old{};
  ASSERT_EQ(::prlimit(host_.pid(), RLIMIT_NOFILE, nullptr, &old), 0);
  const rlimit tight{countEntries(fdFolder) + 6, old.rlim_max};
  ASSERT_EQ(::prlimit(host_.pid(), RLIMIT_NOFILE, &tight, nullptr), 0);

  std::vector<platform::MessageConnection> flood;
  int timedOut = 0;
  for (int i = 0; i < 100 && timedOut == 0; ++i) {
    auto connected = platform::MessageConnection::connect(host_.endpointFolder(), "VXLRMAIN", 300);
    if (connected) {
      flood.push_back(connected.take());
    } else if (connected.error() == ETIMEDOUT) {
      ++timedOut;
    } else {
      ADD_FAILURE() << connected.message();
      break;
    }
  }
  EXPECT_EQ(timedOut, 1) << "a full backlog makes connect time out";

  const double cpuBefore = cpuSeconds(host_.pid());
  const auto wallBefore = std::chrono::steady_clock::now();
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(served()) << "an existing client is still served\n" << host_.output() << host_.moduleLog().substr(host_.moduleLog().size() > 3000 ? host_.moduleLog().size() - 3000 : 0);
    std::this_thread::sleep_for(100ms);
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
  const double busy = (cpuSeconds(host_.pid()) - cpuBefore) / wall;
  EXPECT_LT(busy, 0.6) << "simhost's CPU share while out of descriptors";

  ASSERT_EQ(::prlimit(host_.pid(), RLIMIT_NOFILE, &old, nullptr), 0);
  flood.clear();
  vexlor_client* late = host_.connect(30s);
  EXPECT_NE(late, nullptr) << "accepting resumes once descriptors are free";
  vexlor_close(late);
}

// A list far longer than any real one is cut off, and other clients are served meanwhile.
TEST_F(HostileClient, AHugeListDoesNotHoldOtherClientsPastTheirTimeout) {
  auto raw = RawClient::open(host_.endpointFolder());
  ASSERT_TRUE(raw);
  constexpr std::size_t kSize = 64u << 20;
  auto memory = platform::SharedMemory::createSealed("huge", kSize);
  ASSERT_TRUE(memory) << memory.message();
  // Millions of one-byte deferred writes after a write that switches the request to deferred
  // mode, then empty reads up to the end.
  std::uint8_t* list = memory->data();
  std::size_t at = 0;
  const std::uint32_t sync[4] = {2, 0x3BD0, 1, 0};
  std::memcpy(list, sync, 13);
  at = 13;
  while (at + 13 + 4 <= kSize) {
    const std::uint32_t write[4] = {2, 0x66C0, 1, 0x5A};
    std::memcpy(list + at, write, 13);
    at += 13;
  }
  std::memset(list + at, 0, 4);
  auto attached = raw->connection.send({kAttachMapping, 0, 0, memory->fd()}, 10000);
  ASSERT_TRUE(attached);
  ASSERT_NE(*attached, 0);

  const std::size_t memoryBefore = residentKb(host_.pid());
  std::atomic<bool> stop{false};
  std::atomic<int> hugeRefused{0}, hugeSent{0};
  std::string hugeError;  // read only after the join
  std::atomic<bool> hugeFailed{false};
  std::thread hostile([&] {
    while (!stop) {
      auto reply = raw->send(static_cast<std::uint64_t>(*attached));
      if (!reply) {
        hugeError = reply.message();
        hugeFailed = true;
        break;
      }
      ++hugeSent;
      if (*reply == 0) ++hugeRefused;
    }
  });
  auto other = RawClient::open(host_.endpointFolder());
  ASSERT_TRUE(other);
  auto small = platform::SharedMemory::createSealed("small", 4096);
  ASSERT_TRUE(small);
  const std::uint32_t read[6] = {4, 0x3304, 4, 0, 0, 0};
  std::memcpy(small->data(), read, sizeof read);
  auto smallAtom = other->connection.send({kAttachMapping, 0, 0, small->fd()}, 10000);
  ASSERT_TRUE(smallAtom && *smallAtom != 0);
  // Small requests go on until several huge ones have been walked meanwhile.
  int served = 0;
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while ((served < 50 || hugeSent.load() < 3) && !hugeFailed.load() && std::chrono::steady_clock::now() < deadline) {
    auto reply = other->send(static_cast<std::uint64_t>(*smallAtom), 1000);
    ASSERT_TRUE(reply) << "request " << served << ": " << reply.message();
    EXPECT_EQ(*reply, 1);
    ++served;
  }
  stop = true;
  hostile.join();
  EXPECT_GE(served, 50);
  EXPECT_GE(hugeSent.load(), 3) << hugeError;
  EXPECT_EQ(hugeRefused.load(), hugeSent.load()) << "the huge list is refused past its bound";
  EXPECT_LT(residentKb(host_.pid()), memoryBefore + 16 * 1024) << "the deferred queue is bounded";
  EXPECT_TRUE(this->served());
}

}  // namespace
}  // namespace vexlor::blackbox
