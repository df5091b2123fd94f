// Every variable and unit of the offset table is known to the world: the whole table defines and
// delivers through the in-process client API without a single exception.
#include <gtest/gtest.h>

#include "sim/offsetmap/definitions.h"
#include "sim/offsetmap/offset_entry.h"
#include "simhost/world/world.h"
#include "simhost/world/world_link.h"
#include "tests/support/sim/recorded_messages.h"
#include "tests/support/world/memory_file_system.h"

namespace vexlor::world {
namespace {

using namespace vexlor::sim;

TEST(OffsetTable, EveryRowDefinesAndDeliversFromTheWorld) {
  MemoryFileSystem fs;
  World w(fs);
  auto link = makeWorldLink(w);
  // Opens the in-process link and takes the handle for all further calls.
  Handle h = link->open({"VEXLOR5"}).handle;
  RecordedMessages got;
  // Drains what the open queued; those messages are discarded at the clear below.
  ASSERT_TRUE(link->callDispatch(h, &RecordedMessages::proc, &got).ok());

  std::map<uint32_t, std::string> rowBySendId;
  std::map<int32_t, size_t> perDefinition;
  auto rows = offsetRows();
  for (uint32_t i = kFirstRow; i <= kLastRow; ++i) {
    const auto& row = rows[i];
    // Rows without a definition, or marked NOREQUEST or LVAR, are never requested.
    if (row.definitionId == 0 || (row.flags & (offset_flags::NOREQUEST | offset_flags::LVAR))) continue;
    const auto& def = kDefinitions[row.definitionId];
    ASSERT_TRUE(link->addToDataDefinition(h, row.definitionId, row.simVarName, row.unitsName, def.dataType,
                                          row.epsilon, i).ok());
    // The send id maps to a readable row, so an exception names the variable and unit.
    rowBySendId[link->getLastSentPacketId(h)] =
        std::string(row.simVarName) + " in \"" + row.unitsName + "\"";
    ++perDefinition[row.definitionId];
  }
  ASSERT_GT(rowBySendId.size(), 900u);
  // One tagged, once-only request per definition, its request id equal to its define id.
  for (const auto& [defineId, count] : perDefinition)
    ASSERT_TRUE(link->requestDataOnSimObject(h, defineId, defineId, kUserObject, Period::ONCE,
                                             RequestFlag::TAGGED, 0, 0, 0).ok());
  // One step lets the world deliver the requested data.
  w.advance(0.05);
  got.clear();
  ASSERT_TRUE(link->callDispatch(h, &RecordedMessages::proc, &got).ok());

  for (const auto& ex : got.withId(RecvId::EXCEPTION))
    ADD_FAILURE() << "exception " << *ex.u32(recv::exception::EXCEPTION) << " for "
                  << rowBySendId[*ex.u32(recv::exception::SEND_ID)];
  size_t delivered = 0;
  for (const auto& m : got.withId(RecvId::SIMOBJECT_DATA)) {
    auto defineId = static_cast<int32_t>(*m.u32(recv::data::DEFINE_ID));
    EXPECT_EQ(*m.u32(recv::data::DEFINE_COUNT), perDefinition[defineId]) << "definition " << defineId;
    // Tagged data: each datum is a 4-byte id followed by its value.
    EXPECT_EQ(m.size(), recv::data::DATA + perDefinition[defineId] * (4 + kDefinitions[defineId].datumSize));
    delivered += *m.u32(recv::data::DEFINE_COUNT);
  }
  // Every requested row arrives exactly once.
  EXPECT_EQ(delivered, rowBySendId.size());
}

}  // namespace
}  // namespace vexlor::world
