// Behaviour every SimLink must show, checked against FakeSim and the world's in-process implementation.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "sim/link/datum.h"
#include "sim/link/sim_link.h"
#include "simhost/world/world.h"
#include "simhost/world/world_link.h"
#include "tests/support/sim/fake_sim.h"
#include "tests/support/sim/recorded_messages.h"
#include "tests/support/world/memory_file_system.h"

namespace vexlor::sim {
namespace {

// The variables used here are ones no simulation step moves.
constexpr const char* kAltBug = "AUTOPILOT ALTITUDE LOCK VAR";
// Runs one typed test suite against two SimLink backends, FakeSim with strict names and an
// in-process World with its link, so both must behave alike. Each backend offers link(), set() to
// change a variable and frame() to advance one frame. The fixture opens a handle in SetUp,
// dispatches queued messages into RecordedMessages, and builds tagged buffers made of a 4-byte
// datum id followed by the value. The tests cover the Open message coming first, rising send ids,
// exceptions naming the failing send, tagged round trips, change detection with an epsilon, bad
// datums and definitions, closing the handle, and the wake callback.
constexpr const char* kTitle = "TITLE";

struct FakeBackend {
  FakeSim fake;
  FakeBackend() {
    // With strict names, only the variables declared here are known, so "NO SUCH VARIABLE" is
    // unrecognized, as it is in World.
    fake.setStrictNames(true);
    fake.setVariable(kAltBug, 0);
    fake.setText(kTitle, "");
  }
  SimLink& link() { return fake; }
  // The unit is ignored because FakeSim stores the raw value given.
  void set(const std::string& name, double value, const std::string&) { fake.setVariable(name, value); }
  void frame() {
    // Both periods are delivered so that a request on either one sees exactly one frame.
    fake.deliver(Period::VISUAL_FRAME);
    fake.deliver(Period::SIM_FRAME);
  }
};

struct WorldBackend {
  world::MemoryFileSystem fs;
  world::World world{fs, [] {
                       world::WorldOptions o;
                       // With no AI aircraft, the user's aircraft is the only object.
                       o.aiAircraft = 0;
                       return o;
                     }()};
  std::unique_ptr<SimLink> impl = world::makeWorldLink(world);
  SimLink& link() { return *impl; }
  void set(const std::string& name, double value, const std::string& unit) {
    // World takes a text command. std::to_string writes six decimals, so for example 1000.5
    // becomes "set AUTOPILOT ALTITUDE LOCK VAR 1000.500000 feet".
    auto r = world.command("set " + name + " " + std::to_string(value) + " " + unit);
    ASSERT_TRUE(r.ok) << r.message;
  }
  // One step of 0.02 seconds.
  void frame() { world.advance(0.02); }
};

// One tagged datum of a data message.
struct Tagged {
  uint32_t id;
  std::vector<std::byte> bytes;
};
// Walks DEFINE_COUNT items from DATA; each item is a 4-byte id followed by sizes[id] bytes. It
// stops at a missing word or an unknown id, so a malformed message gives a short list. For
// example, 7 (8 bytes) then 9 (256 bytes) start at DATA and DATA + 12 and end at DATA + 272.
std::vector<Tagged> taggedItems(const RecvView& m, const std::map<uint32_t, uint32_t>& sizes) {
  std::vector<Tagged> out;
  uint32_t count = m.u32(recv::data::DEFINE_COUNT).value_or(0);
  uint32_t pos = recv::data::DATA;
  for (uint32_t i = 0; i < count; ++i) {
    auto id = m.u32(pos);
    if (!id || !sizes.count(*id)) break;
    auto bytes = m.slice(pos + 4, sizes.at(*id));
    out.push_back({*id, {bytes.begin(), bytes.end()}});
    pos += 4 + sizes.at(*id);
  }
  return out;
}
double asDouble(const std::vector<std::byte>& b) {
  double d = 0;
  // Copies at most 8 bytes; a shorter buffer leaves the rest of the double zero.
  std::memcpy(&d, b.data(), std::min<size_t>(8, b.size()));
  return d;
}

template <typename B>
class SimLinkContract : public ::testing::Test {
 protected:
  B backend;
  RecordedMessages got;
  Handle h = kNoHandle;

