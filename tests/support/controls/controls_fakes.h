// Recording stand-ins for the control path's collaborators: log, main window, calibration, services.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sim/controls/controls_table.h"
#include "platform/log_sink.h"
#include "sim/controls/log_bits.h"
#include "sim/controls/seams.h"
#include "simhost/world/sim_control_catalog.h"
#include "tests/support/platform/recording_log.h"

namespace vexlor::controls {

using platform::RecordingLog;

// Records each command as a (control, parameter) pair, in call order.
class RecordingMainWindow final : public MainWindow {
 public:
  void command(uint32_t control, int32_t parameter) override { commands.emplace_back(control, parameter); }
  std::vector<std::pair<uint32_t, int32_t>> commands;
};

// `calibrate` records the call and leaves the parameter as passed; it returns `consume`, false by
// default, and `intercepted` records each call with its `direct` flag.
class FakeCalibration final : public AxisCalibration {
 public:
  bool calibrate(uint32_t control, int32_t& parameter) override {
    calibrated.emplace_back(control, parameter);
    return consume;
  }
  void intercepted(uint32_t control, int32_t parameter, bool direct) override {
    intercepts.push_back({control, parameter, direct});
  }
  struct Intercept {
    uint32_t control;
    int32_t parameter;
    bool direct;
  };
  bool consume = false;
  std::vector<std::pair<uint32_t, int32_t>> calibrated;
  std::vector<Intercept> intercepts;
};

// Each call is appended to its own vector. Macro, Lua and button-flag calls return true every
// time, `addedControl` returns `acceptAdded`, and `queuePm` returns the index of the entry it just
// added: 0 on the first call, 1 on the second.
class FakeServices final : public ControlServices {
 public:
  void simulatorClosing() override { ++closings; }
  void trimOrThrottleSeen(uint32_t control, int32_t parameter) override { trims.emplace_back(control, parameter); }
  bool runMacro(uint32_t file, uint32_t macro, int32_t) override {
    macros.emplace_back(file, macro);
    return true;
  }
  bool runLua(uint32_t plugin, uint32_t action, int32_t) override {
    lua.emplace_back(plugin, action);
    return true;
  }
  bool buttonFlag(int op, uint32_t joystick, uint32_t button) override {
    flags.push_back({op, joystick, button});
    return true;
  }
  bool addedControl(uint32_t control, int32_t parameter) override {
    added.emplace_back(control, parameter);
    return acceptAdded;
  }
  int queuePm(int queue, uint32_t value) override {
    pm.emplace_back(queue, value);
    return int(pm.size()) - 1;
  }
  struct Flag {
    int op;
    uint32_t joystick, button;
  };
  int closings = 0;
  bool acceptAdded = true;
  std::vector<std::pair<uint32_t, uint32_t>> macros, lua;
  std::vector<Flag> flags;
  std::vector<std::pair<uint32_t, int32_t>> added, trims;
  std::vector<std::pair<int, uint32_t>> pm;
};

/// An event list with the given (id, name) pairs; by default the stand-in simulator's catalog.
class ListedEvents final : public EventList {
 public:
  ListedEvents() {
    for (const world::SimControl& c : world::simulatorControls()) events.emplace_back(int(c.id), std::string(c.name));
  }
  int count() const override { return int(events.size()); }
  // Uses `at`, so an index outside the list throws std::out_of_range.
  int idAt(int index) const override { return events.at(size_t(index)).first; }
  // Linear search returning the first name for `id`, or nullopt when no event has it.
  std::optional<std::string> name(int id) const override {
    for (const auto& e : events)
      if (e.first == id) return e.second;
    return std::nullopt;
  }
  std::vector<std::pair<int, std::string>> events;
};

}  // namespace vexlor::controls
