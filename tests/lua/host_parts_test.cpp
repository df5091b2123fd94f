// Parts of the host: command texts, shared-global records, the file list, names from the command buffer.
#include <filesystem>
#include <fstream>
#include <map>

#include "lua/command_text.h"
#include "lua/file_list.h"
#include "lua/number.h"
#include "lua/shared_globals.h"
#include "tests/lua/plugin_fixture.h"

namespace vexlor::lua::test {
namespace {

// The cases show the following: the prefix ignores case, "kill:" works as a second form, and
// spaces around the comma and at the end are dropped. "x1F" is read as hex 31. "Luax" and other
// commands are rejected. A 30-character name is cut to its first 27 characters.
TEST(CommandText, Forms) {
  struct Case {
    const char* text;
    bool ok;
    LuaAction action;
    const char* name;
    std::optional<std::int32_t> number;
  };
  const Case cases[] = {
      {"Lua myplug", true, LuaAction::Run, "myplug", std::nullopt},
      {"LuaKill myplug", true, LuaAction::Kill, "myplug", std::nullopt},
      {"lua kill:myplug ", true, LuaAction::Kill, "myplug", std::nullopt},
      {"LuaSet  gear , 12", true, LuaAction::Set, "gear", 12},
      {"LuaValue gear,x1F", true, LuaAction::Value, "gear", 31},
      {"LuaToggle gear,3", true, LuaAction::Toggle, "gear", 3},
      {"LuaDebug gear", true, LuaAction::Debug, "gear", std::nullopt},
      {"Luax", false, LuaAction::Run, "", std::nullopt},
      {"Macro:one", false, LuaAction::Run, "", std::nullopt},
      {"Lua abcdefghijklmnopqrstuvwxyz0123", true, LuaAction::Run, "abcdefghijklmnopqrstuvwxyz0", std::nullopt},
  };
  for (const Case& c : cases) {
    auto parsed = parseLuaCommand(c.text);
    ASSERT_EQ(parsed.has_value(), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(parsed->action, c.action) << c.text;
    EXPECT_EQ(parsed->name, c.name) << c.text;
    EXPECT_EQ(parsed->number, c.number) << c.text;
  }
}

// Each double gets a defined result. NaN gives 0, values out of range clamp to the limits, and
// fractions go toward zero (-2.9 gives -2). low32 keeps the low 32 bits: 2^32 + 5 gives 5.
TEST(NumberConversion, IsDefinedForEveryDouble) {
  EXPECT_EQ(toInt64(std::nan("")), 0);
  EXPECT_EQ(toInt64(1e300), INT64_MAX);
  EXPECT_EQ(toInt64(-1e300), INT64_MIN);
  EXPECT_EQ(toInt64(-2.9), -2);
  EXPECT_EQ(low32(4294967296.0 + 5), 5u);
  EXPECT_EQ(toInt32(1e12), INT32_MAX);
}

TEST(SharedGlobalRecords, AcceptOnlyLengthsThatFitTheKind) {
  // The name starts at byte 0 of the header. Byte 33 holds the value length and byte 34 the kind
  // (1 boolean, 3 number, 4 string). The value follows the header.
  auto record = [](std::string name, std::uint8_t kind, std::vector<std::uint8_t> value) {
    std::vector<std::uint8_t> r(kRecordHeader, 0);
    std::copy(name.begin(), name.end(), r.begin());
    r[33] = static_cast<std::uint8_t>(value.size());
    r[34] = kind;
    r.insert(r.end(), value.begin(), value.end());
    return r;
  };
  EXPECT_TRUE(decodeRecord(record("b", 1, {1, 0, 0, 0})));
  EXPECT_FALSE(decodeRecord(record("b", 1, {1, 0})));          // a boolean is 4 bytes
  EXPECT_FALSE(decodeRecord(record("n", 3, {1, 2, 3, 4})));    // a number is 8
  EXPECT_FALSE(decodeRecord(record("s", 4, {})));              // a string has at least its zero
  // The text stops at the first zero, so the trailing 'x' is dropped and "hi" is left.
  auto s = decodeRecord(record("s", 4, {'h', 'i', 0, 'x'}));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->second.text, "hi");
  // An eight-byte number with one byte removed, so the total is one short of what its length byte
  // claims.
  auto shortened = record("n", 3, {0, 0, 0, 0, 0, 0, 0xF0, 0x3F});
  shortened.pop_back();
  EXPECT_FALSE(decodeRecord(shortened));  // length must be exactly 36 + n
  SharedValue v;
  v.kind = SharedValue::Kind::Number;
  v.number = 2.5;
  auto encoded = encodeRecord("n", v);
  ASSERT_TRUE(encoded);
  EXPECT_EQ(decodeRecord(*encoded)->second.number, 2.5);
  // Encoding refuses a 33-character name.
  EXPECT_FALSE(encodeRecord(std::string(33, 'x'), v));
}

// Keeps every sent record in sent. receive hands back waiting records first in, first out, one per
// call, and nullopt when none are left.
class QueueNetwork final : public GlobalsNetwork {
 public:
  bool running() override { return true; }
  bool send(std::span<const std::uint8_t> r) override {
    sent.emplace_back(r.begin(), r.end());
    return true;
  }
  std::optional<std::vector<std::uint8_t>> receive() override {
    if (waiting.empty()) return std::nullopt;
    auto r = waiting.front();
    waiting.erase(waiting.begin());
    return r;
  }
  std::vector<std::vector<std::uint8_t>> sent, waiting;
};

TEST(SharedGlobals, EveryWaitingRecordIsTakenInOnePass) {
  QueueNetwork network;
  SharedGlobals globals(network, true);
  SharedValue v;
  v.kind = SharedValue::Kind::Number;
  for (int i = 0; i < 5; ++i) {
    v.number = i;
    network.waiting.push_back(*encodeRecord("v" + std::to_string(i), v));
  }
  // One takeRecords call drains all five queued records, not just one.
  globals.takeRecords();
  EXPECT_TRUE(network.waiting.empty());
  EXPECT_EQ(globals.get("v4").number, 4);
  globals.set("mine", v);
  // Setting a local value sends exactly one record.
  EXPECT_EQ(network.sent.size(), 1u);
}

TEST_F(PluginFixture, FileListNumbersFilesThroughTheSection) {
  for (const char* name : {"alpha", "beta", "seventeen_chars_x"}) std::ofstream(folder_ + name + ".lua") << "";
  std::map<std::string, std::string> section{{"1", "beta"}};
  LuaFilesSection access{[&](std::string_view k) -> std::optional<std::string> {
                           auto it = section.find(std::string(k));
                           return it == section.end() ? std::nullopt : std::optional(it->second);
                         },
                         [&](std::string_view k, std::string_view v) { section[std::string(k)] = v; }};
  // Entry "1" keeps beta at number 1. alpha takes the next number, 2, and that number is written
  // back to the section. The 17-character name gets no number (0).
  host_->rebuildFileList(access, "");
  EXPECT_EQ(host_->files().nameOf(1), "beta");
  EXPECT_EQ(host_->files().nameOf(2), "alpha");
  EXPECT_EQ(section["2"], "alpha");
  EXPECT_EQ(host_->files().numberOf("seventeen_chars_x"), 0);
}

TEST_F(PluginFixture, LuaControlsAndTheCommandBuffer) {
  script("ctl", "function f(n) ipc.log('flag ' .. n) end function v(x) ipc.log('value ' .. x) end "
                "event.flag('f') event.param('v') ipc.log('started ' .. ipcPARAM)");
  std::map<std::string, std::string> section;
  host_->rebuildFileList({[&](std::string_view) { return std::optional<std::string>(); },
                          [&](std::string_view k, std::string_view v) { section[std::string(k)] = v; }},
                         "");
  ASSERT_EQ(host_->files().nameOf(1), "ctl");
  // The lists of controls show them as "Lua%s %s", by their control numbers.
  const std::vector<std::pair<std::uint32_t, std::string>> names{
      {0x80810000, "Lua ctl"},      {0x80810001, "LuaKill ctl"},  {0x80810002, "LuaSet ctl"}, {0x80810003, "LuaClear ctl"},
      {0x80810004, "LuaToggle ctl"}, {0x80810005, "LuaDebug ctl"}, {0x80810006, "LuaValue ctl"}};
  // The control numbers run from 0x80810000 up by the action index 0–6: run, kill, set, clear,
  // toggle, debug, value.
  EXPECT_EQ(host_->controlNames(), names);
  // luaControl(file, action, param). Action 0 runs the file with ipcPARAM 17. Action 2 calls the
  // flag handler with 5, and action 6 calls the param handler with 99.
  ASSERT_TRUE(host_->luaControl(1, 0, 17));
  ASSERT_TRUE(waitForLine("started 17"));
  ASSERT_TRUE(host_->luaControl(1, 2, 5));
  ASSERT_TRUE(waitForLine("flag 5"));
  ASSERT_TRUE(host_->luaControl(1, 6, 99));
  ASSERT_TRUE(waitForLine("value 99"));
  EXPECT_FALSE(host_->luaControl(2, 0, 0)) << "no file numbered 2";
  ASSERT_TRUE(host_->luaControl(1, 1, 0));
  // After the kill action the running count is already 0.
  EXPECT_EQ(host_->running(), 0);

  // The command buffer names plug-ins of the folder only.
  std::ofstream(folder_ + "../outside.lua") << "ipc.log('outside ran')";
  // Both paths point outside the folder. The command is still handled (true), but it is refused
  // and logged.
  EXPECT_TRUE(host_->command("Lua ../outside", 0, true));
  EXPECT_TRUE(host_->command("Lua /tmp/outside", 0, true));
  EXPECT_TRUE(hasLine("refused"));
  // The number after the comma becomes ipcPARAM.
  EXPECT_TRUE(host_->command("Lua ctl,4", 0, true));
  EXPECT_TRUE(waitForLine("started 4"));
  // Commands that are not Lua commands are not handled.
  EXPECT_FALSE(host_->command("Macro:x", 0, true));
  std::filesystem::remove(folder_ + "../outside.lua");
  EXPECT_FALSE(hasLine("outside ran"));
}

TEST_F(PluginFixture, PluginLogFileHasItsLines) {
  PluginSettings logging = settings();
  logging.logLua = true;
  restartHost(logging);
  script("logged", "ipc.log('hello')");
  ASSERT_TRUE(run("logged"));
  ASSERT_TRUE(waitIdle());
  std::ifstream in(folder_ + "logged.log");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Lines end in CRLF. The closing line is followed by one blank line.
  EXPECT_NE(text.find("********* LUA: \"logged\" Log [from VEXLOR version 5.157] *********\r\n"), std::string::npos);
  EXPECT_NE(text.find("LUA: beginning \"" + folder_ + "logged.lua\"\r\n"), std::string::npos);
  EXPECT_NE(text.find("LUA: hello\r\n"), std::string::npos);
  EXPECT_NE(text.find(">>> Thread forced exit (ipc.exit or os.exit) <<<\r\n"), std::string::npos);
  EXPECT_NE(text.find("********* LUA execution terminated: Log Closed *********\r\n\r\n"), std::string::npos);
}

}  // namespace
}  // namespace vexlor::lua::test

