// A traffic facility over a plain area, a fake simulator link and a fake clock, with helpers that
// build the tagged AI data messages the simulator sends.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "sim/link/recv.h"
#include "sim/session/session_ids.h"
#include "sim/traffic/ai_traffic.h"
#include "tests/support/platform/fake_clock.h"
#include "tests/support/sim/fake_sim.h"
#include "tests/support/world/memory_file_system.h"
#include "tests/support/platform/recording_log.h"

namespace vexlor::sim::traffic {

/// One tagged datum of an AI data message.
struct Item {
  // Numeric rows leave text empty. String rows put their characters in text, and number is then
  // unused.
  Item(std::uint32_t t, double n) : tag(t), number(n) {}
  Item(std::uint32_t t, double n, std::string s) : tag(t), number(n), text(std::move(s)) {}
  std::uint32_t tag;
  double number;
  std::string text;
};

// Builds an AiTraffic over in-memory fakes. Tests drive it only through message() and read the
// results from the area image, the slots and the tables.
class TrafficFixture : public ::testing::Test {
 protected:
  // Default settings. A test calling make() again replaces this instance.
  void SetUp() override { make(TrafficSettings{}); }

  // The old AiTraffic is destroyed first and a fresh link handle is opened on every call. The
  // callbacks capture this, so they read handle_ and density_ at the time they are called, not at
  // construction.
  void make(TrafficSettings settings) {
    traffic_.reset();
    handle_ = sim_.open(OpenParams{"traffic test"}).handle;
    TrafficDeps deps;
    deps.link = &sim_;
    deps.area = &area_;
    deps.clock = &clock_;
    deps.files = &files_;
    deps.moduleFolder = "/mod/";
    deps.log = &log_;
    deps.trafficHandle = [this] { return handle_; };
    deps.mainHandle = [this] { return handle_; };
    deps.playSound = [this](std::string_view file) { sounds_.emplace_back(file); };
    // A negative percent only queries. Any other value is stored, and the current value is
    // returned either way.
    deps.trafficDensity = [this](int percent) -> std::optional<int> {
      if (percent >= 0) density_ = percent;
      return density_;
    };
    traffic_ = std::make_unique<AiTraffic>(std::move(deps), settings);
    // Data definitions are added once the object exists, on the same handle it uses for requests.
    traffic_->addDefinitions(sim_, handle_);
  }

  // at and put copy bytes at absolute offsets of the read image, so unaligned offsets such as
  // 0xF069 work.
  std::uint8_t* image() { return area_.readImage().data(); }
  template <typename T>
  T at(std::uint32_t offset) {
    T v;
    std::memcpy(&v, image() + offset, sizeof v);
    return v;
  }
  template <typename T>
  void put(std::uint32_t offset, T v) {
    std::memcpy(image() + offset, &v, sizeof v);
  }

  /// The user aircraft as the OffsetArea holds it.
  void user(double lat, double lon, double altFt, double headingDeg, bool onGround) {
    // Inverse of the client-side decoding. Latitude is scaled so 90 degrees is 10001750*2^32.
    // Longitude is a fraction of 2^64, negative in the west. Altitude is metres times 2^32.
    // Heading is a fraction of 2^32, so 90 degrees is 1073741824.
    put<std::int64_t>(0x0560, static_cast<std::int64_t>(lat * 10001750.0 * 4294967296.0 / 90.0));
    put<std::int64_t>(0x0568, static_cast<std::int64_t>(lon / 360.0 * 18446744073709551616.0));
    put<std::int64_t>(0x0570, static_cast<std::int64_t>(altFt * 0.3048 * 4294967296.0));
    put<std::uint32_t>(0x0580, static_cast<std::uint32_t>(headingDeg / 360.0 * 4294967296.0));
    put<std::uint16_t>(0x0366, onGround ? 1 : 0);
  }

  /// The simulator's "object added" event for an aircraft.
  void announced(std::uint32_t objectId) {
    // Fields in order: 0, the object-added event id, the object id, and the aircraft object type.
    std::vector<std::byte> m;
    RecvBuilder(m, RecvId::EVENT_OBJECT_ADDREMOVE).u32(0).u32(ids::kEvObjectAdded).u32(objectId)
        .u32(static_cast<std::uint32_t>(SimObjectType::AIRCRAFT)).finish();
    traffic_->message(RecvView(m));
  }

  /// An object reported by the aircraft scan; returns its request id.
  std::uint32_t seen(std::uint32_t objectId) {
    // Answers the aircraft scan for one object, then returns args[0] of the first recorded data
    // request whose args[2] is that object. It returns 0 if no request was made; the receipt test
    // expects none for object 1, only one for a repeat of 200, and repeats return the first
    // request's id.
    std::vector<std::byte> m;
    RecvBuilder(m, RecvId::SIMOBJECT_DATA_BYTYPE).u32(ids::kReqAiAircraft).u32(objectId).u32(ids::kDefUserSim).u32(0)
        .u32(1).u32(1).u32(1).u32(0xFFFFFFFFu).u32(0).finish();
    traffic_->message(RecvView(m));
    for (auto* c : sim_.callsNamed("requestDataOnSimObject"))
      if (c->args.size() > 2 && c->args[2] == objectId) return static_cast<std::uint32_t>(c->args[0]);
    return 0;
  }

