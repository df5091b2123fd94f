// Local panel variables: the LVAR poll, rescan on aircraft change, writes, messages, names, listing.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "tests/support/writes/write_fakes.h"

namespace vexlor::writes {
namespace {

using panelvars::PanelVars;
using testing::WriteHarness;

// Each test below reads this row back as a 16-bit word after a poll.
constexpr std::uint32_t kDisplayScale = 0x0E00;  // LVAR row "Display Scale", 2 bytes, INT32 datum

TEST(PanelVars, PollConvertsWithDefinedResults) {
  struct Case {
    double value;
    std::uint16_t shown;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Fractions round to the nearest integer (3.6 shows 4, 2.4 shows 2) and NaN shows 0; values past
  // the INT32 range are clamped before the row takes its low 16 bits, so 1e20 shows 0xFFFF and
  // -1e20 shows 0.
  const Case cases[] = {{3.6, 4}, {2.4, 2}, {-1.0, 0}, {-2.0, 0xFFFF}, {nan, 0}, {1e20, 0xFFFF}, {-1e20, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    WriteHarness h;
    h.panelAccess.add("Display Scale", c.value);
    h.panels.poll();
    EXPECT_EQ(h.area.read<std::uint16_t>(kDisplayScale), c.shown);
  }
  // The clamp follows the byte width it is given: 8 bytes tops out at the int64 maximum, 4 bytes
  // bottoms out at the int32 minimum.
  EXPECT_EQ(panelvars::panelToInteger(1e300, 8), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(panelvars::panelToInteger(-1e300, 4), std::numeric_limits<std::int32_t>::min());
}

TEST(PanelVars, PollEveryTenMillisecondsWithCachedIds) {
  WriteHarness h;
  const int id = h.panelAccess.add("Display Scale", 7);
  h.panels.onFrame();
  // Lookups are counted from after the first poll, so later counts show only re-lookups.
  const int finds = h.panelAccess.finds;
  h.panelAccess.vars[static_cast<std::size_t>(id)].value = 8;
  // No clock time has passed, so this frame does not poll and the row still shows 7.
  h.panels.onFrame();
  EXPECT_EQ(h.area.read<std::uint16_t>(kDisplayScale), 7) << "within 10 ms of the last poll";
  // 11 ms passes the 10 ms interval. Display Scale reads 8 through its cached id with no new
  // lookup, while the 13 rows whose names the aircraft lacks each look up once.
  h.mapHarness.clock.advanceMs(11);
  h.panels.onFrame();
  EXPECT_EQ(h.area.read<std::uint16_t>(kDisplayScale), 8);
  EXPECT_EQ(h.panelAccess.finds, finds + 13) << "only the rows without a variable look up again";
  // Past the first two seconds, names the aircraft lacks are asked for after growing pauses.
  h.mapHarness.clock.advanceMs(2000);
  h.panels.onFrame();
  EXPECT_EQ(h.panelAccess.finds, finds + 26);
  h.mapHarness.clock.advanceMs(11);
  h.panels.onFrame();
  EXPECT_EQ(h.panelAccess.finds, finds + 26) << "rows without a variable wait before they look up again";
  // 1000 ms after the last lookup is enough for the first wait.
  h.mapHarness.clock.advanceMs(1000);
  h.panels.onFrame();
  EXPECT_EQ(h.panelAccess.finds, finds + 39);
  h.mapHarness.clock.advanceMs(1500);
  h.panels.onFrame();
  EXPECT_EQ(h.panelAccess.finds, finds + 39) << "and then after a longer pause";
  // 2100 ms after the last lookup passes the longer pause, which 1500 ms did not.
  h.mapHarness.clock.advanceMs(600);
  h.panels.onFrame();
  EXPECT_EQ(h.panelAccess.finds, finds + 52);
}

TEST(PanelVars, AircraftChangeForcesANewLookup) {
  WriteHarness h;
  h.panelAccess.add("Display Scale", 1);
  h.panels.poll();
  // The next aircraft numbers its variables differently.
  h.panelAccess.vars.clear();
  h.panelAccess.add("Other", 99);
  h.panelAccess.add("Display Scale", 2);
  // aircraftLoaded calls this back with the name and the context pointer, and it stores the name
  // into the read image at kAircraftNameOffset; the check below reads it at 0x3C00.
  struct Store {
    static void into(void* context, const char* text, std::uint32_t size) {
      static_cast<testing::BufferArea*>(context)->storeRead(panelvars::kAircraftNameOffset, text, size);
    }
  };
  h.panels.aircraftLoaded("Boeing 737.air", &Store::into, &h.area);
  h.panels.poll();
  // Reading 2 shows that the id cached for the first aircraft was dropped and the name was looked
  // up again.
  EXPECT_EQ(h.area.read<std::uint16_t>(kDisplayScale), 2);
  EXPECT_EQ(h.panels.aircraftChanges(), 1u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(h.mapHarness.target.readImage().data() + 0x3C00)), "Boeing 737.air");
  h.panels.aircraftLoaded("BOEING 737.AIR", &Store::into, &h.area);
  EXPECT_EQ(h.panels.aircraftChanges(), 1u) << "the same name in another case is no change";
}

TEST(PanelVars, ClientWriteToAnLvarRow) {
  WriteHarness h;
  const int id = h.panelAccess.add("Display Scale", 0);
  h.log.setOptions(logbits::kWriteBack);
  h.area.put<std::uint16_t>(kDisplayScale, 5);
  // The client's word goes straight to the variable as a double.
  EXPECT_EQ(h.panelAccess.vars[static_cast<std::size_t>(id)].value, 5.0);
  // The client write does not change the area; the row changes only when a poll reads the variable
  // back.
  EXPECT_EQ(h.area.read<std::uint16_t>(kDisplayScale), 0) << "the poll shows the value";
  EXPECT_TRUE(h.log.contains("Offset 0E00 = 5.000000 written to \"L:Display Scale\""));
  h.area.put<std::uint16_t>(0x0E02, 5);  // "EFIS Mode" does not exist: skipped
  EXPECT_EQ(h.panelAccess.vars.size(), 1u);
}

TEST(PanelVars, PrefixAndMessages) {
  WriteHarness h;
  h.panelAccess.add("Flaps", 3);
  EXPECT_EQ(h.panels.read("L:Flaps"), 3.0);
  EXPECT_EQ(h.panels.read("Flaps"), 3.0);
  EXPECT_FALSE(h.panels.read("L:Nope").has_value());

  double v = -1;
  // The name arrives in the first argument and a pointer to the double in the second; 1 means the
  // name was found.
  EXPECT_EQ(h.panels.onMessage(panelvars::kMsgReadLvar, reinterpret_cast<std::uintptr_t>("L:Flaps"), reinterpret_cast<std::intptr_t>(&v)), 1);
  EXPECT_EQ(v, 3.0);
  v = -1;
  EXPECT_EQ(h.panels.onMessage(panelvars::kMsgReadLvar, reinterpret_cast<std::uintptr_t>("Nope"), reinterpret_cast<std::intptr_t>(&v)), 0);
  EXPECT_EQ(v, -1.0) << "unknown names leave the double alone";
  double w = 4.5;
  EXPECT_EQ(h.panels.onMessage(panelvars::kMsgWriteLvar, reinterpret_cast<std::uintptr_t>("Flaps"), reinterpret_cast<std::intptr_t>(&w)), 1);
  EXPECT_EQ(h.panelAccess.vars[0].value, 4.5);
  // The "L:" prefix is stripped before the variable is created, so the host stores "New".
  EXPECT_EQ(h.panels.onMessage(panelvars::kMsgCreateLvar, reinterpret_cast<std::uintptr_t>("L:New"), reinterpret_cast<std::intptr_t>(&w)), 1);
  EXPECT_EQ(h.panelAccess.vars.at(1).name, "New");
  std::int32_t id = -1;
  // Id lookup ignores case: "new" finds "New", the second variable, id 1.
  EXPECT_EQ(h.panels.onMessage(panelvars::kMsgLvarId, reinterpret_cast<std::uintptr_t>("new"), reinterpret_cast<std::intptr_t>(&id)), 1);
  EXPECT_EQ(id, 1);

  panelvars::NameBuffer name;
  // With a default NameBuffer the call copies the first variable's name into the buffer's own
  // text.
  EXPECT_EQ(h.panels.onMessage(panelvars::kMsgLvarName, reinterpret_cast<std::uintptr_t>(&name), 0), 1);
  EXPECT_STREQ(name.text, "Flaps");
  h.panelAccess.vars[0].name = "X";  // the host's text changes; the copy does not
  EXPECT_STREQ(name.text, "Flaps");
  // A zero pointer argument makes each message return 0 and write nothing.
  EXPECT_EQ(h.panels.onMessage(panelvars::kMsgLvarName, 0, 0), 0);
  EXPECT_EQ(h.panels.onMessage(panelvars::kMsgReadLvar, 0, 0), 0);

  h.panels.setClosing(true);
  id = 7;
  // While closing, the id message returns 0 and still writes 0 through the pointer.
  EXPECT_EQ(h.panels.onMessage(panelvars::kMsgLvarId, reinterpret_cast<std::uintptr_t>("New"), reinterpret_cast<std::intptr_t>(&id)), 0);
  EXPECT_EQ(id, 0) << "0 while closing";
}

TEST(PanelVars, LongNamesAreCut) {
  WriteHarness h;
  const std::string longName(400, 'a');
  h.panelAccess.add(std::string(255, 'a'), 1);
  // A 400-character name is cut to 255 before the lookup, so the 255-character variable is found.
  EXPECT_EQ(h.panels.read(longName), 1.0);
  EXPECT_EQ(h.panelAccess.lastFound.size(), 255u);
  h.panelAccess.vars[0].name = longName;
  panelvars::NameBuffer name;
  EXPECT_EQ(h.panels.onMessage(panelvars::kMsgLvarName, reinterpret_cast<std::uintptr_t>(&name), 0), 1);
  // Names copied out through NameBuffer are also cut to 255 characters.
  EXPECT_EQ(std::strlen(name.text), 255u);
}

TEST(PanelVars, Listing) {
  WriteHarness h;
  h.panelAccess.add("A", 1);
  h.panelAccess.add("B", 2.5);
  h.panels.listing();
  // One header line, then one line per variable.
  ASSERT_EQ(h.log.lines().size(), 3u);
  EXPECT_EQ(h.log.lines()[0], "   Panel includes these local variables:");
  EXPECT_EQ(h.log.lines()[2], "      L:B = 2.500000");
  h.panels.listForControl();
  // listForControl adds four lines; with no aircraft loaded the name is empty.
  ASSERT_EQ(h.log.lines().size(), 7u);
  EXPECT_EQ(h.log.lines()[3], "Aircraft=\"\"");
  h.log.clear();
  // A PanelVars built with a null first argument logs nothing and polls nothing.
  PanelVars none(nullptr, h.map(), h.log, h.mapHarness.clock);
  none.listing();
  none.poll();
  EXPECT_EQ(h.log.lines().size(), 0u) << "without the linkage nothing happens";
}

}  // namespace
}  // namespace vexlor::writes
