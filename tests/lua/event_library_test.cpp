// The event library: delivery of each kind as a table, registration errors, cancel, timers, repeated
// errors, and marking while the owner cancels.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "lua/repeat_filter.h"
#include "tests/lua/plugin_fixture.h"

namespace vexlor::lua::test {
namespace {

// act runs on the test thread once the script has logged "ready", and after "first" for cases that
// log it.
struct DeliveryCase {
  const char* name;
  const char* script;  // registers, then logs "ready"; its function logs what it received
  std::function<void(PluginFixture&, PluginHost&)> act;
  const char* expected;
};

// Makes the fixture's protected outsideWrite callable from the free function write below.
class DeliveryTable : public PluginFixture, public ::testing::WithParamInterface<DeliveryCase> {
 public:
  using PluginFixture::outsideWrite;
};

// The cast is only right when f is a DeliveryTable, which holds for the act functions in
// kDeliveries since only DeliveryTable runs them.
void write(PluginFixture& f, std::uint32_t offset, std::vector<std::uint8_t> bytes) {
  static_cast<DeliveryTable&>(f).outsideWrite(offset, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
}

// Offsets are read little-endian. In UB, o is 0x4200, which is 16896. Bytes 34 12 read as 0x1234 =
// 4660, and 00 00 C0 3F read as the float 1.5. BA AD F0 0D read as 0x0DF0ADBA, printed as
// "DF0ADBA".
const DeliveryCase kDeliveries[] = {
    {"offset_UB", "n = 0 function f(o, v) n = n + 1 if n == 1 then ipc.log('first') elseif n == 2 then ipc.log(o .. ' ' .. v) end end event.offset(0x4200, 'UB', 'f')",
     [](auto& f, auto&) { write(f, 0x4200, {200}); }, "LUA.0: 16896 200"},
    {"offset_SB", "n = 0 function f(o, v) n = n + 1 if n == 1 then ipc.log('first') elseif n == 2 then ipc.log(v) end end event.offset(0x4200, 'SB', 'f')",
     [](auto& f, auto&) { write(f, 0x4200, {0xFE}); }, "LUA.0: -2"},
    {"offset_UW", "n = 0 function f(o, v) n = n + 1 if n == 1 then ipc.log('first') elseif n == 2 then ipc.log(v) end end event.offset(0x4200, 'UW', 'f')",
     [](auto& f, auto&) { write(f, 0x4200, {0x34, 0x12}); }, "LUA.0: 4660"},
    {"offset_SW", "n = 0 function f(o, v) n = n + 1 if n == 1 then ipc.log('first') elseif n == 2 then ipc.log(v) end end event.offset(0x4200, 'SW', 'f')",
     [](auto& f, auto&) { write(f, 0x4200, {0xFF, 0xFF}); }, "LUA.0: -1"},
    {"offset_UD", "n = 0 function f(o, v) n = n + 1 if n == 1 then ipc.log('first') elseif n == 2 then ipc.log(v) end end event.offset(0x4200, 'UD', 'f')",
     [](auto& f, auto&) { write(f, 0x4200, {0, 0, 0, 0x80}); }, "LUA.0: 2147483648"},
    {"offset_SD", "n = 0 function f(o, v) n = n + 1 if n == 1 then ipc.log('first') elseif n == 2 then ipc.log(v) end end event.offset(0x4200, 'SD', 'f')",
     [](auto& f, auto&) { write(f, 0x4200, {0xFE, 0xFF, 0xFF, 0xFF}); }, "LUA.0: -2"},
    {"offset_DD", "n = 0 function f(o, v) n = n + 1 if n == 1 then ipc.log('first') elseif n == 2 then ipc.log(v) end end event.offset(0x4200, 'DD', 'f')",
     [](auto& f, auto&) { write(f, 0x4200, {9, 0, 0, 0, 0, 0, 0, 0}); }, "LUA.0: 9"},
    {"offset_FLT", "n = 0 function f(o, v) n = n + 1 if n == 1 then ipc.log('first') elseif n == 2 then ipc.log(v) end end event.offset(0x4200, 'FLT', 'f')",
     [](auto& f, auto&) { write(f, 0x4200, {0, 0, 0xC0, 0x3F}); }, "LUA.0: 1.5"},
    {"offset_DBL", "n = 0 function f(o, v) n = n + 1 if n == 1 then ipc.log('first') elseif n == 2 then ipc.log(v) end end event.offset(0x4200, 'DBL', 'f')",
     [](auto& f, auto&) { write(f, 0x4200, {0, 0, 0, 0, 0, 0, 0x04, 0xC0}); }, "LUA.0: -2.5"},
    {"offset_STR_length", "n = 0 function f(o, v) n = n + 1 if n == 1 then ipc.log('first') elseif n == 2 then ipc.log('[' .. v .. ']') end end event.offset(0x4200, 'STR', 3, 'f')",
     [](auto& f, auto&) { write(f, 0x4200, {'a', 'b', 'c', 'd'}); }, "LUA.0: [abc]"},
    {"offset_STR_zero_ended", "function f(o, v) if v ~= '' then ipc.log('[' .. v .. ']') end end event.offset(0x4200, 'STR', 'f')",
     [](auto& f, auto&) {
       std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the first check takes the bytes as they are
       write(f, 0x4200, {'h', 'i', 0});
     },
     "LUA.0: [hi]"},
    // A value equal to the old "no value yet" fill pattern is a change like any other.
    {"offset_fill_pattern_value", "n = 0 function f(o, v) n = n + 1 if n == 1 then ipc.log('first') elseif n == 2 then ipc.log(string.format('%X', v)) end end event.offset(0x4200, 'UD', 'f')",
     [](auto& f, auto&) { write(f, 0x4200, {0xBA, 0xAD, 0xF0, 0x0D}); }, "LUA.0: DF0ADBA"},
    {"offsetmask_ignores_other_bits",
     "n = 0 function f(o, v) n = n + 1 if n == 1 then ipc.log('first') elseif n == 2 then ipc.log('masked ' .. v) end end event.offsetmask(0x4200, 4, 'UB', 'f')",
     [](auto& f, auto&) {
       // Only bit 2 is watched. 0x03 leaves it at 0, the same as at registration, so only 0x07
       // calls f, with the masked value 4.
       write(f, 0x4200, {0x03});
       write(f, 0x4200, {0x07});
     },
     "LUA.0: masked 4"},
    {"intercept", "function f(o, v) ipc.log('took ' .. v .. ' now ' .. ipc.readUW(0x4300)) end event.intercept(0x4300, 'UW', 'f')",
     [](auto& f, auto&) {
       write(f, 0x42FF, {1, 1, 1});  // starts a byte earlier: applied as usual
       // f gets 0x0539 = 1337, but the word at 0x4300 still holds the 01 01 of the earlier
       // three-byte write (257), so an intercepted write does not reach memory.
       write(f, 0x4300, {0x39, 0x05});
     },
     "LUA.0: took 1337 now 257"},
    {"control", "function f(c, p) ipc.log('control ' .. c .. ' ' .. p) end event.control(66587, 100, 'f')",
     [](auto&, auto& h) {
       // With a minimum change of 100, steps are measured from the last value delivered. 0 is
       // delivered, 50 is skipped, 120 is 120 away from 0 and goes through, and 130 is only 10
       // from 120.
       for (int p : {0, 50, 120, 130}) h.events().onControl(66587, p);
     },
     "LUA.0: control 66587 120"},
    {"button", "function f(j, b, s) ipc.log('button ' .. j .. ' ' .. b .. ' ' .. s) end event.button(1, 3, 3, 'f')",
     [](auto&, auto& h) {
       h.events().onButtons(1, 0);
       // 8 is bit 3, so button 3 goes down and f gets state 1.
       h.events().onButtons(1, 8);
     },
     "LUA.0: button 1 3 1"},
    {"button_word", "function f(j, b, s) ipc.log('word ' .. b) end event.button(2, 255, 'f')",
     [](auto&, auto& h) {
       h.events().onButtons(2, 0);
       // The whole button word comes through, so 0x21 arrives as 33.
       h.events().onButtons(2, 0x21);
     },
     "LUA.0: word 33"},
    {"key", "function f(k, s, st) ipc.log('key ' .. k .. ' ' .. s) end event.key(65, 9, 3, 'f')",
     [](auto&, auto& h) {
       h.events().onKey(65, 9, KeyTransition::Down);
       h.events().onKey(65, 9, KeyTransition::Repeat);
     },
     "LUA.0: key 65 9"},
    {"timer", "n = 0 function f(t) n = n + 1 if n == 3 then ipc.log('ticks') event.cancel('f') end end event.timer(0, 'f')",
     [](auto&, auto&) {}, "LUA.0: ticks"},
    {"flag", "function f(n) ipc.log('flag ' .. n .. ' ' .. tostring(ipc.testflag(n))) end event.flag(7, 'f')",
     [](auto&, auto& h) { h.SetPluginFlag("delivery_flag", 0, 7); }, "LUA.0: flag 7 true"},
    {"param", "function f(v) ipc.log('param ' .. v .. ' ' .. ipcPARAM) end event.param('f')",
     [](auto&, auto& h) { h.SetPluginValue("delivery_param", 42); }, "LUA.0: param 42 42"},
    {"terminate", "function f() ipc.log('terminating') end event.terminate('f')",
     [](auto&, auto& h) { h.killAll(); }, "LUA.0: terminating"},
    {"sim_close", "function f(k) ipc.log('sim ' .. k) end event.sim(CLOSE, 'f')",
     [](auto&, auto& h) { h.signalClose(); }, "LUA.0: sim 1"},
};

TEST_P(DeliveryTable, CallsTheFunctionWithItsArguments) {
  const DeliveryCase& c = GetParam();
  const std::string name = std::string("delivery_") + c.name;
  // Zeroes 16 bytes at 0x4200 so every case starts from the same old value. This lets the
  // zero-ended string case see an empty string first, which its function skips.
  area_.storeRead(0x4200, std::string(16, '\0').data(), 16);
  script(name, std::string(c.script) + " ipc.log('ready')");
  ASSERT_TRUE(run(name));
  ASSERT_TRUE(waitForLine("LUA.0: ready"));
  // Offset functions are called once with the value at registration; the change must come after.
  if (std::string(c.script).find("'first'") != std::string::npos) {
    ASSERT_TRUE(waitForLine("LUA.0: first"));
  }
  c.act(*this, *host_);
  EXPECT_TRUE(waitForLine(c.expected)) << "lines: " << ::testing::PrintToString(ports_.lines);
}

INSTANTIATE_TEST_SUITE_P(Kinds, DeliveryTable, ::testing::ValuesIn(kDeliveries),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PluginFixture, ControlWithMinimumChangeCountsOnlyLargeEnoughSteps) {
  // The trap on control 1 is a marker. Once 'done' is logged, the 130 before it has been passed
  // over, so only 0 and 120 are counted.
  script("steps", "function f(c, p) ipc.log('got ' .. p) end function done() ipc.log('done') end "
                  "event.control(66587, 100, 'f') event.control(1, 'done') ipc.log('ready')");
  ASSERT_TRUE(run("steps"));
  ASSERT_TRUE(waitForLine("LUA.0: ready"));
  host_->events().onControl(66587, 0);
  ASSERT_TRUE(waitForLine("got 0"));
  host_->events().onControl(66587, 50);
  host_->events().onControl(66587, 120);
  ASSERT_TRUE(waitForLine("got 120"));
  host_->events().onControl(66587, 130);
  host_->events().onControl(1, 0);
  ASSERT_TRUE(waitForLine("LUA.0: done"));
  std::lock_guard guard(ports_.lock);
  EXPECT_EQ(std::count_if(ports_.lines.begin(), ports_.lines.end(), [](auto& l) { return l.find("got") != std::string::npos; }), 2);
}

struct RegistrationError {
  const char* call;
  const char* error;
};

class RegistrationErrors : public PluginFixture, public ::testing::WithParamInterface<RegistrationError> {};

TEST_P(RegistrationErrors, RaiseTheirText) {
  // The call runs inside pcall, so a registration error returns as a value and the script still
  // logs it.
  script("register", std::string("function f() end local ok, e = pcall(function() ") + GetParam().call +
                         " end) ipc.log('error: ' .. tostring(e))");
  ASSERT_TRUE(run("register"));
  ASSERT_TRUE(waitIdle());
  EXPECT_TRUE(hasLine(GetParam().error)) << ::testing::PrintToString(ports_.lines);
  EXPECT_TRUE(hasLine("error: ")) << "raised as Lua errors the plug-in can catch";
}

// Lowercase type names are rejected and FLT cannot be masked. A word at 0xFFFF would run past the
// last offset, since reads at 0xFFFE stop after two bytes.
INSTANTIATE_TEST_SUITE_P(Texts, RegistrationErrors,
                         ::testing::Values(RegistrationError{"event.offset(0x0BC8, 'uw', 'f')", "Bad offset, type or size"},
                                           RegistrationError{"event.offsetmask(0x0BC8, 1, 'FLT', 'f')", "Illegal type for masking"},
                                           RegistrationError{"event.offset(0xFFFF, 'UW', 'f')", "Bad offset, type or size"},
                                           RegistrationError{"event.control(1)", "Not enough parameters"},
                                           RegistrationError{"event.control(1, 2)", "Event proc name must be a \"string\""},
                                           RegistrationError{"event.control(1, 'nothing')", "Event proc not found"},
                                           RegistrationError{"event.timer('f')", "Event proc name must be a \"string\""},
                                           RegistrationError{"event.com(1, 10, 'f')", "Bad COM handle"}));

// Cancelling removes the plug-in's only trap, and waitIdle succeeds only because the plug-in then
// ends instead of waiting for events.
TEST_F(PluginFixture, CancellingTheOnlyTrapFromItsFunctionEndsThePlugin) {
  script("once", "function f() ipc.log('called') event.cancel('f') end event.offset(0x4400, 'UB', 'f')");
  ASSERT_TRUE(run("once"));
  EXPECT_TRUE(waitIdle());
  EXPECT_TRUE(hasLine("LUA.0: called"));
}

TEST_F(PluginFixture, DottedFunctionNamesAndErrorsInFunctionsKeepThePluginRunning) {
  // The name 'handlers.a.f' is looked up through the nested tables. The error raised for p == 1 is
  // logged, and the next control still calls the function.
  script("dotted", "handlers = {a = {}} function handlers.a.f(c, p) if p == 1 then error('bad one') end ipc.log('ok ' .. p) end "
                   "event.control(5, 'handlers.a.f') ipc.log('ready')");
  ASSERT_TRUE(run("dotted"));
  ASSERT_TRUE(waitForLine("LUA.0: ready"));
  host_->events().onControl(5, 1);
  ASSERT_TRUE(waitForLine("*** LUA Error:"));
  host_->events().onControl(5, 2);
  EXPECT_TRUE(waitForLine("LUA.0: ok 2"));
}

TEST_F(PluginFixture, TheFirstTimerTickComesAfterTheInterval) {
  // elapsedtime is in milliseconds here, and the first call must come no sooner than 299 of them
  // after registration.
  script("firsttick", "t0 = ipc.elapsedtime() function f() ipc.log('first tick after ' .. (ipc.elapsedtime() - t0)) "
                      "event.cancel('f') end event.timer(300, 'f')");
  ASSERT_TRUE(run("firsttick"));
  ASSERT_TRUE(waitForLine("first tick after "));
  std::lock_guard guard(ports_.lock);
  const auto line = std::find_if(ports_.lines.begin(), ports_.lines.end(),
                                 [](const auto& l) { return l.find("first tick after ") != std::string::npos; });
  ASSERT_NE(line, ports_.lines.end());
  EXPECT_GE(std::stol(line->substr(line->find("after ") + 6)), 299) << *line;
}

// A function that fails on every tick is reported once, and how often it failed again when it
// ends, rather than a line per tick.
TEST_F(PluginFixture, AFailingTimerFunctionIsLoggedOnceWithItsRepeatCount) {
  // f writes its call count to 0x4600 before failing, so the test can read how many times it ran.
  script("failing", "n = 0 function f() n = n + 1 ipc.writeUD(0x4600, n) error('tick failed') end event.timer(20, 'f')");
  ASSERT_TRUE(run("failing"));
  std::uint32_t calls = 0;
  for (int i = 0; i < 2000 && calls < 10; ++i) {
    area_.loadRead(0x4600, &calls, 4);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_GE(calls, 10u);
  const auto errorLines = [&] {
    std::lock_guard guard(ports_.lock);
    return std::count_if(ports_.lines.begin(), ports_.lines.end(),
                         [](const auto& l) { return l.find("*** LUA Error: ") != std::string::npos; });
  };
  EXPECT_EQ(errorLines(), 1);
  // Ending the plug-in closes the run of errors, and this is when the "repeated" line is written.
  host_->KillPlugin(nullptr, false, false, KillMode::Named);
  ASSERT_TRUE(waitIdle());
  ASSERT_TRUE(waitForLine("LUA.0: *** LUA Error repeated "));
  area_.loadRead(0x4600, &calls, 4);
  std::lock_guard guard(ports_.lock);
  const auto line = std::find_if(ports_.lines.begin(), ports_.lines.end(),
                                 [](const auto& l) { return l.find("repeated ") != std::string::npos; });
  // The count excludes the first, logged failure: at least 9 of the 10 or more calls seen, and at
  // most all but one of the calls counted after the kill.
  const long repeated = std::stol(line->substr(line->find("repeated ") + 9));
  EXPECT_GE(repeated, 9) << *line;
  EXPECT_LE(repeated, static_cast<long>(calls) - 1) << *line;
  EXPECT_NE(line->find(" times"), std::string::npos) << *line;
}

TEST(RepeatFilter, CountsEqualLinesAndReportsLongRunsEveryMinute) {
  RepeatFilter f;
  struct Step {
    const char* line;
    std::uint64_t atMs;
    int repeated;
    bool write;
  };
  // Trace: the a's at 10 and 20 are held back, so b at 30 writes with 2. b at 40 and 60030 are
  // held back; at 60030 the run is a minute old, so its count of 2 is reported and reset. b at
  // 60040 is then the only repeat when a at 60050 writes with 1. b at 60060 differs from a and
  // writes with 0.
  const Step steps[] = {
      {"a", 0, 0, true},      {"a", 10, 0, false},     {"a", 20, 0, false},
      {"b", 30, 2, true},     // a different line: the run of "a" ends with its count
      {"b", 40, 0, false},    {"b", 60030, 2, false},  // a minute into the run: its count so far
      {"b", 60040, 0, false}, {"a", 60050, 1, true},   {"b", 60060, 0, true},
  };
  for (const Step& s : steps) {
    const auto v = f.offer(s.line, s.atMs);
    EXPECT_EQ(v.repeated, s.repeated) << s.line << " at " << s.atMs;
    EXPECT_EQ(v.write, s.write) << s.line << " at " << s.atMs;
  }
  EXPECT_EQ(f.offer("b", 60070).write, false);
  EXPECT_EQ(f.finish(), 1);
  EXPECT_EQ(f.offer("b", 60080).write, true) << "a finished run starts afresh";
}

TEST_F(PluginFixture, LvarChangesArePolledAtTheirInterval) {
  panels_.set("gear", 1);
  script("lvars", "function f(name, value, p) ipc.log(name .. ' ' .. value .. ' ' .. p .. ' ' .. ipc.readLvar('L:gear')) end "
                  "event.lvar('L:gear', 50, 'f', 7) event.lvar('L:absent', 100, 'f')");
  ASSERT_TRUE(run("lvars"));
  ASSERT_TRUE(waitForLine("LUA.0: gear 1 7 1"));
  panels_.set("gear", 2);
  EXPECT_TRUE(waitForLine("LUA.0: gear 2 7 2"));
  EXPECT_FALSE(hasLine("absent")) << "a missing variable calls nothing";
}

TEST_F(PluginFixture, PendingCountStopsAt255) {
  // Builds a control trap by hand and links it under the events lock, with no plug-in to drain it.
  // The 300 marks then pile up on it, and pending must stop at 255.
  EventTrap trap;
  PluginContext owner;
  trap.owner = &owner;
  trap.kind = TrapKind::Control;
  trap.control = 9;
  {
    std::lock_guard guard(host_->events().lock());
    host_->events().link(std::make_unique<EventTrap>(trap));
  }
  for (int i = 0; i < 300; ++i) host_->events().onControl(9, i);
  std::lock_guard guard(host_->events().lock());
  EXPECT_EQ(owner.traps.front()->pending, 255);
  // owner lives on the stack and the linked trap points to it, so the trap is cancelled before
  // owner leaves scope.
  host_->events().cancel(owner, "");
}

// Detectors mark from their own threads while the plug-in registers and cancels (clean under
// ThreadSanitizer: every trap access is under the event lock).
TEST_F(PluginFixture, MarkingFromADetectorThreadWhileTheOwnerCancels) {
  // Each of the 2000 rounds registers two traps on f and cancels f twice, the second time with
  // nothing left to cancel.
  script("churn", "function f() end for i = 1, 2000 do event.control(77, 'f') event.offset(0x4500, 'UB', 'f') "
                  "event.cancel('f') event.cancel('f') end ipc.log('churned')");
  std::atomic<bool> done{false};
  // Marks controls, changes the byte at 0x4500 and runs the offset check in a loop until done is
  // set. done is set only after the plug-in is idle, so the churn and the marking overlap for the
  // whole run.
  std::thread detector([&] {
    std::uint8_t b = 0;
    while (!done.load()) {
      host_->events().onControl(77, 1);
      area_.storeRead(0x4500, &++b, 1);
      host_->events().checkOffsets();
    }
  });
  ASSERT_TRUE(run("churn"));
  EXPECT_TRUE(waitForLine("LUA.0: churned"));
  EXPECT_TRUE(waitIdle());
  done = true;
  detector.join();
}

}  // namespace
}  // namespace vexlor::lua::test
