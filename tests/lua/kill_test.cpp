// Kills: every kind of busy or blocked plug-in ends within its grace period and frees its slot.
#include <chrono>

#include "tests/lua/plugin_fixture.h"

namespace vexlor::lua::test {
namespace {

// One kind of busy or blocked plug-in; the test kills it by name and checks it ended and freed
// slot 0.
struct KillCase {
  const char* name;
  const char* body;  // runs after the plug-in logged "ready"
  // When true, KillPlugin is called on the user-interface thread instead of the test thread.
  bool killFromUi = false;
};

// Each body keeps its thread busy in a different place: a bare loop, a loop inside pcall, a
// coroutine, an xpcall handler, a sleep, an unanswered question, a blocking socket accept, an area
// write loop, or a terminate handler that loops.
const KillCase kKillCases[] = {
    {"plain_loop", "while true do end"},
    {"pcall_loop", "while true do pcall(function() while true do end end) end"},
    {"busy_coroutine", "local co = coroutine.create(function() while true do end end) coroutine.resume(co)"},
    {"wrapped_coroutine", "coroutine.wrap(function() while true do pcall(error, 'x') end end)()"},
    {"looping_xpcall_handler", "xpcall(function() error('boom') end, function(e) while true do end end)"},
    {"long_sleep", "ipc.sleep(1e9)"},
    {"open_question", "ipc.ask('never answered')"},
    {"socket_accept",
     "local socket = require('socket') local server = assert(socket.bind('127.0.0.1', 0)) server:accept()"},
    {"write_loop_killed_from_ui", "local n = 0 while true do n = n + 1 ipc.writeUD(0x4000, n) end", true},
    {"looping_terminate_handler",
     "function bye() while true do end end event.terminate('bye') while true do ipc.sleep(5) end"},
};

class KillTable : public PluginFixture, public ::testing::WithParamInterface<KillCase> {};

TEST_P(KillTable, EndsWithinItsGracePeriodAndFreesItsSlot) {
  const KillCase& c = GetParam();
  // Prefixing the log call lets the test wait until the body has started before killing it.
  script(c.name, std::string("ipc.log('ready') ") + c.body);
  ASSERT_TRUE(run(c.name));
  ASSERT_TRUE(waitForLine("LUA.0: ready"));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // let it get deep into its loop

  const auto started = std::chrono::steady_clock::now();
  // The resolved path is both what KillPlugin is given and what the expected "killed" line
  // contains.
  const std::string path = host_->resolve(c.name);
  int answer = -1;
  if (c.killFromUi) {
    onUi([&] { answer = host_->KillPlugin(&path, true, false, KillMode::Named); });
  } else {
    answer = host_->KillPlugin(&path, true, false, KillMode::Named);
  }
  const auto took = std::chrono::steady_clock::now() - started;

  // 1 is the answer expected for a named plug-in that was running and was killed.
  EXPECT_EQ(answer, 1);
  // A nonzero count would mean the plug-in thread was left behind instead of joined within its
  // grace period.
  EXPECT_EQ(host_->detached(), 0) << "the thread outlived its grace period";
  EXPECT_EQ(host_->running(), 0);
  EXPECT_EQ(host_->slot(0), nullptr);
  // Terminate traps get their own wait before the stop; everything else ends at once.
  EXPECT_LT(took, std::chrono::milliseconds(1500));
  EXPECT_TRUE(hasLine("LUA: \"" + path + "\": killed"));
  EXPECT_FALSE(hasLine("*** LUA Error")) << "a stop is not an error";
}

INSTANTIATE_TEST_SUITE_P(Plugins, KillTable, ::testing::ValuesIn(kKillCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PluginFixture, OsExitEndsOnlyThePlugin) {
  // Both scripts must stop at their exit call without logging an error and without ending the test
  // process.
  script("leaver", "ipc.log('before') os.exit(3) ipc.log('after')");
  script("quitter", "ipc.log('before') ipc.exit() ipc.log('after')");
  ASSERT_TRUE(run("leaver"));
  ASSERT_TRUE(run("quitter"));
  ASSERT_TRUE(waitIdle());
  EXPECT_TRUE(hasLine("LUA.0: before"));
  EXPECT_FALSE(hasLine("after"));
  EXPECT_FALSE(hasLine("*** LUA Error"));
  // Still here: the process went on, and new plug-ins run.
  script("next", "ipc.log('still running')");
  ASSERT_TRUE(run("next"));
  EXPECT_TRUE(waitForLine("still running"));
}

TEST_F(PluginFixture, MemoryIsCappedPerPlugin) {
  PluginSettings small = settings();
  // 4 MiB, against the 64 MiB the fixture's settings give by default.
  small.memoryCap = 4u << 20;
  restartHost(small);
  // The table grows until an allocation fails; pcall catches that error, and dropping the table
  // and collecting frees enough memory for the final ipc.log.
  script("hog", "local t = {} local ok, e = pcall(function() while true do t[#t + 1] = string.rep('x', 4096) .. #t end end) "
                "t = nil collectgarbage() ipc.log('capped: ' .. tostring(e))");
  ASSERT_TRUE(run("hog"));
  EXPECT_TRUE(waitForLine("capped: not enough memory"));
  EXPECT_TRUE(waitIdle());
}

TEST_F(PluginFixture, RunningAgainRestartsWithTheNewParameterAndRepeatOnlyStops) {
  script("again", "ipc.log('param ' .. ipcPARAM) while true do ipc.sleep(10) end");
  // The script logs its ipcPARAM once and then sleeps in a loop, so it stays running until
  // stopped.
  ASSERT_TRUE(run("again", 1));
  ASSERT_TRUE(waitForLine("param 1"));
  ASSERT_TRUE(run("again", 2));
  ASSERT_TRUE(waitForLine("param 2"));
  // Running the same name again replaced the first run instead of adding a second one.
  EXPECT_EQ(host_->running(), 1);

  RunRequest repeat;
  repeat.name = "again";
  repeat.repeat = true;
  // A repeat request for a plug-in that is running answers 0, and the waitIdle below shows that it
  // stopped it.
  EXPECT_EQ(host_->RunPlugin(repeat), 0);
  EXPECT_TRUE(waitIdle());
}

TEST_F(PluginFixture, ModuleStopKillsEverythingAndLogsTheGlobalsClosing) {
  script("one", "while true do end");
  script("two", "function t() end event.timer(1000, 't')");
  ASSERT_TRUE(run("one"));
  ASSERT_TRUE(run("two"));
  // Stops the busy loop and the plug-in that only waits on its timer alike.
  host_->killAtStop();
  EXPECT_EQ(host_->running(), 0);
  EXPECT_TRUE(hasLine("=== Closing global Lua thread"));
  // After killAtStop the host refuses new runs, so run reports that no thread was created.
  EXPECT_FALSE(run("one")) << "nothing starts after module stop";
}

}  // namespace
}  // namespace vexlor::lua::test