  void SetUp() override {
    // Opens with a name, no wake callback and no context.
    auto r = backend.link().open(OpenParams{"contract", nullptr, nullptr, 0});
    ASSERT_TRUE(r.ok());
    h = r.handle;
  }
  void dispatch() { ASSERT_TRUE(backend.link().callDispatch(h, &RecordedMessages::proc, &got).ok()); }
  // Definition 1: datum 7 = altitude bug in feet (FLOAT64), datum 9 = title (STRING256).
  void defineBugAndTitle(float epsilon = 0) {
    ASSERT_TRUE(backend.link().addToDataDefinition(h, 1, kAltBug, "feet", DataType::FLOAT64, epsilon, 7).ok());
    ASSERT_TRUE(backend.link().addToDataDefinition(h, 1, kTitle, "", DataType::STRING256, 0, 9).ok());
  }
  // 12 bytes: the datum id, then the 8-byte double.
  std::vector<std::byte> taggedBug(double feet, uint32_t datumId = 7) {
    std::vector<std::byte> b(12);
    std::memcpy(b.data(), &datumId, 4);
    std::memcpy(b.data() + 4, &feet, 8);
    return b;
  }
};

using Backends = ::testing::Types<FakeBackend, WorldBackend>;
TYPED_TEST_SUITE(SimLinkContract, Backends);

TYPED_TEST(SimLinkContract, OpenMessageComesFirst) {
  this->dispatch();
  ASSERT_FALSE(this->got.messages.empty());
  EXPECT_EQ(RecvView(this->got.messages.front()).id(), RecvId::OPEN);
}

TYPED_TEST(SimLinkContract, SendIdsIncreaseAndExceptionsCarryTheFailingOne) {
  auto& link = this->backend.link();
  ASSERT_TRUE(link.addToDataDefinition(this->h, 1, kAltBug, "feet", DataType::FLOAT64, 0, 1).ok());
  uint32_t good = link.getLastSentPacketId(this->h);
  // The add of an unknown name is accepted at call time and still takes a send id; its failure
  // shows up only as an exception at dispatch.
  ASSERT_TRUE(link.addToDataDefinition(this->h, 1, "NO SUCH VARIABLE", "feet", DataType::FLOAT64, 0, 2).ok());
  uint32_t bad = link.getLastSentPacketId(this->h);
  ASSERT_TRUE(link.addToDataDefinition(this->h, 1, kTitle, "", DataType::STRING256, 0, 3).ok());
  uint32_t after = link.getLastSentPacketId(this->h);
  EXPECT_GT(good, 0u);
  EXPECT_GT(bad, good);
  EXPECT_GT(after, bad);

  this->dispatch();
  auto ex = this->got.withId(RecvId::EXCEPTION);
  ASSERT_EQ(ex.size(), 1u);
  EXPECT_EQ(ex[0].u32(recv::exception::EXCEPTION), static_cast<uint32_t>(Exception::NAME_UNRECOGNIZED));
  // The exception carries the send id of the bad call, not those of the good calls on either side
  // of it.
  EXPECT_EQ(ex[0].u32(recv::exception::SEND_ID), bad);
}

TYPED_TEST(SimLinkContract, TaggedDataRoundTrips) {
  auto& link = this->backend.link();
  this->defineBugAndTitle();
  auto bug = this->taggedBug(12345.5);
  // The title item is the id 9 followed by a 256-byte field, zero-filled, so "Round Trip" ends
  // with a zero inside the field.
  std::vector<std::byte> title(4 + 256);
  uint32_t nine = 9;
  std::memcpy(title.data(), &nine, 4);
  std::memcpy(title.data() + 4, "Round Trip", 10);
  bug.insert(bug.end(), title.begin(), title.end());
  ASSERT_TRUE(link.setDataOnSimObject(this->h, 1, kUserObject, SetFlag::TAGGED, 2, 0, bug).ok());
  ASSERT_TRUE(link.requestDataOnSimObject(this->h, 1, 1, kUserObject, Period::VISUAL_FRAME,
                                          RequestFlag::TAGGED, 0, 0, 0).ok());
  // A frame has to pass for the VISUAL_FRAME request to produce data.
  this->backend.frame();
  this->dispatch();

  EXPECT_TRUE(this->got.withId(RecvId::EXCEPTION).empty());
  auto data = this->got.withId(RecvId::SIMOBJECT_DATA);
  ASSERT_EQ(data.size(), 1u);
  EXPECT_EQ(data[0].u32(recv::data::REQUEST_ID), 1u);
  auto items = taggedItems(data[0], {{7, 8}, {9, 256}});
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].id, 7u);
  EXPECT_NEAR(asDouble(items[0].bytes), 12345.5, 1e-6);
  EXPECT_EQ(items[1].id, 9u);
  EXPECT_STREQ(reinterpret_cast<const char*>(items[1].bytes.data()), "Round Trip");
}