  // Each item is its tag followed by a value in the width of that tag's row. A tag with no row is
  // written as a 32-bit integer, which is how a bad tag such as 99 gets into a message. Text is
  // cut to the row's size and zero-padded, so 3 characters in an 8-byte row give 5 zeros.
  static std::vector<std::byte> dataMessage(std::uint32_t request, std::uint32_t objectId, const std::vector<Item>& items,
                                            std::uint32_t define = ids::kDefAiTraffic) {
    std::vector<std::byte> m;
    RecvBuilder b(m, RecvId::SIMOBJECT_DATA);
    // The last header word is the item count, taken from items.size().
    b.u32(request).u32(objectId).u32(define).u32(3).u32(1).u32(1).u32(static_cast<std::uint32_t>(items.size()));
    for (const auto& it : items) {
      b.u32(it.tag);
      const AiRow* row = aiRow(it.tag);
      const DataType type = row ? row->type : DataType::INT32;
      switch (type) {
        case DataType::INT32: b.i32(static_cast<std::int32_t>(it.number)); break;
        case DataType::FLOAT32: b.f32(static_cast<float>(it.number)); break;
        default: {
          const std::uint32_t n = dataTypeSize(type);
          std::string t = it.text.substr(0, n);
          b.raw(t.data(), t.size());
          b.zeros(n - t.size());
        }
      }
    }
    b.finish();
    return m;
  }

  void send(std::uint32_t request, std::uint32_t objectId, const std::vector<Item>& items) {
    auto m = dataMessage(request, objectId, items);
    traffic_->message(RecvView(m));
  }

  /// Everything one object sends at first: the ten basic rows, identity and state.
  struct Plane {
    // groundFt defaults to 0, so altFt doubles as height above ground unless a test sets both.
    std::uint32_t id;
    double lat, lon, altFt, groundFt = 0;
    bool onGround = false;
    std::string state = "enroute";
    double heading = 90, speed = 250, vs = 0;
    std::string airline = "Vexair", flight = "112", atcId = "N737VX", type = "Boeing", model = "B738";
  };
  // Sends every row in one update, so the table choice is made with position, state and identity
  // all present. The returned request id lets tests send later changes for the same object.
  std::uint32_t add(const Plane& p) {
    const std::uint32_t request = seen(p.id);
    send(request, p.id,
         {{tag::kOnGround, p.onGround ? 1.0 : 0.0}, {tag::kSlew, 0}, {tag::kLatitude, p.lat}, {tag::kLongitude, p.lon},
          {tag::kAltitude, p.altFt}, {tag::kGroundAltitude, p.groundFt}, {tag::kPitch, 0}, {tag::kBank, 0},
          {tag::kHeading, p.heading}, {tag::kGroundSpeed, p.speed}, {tag::kVerticalSpeed, p.vs},
          {tag::kAirspeed, p.speed}, {tag::kCom1, 0x1990}, {tag::kFlight, 0, p.flight}, {tag::kAtcId, 0, p.atcId},
          {tag::kAirline, 0, p.airline}, {tag::kAtcType, 0, p.type}, {tag::kAtcModel, 0, p.model},
          {tag::kTitle, 0, "Title " + p.model}, {tag::kUserSim, 0}, {tag::kTransponder, 0x1200},
          {tag::kState, 0, p.state}, {tag::kRunway, 0, "16L"}, {tag::kFrom, 0, "KSEA"}, {tag::kTo, 0, "KPDX"},
          {tag::kParking, 0, "GATE 12, GATE_MEDIUM"}});
    return request;
  }

  // Only used slots are matched; it returns nullptr once the object is removed or was never
  // tracked.
  const AiSlot* slot(std::uint32_t objectId) {
    for (const auto& s : traffic_->slots())
      if (s.used && s.objectId == objectId) return &s;
    return nullptr;
  }
  /// Index of the object's entry in a table, or -1.
  int entry(Table t, std::uint32_t objectId) { return traffic_->tables().find(t, 0u - objectId); }
  // Matches a whole log line exactly, not a substring.
  bool logged(std::string_view text) const {
    for (const auto& l : log_.lines())
      if (l == text) return true;
    return false;
  }

  BufferTarget area_;
  platform::FakeClock clock_;
  FakeSim sim_;
  world::MemoryFileSystem files_;
  std::vector<std::string> sounds_;
  // The starting density the trafficDensity callback reports until a test stores another.
  int density_ = 80;  ///< the simulator's traffic density
  platform::RecordingLog log_{1};
  Handle handle_ = kNoHandle;
  std::unique_ptr<AiTraffic> traffic_;
};

}  // namespace vexlor::sim::traffic
