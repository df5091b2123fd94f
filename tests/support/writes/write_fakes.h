// Fakes for the offset write path: an area over plain buffers, a session over FakeSim, recording controls and services.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/text.h"
#include "sim/panelvars/panel_vars.h"
#include "sim/writes/offset_writes.h"
#include "tests/support/offsetmap/offsetmap_fakes.h"
#include "tests/support/platform/recording_log.h"
#include "tests/support/sim/fake_sim.h"

namespace vexlor::writes::testing {

/// The area's images are the OffsetMap harness's buffers; the side buffer is its own. Writes go
/// through `write`, which does what WriteOffsets does: bytes into the write image (or the side
/// buffer), then the hook piece by piece.
class BufferArea final : public WriteArea {
 public:
  // Only a reference is kept, so the target must outlive the area.
  explicit BufferArea(sim::BufferTarget& target) : target_(target) {}
  void setHook(ipc::OffsetWriteHook* hook) { hook_ = hook; }

  // Offsets are byte positions from the start of each image, and the caller must keep offset plus
  // size inside the image, because memcpy is unchecked.
  void loadRead(std::uint32_t offset, void* to, std::uint32_t size) const override { std::memcpy(to, r() + offset, size); }
  void storeRead(std::uint32_t offset, const void* from, std::uint32_t size) override { std::memcpy(r() + offset, from, size); }
  void loadWrite(std::uint32_t offset, void* to, std::uint32_t size) const override { std::memcpy(to, w() + offset, size); }
  void storeWrite(std::uint32_t offset, const void* from, std::uint32_t size) override { std::memcpy(w() + offset, from, size); }
  void copyWriteToRead(std::uint32_t offset, std::uint32_t size) override { std::memcpy(r() + offset, w() + offset, size); }
  void copyReadToWrite(std::uint32_t offset, std::uint32_t size) override { std::memcpy(w() + offset, r() + offset, size); }
  // The side buffer is indexed by position from its start, not by area offset.
  void loadSide(std::uint32_t index, void* to, std::uint32_t size) const override { std::memcpy(to, side.data() + index, size); }
  // Keeps a copy of the bytes for assertions, then takes the normal path with internal set, so the
  // hook is told the write came from inside.
  void writeInternal(std::uint32_t offset, const void* from, std::uint32_t size, bool forced) override {
    internalWrites.push_back({offset, std::vector<std::uint8_t>(static_cast<const std::uint8_t*>(from),
                                                                static_cast<const std::uint8_t*>(from) + size), forced});
    write(offset, from, size, true, forced);
  }

  /// WriteOffsets without the interceptions and logging.
  void write(std::uint32_t offset, const void* from, std::uint32_t size, bool internal = false, bool forced = false) {
    // A write starting inside this range goes to the side buffer, shifted down by its start. For
    // example, offset 0x0D80 lands at side[0x10]. Only the first offset is tested.
    if (offset >= 0x0D70 && offset <= 0x0D97) {
      std::memcpy(side.data() + (offset - 0x0D70), from, size);
    } else {
      std::memcpy(w() + offset, from, size);
    }
    std::uint32_t remaining = size;
    std::uint32_t next = offset;
    // The hook returns the next offset to handle and lowers remaining by what it consumed. The
    // loop ends when there is no hook, the next offset is 0, or nothing is left.
    while (hook_ != nullptr && next != 0 && remaining != 0) {
      const std::uint32_t before = remaining;
      next = hook_->process(next, remaining, internal, forced);
      // If the hook did not consume anything, the loop stops; otherwise it would spin forever on
      // the same piece.
      if (remaining >= before) break;
    }
  }
  // Writes exactly sizeof(T) bytes of the value, so the chosen type sets the width. For example,
  // put<uint16_t> writes 2 bytes.
  template <class T>
  void put(std::uint32_t offset, T value, bool internal = false, bool forced = false) {
    write(offset, &value, sizeof value, internal, forced);
  }
  template <class T>
  T written(std::uint32_t offset) const {
    T v{};
    loadWrite(offset, &v, sizeof v);
    return v;
  }
  // Reads from the read image, which the write path fills only through copyWriteToRead or
  // storeRead.
  template <class T>
  T read(std::uint32_t offset) const {
    T v{};
    loadRead(offset, &v, sizeof v);
    return v;
  }
  // Stores straight into the read image without the hook, as sim-side data would arrive.
  template <class T>
  void set(std::uint32_t offset, T value) {
    storeRead(offset, &value, sizeof value);
  }

  struct Internal {
    std::uint32_t offset;
    std::vector<std::uint8_t> bytes;
    bool forced;
  };
  std::vector<Internal> internalWrites;
  // 128 bytes hold the 40-byte range starting at 0x0D70 with room to spare.
  std::array<std::uint8_t, 128> side{};

