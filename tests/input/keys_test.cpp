// [Keys] grammar and errors, key handling (shift forms, N flag, pass-on, hot keys), the send queue.
#include <gtest/gtest.h>

#include <set>

#include "input/keys.h"
#include "tests/support/platform/fake_clock.h"
#include "tests/support/platform/recording_log.h"

namespace vexlor::input {
namespace {

TEST(KeysGrammar, LinesAndTheirErrors) {
  struct Case {
    const char* value;
    const char* written;  // the whole written-back value
  };
  // Each value is parsed as key 0 and the whole written-back line must match: a missing last
  // parameter is added as 0, one empty or "0" field before the action is dropped, and a bad line
  // keeps its text with an ERROR number appended.
  const Case cases[] = {
      {"65,10,65537", "65,10,65537,0"},
      {"N65,10,65537,0,65538", "N65,10,65537,0,65538,0"},
      {"112,8,,66079", "112,8,66079,0"},                   // one empty field before the action is skipped
      {"112,8,0,66079,5", "112,8,66079,5"},                // so is one "0"
      {"112,8,66079,0,0,66080,3 ;gear", "112,8,66079,0,66080,3 ;gear"},
      {"W0BC8=1 N70,9,65537", "W0BC8=1 N70,9,65537,0"},    // offset condition as in [Buttons]
      {"120,8,x0A000BC8,16384", "120,8,x0A000BC8,x4000"},   // an offset action keeps its written form
      {"121,8,M2:3", "121,8,M2:3,0"},
      {"0,8,65537", "0,8,65537 << ERROR 21! Line ignored >>"},
      {"256,8,65537", "256,8,65537 << ERROR 21! Line ignored >>"},
      {"65", "65 << ERROR 22! Line ignored >>"},
      {"65,8", "65,8 << ERROR 23! Line ignored >>"},
      {"65,8,,", "65,8,, << ERROR 23! Line ignored >>"},
      {"65,8,0", "65,8,0 << ERROR 24! Line ignored >>"},
      {"Wxyz 65,8,1", "Wxyz 65,8,1 << ERROR 20! Line ignored >>"},
      {"W12345=1 65,8,1", "W12345=1 65,8,1 << ERROR 2! Line ignored >>"},
      {"65,8,65537 << ERROR 24! Line ignored >>", "65,8,65537,0"},  // a mended line is taken again
      {"; just a note", "; just a note"},
  };
  // Errors seen here: key 0 or 256 gives 21, a lone key 22, no action 23, a zero action 24, an
  // unreadable condition 20, and a five-digit offset 2.
  for (const auto& c : cases) {
    auto result = parseKeysSection({std::string("0=") + c.value}, false, {}, false);
    ASSERT_EQ(result.lines.size(), 1u) << c.value;
    EXPECT_EQ(result.lines[0], std::string("0=") + c.written) << c.value;
  }
}

TEST(KeysGrammar, RenumbersKeepsOtherLinesAndAnnotates) {
  // With the second argument true, numbered lines become 0, 1 and 2 in order, the bad one
  // included; "Extra=1" is left alone, good lines get a tab and a description of key and actions,
  // and only good lines become entries.
  auto r = parseKeysSection({"Extra=1", "5=123,9,66079 ;G", "9=bad", "12=65,10,65537,0,65538"}, true, {}, false);
  ASSERT_EQ(r.entries.size(), 2u);
  ASSERT_EQ(r.lines.size(), 4u);
  EXPECT_EQ(r.lines[0], "Extra=1");
  EXPECT_EQ(r.lines[1], "0=123,9,66079,0 ;G \t-{shft+F12: Press=<66079> }-");
  EXPECT_EQ(r.lines[2], "1=bad << ERROR 20! Line ignored >>");
  EXPECT_EQ(r.lines[3], "2=65,10,65537,0,65538,0 \t-{ctl+A: Press=<65537>, Release=<65538> }-");
  // The written shift value 9 is stored as keyshift::kShift, and the second entry records 3, its
  // place in the result's lines.
  EXPECT_EQ(r.entries[0].shifts, keyshift::kShift);
  EXPECT_EQ(r.entries[1].line1, 3);
}

TEST(KeysGrammar, KeyNames) {
  EXPECT_EQ(keyDescription(112, keyshift::kAlt | keyshift::kCtrl | keyshift::kShift), "alt+ctl+shft+F1");
  EXPECT_EQ(keyName(135), "Enter");
  EXPECT_EQ(keyName(13), "Rtn");
  EXPECT_EQ(keyName(220), "\\|key");
  EXPECT_EQ(keyName(101), "Num5");
  // A code without a name gives the empty string.
  EXPECT_EQ(keyName(10), "");
}

struct Acted {
  std::uint32_t code, parameter;
  bool repeat;
};

class KeyHandling : public ::testing::Test {
 protected:
  // Each dependency feeds a fixture member: held answers modifier queries, actions and built-in
  // calls are recorded, and offset writes land in area, which also serves as the client's memory.
  KeyHandling() {
    KeyHandler::Deps d;
    d.area = &area;
    d.keyDown = [this](int k) { return held.count(k) > 0; };
    d.clock = &clock;
    d.log = &log;
    d.act = [this](std::uint32_t c, std::uint32_t p, std::uint16_t, bool r) { acted.push_back({c, p, r}); };
    d.writeOffset = [this](std::uint32_t o, const void* data, std::uint32_t size) { area.storeRead(o, data, size); };
    d.builtIn = [this](int which) { builtIns.push_back(which); };
    handler = std::make_unique<KeyHandler>(std::move(d));
  }
  void keys(std::vector<std::string> lines_) { handler->load(parseKeysSection(lines_, false, {}, false).entries); }
  // A client hot-key slot is four bytes at kHotkeySlots + 4 x index: key, shifts, flags, and a
  // result byte that result() reads back.
  void slot(int index, std::uint8_t key, std::uint8_t shifts, std::uint8_t flags) {
    const std::uint8_t bytes[4] = {key, shifts, flags, 0};
    area.storeRead(kHotkeySlots + index * 4, bytes, 4);
  }
  std::uint8_t result(int index) {
    std::uint8_t v = 0;
    area.loadRead(kHotkeySlots + index * 4 + 3, &v, 1);
    return v;
  }
  std::uint8_t counter() {
    std::uint8_t v = 0;
    area.loadRead(kHotkeyCounter, &v, 1);
    return v;
  }

