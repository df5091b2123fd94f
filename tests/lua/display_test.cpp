// The plug-in display (texts, lines, timers), `ipc.ask` questions answered by typing, held-value
// reading and L:vars through the user-interface thread.
#include <chrono>
#include <thread>

#include "tests/lua/plugin_fixture.h"

namespace vexlor::lua::test {
namespace {

using namespace std::chrono_literals;

// Polls every 5 ms until the deadline, then checks once more, so a condition that turns true right
// at the end still counts. The default wait is 10 seconds.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10000ms) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return done();
}

struct LinesCase {
  const char* name;
  const char* script;
  // nullptr selects the check for 255 'z' characters instead of a fixed text.
  const char* shown;  // the last text the display got
};

const LinesCase kLinesCases[] = {
    {"whole_text", "ipc.display('hello\\nworld', 5)", "hello\nworld"},
    {"only_line", "ipc.lineDisplay('one', 2) ipc.lineDisplay('a\\r\\nb')", "ab"},
    {"numbered_lines_fill_gaps", "ipc.lineDisplay('first', 1) ipc.lineDisplay('third', 3)", "first\n\nthird"},
    {"numbered_line_shortens", "ipc.lineDisplay('1', 1) ipc.lineDisplay('2', 2) ipc.lineDisplay('3', 3) ipc.lineDisplay('x', 2)",
     "1\nx"},
    {"scrolling_keeps_the_last_n", "for i = 1, 5 do ipc.lineDisplay('L' .. i, -3) end", "L3\nL4\nL5"},
    {"line_cut_to_255", "ipc.lineDisplay(string.rep('z', 300))", nullptr},
};

class DisplayLines : public PluginFixture, public ::testing::WithParamInterface<LinesCase> {};

TEST_P(DisplayLines, ShowTheJoinedLines) {
  const LinesCase& c = GetParam();
  script(c.name, c.script);
  ASSERT_TRUE(run(c.name));
  ASSERT_TRUE(waitIdle());
  onUi([] {});  // texts reach the display on the user-interface thread, in order: let them arrive
  std::lock_guard guard(display_.lock);
  // The plug-in's end adds a final empty text, so the case's own text is the next to last entry.
  ASSERT_GE(display_.shown.size(), 2u);
  EXPECT_EQ(display_.shown.back().first, "") << "the display is cleared when its owner ends";
  const auto& last = display_.shown[display_.shown.size() - 2];
  if (c.shown) EXPECT_EQ(last.first, c.shown);
  else EXPECT_EQ(last.first, std::string(255, 'z'));
}

INSTANTIATE_TEST_SUITE_P(Texts, DisplayLines, ::testing::ValuesIn(kLinesCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The owner sleeps for 10 seconds so that its own end cannot clear the display: the clear checked
// at the end must come from the timer driven by tick. The first shown pair is -(3 | 0x4000), that
// is -16387.
TEST_F(PluginFixture, DisplayTimesFlagsOwnershipAndTheTimer) {
  script("owner", "ipc.display('mine', 1, -3) ipc.sleep(100) ipc.display('') ipc.display('timed', 1) ipc.sleep(10000)");
  script("other", "ipc.display('') ipc.log('other done')");
  ASSERT_TRUE(run("owner"));
  ASSERT_TRUE(eventually([&] { return display_.lastShown().first == "timed"; }));
  {
    std::lock_guard guard(display_.lock);
    ASSERT_GE(display_.shown.size(), 3u);
    EXPECT_EQ(display_.shown[0], std::make_pair(std::string("mine"), -(3 | 0x4000))) << "flag 0x4000 keeps the time's sign";
    EXPECT_EQ(display_.shown[1].first, "") << "the owner's empty text clears";
  }
  // Another plug-in's empty text leaves the owner's text alone.
  ASSERT_TRUE(run("other"));
  ASSERT_TRUE(waitForLine("LUA.1: other done"));
  EXPECT_EQ(display_.lastShown().first, "timed");
  // After its second the timer clears what the owner still shows.
  std::this_thread::sleep_for(1100ms);
  // tick runs on the user-interface thread after more than the one second asked for 'timed', so
  // the timer finds it due.
  onUi([&] { host_->tick(); });
  EXPECT_TRUE(eventually([&] { return display_.lastShown().first.empty(); }));
}

TEST_F(PluginFixture, KilledOwnerLeavesNoText) {
  // The long sleep keeps the plug-in running until KillPlugin ends it. The expected 1 is the
  // number of plug-ins it ended.
  script("shows", "ipc.display('stays until killed') ipc.sleep(1e9)");
  ASSERT_TRUE(run("shows"));
  ASSERT_TRUE(eventually([&] { return display_.lastShown().first == "stays until killed"; }));
  const std::string path = host_->resolve("shows");
  EXPECT_EQ(host_->KillPlugin(&path, false, false, KillMode::Named), 1);
  EXPECT_TRUE(eventually([&] { return display_.lastShown().first.empty(); }));
}

// Message kinds paired with a key in typeKeys. The test also sends 0x101, which leaves the answer
// unchanged.
constexpr std::uint32_t kDown = 0x100, kChar = 0x102;

// The question is shown as its text, a blank line and the answer so far followed by "_". In the
// typed keys, a, x, the 0x08 key-down and b leave "ab", while the 0x07 character and the 0x101 'B'
// add nothing. The 0x0D key-down hands the answer back.
TEST_F(PluginFixture, AskReturnsTheTypedAnswerOrNil) {
  script("asks", "local a = ipc.ask('Your name?') ipc.log('got ' .. tostring(a)) "
                 "local b = ipc.ask('Again?', 1) ipc.log('then ' .. tostring(b))");
  ASSERT_TRUE(run("asks"));
  ASSERT_TRUE(eventually([&] { return display_.lastQuestion() == "Your name?\n \n_"; })) << display_.lastQuestion();
  typeKeys({{kChar, 'a'}, {kChar, 'x'}, {kDown, 0x08}, {kChar, 'b'}, {kChar, 0x07}, {0x101, 'B'}});
  EXPECT_TRUE(eventually([&] { return display_.lastQuestion() == "Your name?\n \nab_"; })) << display_.lastQuestion();
  typeKeys({{kDown, 0x0D}});
  ASSERT_TRUE(waitForLine("LUA.0: got ab"));
  ASSERT_TRUE(eventually([&] { return display_.lastQuestion() == "Again?\n \n_"; }));
  {
    std::lock_guard guard(display_.lock);
    // The second ask passed 1, and it is shown with colour 0.
    EXPECT_EQ(display_.questions.back().second, 0) << "a highlighted question is red";
  }
  // This sequence ends the question without an answer, so ipc.ask returns nil.
  typeKeys({{kChar, 'q'}, {kDown, 0x2E}, {kDown, 0x1B}});
  ASSERT_TRUE(waitForLine("LUA.0: then nil"));
  ASSERT_TRUE(waitIdle());
  bool taken = true;
  // questionKey runs on the user-interface thread and returns false when no question is pending.
  onUi([&] { taken = host_->questionKey(kChar, 'z'); });
  EXPECT_FALSE(taken) << "without a question the simulator gets its keys";
}

TEST_F(PluginFixture, TwoPluginsAskOneAfterTheOther) {
  script("first", "ipc.log('first ' .. tostring(ipc.ask('First?')))");
  // The 100 ms sleep makes the first plug-in ask first; the 300 ms pause below shows that the
  // second question stays queued.
  script("second", "ipc.sleep(100) ipc.log('second ' .. tostring(ipc.ask('Second?')))");
  ASSERT_TRUE(run("first"));
  ASSERT_TRUE(run("second"));
  ASSERT_TRUE(eventually([&] { return display_.lastQuestion() == "First?\n \n_"; }));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(display_.lastQuestion(), "First?\n \n_") << "the second question waits";
  typeKeys({{kChar, '1'}, {kDown, 0x0D}});
  ASSERT_TRUE(waitForLine("first 1"));
  ASSERT_TRUE(eventually([&] { return display_.lastQuestion() == "Second?\n \n_"; }));
  typeKeys({{kChar, '2'}, {kDown, 0x0D}});
  ASSERT_TRUE(waitForLine("second 2"));
}

TEST_F(PluginFixture, MessageWindowIsReportedAndPlacedInPixelsOrPercent) {
  script("places", "ipc.log(table.concat({ipc.getdisplay()}, ' ')) "
                   "ipc.log(tostring(ipc.setdisplay('pct', 50, 60, 80, 10)) .. tostring(ipc.SetOwnDisplay(5, 6, 7, 8)) .. "
                   "tostring(ipc.setdisplay(0, 120, -5, 30, 200)))");
  ASSERT_TRUE(run("places"));
  ASSERT_TRUE(waitIdle());
  EXPECT_TRUE(hasLine("LUA.0: 1 10 20 300 100"));
  EXPECT_TRUE(hasLine("LUA.0: truetruetrue"));
  std::lock_guard guard(display_.lock);
  ASSERT_EQ(display_.placed.size(), 3u);
  EXPECT_EQ(display_.placed[0], (std::array<int, 5>{0, 50, 60, 80, 10})) << "a non-numeric first of five: pixels";
  EXPECT_EQ(display_.placed[1], (std::array<int, 5>{0, 5, 6, 7, 8}));
  // Percentages are clamped to the window: x 120 becomes 100, y -5 becomes 0, the width is cut to
  // 100 - 100 = 0, and the height to 100 - 0 = 100.
  EXPECT_EQ(display_.placed[2], (std::array<int, 5>{1, 100, 0, 0, 100})) << "percentages kept within the window";
}

TEST_F(PluginFixture, ReadStructSeesUnderHeldValuesAfterAHoldIsWritten) {
  // 0x4200..0x4203 hold 1 2 3 4; what lies underneath the hold is 9 8.
  {
    std::lock_guard guard(ports_.lock);
    ports_.underneath = {{0x4201, 9}, {0x4202, 8}};
  }
  // The write to 0x0024 names offset 0x4201 and size 2. Afterwards, reads of those two bytes
  // return ports_.underneath (9 and 8) in place of the 2 and 3 written. A four-byte read at 0xFFFE
  // returns only two values.
  script("held", "ipc.writeStruct(0x4200, '4UB', 1, 2, 3, 4) "
                 "ipc.log('before ' .. table.concat({ipc.readStruct(0x4200, '4UB')}, ' ')) "
                 "ipc.writeStruct(0x0024, 'UW', 0x4201, 'UB', 2, '2UB', 5, 5) "
                 "ipc.log('after ' .. table.concat({ipc.readStruct(0x4200, '4UB')}, ' ')) "
                 "ipc.log('end ' .. select('#', ipc.readStruct(0xFFFE, '4UB')))");
  ASSERT_TRUE(run("held"));
  ASSERT_TRUE(waitIdle());
  EXPECT_TRUE(hasLine("LUA.0: before 1 2 3 4"));
  EXPECT_TRUE(hasLine("LUA.0: after 1 9 8 4"));
  EXPECT_TRUE(hasLine("LUA.0: end 2")) << "reads stop at the end of the window";
}

TEST_F(PluginFixture, LvarsAreReadThroughThePanels) {
  panels_.set("EFIS Mode", 2);
  // The "L:" prefix is dropped when looking up the panel variable, and an unknown name reads as
  // nil.
  script("lvars", "ipc.log(ipc.readLvar('L:EFIS Mode') .. ' ' .. tostring(ipc.readLvar('missing')))");
  ASSERT_TRUE(run("lvars"));
  ASSERT_TRUE(waitIdle());
  EXPECT_TRUE(hasLine("LUA.0: 2 nil"));
}

}  // namespace
}  // namespace vexlor::lua::test
