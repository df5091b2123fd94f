// The server window's display messages as the module hands them to the message display: 1284
// with a source and a control word, 1286 with a plug-in's text and time, 1288 with a question or
// the request to put the normal display back.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "host/lifecycle/display_window_services.h"
#include "host/window/window_messages.h"
#include "platform/log_sink.h"
#include "tests/display/display_fakes.h"
#include "tests/support/platform/fake_clock.h"

namespace vexlor::host {
namespace {

using log::testing::SentText;
// Event ids the display is expected to send: kPrint goes with the print-line types (0x101, 0x102,
// 1, 2) and kWindow with the multi-line message type 0x300, as the cases below show.
constexpr std::uint32_t kPrint = 0xFADE7878, kWindow = 0xFADE9898;

class DisplayMessages : public ::testing::Test {
 protected:
  // Members are built in declaration order, so `display` must stay declared after the area, text
  // sink, clock, windows, store and log it borrows, and `services` after `display`. The display
  // gets default settings and filters.
  DisplayMessages()
      : display(log::MessageDisplay::Deps{area, out, clock, sink, &windows,
                                          &store, {}, {}},
                {}, {}),
        services(display, nullptr) {}

  // At most 127 bytes go into a zeroed 128-byte buffer, so the stored text always ends in a zero.
  // The whole 128 bytes are stored, which also wipes any longer text written earlier at the same
  // offset.
  void areaText(std::uint32_t offset, std::string_view text) {
    char bytes[128] = {};
    std::memcpy(bytes, text.data(), std::min<std::size_t>(text.size(), 127));
    area.storeRead(offset, bytes, sizeof bytes);
  }
  // Passes a text's address as the 64-bit message argument that luaText and question take.
  static std::uint64_t pointer(const char* text) { return reinterpret_cast<std::uint64_t>(text); }

  ipc::OffsetArea area;
  log::testing::RecordingTextOut out;
  platform::FakeClock clock;
  log::testing::FakeWindows windows;
  log::testing::MapStore store;
  platform::NullLogSink sink;
  log::MessageDisplay display;
  DisplayWindowServices services;
};

// Sources 0 and 1 read 0x3380 and 0x8400. Word 5 shows for 4 seconds and 0x4005 is 5 with flag
// 0x4000. 0xFFFF is -1 and scrolls for 599 seconds. Source 2 sends nothing through this call. A
// plug-in's text and a question use the multi-line form. A question with 1 sends an empty text.
TEST_F(DisplayMessages, EachMessageReachesTheDisplayWithItsArguments) {
  EXPECT_EQ(window::kMsgShowAreaText, 1284u);
  EXPECT_EQ(window::kMsgLuaText, 1286u);
  EXPECT_EQ(window::kMsgQuestion, 1288u);
  areaText(0x3380, "From 3380");
  areaText(0x8400, "From 8400");
  const char plugin[] = "From a plug-in";
  const char question[] = "Which runway?";
  struct Case {
    const char* name;
    std::function<void()> send;
    std::vector<SentText> expected;
  } cases[] = {
      {"1284 source 0, 5 s red", [&] { services.showAreaText(5, 0); }, {{0x102, 4, kPrint, "From 3380"}}},
      {"1284 source 1 is multi-line", [&] { services.showAreaText(0x4005, 1); }, {{0x300, 4, kWindow, "From 8400"}}},
      {"1284 word -1 scrolls", [&] { services.showAreaText(0xFFFF, 0); }, {{2, 599, kPrint, "From 3380"}}},
      {"1284 with another source", [&] { services.showAreaText(5, 2); }, {}},
      {"1286 a plug-in's text for 3 s", [&] { services.luaText(pointer(plugin), 3); }, {{0x300, 2, kWindow, "From a plug-in"}}},
      {"1286 until replaced", [&] { services.luaText(pointer(plugin), 0); }, {{0x300, 0, kWindow, "From a plug-in"}}},
      {"1288 a question, white", [&] { services.question(pointer(question), std::int64_t{-2}); },
       {{0x300, 0, kWindow, "Which runway?"}}},
      {"1288 with 1: the normal display back", [&] { services.question(0, 1); }, {{0x300, 0, kWindow, ""}}},
  };
  // Clearing first makes each expectation cover only that case's calls.
  for (const auto& c : cases) {
    out.sent.clear();
    c.send();
    EXPECT_EQ(out.sent, c.expected) << c.name;
  }
}

// The only zero byte lies 99 bytes past kPluginTextMax. The display must still get exactly one
// text, no longer than the bound.
TEST_F(DisplayMessages, APluginTextWithoutTerminatorWithinItsBoundIsCut) {
  std::string big(DisplayWindowServices::kPluginTextMax + 100, 'x');
  big.back() = 0;
  services.luaText(pointer(big.c_str()), 0);
  ASSERT_EQ(out.sent.size(), 1u);
  EXPECT_LE(out.sent[0].text.size(), DisplayWindowServices::kPluginTextMax);
}

}  // namespace
}  // namespace vexlor::host
