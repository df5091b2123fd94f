// Calibration at run time: events and direct values in, calibrated controls out, through the
// engine mapping, the internal controls, the tiller blend, the helicopter trim and the client gate.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>

#include "input/calibrate_value.h"
#include "input/calibration_config.h"
#include "ipc/offset_area.h"
#include "platform/log_sink.h"
#include "sim/controls/seams.h"

namespace vexlor::input {

/// Where calibrated values go. Called after the calibration lock is released.
class CalibrationOutput {
 public:
  virtual ~CalibrationOutput() = default;
  /// A control to the simulator, past the module's own masking of axis events.
  virtual void send(std::uint32_t control, std::int32_t value) = 0;
  /// An offset write through the module's internal write path.
  virtual void write(std::uint32_t offset, const void* bytes, std::uint32_t size) = 0;
};

/// [General] settings calibration consults.
struct CalibrationGeneral {
  bool axesWrongRange = false;
  bool throttleSyncAll = false;
  bool disconnTrimForAP = false;
  int brakeReleaseThreshold = 75;  ///< 0-100
};

/// The calibration of the 44 inputs. Every entry point may run on any thread: the state is
/// guarded by one short lock that is waited for (so an event is never sent uncalibrated), and
/// everything the step decides to send or write is collected under the lock and carried out
/// after it is released.
class Calibration final : public controls::AxisCalibration {
 public:
  struct Deps {
    ipc::OffsetArea* area = nullptr;
    CalibrationOutput* output = nullptr;
    platform::LogSink* log = &platform::noLog();  ///< never null; its LogOptions gate the optional lines
    std::function<bool()> optionsOpen;
  };
  Calibration(Deps deps, CalibrationGeneral general);
  ~Calibration() override;

  /// Takes freshly read settings; every input's state is reset.
  void load(CalibrationSettings settings);
  void setGeneral(CalibrationGeneral general);
  /// A copy of the settings in force (for `WriteCalibration`).
  CalibrationSettings settings() const;
  /// The inputs that an axis assignment feeds directly (from the axis tables); events the
  /// simulator raises for them are ignored.
  void setDirectList(const std::array<std::uint8_t, 48>& list);

  enum class Outcome { Consumed, PassOn };
  /// `CalibrateEvent`: identifies the input of `control`, calibrates and sends. PassOn means the
  /// event goes on as it is (no input matched, or a toe brake at rest).
  Outcome CalibrateEvent(std::uint32_t& control, std::int32_t& value, int& input, bool fromDirect);
  /// `DirectInput`: input 1-44 (others ignored), any 64-bit value (saturated).
  void DirectInput(int input, std::int64_t value, bool fromControl);
  /// `FilterTick`: one smoothing step for every filtered input with a queued value.
  void FilterTick();
  /// `ExSetToeBrake`: side bit 0 (0 left, 1 right), level capped at 200.
  void ExSetToeBrake(int side, int level);
  /// `SetThrottleSync`: 0 off, 1 on, 2 toggle.
  void SetThrottleSync(int op);
  bool throttleSync() const { return throttleSync_.load(); }
  /// A client wrote 0x310A with bit 4: the levers are synchronised once, the mode unchanged.
  void clientSyncRequest();
  /// `ChangeHeloTrim` for the trim controls the simulator carried out.
  void ChangeHeloTrim(std::uint32_t control, std::int32_t parameter);
  /// A client write to 0x0BBE (elevator) or 0x0C06 (ailerons).
  void setHeloTrim(bool aileron, std::int16_t value);
  /// An internal control sent as a control (a button, a key, a macro, a plug-in, 0x3110):
  /// 64001-64008 are carried out with `value` as their calibrated value, through the gate;
  /// 64101-64144 feed their input as DirectInput does. Other numbers do nothing.
  void runInternalControl(std::uint32_t code, std::int64_t value);
  /// `ClientGate` for an axis control that reached the module by message 1226: publishes the
  /// value; true when a client or the console quadrant has the axis (the control is then dropped).
  bool gateAxisControl(std::uint32_t control, std::int32_t value);
  /// The helicopter trim to subtract from a client-written elevator (or aileron) value: the trim
  /// word while that trim is active, else 0.
  std::int32_t activeHeloTrim(bool aileron) const;
  /// The remembered toe-brake level of a side (the options page).
  int toeBrake(int side) const;