  ipc::OffsetArea area;
  platform::FakeClock clock;
  std::set<int> held;
  platform::RecordingLog log{~std::uint64_t{0}};
  std::vector<Acted> acted;
  std::vector<int> builtIns;
  std::unique_ptr<KeyHandler> handler;
};

TEST_F(KeyHandling, ShiftFormsNoRepeatAndRelease) {
  keys({"0=N65,10,65537,0,65538", "1=65,9,65600", "2=66,12,65601"});
  held = {vk::kCtrl};
  EXPECT_TRUE(handler->keyDown('A', false, false, false));
  EXPECT_TRUE(handler->keyDown('A', false, false, true));  // auto-repeat: consumed, nothing sent
  EXPECT_TRUE(handler->keyUp('A', false, false));
  ASSERT_EQ(acted.size(), 2u);
  EXPECT_EQ(acted[0].code, 65537u);
  EXPECT_EQ(acted[1].code, 65538u);
  held = {vk::kShift};
  EXPECT_TRUE(handler->keyDown('A', false, false, false));
  EXPECT_EQ(acted.back().code, 65600u);
  held = {};
  EXPECT_TRUE(handler->keyDown('B', false, true, false));  // Alt comes from the message
  EXPECT_EQ(acted.back().code, 65601u);
  // An unprogrammed key returns false and is logged as passed on.
  EXPECT_FALSE(handler->keyDown('C', false, false, false));
  EXPECT_EQ(log.lines().back(), ".. Key not programmed -- passed on to FS");
  // The first log line reports Ctrl as Shifts=2, without the base 8.
  EXPECT_EQ(log.lines()[0], "KEYDOWN: VK=65, Waiting=0, Repeat=N, Shifts=2");
}

TEST_F(KeyHandling, ReleaseSurvivesAModifierLetGoFirst) {
  keys({"0=65,10,65537,0,65538"});
  held = {vk::kCtrl};
  handler->keyDown('A', false, false, false);
  held = {};
  // Ctrl let go first is not consumed and does not cancel A's pending release action.
  EXPECT_FALSE(handler->keyUp(vk::kCtrl, false, false));
  EXPECT_TRUE(handler->keyUp('A', false, false));
  EXPECT_EQ(acted.back().code, 65538u);
}

TEST_F(KeyHandling, ClientSlotsPassOnAndTwoKeyHotkeys) {
  struct Case {
    std::uint8_t flags;
    bool consumed;
  };
  // Flag 0x02 passes the key on; in both cases the slot's result byte becomes 1 and the counter
  // grows by one.
  for (const Case c : {Case{0x00, true}, Case{0x02, false}}) {
    slot(0, 123, 0, c.flags);
    const auto before = counter();
    EXPECT_EQ(handler->keyDown(123, false, false, false), c.consumed);
    EXPECT_EQ(result(0), 1);
    EXPECT_EQ(counter(), before + 1);
  }
  slot(0, 0, 0, 0);
  slot(1, 'T', 2, 0x08);  // Ctrl+T, then a second key
  held = {vk::kCtrl};
  EXPECT_TRUE(handler->keyDown('T', false, false, false));
  // Flag 0x08 makes the handler wait for a second key, and a repeat of T itself leaves it waiting.
  EXPECT_EQ(handler->waiting(), 1);
  EXPECT_TRUE(handler->keyDown('T', false, false, true));  // its own key again: still waiting
  held = {};
  EXPECT_TRUE(handler->keyDown('Q', false, false, false));
  // The second key's code, 'Q' = 81, goes into slot 1's result byte and the wait ends.
  EXPECT_EQ(result(1), 81);
  EXPECT_EQ(handler->waiting(), 0);
  const auto lines = log.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "KEYDOWN: VK=81, Waiting=1, Repeat=N, HotKey 3214 Set"), lines.end());
}