TYPED_TEST(SimLinkContract, ChangedWithEpsilonSendsOnlyRealChanges) {
  auto& link = this->backend.link();
  this->defineBugAndTitle(/*epsilon=*/1.0f);
  // The bug is set before the request so that the first frame reports 1000.
  this->backend.set(kAltBug, 1000, "feet");
  ASSERT_TRUE(link.requestDataOnSimObject(this->h, 5, 1, kUserObject, Period::VISUAL_FRAME,
                                          RequestFlag::CHANGED | RequestFlag::TAGGED, 0, 0, 0).ok());
  struct Step {
    double feet;
    bool expectBug;
  } steps[] = {{1000, true}, {1000, false}, {1000.5, false}, {1001.2, true}, {1000.4, false}, {990, true}};
  for (const auto& s : steps) {
    this->backend.set(kAltBug, s.feet, "feet");
    // Cleared each step so that only this frame's messages are checked.
    this->got.clear();
    this->backend.frame();
    this->dispatch();
    auto data = this->got.withId(RecvId::SIMOBJECT_DATA);
    bool sawBug = false;
    for (const auto& m : data)
      for (const auto& item : taggedItems(m, {{7, 8}, {9, 256}}))
        if (item.id == 7) {
          sawBug = true;
          EXPECT_NEAR(asDouble(item.bytes), s.feet, 1e-6);
        }
    EXPECT_EQ(sawBug, s.expectBug) << "at " << s.feet << " ft";
  }
}

TYPED_TEST(SimLinkContract, BadNamesAndDatumsRaiseExceptions) {
  auto& link = this->backend.link();
  this->defineBugAndTitle();
  // Cut to 8 bytes, the item holds the id and only half of the double, which raises SIZE_MISMATCH.
  auto cut = this->taggedBug(1);
  cut.resize(8);
  struct Case {
    const char* what;
    std::vector<std::byte> data;
    uint32_t count;
    Exception expected;
  } cases[] = {
      {"unknown datum id", this->taggedBug(1, 99), 1, Exception::DATUM_ID},
      {"datum cut short", cut, 1, Exception::SIZE_MISMATCH},
  };
  for (const auto& c : cases) {
    this->got.clear();
    ASSERT_TRUE(link.setDataOnSimObject(this->h, 1, kUserObject, SetFlag::TAGGED, c.count, 0, c.data).ok());
    uint32_t sendId = link.getLastSentPacketId(this->h);
    this->dispatch();
    auto ex = this->got.withId(RecvId::EXCEPTION);
    ASSERT_EQ(ex.size(), 1u) << c.what;
    EXPECT_EQ(ex[0].u32(recv::exception::EXCEPTION), static_cast<uint32_t>(c.expected)) << c.what;
    EXPECT_EQ(ex[0].u32(recv::exception::SEND_ID), sendId) << c.what;
  }
  this->got.clear();
  // Definition 77 was never created, so the set raises UNRECOGNIZED_ID.
  ASSERT_TRUE(link.setDataOnSimObject(this->h, 77, kUserObject, SetFlag::TAGGED, 1, 0, this->taggedBug(1)).ok());
  this->dispatch();
  auto ex = this->got.withId(RecvId::EXCEPTION);
  ASSERT_EQ(ex.size(), 1u);
  EXPECT_EQ(ex[0].u32(recv::exception::EXCEPTION), static_cast<uint32_t>(Exception::UNRECOGNIZED_ID));
}

TYPED_TEST(SimLinkContract, CloseStopsDelivery) {
  auto& link = this->backend.link();
  this->defineBugAndTitle();
  ASSERT_TRUE(link.requestDataOnSimObject(this->h, 1, 1, kUserObject, Period::VISUAL_FRAME, RequestFlag::TAGGED, 0,
                                          0, 0).ok());
  this->dispatch();
  ASSERT_TRUE(link.close(this->h).ok());
  this->got.clear();
  this->backend.frame();
  // After close, dispatch fails and delivers nothing, even though a frame ran. Later calls on the
  // handle and a second close fail too.
  EXPECT_FALSE(link.callDispatch(this->h, &RecordedMessages::proc, &this->got).ok());
  EXPECT_TRUE(this->got.messages.empty());
  EXPECT_FALSE(link.addToDataDefinition(this->h, 1, kAltBug, "feet", DataType::FLOAT64, 0, 1).ok());
  EXPECT_FALSE(link.close(this->h).ok());
}

TYPED_TEST(SimLinkContract, NotifyFiresWhenTheQueueFills) {
  int wakes = 0;
  // The wake callback increments the int passed as its context.
  auto r = this->backend.link().open(OpenParams{"woken", [](void* c) { ++*static_cast<int*>(c); }, &wakes, 0});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(wakes, 1);  // the Open message
  RecordedMessages m;
  // Draining first means the exception lands in an empty queue; wakes rising to 2 shows that this
  // arrival ran the callback again.
  ASSERT_TRUE(this->backend.link().callDispatch(r.handle, &RecordedMessages::proc, &m).ok());
  ASSERT_TRUE(this->backend.link().addToDataDefinition(r.handle, 1, "NO SUCH VARIABLE", "feet", DataType::FLOAT64,
                                                       0, 1).ok());
  EXPECT_EQ(wakes, 2);
}

}  // namespace
}  // namespace vexlor::sim
