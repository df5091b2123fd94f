// The facilities the control path reaches outside itself, each behind a small interface.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

namespace vexlor::controls {

/// The simulator's main window ("FS98MAIN"): WM_COMMAND with the control and its parameter.
class MainWindow {
 public:
  virtual ~MainWindow() = default;
  virtual void command(uint32_t control, int32_t parameter) = 0;
};

/// The user-interface thread: where the simulator link, the ring and the axis cache live.
class UiThread {
 public:
  virtual ~UiThread() = default;
  virtual bool onUiThread() const = 0;
  /// Runs work there and waits; false when it could not run (shutdown).
  virtual bool run(const std::function<void()>& work) = 0;
  /// Queues work there; false when refused.
  virtual bool post(std::function<void()> work) = 0;
};

/// Adapts any dispatcher with onOwnerThread/send/post (platform::Dispatcher).
template <class Dispatcher>
class DispatcherUiThread final : public UiThread {
 public:
  explicit DispatcherUiThread(Dispatcher& d) : d_(d) {}
  bool onUiThread() const override { return d_.onOwnerThread(); }
  bool run(const std::function<void()>& work) override { return d_.send(work); }
  bool post(std::function<void()> work) override { return d_.post(std::move(work)); }

 private:
  Dispatcher& d_;
};

/// The axis calibration (input subsystem).
class AxisCalibration {
 public:
  virtual ~AxisCalibration() = default;
  /// An axis value from the module's own axis handling; true when calibration consumed it.
  virtual bool calibrate(uint32_t control, int32_t& parameter) = 0;
  /// A control intercepted from the simulator (masked axis, trim or throttle); `direct` when it
  /// came through the gauge-linkage hook rather than a notification group.
  virtual void intercepted(uint32_t control, int32_t parameter, bool direct) = 0;
};

/// The log's added controls (1131-1138: log set, clear, toggle, console on and off, debug, new,
/// test), carried out by the log itself, which also logs the LogOptions change they make.
class LogControls {
 public:
  virtual ~LogControls() = default;
  /// Carries out `control` with `parameter`; false when it could not be carried out.
  virtual bool logControl(uint32_t control, int32_t parameter) = 0;
};

/// Facilities of other subsystems that added controls and seen controls switch. Every member
/// has a default that does nothing and reports false ("not available"), so the module can wire
/// them one at a time.
class ControlServices {
 public:
  virtual ~ControlServices() = default;

  // --- seen controls ---
  virtual void simulatorClosing() {}
  virtual void mouseLookSeen(int32_t) {}
  /// A trim or throttle control the simulator carried out (not one of ours), for the trim and
  /// throttle handling of calibrated axes.
  virtual void trimOrThrottleSeen(uint32_t /*control*/, int32_t /*parameter*/) {}
  /// Every control the simulator reports (the plug-ins' control events).
  virtual void controlSeen(uint32_t /*control*/, int32_t /*parameter*/) {}

  // --- number spaces handled elsewhere ---
  virtual bool runMacro(uint32_t /*file*/, uint32_t /*macro*/, int32_t /*parameter*/) { return false; }
  virtual bool runLua(uint32_t /*plugin*/, uint32_t /*action*/, int32_t /*parameter*/) { return false; }

  // --- added controls ---
  /// Button flags (1003-1005): op 0 set, 1 clear, 2 toggle; joystick and button already checked.
  virtual bool buttonFlag(int /*op*/, uint32_t /*joystick*/, uint32_t /*button*/) { return false; }
  /// Any other added control whose facility lives elsewhere (PTT, traffic, Lua, logging, keys,
  /// mouse look, EFIS, engine start, reconnection...). True when carried out.
  virtual bool addedControl(uint32_t /*control*/, int32_t /*parameter*/) { return false; }
  /// Queues a value for a Project Magenta queue (1-7) of the offset-write handling; returns the
  /// slot index, or -1 when the queue is full.
  virtual int queuePm(int /*queue*/, uint32_t /*value*/) { return -1; }
};

}  // namespace vexlor::controls