TEST_F(KeyHandling, BuiltInHotkeysOncePerSecondAndEnginesWithoutEngines) {
  std::array<BuiltInHotkey, 10> hot{};
  // Built-in hot keys use the same 8-based shift values: 8 + 2 is Ctrl, 8 + 2 + 1 is Ctrl+Shift.
  hot[kAllEngines] = {'E', 8 + 2};
  hot[kNewLog] = {'L', 8 + 2 + 1};
  handler->setBuiltIns(hot);
  held = {vk::kCtrl};
  std::uint16_t engines = 0;
  area.storeRead(0x0AEC, &engines, 2);
  // An engine count of 0 at 0x0AEC makes the key write 15, all four engine bits, at 0x0888.
  EXPECT_TRUE(handler->keyDown('E', false, false, false));
  std::uint8_t mask = 0;
  area.loadRead(0x0888, &mask, 1);
  EXPECT_EQ(mask, 15);  // no engines: all selected
  engines = 2;
  area.storeRead(0x0AEC, &engines, 2);
  // Pressed again within a second nothing is written, so the new count of 2 only shows after the
  // clock moves 1000 ms: mask 3.
  EXPECT_TRUE(handler->keyDown('E', false, false, false));
  area.loadRead(0x0888, &mask, 1);
  EXPECT_EQ(mask, 15);  // within a second: not again
  clock.advanceMs(1000);
  EXPECT_TRUE(handler->keyDown('E', false, false, false));
  area.loadRead(0x0888, &mask, 1);
  EXPECT_EQ(mask, 3);
  held = {vk::kCtrl, vk::kShift};
  EXPECT_TRUE(handler->keyDown('L', false, false, false));
  // Only the new-log key reaches the builtIn callback; the engine selection is written straight
  // into the area.
  EXPECT_EQ(builtIns, std::vector<int>{kNewLog});
}

TEST_F(KeyHandling, TabAndWindowsKeysAreNotMatched) {
  // Even with lines for Tab (9) and 91, keyDown returns false for those keys and no action is
  // sent.
  keys({"0=9,8,65537", "1=91,8,65537"});
  EXPECT_FALSE(handler->keyDown(9, false, false, false));
  EXPECT_FALSE(handler->keyDown(91, false, false, false));
  EXPECT_TRUE(acted.empty());
}

class KeySending : public ::testing::Test {
 protected:
  KeySending()
      : sender({[this](std::span<const platform::KeyRecord> r) {
                  // The sink takes at most accept records per call, appends them to sent and
                  // returns how many it took, so accept 0 makes it refuse everything.
                  const int n = std::min<int>(accept, static_cast<int>(r.size()));
                  sent.insert(sent.end(), r.begin(), r.begin() + n);
                  return n;
                },
                nullptr, &clock, &platform::noLog()}) {}
  std::vector<std::string> sentText() {
    std::vector<std::string> out;
    // Each record shows as + for a press or - for a release, with 16 shown as S, 18 as Alt and
    // other keys by keyName.
    for (auto& r : sent)
      out.push_back((r.up ? "-" : "+") + (r.virtualKey == 16 ? std::string("S") : r.virtualKey == 18 ? std::string("Alt")
                                                                                                      : keyName(r.virtualKey)));
    return out;
  }
  platform::FakeClock clock;
  int accept = 1000;
  std::vector<platform::KeyRecord> sent;
  KeySender sender;
};

