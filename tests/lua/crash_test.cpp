// Crashes: a plug-in whose C module faults is parked, its entry cleared, and the other plug-ins go on.
#include <dlfcn.h>

#include <chrono>
#include <cstdlib>
#include <regex>

#include "tests/lua/plugin_fixture.h"

namespace vexlor::lua::test {
namespace {

struct CrashCase {
  const char* how;
  const char* code;
};

const CrashCase kCrashCases[] = {
    {"null", "C0000005"},
    {"divide", "C0000094"},
    {"illegal", "C000001D"},
};

class CrashTable : public PluginFixture, public ::testing::WithParamInterface<CrashCase> {
 protected:
  std::string lineWith(const std::string& text) {
    std::lock_guard guard(ports_.lock);
    for (const auto& line : ports_.lines)
      if (line.find(text) != std::string::npos) return line;
    return {};
  }
  std::uint32_t counter() {
    std::uint32_t n = 0;
    area_.loadRead(0x4000, &n, 4);
    return n;
  }
};

TEST_P(CrashTable, TheCrashIsLoggedTheEntryClearedAndOthersGoOn) {
  const CrashCase& c = GetParam();
  script("counter", "n = 0 function tick() n = n + 1 ipc.writeUD(0x4000, n) end event.timer(10, 'tick')");
  script("crasher", std::string("package.cpath = '") + CRASH_PROBE_DIR + "/?.so' local fault = require('crash_probe') "
                    "ipc.log('faulting') fault('" + c.how + "') ipc.log('survived')");
  script("again", "ipc.log('again')");
  ASSERT_TRUE(run("counter"));
  ASSERT_TRUE(run("crasher"));
  ASSERT_TRUE(waitForLine("LUA.1: faulting"));
  ASSERT_TRUE(waitForLine("LUA.1: Crash ")) << ::testing::PrintToString(ports_.lines);

  const std::string line = lineWith("LUA.1: Crash ");
  std::smatch match;
  ASSERT_TRUE(std::regex_match(line, match,
                               std::regex(std::string("LUA\\.1: Crash ") + c.code + " at ([0-9A-F]+): \"(.*)\"")))
      << line;
  EXPECT_EQ(match[2].str(), host_->resolve("crasher"));
  // The address is the faulting instruction, in the module that faulted.
  Dl_info where{};
  const auto address = static_cast<std::uintptr_t>(std::strtoull(match[1].str().c_str(), nullptr, 16));
  ASSERT_NE(::dladdr(reinterpret_cast<void*>(address), &where), 0) << line;
  EXPECT_NE(std::string(where.dli_fname).find("crash_probe.so"), std::string::npos) << where.dli_fname;

  // The entry is cleared; the parked thread counts as one still alive.
  for (int i = 0; i < 200 && host_->slot(1) != nullptr; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(host_->slot(1), nullptr);
  EXPECT_EQ(host_->detached(), 1);
  EXPECT_FALSE(hasLine("LUA.1: survived"));

  // The other plug-in goes on, and a new one takes the freed entry.
  const std::uint32_t before = counter();
  for (int i = 0; i < 200 && counter() == before; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_NE(counter(), before);
  ASSERT_TRUE(run("again"));
  EXPECT_TRUE(waitForLine("LUA.1: again"));
  EXPECT_NE(host_->slot(0), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Plugins, CrashTable, ::testing::ValuesIn(kCrashCases),
                         [](const auto& info) { return std::string(info.param.how); });

}  // namespace
}  // namespace vexlor::lua::test
