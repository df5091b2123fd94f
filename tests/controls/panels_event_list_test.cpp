// The controls table built from the stand-in simulator's event list through the gauge linkage.
#include <gtest/gtest.h>

#include "abi/panels_abi.h"
#include "host/lifecycle/panels_link.h"
#include "sim/controls/controls_table.h"
#include "simhost/world/sim_control_catalog.h"
#include "simhost/panels_host.h"

namespace vexlor::controls {
namespace {

TEST(PanelsEventList, TableNamesComeFromTheHostsWideNames) {
  simhost::PdkHost pdk;
  simhost::PanelsHost host(pdk);
  std::vector<simhost::SimEvent> list;
  for (auto& [id, name] : world::simulatorEventListUtf16()) list.push_back({id, name});
  list.push_back({0x10003, u"CAF\u00C9_\u00DCBER"});  // non-ASCII: converted to UTF-8
  list.push_back({0x20000, u"OUTSIDE_THE_TABLE"});
  host.setEvents(list);
  abi::PanelsTable table{};
  host.fill(table);
  host::PanelsLink panels(&table);
  PanelsEventList<host::PanelsLink> events(panels);

  ControlsTable controls;
  platform::NullLogSink log;
  controls.build(&events, {}, log);
  for (const world::SimControl& c : world::simulatorControls()) EXPECT_EQ(controls.nameOf(c.id), c.name) << c.id;
  EXPECT_EQ(controls.nameOf(0x10003), "CAF\xC3\x89_\xC3\x9C" "BER");

  // Without a table the list is simply empty.
  host::PanelsLink none(nullptr);
  PanelsEventList<host::PanelsLink> noEvents(none);
  controls.build(&noEvents, {}, log);
  EXPECT_TRUE(controls.nameOf(simctl::GEAR_UP).empty());
}

}  // namespace
}  // namespace vexlor::controls
