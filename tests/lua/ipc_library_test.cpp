// The ipc library: its edge cases as one table, and writers that never mix bytes.
#include <chrono>
#include <cstring>

#include "tests/lua/plugin_fixture.h"

namespace vexlor::lua::test {
namespace {

// One row of the edge-case table; the test finds the row by `name` and passes when any log line
// equals `expected` exactly.
struct IpcCase {
  const char* name;
  const char* script;    // logs its answer with ipc.log
  const char* expected;  // the whole main-log line
};

// Worked example for bit_functions: 0x00F0 with bit 1 set gives 0x00F1, clearing 0x10 gives
// 0x00E1, and toggling 0x8000 gives 0x80E1 = 32993, which togglebitsUW returns and readUW reads
// back. In write_str_terminates, 'abc' plus its zero fills 0x3380..0x3383, so the 4-byte read has
// length 4 and its last byte is 0, giving "40". A 3-character string at 0xFFFC ends exactly at
// 0xFFFF, while one at 0xFFFD does not fit and is refused.
const IpcCase kIpcCases[] = {
    {"hex_string_offset", "ipc.writeUB(0x66C0, 7) ipc.log(ipc.readUB('66C0'))", "LUA.0: 7"},
    {"string_0x_prefix_is_zero", "ipc.log(tostring(ipc.readUB('0x66C0') == ipc.readUB(0)))", "LUA.0: true"},
    {"offset_past_end", "ipc.log(select(2, pcall(ipc.readUB, 65536)))", "LUA.0: Bad IPC offset, parameter 1"},
    {"write_str_terminates", "ipc.writeSTR(0x3380, 'abc') ipc.log(#ipc.readSTR(0x3380, 4) .. string.byte(ipc.readSTR(0x3383, 1)))",
     "LUA.0: 40"},
    {"write_str_pads", "ipc.writeSTR(0x3380, 'abcdefgh') ipc.writeSTR(0x3380, 'abc', 8) ipc.log(tostring(ipc.readSTR(0x3380, 8) == 'abc\\0\\0\\0\\0\\0'))",
     "LUA.0: true"},
    {"write_str_to_the_end", "ipc.writeSTR(0xFFFC, 'xyz') ipc.log(ipc.readSTR(0xFFFC, 3))", "LUA.0: xyz"},
    {"write_str_past_end", "ipc.log(select(2, pcall(ipc.writeSTR, 0xFFFD, 'xyz')))", "LUA.0: Bad IPC offset, parameter 1"},
    {"read_str_nonpositive", "ipc.log('[' .. ipc.readSTR(0x3380, 0) .. ipc.readSTR(0x3380, -5) .. ']')", "LUA.0: []"},
    {"signed_and_unsigned_bytes", "ipc.writeSB(0x4100, -1) local a = ipc.readUB(0x4100) ipc.writeUB(0x4100, 255) ipc.log(a .. ' ' .. ipc.readSB(0x4100))",
     "LUA.0: 255 -1"},
    {"nan_and_huge_numbers", "ipc.writeUD(0x4104, 0/0) local a = ipc.readUD(0x4104) ipc.writeUD(0x4104, 1e300) ipc.writeSW(0x4108, -1e300) "
                             "ipc.log(a .. ' ' .. ipc.readUD(0x4104) .. ' ' .. ipc.readSW(0x4108))",
     "LUA.0: 0 4294967295 0"},
    {"numeric_string_value", "ipc.writeUW(0x410A, '1234') ipc.log(ipc.readUW(0x410A))", "LUA.0: 1234"},
    {"float_and_double", "ipc.writeFLT(0x4110, 1.5) ipc.writeDBL(0x4118, -2.25) ipc.writeDD(0x4120, -7) "
                         "ipc.log(ipc.readFLT(0x4110) .. ' ' .. ipc.readDBL(0x4118) .. ' ' .. ipc.readDD(0x4120))",
     "LUA.0: 1.5 -2.25 -7"},
    {"bit_functions", "ipc.writeUW(0x4130, 0x00F0) ipc.setbitsUW(0x4130, 1) ipc.clearbitsUW(0x4130, 0x10) "
                      "ipc.log(ipc.togglebitsUW(0x4130, 0x8000) .. ' ' .. ipc.readUW(0x4130))",
     "LUA.0: 32993 32993"},
    {"read_struct", "ipc.writeStruct(0x0560, '3UW', 1, 2, 3, 0x0570, '8STR', 'abcdefgh') "
                    "local a, b, c, d = ipc.readStruct(0x0560, '3UW', 0x0570, '8STR') ipc.log(a .. b .. c .. d)",
     "LUA.0: 123abcdefgh"},
    {"read_struct_str_without_count", "ipc.log(select('#', ipc.readStruct(0x0570, 'STR')) .. #ipc.readStruct(0x0570, 'str'))", "LUA.0: 11"},
    {"read_struct_bad_item", "ipc.log(select(2, pcall(ipc.readStruct, 0x0560, 'XX')))", "LUA.0: Bad readStruct parameter 2"},
    {"write_struct_bad_item", "ipc.log(select(2, pcall(ipc.writeStruct, 0x0560, 'UB', 1, 'QQ')))", "LUA.0: Bad writeStruct parameter 4"},
    {"virtual_buttons", "ipc.btnPress(288) ipc.btnToggle(9) ipc.log(ipc.readUB(0x3341) .. ' ' .. ipc.readUB(0x3364))", "LUA.0: 2 0"},
    {"flags", "ipc.setflag(3) ipc.toggleFlag(4) ipc.ToggleFlag(4) ipc.setflag(256) "
              "ipc.log(tostring(ipc.testflag(3)) .. tostring(ipc.TestFlag(4)) .. tostring(ipc.testflag(256)))",
     "LUA.0: truefalsefalse"},
    {"shared_booleans_as_numbers", "ipc.set('b', true) ipc.set('s', 'text') ipc.Set('n', 2.5) "
                                   "ipc.log(ipc.get('b') .. ipc.get('s') .. ipc.Get('n') .. tostring(ipc.get('none')))",
     "LUA.0: 1text2.5nil"},
    {"lvars_without_panel_access", "ipc.log(tostring(ipc.readLvar('L:x')) .. ipc.getLvarId('nothing') .. tostring(ipc.getLvarName(1)))",
     "LUA.0: nil-1nil"},
    {"no_joysticks", "ipc.log(ipc.buttons(0) .. tostring(ipc.testbutton(0, 1)) .. ipc.axis(0, 'X') .. ipc.axis(19, 0))",
     "LUA.0: 0false00"},
    {"lower_priority", "ipc.log(tostring(ipc.setpriority(-3)) .. tostring(ipc.SetPriority(-1)))", "LUA.0: truetrue"},
    {"log_bad_string", "ipc.log({})", "LUA.0: <bad string>"},
    {"friction_table_absent", "ipc.log(tostring(ipc.SetFriction(BRAKE, CONCRETE, ROLLING, DRY, 1)))", "LUA.0: false"},
    {"logic", "ipc.log(logic.Shl(1, 40) .. ' ' .. logic.Shr(-1, 28) .. ' ' .. logic.Or(2147483648, 1) .. ' ' .. "
              "logic.Not(0) .. ' ' .. logic.Not(5) .. ' ' .. logic.And(0xFF, logic.Not(0x0F)) .. ' ' .. logic.Nand(0/0, 1))",
     "LUA.0: 1099511627776 15 2147483649 -1 -6 240 -1"},
    {"aliases", "ipc.log(tostring(ipc.runLua == ipc.RunLua and ipc.setowndisplay == ipc.SetDisplay and "
                "event.MouseMoveTrap == event.mousemove and ipc.writeSB == ipc.writeUB))",
     "LUA.0: true"},
    {"libraries_and_constants", "ipc.log(type(lfs.currentdir) .. type(require('socket').tcp) .. type(require('mime').b64) .. "
                                "WRIGHT_FLYER_TRACK .. SNOW .. GFDIO .. AIRCRAFTCHANGE)",
     "LUA.0: functionfunctionfunction243194"},
};

// Each table row gets its own fixture, so every script runs on a fresh host and offset area.
class IpcTable : public PluginFixture, public ::testing::WithParamInterface<IpcCase> {};

TEST_P(IpcTable, Answers) {
  const IpcCase& c = GetParam();
  // Writes NAME.lua into the fixture's private folder before the host is asked to start it.
  script(c.name, c.script);
  ASSERT_TRUE(run(c.name));
  // Every script here ends by itself after logging, so waiting for no running plug-in means its
  // answer line is already in ports_.lines.
  ASSERT_TRUE(waitIdle());
  // ports_.lines is shared with the host's threads, which append under this same lock.
  std::lock_guard guard(ports_.lock);
  // std::find compares whole strings, unlike hasLine's substring search, so an extra prefix or
  // suffix on the line fails the row.
  EXPECT_NE(std::find(ports_.lines.begin(), ports_.lines.end(), c.expected), ports_.lines.end())
      << "lines: " << ::testing::PrintToString(ports_.lines);
}

// Naming each instance after its row makes a failure read as Edges/IpcTable.Answers/<row name>.
INSTANTIATE_TEST_SUITE_P(Edges, IpcTable, ::testing::ValuesIn(kIpcCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PluginFixture, ControlsGoToTheControlPathWithTheirParameters) {
  script("sender", "ipc.control(66587, 5) ipc.keypress(65) ipc.macro('Lua other', 9)");
  ASSERT_TRUE(run("sender"));
  ASSERT_TRUE(waitIdle());
  std::lock_guard guard(ports_.lock);
  // Only ipc.control and ipc.keypress reach executeControl; ipc.macro adds no entry here and
  // leaves its name and parameter in the area.
  ASSERT_EQ(ports_.controls.size(), 2u);
  EXPECT_EQ(ports_.controls[0], (std::pair<std::uint32_t, std::int32_t>{66587, 5}));
  // keypress(65) is expected as control 1070 with parameter 8 * 256 + 65 = 2113.
  EXPECT_EQ(ports_.controls[1], (std::pair<std::uint32_t, std::int32_t>{1070, 8 * 256 + 65}));
  // Ten zeroed bytes keep the nine copied characters terminated for EXPECT_STREQ.
  char command[10] = {};
  // Copies the nine bytes at 0x0D70 out of the area into `command`; the four bytes at 0x0D6C
  // follow the same way.
  area_.loadWrite(0x0D70, command, 9);
  std::int32_t parameter = 0;
  area_.loadWrite(0x0D6C, &parameter, 4);
  EXPECT_STREQ(command, "Lua other");
  EXPECT_EQ(parameter, 9);
}

TEST_F(PluginFixture, MouseMacrosRunOnTheUserInterfaceThreadWithTheirClickTypes) {
  script("clicker", "ipc.mousemacro(0x1A2, 6) ipc.MouseMacro(0x1A3) ipc.log('clicked')");
  ASSERT_TRUE(run("clicker"));
  ASSERT_TRUE(waitIdle());
  std::lock_guard guard(ports_.lock);
  // MouseMacro without a second argument is expected to arrive with parameter 0.
  const std::vector<std::pair<std::uint32_t, std::int32_t>> expected{{0x1A2, 6}, {0x1A3, 0}};
  EXPECT_EQ(ports_.mouseMacros, expected);
  // Each entry is ui->onOwnerThread() taken inside mouseMacro, so true means that call ran on the
  // dispatcher's own thread.
  EXPECT_EQ(ports_.mouseMacroOnUi, (std::vector<bool>{true, true}));
}

TEST_F(PluginFixture, TwoPluginsAndAnOutsideClientNeverMixBytes) {
  // writeSTR of 15 letters also writes a terminating zero, so both plug-ins cover the same 16
  // bytes the outside write covers.
  script("writerA", "while true do ipc.writeSTR(0x5000, 'AAAAAAAAAAAAAAA') end");
  script("writerB", "while true do ipc.writeSTR(0x5000, 'BBBBBBBBBBBBBBB') end");
  ASSERT_TRUE(run("writerA"));
  ASSERT_TRUE(run("writerB"));
  const char outside[16] = "CCCCCCCCCCCCCCC";
  int seen[3] = {};
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Runs at least 400 rounds, then keeps going until both plug-ins' letters were seen or 20
  // seconds have passed.
  for (int i = 0; i < 400 || ((seen[0] == 0 || seen[1] == 0) && std::chrono::steady_clock::now() < until); ++i) {
    outsideWrite(0x5000, outside, 16);
    std::string now;
    // The read is made on the user-interface thread, the same thread the outside write uses.
    onUi([&] { now = readString(0x5000, 16); });
    // A result of 15 means bytes 0..14 all equal the first byte and byte 15 (the terminator)
    // differs; any interleaving of two writers moves that position lower.
    ASSERT_EQ(now.find_first_not_of(now[0]), 15u) << "mixed bytes: " << now;
    // seen[0], seen[1] and seen[2] count reads whose letter was A, B and C.
    if (now[0] >= 'A' && now[0] <= 'C') ++seen[now[0] - 'A'];
  }
  // Both writers loop forever, so they are stopped here before the counts are checked.
  host_->killAtStop();
  EXPECT_GT(seen[0], 0) << "the first plug-in wrote";
  EXPECT_GT(seen[1], 0) << "the second plug-in wrote";
}

}  // namespace
}  // namespace vexlor::lua::test
