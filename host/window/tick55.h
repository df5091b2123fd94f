// The 55 ms housekeeping tick on the user-interface thread: fourteen steps in a fixed order.
#pragma once

#include <cstdint>
#include <mutex>

#include "platform/clock.h"
#include "platform/dispatcher.h"

namespace vexlor::window {

/// The subsystems the tick calls, one member per piece of work, in tick order. Every member
/// has an empty default so a subsystem that is not there simply does nothing. Members run on
/// the user-interface thread and must not block.
class TickSteps {
 public:
  virtual ~TickSteps() = default;
  // 1
  virtual void readyCheck() {}
  virtual void hookWindowClasses() {}
  // 2: the "Sim" event subscription of the simulator link
  virtual bool simConnected() { return false; }
  virtual bool dialogUp() { return false; }
  virtual void resubscribeSimEvent() {}
  // 3
  virtual void stampWeatherCounter(std::uint32_t /*stamp*/) {}
  // 4
  virtual void restoreMessageWindows(std::uint64_t /*nowMs*/) {}
  // 5
  virtual void driverChains() {}
  // 6: the network server's messages; `fourthTick` selects the 1127 message
  virtual bool networkEnabled() { return false; }
  virtual void networkTick(bool /*fourthTick*/) {}
  // 7 (0) and 13 (1): every plug-in module's "MyChainer"
  virtual void pluginChainers(int /*pass*/) {}
  // 8
  virtual void autoSaveAndGps(std::uint64_t /*nowMs*/) {}
  // 9: the first tick with the ready word 0 (SquawkBox client data, add-on aircraft areas)
  virtual void firstReady() {}
  // 10
  virtual bool mainWindowKnown() { return false; }
  virtual std::uint16_t readyWord() { return 0xFFFF; }
  virtual void programsPass() {}
  /// Runs with the button lock held.
  virtual void scanButtons() {}
  virtual void startupButtonEmulation() {}
  // 11
  virtual void timedRestorations(std::uint64_t /*nowMs*/) {}
  // 12
  virtual void pendingStamps(std::uint64_t /*nowMs*/) {}
  // 13: every fourth tick the input pass, otherwise the short pass
  virtual void inputPass() {}
  virtual void shortPass() {}
  // 14
  virtual std::uint64_t lastProgramStartMs() { return 0; }
  virtual void focusMainWindow() {}
};

/// Drives the steps. Only the button lock is taken, and only with a try, so the tick never
/// waits for another thread.
class Tick55 {
 public:
  static constexpr std::uint64_t kPeriodMs = 55;
  static constexpr std::uint64_t kFirstResubscribeMs = 27500;
  static constexpr std::uint64_t kResubscribeEveryMs = 2500;
  static constexpr std::uint64_t kFocusBackAfterMs = 15000;

  /// `buttonLock` may be null: then the scan always runs.
  Tick55(const platform::Clock& clock, TickSteps& steps, std::mutex* buttonLock = nullptr);
  ~Tick55();
  Tick55(const Tick55&) = delete;
  Tick55& operator=(const Tick55&) = delete;

  /// One tick, all fourteen steps.
  void tick();

  /// Starts the 55 ms timer on `ui`; a second call does nothing.
  void start(platform::Dispatcher& ui);
  /// Kills the timer; safe when not started.
  void stop();

  std::uint64_t ticks() const { return ticks_; }
  std::uint32_t lastWeatherStamp() const { return weatherStamp_; }

 private:
  const platform::Clock& clock_;
  TickSteps& steps_;
  std::mutex* buttonLock_;
  platform::Dispatcher* ui_ = nullptr;
  platform::TimerId timer_ = 0;
  std::uint64_t ticks_ = 0;
  std::uint64_t firstTickMs_ = 0;
  std::uint64_t nextResubscribeMs_ = 0;
  std::uint32_t weatherStamp_ = 0;
  bool firstReadyDone_ = false;
  std::uint64_t focusHandledFor_ = 0;
};

}  // namespace vexlor::window