 private:
  // The images are fetched on every access, so the area follows any buffer the target hands out
  // later.
  std::uint8_t* r() const { return target_.readImage().data(); }
  std::uint8_t* w() const { return target_.writeImage().data(); }
  sim::BufferTarget& target_;
  ipc::OffsetWriteHook* hook_ = nullptr;
};

/// A session over FakeSim: one open connection, writes accepted when told.
class FakeSession final : public WriteSession {
 public:
  // Opens its single connection at construction, so every later call uses this handle.
  explicit FakeSession(sim::FakeSim& sim) : sim_(sim) { handle_ = sim_.open({"VEXLOR5"}).handle; }
  bool writesAccepted() const override { return accepted; }
  // Builds one tagged unit: a 4-byte datum id followed by the datum. For example, an 8-byte double
  // gives a 12-byte unit.
  std::uint32_t setData(std::uint32_t defineId, std::uint32_t datumId, std::span<const std::uint8_t> datum) override {
    std::vector<std::byte> unit(4 + datum.size());
    std::memcpy(unit.data(), &datumId, 4);
    std::memcpy(unit.data() + 4, datum.data(), datum.size());
    const sim::LinkResult r = sim_.setDataOnSimObject(handle_, defineId, sim::kUserObject, sim::SetFlag::TAGGED, 1,
                                                      static_cast<std::uint32_t>(unit.size()), unit);
    // Returns the send id on success and 0 on failure, matching what FakeSim records for a failed
    // call.
    return r.ok() ? sim_.getLastSentPacketId(handle_) : 0;
  }
  sim::SimLink* link() override { return &sim_; }
  sim::Handle handle() const override { return handle_; }
  std::uint32_t userObject() const override { return sim::kUserObject; }
  // Always uses request id 7, so tests can match the answer by that id.
  void requestFlightPlanState() override { (void)sim_.requestSystemState(handle_, 7, "FlightPlan"); }

  // Tests set this to false to make writesAccepted report that writes are refused.
  bool accepted = true;

 private:
  sim::FakeSim& sim_;
  sim::Handle handle_ = sim::kNoHandle;
};

struct SentControl {
  std::uint32_t control = 0;
  std::int32_t parameter = 0;
  Priority priority = Priority::Normal;
  // Defaulted equality lets tests compare whole vectors of records.
  bool operator==(const SentControl&) const = default;
};

class RecordingControls final : public WriteControls {
 public:
  void send(std::uint32_t control, std::int32_t parameter, Priority priority) override {
    sent.push_back({control, parameter, priority});
  }
  // Posted records keep the default Normal priority.
  void post(std::uint32_t control, std::int32_t parameter) override { posted.push_back({control, parameter}); }
  void sendControlOffset(std::uint32_t control, std::int32_t parameter, bool hardwareDriver) override {
    // The hardware-driver flag is recorded as Priority::SimOnly, so assertions tell the two kinds
    // apart by priority.
    offsetControls.push_back({control, parameter, hardwareDriver ? Priority::SimOnly : Priority::Normal});
  }
  std::vector<SentControl> sent;
  std::vector<SentControl> posted;
  std::vector<SentControl> offsetControls;
};

class RecordingServices final : public WriteServices {
 public:
  void clientAxes(std::uint32_t offset, std::uint32_t size) override { axes.push_back({offset, size}); }
  void keyboard(std::uint32_t type, std::uint32_t vk, std::uint32_t scan) override { keys.push_back({type, vk, scan}); }
  void hotkeysChanged() override { ++hotkeyReloads; }
  void runCommand(std::string_view command, std::int32_t parameter) override {
    // Every command name is kept, but only the last parameter survives.
    commands.emplace_back(command);
    commandParameter = parameter;
  }
  // The duration is ignored, and only the latest line number and one-line flag are kept.
  void lineDisplay(std::string_view text, int line, bool oneLine, std::int16_t time) override {
    lines.emplace_back(text);
    lastLine = line;
    lastOneLine = oneLine;
    (void)time;
  }
  void traffic(std::uint32_t offset, std::uint32_t size) override { trafficCalls.push_back({offset, size}); }
  void weather(std::uint32_t offset, std::uint32_t size) override { weatherCalls.push_back({offset, size}); }
  // A single value is shared by every group, surface, wet and kind combination. Each call returns
  // what the previous call set, starting at 0. For example, setting 5 and then 7 returns 0 and
  // then 5.
  std::optional<std::uint32_t> setFriction(int group, int surface, int wet, int kind, std::uint32_t value) override {
    frictionSets.push_back({group, surface, wet, kind});
    const std::uint32_t previous = frictionValue;
    frictionValue = value;
    return previous;
  }
  // Writes 0x55 into byte 0 of the caller's buffer, a change a test can observe.
  void sound(std::span<std::uint8_t, 256> request) override {
    ++sounds;
    request[0] = 0x55;
  }