namespace vexlor::lua::test {
namespace {

TEST_F(PluginFixture, RegistrationListsTheTableWithLogLuaAndLogExtras) {
  // With kLogLua and kLogExtras set, registering a plug-in logs the thread table. The script loops
  // forever so that it stays in the table.
  ports_.options = kLogGeneral | kLogLua | kLogExtras;
  script("listed", "function f() end event.param('f') ipc.log('ready') while true do ipc.sleep(5) end");
  ASSERT_TRUE(run("listed"));
  ASSERT_TRUE(waitForLine("ready"));
  EXPECT_TRUE(hasLine("Plug-in thread table check:"));
  EXPECT_TRUE(hasLine(" 0: Okay: \"" + folder_ + "listed.lua\""));
}

}  // namespace
}  // namespace vexlor::lua::test

namespace vexlor::lua::test {
namespace {

TEST_F(PluginFixture, ThreadStartsAreTracedWithLogOption0x4000) {
  // The 0x4000 option bit traces thread creation, and the 'about to' line must come before the
  // 'started' line.
  ports_.options = kLogGeneral | 0x4000;
  script("traced", "ipc.log('running')");
  ASSERT_TRUE(run("traced"));
  ASSERT_TRUE(waitIdle());
  // Holds ports_.lock while searching, because the host may still append lines.
  std::lock_guard guard(ports_.lock);
  const auto about = std::find(ports_.lines.begin(), ports_.lines.end(), "About to create Lua thread");
  const auto okay = std::find(ports_.lines.begin(), ports_.lines.end(), "... Thread started okay");
  ASSERT_NE(about, ports_.lines.end());
  ASSERT_NE(okay, ports_.lines.end());
  EXPECT_LT(about, okay);
  // Puts back plain logging so the trace bit does not reach teardown.
  ports_.options = kLogGeneral;
}

}  // namespace
}  // namespace vexlor::lua::test
