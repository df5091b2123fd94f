// Macro files: parsing, running with parameters, nesting, local-variable operations, recording.
#include <gtest/gtest.h>

#include <map>

#include "input/macros.h"
#include "tests/support/world/memory_file_system.h"
#include "tests/support/platform/recording_log.h"

namespace vexlor::input {
namespace {

TEST(MacroParsing, ActionTexts) {
  // The name is set before parsing: entries whose name begins with L: take an operation word such
  // as TOGGLE or inc, which the other cases never use.
  struct Case {
    const char* name;
    const char* text;
    bool ok;
    std::uint8_t flags;
    std::uint32_t value, parameter;
  };
  // Upper-case C gives kNoParameter, while lower-case c with ,7 keeps the parameter. K71,9 folds
  // the 9 into the shift bits of value and leaves parameter 0. The hex Cx form expects only
  // 0x0A000000 in value. inc,5 expects operation 2 and parameter 0, so the 5 is not stored there.
  const Case cases[] = {
      {"Gear", "C65570", true, macroflag::kNoParameter, 65570, 0},
      {"Gear", "c65570,7", true, 0, 65570, 7},
      {"Key", "K71,9", true, macroflag::kKey, 71 | shift::kShift, 0},
      {"Sub", "M2:5,3", true, 0, macroAction(2, 5), 3},
      {"Click", "RX1A2", true, macroflag::kMouse | macroflag::kNoParameter, 0x1A2, 0},
      {"Click", "R418,6", true, macroflag::kMouse, 418, 6},
      {"Off", "Cx0A000BC8,16384", true, 0, 0x0A000000, 16384},
      {"L:Beacon", "TOGGLE", true, 4 << macroflag::kLvarShift | macroflag::kNoParameter, 0, 0},
      {"L:Beacon", "inc,5", true, 2 << macroflag::kLvarShift, 0, 0},
      {"Bad", "Z12", false, 0, 0, 0},
      {"Bad", "K0", false, 0, 0, 0},
      {"L:Var", "FLIP", false, 0, 0, 0},
  };
  for (const auto& c : cases) {
    MacroEntry e;
    e.name = c.name;
    // ASSERT stops the whole test at the first case whose success flag differs. Rejected texts
    // skip the field checks, so nothing is expected of a partly filled entry.
    ASSERT_EQ(parseMacroAction(c.text, e), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(e.flags, c.flags) << c.text;
    EXPECT_EQ(e.value, c.value) << c.text;
    EXPECT_EQ(e.parameter, c.parameter) << c.text;
  }
}

TEST(MacroParsing, MultiActionMacrosAndTheLimit) {
  // Flags mark position in the chain: the first action of macro 1 carries kFirst and kMore, the
  // middle one only kMore, and the last has kMore cleared. x=y has no number and adds no entry.
  auto e = parseMacroSection({"1=Start", "1.1=C1", "1.2=C2", "1.03=C3", "2=One=C65570", "3=Gap", "3.2=C4", "x=y"});
  ASSERT_EQ(e.size(), 4u);  // 1.03 follows 1.2 only as "%d.%02d" for 3; macro 3 has no 3.1
  EXPECT_EQ(e[0].flags & (macroflag::kFirst | macroflag::kMore), macroflag::kFirst | macroflag::kMore);
  EXPECT_EQ(e[1].flags & (macroflag::kFirst | macroflag::kMore), macroflag::kMore);
  EXPECT_EQ(e[2].value, 3u);
  EXPECT_EQ(e[2].flags & macroflag::kMore, 0);
  EXPECT_EQ(e[3].name, "One");

  std::vector<std::string> many = {"1=Many"};
  // 1200 numbered actions under one macro are capped at 999 entries.
  for (int i = 1; i <= 1200; ++i) many.push_back("1." + std::to_string(i) + "=C" + std::to_string(i));
  EXPECT_EQ(parseMacroSection(many).size(), 999u);
}

TEST(MacroFiles, NumberingKeepsKnownNamesAndFillsGaps) {
  // panel.mcro passes the .MCRO filter and matches the stored name Panel regardless of case, so it
  // keeps slot 1 under its file spelling. new takes the free slot 2 and is written back. Slot 3
  // still holds old with no such file and comes back empty.
  std::map<std::string, std::string> section = {{"1", "Panel"}, {"3", "old"}};
  // The section is a std::map reached through read and write callbacks, so the test can inspect
  // what numberFiles writes back.
  NumberedSection s{[&](std::string_view k) -> std::optional<std::string> {
                      auto it = section.find(std::string(k));
                      return it == section.end() ? std::nullopt : std::optional(it->second);
                    },
                    [&](std::string_view k, std::string_view v) { section[std::string(k)] = v; }};
  auto names = numberFiles({"A Long Name Over16.mcro", "new.MCRO", "panel.mcro", "script.lua", " .mcro"}, ".MCRO",
                           "Macro", s, platform::noLog());
  EXPECT_EQ(names[1], "panel");
  EXPECT_EQ(names[2], "new");
  EXPECT_EQ(section["2"], "new");
  EXPECT_EQ(names[3], "");
}

class MacroRunning : public ::testing::Test {
 protected:
  MacroRunning() {
    // Every dependency records into done instead of acting, so tests compare the exact sequence of
    // keys, actions and mouse clicks.
    Macros::Deps d;
    d.files = &files;
    d.sendKey = [this](std::uint32_t k) { done.push_back("key " + std::to_string(k)); };
    d.act = [this](std::uint32_t c, std::uint32_t p, std::uint16_t) {
      done.push_back(std::to_string(c) + "," + std::to_string(p));
      // Macro-kind actions re-enter RunMacro, which is how nesting and cycles reach the depth
      // limit.
      if (actionKind(c) == ActionKind::Macro) macros->RunMacro(c, p);
    };
    d.gaugeMouse = [this](std::uint32_t r, int t) {
      done.push_back("rect " + std::to_string(r) + "," + std::to_string(t));
      return true;
    };
    // Unknown names give nullopt, letting a test check that an operation on a missing variable
    // creates nothing.
    d.readLvar = [this](std::string_view n) -> std::optional<double> {
      auto it = lvars.find(std::string(n));
      return it == lvars.end() ? std::nullopt : std::optional(it->second);
    };
    d.writeLvar = [this](std::string_view n, double v) {
      lvars[std::string(n)] = v;
      return true;
    };
    d.log = &log;
    macros = std::make_unique<Macros>(std::move(d));
  }
  // The text goes under a [Macros] header with CRLF lines and is loaded as file 1, so
  // macroAction(1, n) addresses its macro n.
  void load(std::string text) {
    files.files["/m/Test.MCRO"] = "[Macros]\r\n" + text;
    macros->LoadMacroFile(1, "/m/Test.MCRO");
  }
  world::MemoryFileSystem files;
  std::vector<std::string> done;
  platform::RecordingLog log;
  std::map<std::string, double> lvars;
  std::unique_ptr<Macros> macros;
};

TEST_F(MacroRunning, OnlyTheFirstEntryGetsTheCallersParameter) {
  // Macro 1 has three actions. The caller's 5 replaces only the first one's parameter, the second
  // gets 0 and the third keeps its own 9.
  load("1=Three\r\n1.1=C66000\r\n1.2=C66001\r\n1.3=C66002,9\r\n2=Click=RX1A\r\n");
  macros->RunMacro(macroAction(1, 1), 5);
  EXPECT_EQ(done, (std::vector<std::string>{"66000,5", "66001,0", "66002,9"}));
  done.clear();
  macros->RunMacro(macroAction(1, 2), 0);
  EXPECT_EQ(done, std::vector<std::string>{"rect 26,3"});  // LeftSingle for parameter 0
  done.clear();
  macros->RunMacro(macroAction(1, 7), 0);  // no such macro
  macros->RunMacro(macroAction(9, 1), 0);  // no such file
  EXPECT_TRUE(done.empty());
}

TEST_F(MacroRunning, ACycleStopsAtSixteenWithALogLine) {
  // Ping and Pong call each other. Each act is recorded before re-entry, giving 16 records and
  // then one refused call.
  load("1=Ping=M1:2\r\n2=Pong=M1:1\r\n");
  macros->RunMacro(macroAction(1, 1), 0);
  EXPECT_EQ(done.size(), 16u);
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0], "*** Macro M1:1 not run: macros nested deeper than 16 (a macro calling itself?)");
}

TEST_F(MacroRunning, LocalVariableOperations) {
  // Macro 8 names a variable readLvar does not know; macro 9 is INC with no stored parameter.
  load("1=L:V=SET\r\n2=L:V=INC,3\r\n3=L:V=DEC,1\r\n4=L:V=CYC,2\r\n5=L:V=TOG\r\n6=L:V=SBI,4\r\n7=L:V=CBI,1\r\n"
       "8=L:Missing=INC\r\n9=L:V=INC\r\n");
  lvars["V"] = 0;
  struct Step {
    int macro;
    std::uint32_t parameter;
    double expect;
  };
  // Traced from V=0: SET with 2 gives 2; INC,3 gives 3 and then stays at 3; DEC,1 gives 2, 1, 1;
  // CYC,2 gives 2, then wraps to 0; TOG gives 1, 0; SBI,4 gives 4; CBI,1 leaves 4; SET with 0
  // gives 0; plain INC with caller parameter 3 gives 1.
  const Step steps[] = {{1, 2, 2}, {2, 0, 3}, {2, 0, 3}, {3, 0, 2}, {3, 0, 1}, {3, 0, 1}, {4, 0, 2}, {4, 0, 0},
                        {5, 0, 1}, {5, 0, 0}, {6, 0, 4}, {7, 0, 4}, {1, 0, 0}, {9, 3, 1}};
  for (const auto& s : steps) {
    macros->RunMacro(macroAction(1, s.macro), s.parameter);
    EXPECT_EQ(lvars["V"], s.expect) << "macro " << s.macro;
  }
  macros->RunMacro(macroAction(1, 8), 0);
  EXPECT_EQ(lvars.count("Missing"), 0u);
}

TEST(MacroRecording, SavesWithABackupAndGroupsNames) {
  world::MemoryFileSystem files;
  files.files["/m/Rec.MCRO"] = "[Macros]\r\n1=Old=C65570\r\n";
  platform::RecordingLog log;
  std::vector<std::uint32_t> clicked;
  MacroRecorder r(files, "/m/Rec.MCRO", log,
                  [&](std::uint32_t rect, int) {
                    clicked.push_back(rect);
                    return true;
                  });
  // Until a name is typed, the name field shows as 16 underscores, followed by the rectangle in
  // hex and the click type.
  r.BeginMouseMacro(0x1A2, 3);
  EXPECT_EQ(r.display(), "Rec.MCRO: \"________________\"\n   Rectangle x1A2, Clicktype 3\nPress TAB to test.\nIf OK enter name (else press ESC)");
  // The = typed here does not appear in the saved name GearUp. TAB (9) runs the test click once
  // through the callback.
  for (char c : std::string("Gear=Up")) r.type(c);
  r.type(9);
  EXPECT_EQ(clicked, std::vector<std::uint32_t>{0x1A2});
  // Enter (13) accepts. A second recording with the same name is saved as a further action of it,
  // 2.2.
  r.type(13);
  r.BeginMouseMacro(0x1A3, 6);
  for (char c : std::string("GearUp")) r.type(c);
  r.type(13);
  r.BeginMouseMacro(0x20, 3);
  r.type('X');
  // Esc (27) discards the third recording, so rectangle 0x20 is never saved.
  r.type(27);
  // Saving copies the old file to .bak and numbers the new group 2, after the existing macro 1.
  // Rectangles are written in lower-case hex.
  ASSERT_TRUE(r.SaveMouseMacros());
  EXPECT_EQ(files.files["/m/Rec.MCRO.bak"], "[Macros]\r\n1=Old=C65570\r\n");
  EXPECT_EQ(files.files["/m/Rec.MCRO"], "[Macros]\r\n1=Old=C65570\r\n2=GearUp\r\n2.1=RX1a2,3\r\n2.2=RX1a3,6\r\n");
  EXPECT_EQ(log.lines()[0], "User Macro: GearUp=RX1a2,3");
}

}  // namespace
}  // namespace vexlor::input