  struct Range {
    std::uint32_t offset, size;
    bool operator==(const Range&) const = default;
  };
  std::vector<Range> axes;
  std::vector<std::array<std::uint32_t, 3>> keys;
  int hotkeyReloads = 0;
  std::vector<std::string> commands;
  std::int32_t commandParameter = 0;
  std::vector<std::string> lines;
  int lastLine = 0;
  bool lastOneLine = false;
  std::vector<Range> trafficCalls;
  std::vector<Range> weatherCalls;
  std::vector<std::array<int, 4>> frictionSets;
  std::uint32_t frictionValue = 0;
  int sounds = 0;
};

using platform::RecordingLog;

/// Gauge linkage local variables in a table: id = position, names unique (case-insensitive lookup).
class FakePanels final : public panelvars::PanelAccess {
 public:
  // No duplicate check is made. The id is the new position, so the first add returns 0.
  int add(std::string name, double value) {
    vars.push_back({std::move(name), value});
    return static_cast<int>(vars.size()) - 1;
  }
  // Counts every lookup, including those made by registerVar. The scan is linear and ignores case,
  // and it returns -1 when the name is absent.
  int find(const char* name) override {
    ++finds;
    lastFound = name;
    for (std::size_t i = 0; i < vars.size(); ++i)
      if (platform::equalsIgnoreCase(vars[i].name, name)) return static_cast<int>(i);
    return -1;
  }
  int registerVar(const char* name) override {
    const int id = find(name);
    // An existing name keeps its id and value. A new name is appended with value 0.
    return id >= 0 ? id : add(name, 0);
  }
  // Ids outside the table give nullopt here and false from write.
  std::optional<double> read(int id) override {
    if (id < 0 || id >= static_cast<int>(vars.size())) return std::nullopt;
    return vars[static_cast<std::size_t>(id)].value;
  }
  bool write(int id, double value) override {
    if (id < 0 || id >= static_cast<int>(vars.size())) return false;
    vars[static_cast<std::size_t>(id)].value = value;
    return true;
  }
  std::optional<std::string> name(int id) override {
    if (id < 0 || id >= static_cast<int>(vars.size())) return std::nullopt;
    return vars[static_cast<std::size_t>(id)].name;
  }
  struct Var {
    std::string name;
    double value;
  };
  std::vector<Var> vars;
  int finds = 0;
  std::string lastFound;
};

/// The write path over an OffsetMap harness and FakeSim, writes accepted, the hook installed.
struct WriteHarness {
  // Members are built in declaration order, and later ones take references to earlier ones. Moving
  // a member above one it depends on would hand over an unconstructed object.
  sim::testing::MapHarness mapHarness;
  sim::FakeSim sim;
  BufferArea area{mapHarness.target};
  FakeSession session{sim};
  RecordingControls controls;
  RecordingServices services;
  RecordingLog log;
  FakePanels panelAccess;
  panelvars::PanelVars panels{&panelAccess, mapHarness.map, log, mapHarness.clock};
  OffsetWrites writes{WriteDeps{area, mapHarness.map, session, controls, services, log, mapHarness.clock, &panels}};

  // The hook is set in the body because writes is constructed after area.
  WriteHarness() { area.setHook(&writes); }
  sim::OffsetMap& map() { return mapHarness.map; }
  [[nodiscard]] std::uint32_t row(std::uint32_t offset, const char* name = nullptr) const { return mapHarness.row(offset, name); }
  /// The tagged SetData calls sent so far: (definition, datum id, datum bytes).
  struct SetData {
    std::uint32_t defineId;
    std::uint32_t datumId;
    std::vector<std::uint8_t> datum;
  };
  // For each recorded setDataOnSimObject call, the first numeric argument is taken as the
  // definition, the first 4 data bytes as the datum id, and the rest as the datum. Data shorter
  // than 4 bytes leaves the id at 0.
  [[nodiscard]] std::vector<SetData> setDataCalls() const {
    std::vector<SetData> out;
    for (const auto* c : sim.callsNamed("setDataOnSimObject")) {
      SetData s{static_cast<std::uint32_t>(c->args[0]), 0, {}};
      if (c->data.size() >= 4) std::memcpy(&s.datumId, c->data.data(), 4);
      for (std::size_t i = 4; i < c->data.size(); ++i) s.datum.push_back(static_cast<std::uint8_t>(c->data[i]));
      out.push_back(std::move(s));
    }
    return out;
  }
};

}  // namespace vexlor::writes::testing
