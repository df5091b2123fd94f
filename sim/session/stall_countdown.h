// The data-stall countdown of the one-second supervision.
#pragma once

namespace vexlor::sim {

/// Counts seconds without simulator data while the simulation runs unpaused. The countdown is 0
/// when data was seen since the last tick; the action comes NormalStallTime + 1 ticks after the last
/// data (1 - NormalStallTime for negative values, which only log), and again as often after that.
class StallCountdown {
 public:
  enum class Action { None, Reconnect, LogOnly };

  void reset(int seconds) { countdown_ = seconds; }
  void dataSeen() { countdown_ = 0; }
  [[nodiscard]] int value() const { return countdown_; }

  /// One supervision tick; `running` is false while paused or stopped (nothing counts then).
  Action tick(bool running, int normalStallTime) {
    if (!running) return Action::None;
    const int restart = normalStallTime >= 0 ? normalStallTime + 1 : 1 - normalStallTime;
    if (countdown_ == 0) {
      countdown_ = restart;
      return Action::None;
    }
    if (countdown_ == 1) {
      countdown_ = restart;
      return normalStallTime < 0 ? Action::LogOnly : Action::Reconnect;
    }
    --countdown_;
    return Action::None;
  }

 private:
  int countdown_ = 0;
};

}  // namespace vexlor::sim
