// The ext library with a helper program that echoes its arguments and ignores SIGTERM: starting
// without a shell, runif, close becoming kill, handles kept per process, EXT_KILL at stop.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/process.h"
#include "tests/lua/plugin_fixture.h"

namespace vexlor::lua::test {
namespace {

class ExtLibrary : public PluginFixture {
 protected:
  void SetUp() override {
    std::filesystem::copy_file(EXT_HELPER_PATH, folder_ + "exthelper");
    // Only the last seam is given, so ext calls made by scripts start real processes through
    // launcher_.
    restartHost(settings(), HostSeams{nullptr, nullptr, nullptr, nullptr, nullptr, &launcher_});
  }
  void TearDown() override { host_->killAtStop(); }
  // Polls for args.txt for up to 500 × 10 ms = 5 s. The helper writes args.txt.part and then
  // renames it, so once args.txt exists its content is complete. If the file never appears, the
  // read fails and the result is empty.
  std::string args() {
    for (int i = 0; i < 500 && !std::filesystem::exists(folder_ + "args.txt"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(folder_ + "args.txt");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  platform::ProcessLauncher launcher_{ui_};
};

TEST_F(ExtLibrary, ParametersArriveAsTextAndCloseBecomesKill) {
  // The second argument holds shell syntax. Double quotes group words and spaces split the rest,
  // so the helper gets three pieces of the backtick and $( ) forms as separate words.
  script("start", R"(
h, status = ext.run('\\exthelper', '"; touch x" $(touch y) `touch z`')
ipc.log('run ' .. h .. ' ' .. status .. ' ' .. tostring(ext.isrunning(h)))
while ipc.get('checked') ~= 1 do ipc.sleep(5) end
local again, st = ext.runif('\\exthelper.exe')
ipc.log('runif ' .. again .. ' ' .. st)
local found = ext.gethandle('exthelper')
ipc.log('found ' .. found .. ' twice ' .. ext.gethandle('EXTHELPER') .. ' unknown ' .. ext.gethandle('nosuchprogram'))
ext.close(h, 300)
ipc.sleep(100)
ipc.log('after close request ' .. tostring(ext.isrunning(h)))
local t = 0
while ext.isrunning(h) and t < 5000 do ipc.sleep(20) t = t + 20 end
ipc.log('after the time ' .. tostring(ext.isrunning(h)) .. ' ' .. tostring(ext.isrunning(found)))
)");
  ASSERT_TRUE(run("start"));
  ASSERT_TRUE(waitForLine("LUA.0: run 1 -3 true"));
  // This is read while the script is still waiting on 'checked', so the helper is known to be up
  // before runif and close are tried.
  EXPECT_EQ(args(), "; touch x\n$(touch\ny)\n`touch\nz`\n");
  SharedValue one;
  one.kind = SharedValue::Kind::Number;
  one.number = 1;
  // Setting the global 'checked' to 1 ends the script's wait loop.
  host_->globals().set("checked", one);
  ASSERT_TRUE(waitForLine("LUA.0: runif 0 -1"));
  // gethandle ignores case ('EXTHELPER' finds handle 1) and returns 0 for a name with no process.
  ASSERT_TRUE(waitForLine("LUA.0: found 1 twice 1 unknown 0")) << "the started process keeps its handle";
  // close(h, 300) first asks the helper to stop. The helper ignores SIGTERM, so it is still
  // running 100 ms later. Only after the 300 ms does the close become a kill.
  ASSERT_TRUE(waitForLine("LUA.0: after close request true")) << "SIGTERM is ignored";
  ASSERT_TRUE(waitForLine("LUA.0: after the time false false"));
  // None of these files exist, so no shell ever ran the arguments.
  for (const char* f : {"x", "y", "z"}) EXPECT_FALSE(std::filesystem::exists(folder_ + f)) << f;
}

TEST_F(ExtLibrary, KillFlagEndsTheProgramAtStop) {
  script("keep", R"(
h = ext.run('\\exthelper', EXT_KILL + EXT_FOCUS)
ipc.log('run ' .. h)
)");
  ASSERT_TRUE(run("keep"));
  ASSERT_TRUE(waitForLine("LUA.0: run 1"));
  (void)args();  // the program is up once it wrote its (empty) argument list
  host_->killAtStop();
  bool gone = false;
  // Waits up to 200 × 10 ms = 2 s for the helper to disappear.
  for (int i = 0; i < 200 && !gone; ++i) {
    gone = !platform::isProgramRunning("exthelper");
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(gone);
}

TEST_F(ExtLibrary, UnsafeVerbsFailAndWindowsNeedADesktop) {
  script("misc", R"(
local h, st = ext.shell('notes.txt', EXT_EDIT)
ipc.log('edit ' .. h .. ' ' .. st)
ipc.log('quote ' .. table.concat({ext.run('\\exthelper" x')}, ' '))
ipc.log('missing ' .. table.concat({ext.run('/nonexistent/prog')}, ' '))
ipc.log('desktop ' .. tostring(ext.move('anything', 1, 1)) .. ' ' .. tostring(ext.hasfocus()) .. ' ' .. ext.undock('x') ..
        ' ' .. tostring(ext.sendkeys(5, 'abc', 0)) .. ' ' .. tostring(ext.isrunning(99)))
ext.kill(99) ext.close(99, 10)
ipc.log('done')
)");
  ASSERT_TRUE(run("misc"));
  // A shell verb, a quote in the program name and a missing program each fail with handle 0 and a
  // status. Window calls give false or 0 without a desktop, and kill or close on the unknown
  // handle 99 still lets the script reach 'done'.
  ASSERT_TRUE(waitForLine("LUA.0: edit 0 22"));
  EXPECT_TRUE(waitForLine("LUA.0: quote 0 22"));
  EXPECT_TRUE(waitForLine("LUA.0: missing 0 2"));
  EXPECT_TRUE(waitForLine("LUA.0: desktop false false 0 false false"));
  EXPECT_TRUE(waitForLine("LUA.0: done"));
}

}  // namespace
}  // namespace vexlor::lua::test