  // controls::AxisCalibration
  bool calibrate(std::uint32_t control, std::int32_t& parameter) override;
  void intercepted(std::uint32_t control, std::int32_t parameter, bool direct) override;

 private:
  struct Action {
    enum Kind : std::uint8_t { Send, Write } kind;
    std::uint32_t code;
    std::int32_t value;
    std::uint8_t size;
  };
  struct Outbox {
    std::array<Action, 48> items;
    std::size_t count = 0;
    void send(std::uint32_t control, std::int32_t value) { add({Action::Send, control, value, 0}); }
    void write(std::uint32_t offset, std::int32_t value, std::uint8_t size) { add({Action::Write, offset, value, size}); }
    void add(const Action& a) {
      if (count < items.size()) items[count++] = a;
    }
  };
  struct InputState {
    std::int32_t raw = 0;
    std::int32_t lastSent = INT32_MIN;
    double smoothed = 0;
    bool queued = false;
    std::int32_t queuedValue = 0;
    std::uint32_t queuedControl = 0;
    bool queuedDirect = false;
    ValueState value;
  };

  void flush(const Outbox& out);
  int identify(std::uint32_t& control, std::int32_t& value, bool fromDirect, bool& fromGeneric) const;
  Outcome calibrateAndSend(int input, std::uint32_t control, std::int32_t value, bool fromDirect, bool fromGeneric,
                           Outbox& out);
  void toeBrake(int input, std::int32_t value, Outbox& out);
  bool mapEngines(int input, std::uint32_t& control, std::int32_t value, bool fromGeneric, Outbox& out);
  void sendEngine(int family, int engine, std::int32_t value, Outbox& out);
  bool ClientGate(std::uint32_t control, std::int32_t value, bool fromCalibration, int input, Outbox& out);
  void RunInternalControl(std::uint32_t code, std::int32_t value, Outbox& out);
  std::int32_t BlendTiller(std::int32_t value, bool isTiller);
  void applyHeloTrimChange(bool aileron, Outbox& out);
  void setSync(int op, Outbox& out);
  void syncLevers(Outbox& out);
  int s_maxLever() const;
  CalibrationContext context() const;
  bool optionsOpen() const { return deps_.optionsOpen && deps_.optionsOpen(); }
  bool logging(std::uint64_t bits) const { return (deps_.log->options() & bits) != 0; }
  void log(std::string_view line) const { deps_.log->line(line); }
  /// A value the simulator side keeps (read image).
  template <class T>
  T readArea(std::uint32_t offset) const {
    T v{};
    if (deps_.area) deps_.area->loadRead(offset, &v, sizeof v);
    return v;
  }
  /// A value as clients last wrote it (write image).
  template <class T>
  T readClient(std::uint32_t offset) const {
    T v{};
    if (deps_.area) deps_.area->loadWrite(offset, &v, sizeof v);
    return v;
  }
  void publish(std::uint32_t offset, std::int32_t value);
  int engineCount() const;

  Deps deps_;
  mutable std::mutex lock_;
  CalibrationGeneral general_;
  CalibrationSettings settings_;
  std::array<InputState, kCalibratedInputs> state_{};
  std::array<std::uint8_t, 48> direct_{};
  /// Latest value of each source (main, B, C, D, 2) of the inputs with extra sources (slots 0-7).
  std::array<std::array<std::int32_t, 5>, 8> sourceValues_{};
  std::array<int, 2> toeLevel_{};
  bool releaseArmed_ = false;
  std::int32_t spoilerArm_ = -1;
  std::int32_t latestRudder_ = 0, latestTiller_ = 0;
  bool tillerOverride_ = false;
  std::int32_t lastElevator_ = 0, lastAileron_ = 0;
  std::atomic<bool> throttleSync_{false};
};

}  // namespace vexlor::input