TEST_F(KeySending, ShiftF1PressAndDeferredRelease) {
  EXPECT_TRUE(sender.idle());
  // kPressRelease queues the press now and defers the release, so the sender stays busy until that
  // release is sent.
  EXPECT_TRUE(sender.SendKeyToFS(112 | shift::kShift, KeySender::kPressRelease));
  EXPECT_FALSE(sender.idle());
  sender.ServeKeyQueue();
  EXPECT_EQ(sentText(), (std::vector<std::string>{"+S", "+F1"}));
  EXPECT_TRUE(sender.holdsShift());
  EXPECT_FALSE(sender.idle()) << "the release is still to come";
  clock.advanceMs(100);
  sender.ServeKeyQueue();
  EXPECT_EQ(sent.size(), 2u);  // not yet: more than 100 ms must pass
  clock.advanceMs(1);
  sender.ServeKeyQueue();
  // After 101 ms the release goes out in reverse order, the key first and then the shift it was
  // holding.
  EXPECT_EQ(sentText(), (std::vector<std::string>{"+S", "+F1", "-F1", "-S"}));
  EXPECT_FALSE(sender.holdsShift());
  EXPECT_TRUE(sender.idle());
}

TEST_F(KeySending, NavigationBlockKeysGoAsExtendedKeys) {
  struct Row {
    std::uint16_t key;
    bool extended;
  } rows[] = {{32, false}, {33, true}, {40, true}, {46, true}, {47, false}, {'A', false}, {112, false}};
  // The rows bracket the navigation block: 33, 40 and 46 go as extended keys, 32 and 47 on either
  // side do not, nor do a letter or F1.
  for (const auto& r : rows) {
    sent.clear();
    ASSERT_TRUE(sender.SendKeyToFS(r.key, KeySender::kPress));
    ASSERT_TRUE(sender.SendKeyToFS(r.key, KeySender::kRelease));
    clock.advanceMs(200);
    sender.ServeKeyQueue();
    ASSERT_EQ(sent.size(), 2u) << r.key;
    EXPECT_EQ(sent[0].extended, r.extended) << "press of key " << r.key;
    EXPECT_EQ(sent[1].extended, r.extended) << "release of key " << r.key;
  }
}

TEST_F(KeySending, AltReleasesAtOnceAndANewKeyReleasesThePendingOne) {
  sender.SendKeyToFS('A' | shift::kAlt, KeySender::kPressRelease);
  sender.SendKeyToFS('B', KeySender::kPressRelease);
  sender.SendKeyToFS('C', KeySender::kPressRelease);
  sender.ServeKeyQueue();
  // Alt+A is released at once instead of deferred; queuing C sends B's pending release first,
  // while C's own release is still pending.
  EXPECT_EQ(sentText(), (std::vector<std::string>{"+Alt", "+A", "-A", "-Alt", "+B", "-B", "+C"}));
}

TEST_F(KeySending, FullQueueTakesWholeCallsOnlyAndNothingStaysHeld) {
  accept = 0;  // the window takes nothing for now
  int calls = 0;
  // Nothing drains, so presses are queued until one is refused, and every press that was accepted
  // must also get its release queued.
  while (sender.SendKeyToFS('A' | shift::kCtrl | shift::kShift, KeySender::kPress)) {
    ++calls;
    ASSERT_TRUE(sender.SendKeyToFS('A' | shift::kCtrl | shift::kShift, KeySender::kRelease)) << calls;
  }
  EXPECT_LE(sender.queued(), KeySender::kQueueSize);
  // The press that did not fit left no record behind, so every press in the queue has its release.
  accept = 1000;
  clock.advanceMs(20);
  sender.ServeKeyQueue();
  int down = 0;
  // Presses count +1 and releases -1, so a total of zero means no key was left down.
  for (auto& r : sent) down += r.up ? -1 : 1;
  EXPECT_EQ(down, 0);
  EXPECT_FALSE(sender.holdsShift());
}

TEST_F(KeySending, DeferredReleaseWaitsForRoomInsteadOfBeingLost) {
  accept = 0;
  ASSERT_TRUE(sender.SendKeyToFS('A', KeySender::kPressRelease));
  // Presses of B fill the queue behind A's press, leaving no room for its deferred release.
  while (sender.SendKeyToFS('B', KeySender::kPress)) {
  }
  clock.advanceMs(200);
  sender.ServeKeyQueue();  // no room for A's release yet
  accept = 1000;
  clock.advanceMs(20);
  sender.ServeKeyQueue();
  clock.advanceMs(20);
  sender.ServeKeyQueue();
  // The deferred release is kept and sent once the sink accepts records again.
  EXPECT_TRUE(std::any_of(sent.begin(), sent.end(), [](auto& r) { return r.virtualKey == 'A' && r.up; }));
}

}  // namespace
}  // namespace vexlor::input
