// The ready-state check: the ready word at 0x3364, its log lines, the countdown and what it triggers.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>

#include "host/window/log_bits.h"
#include "platform/log_sink.h"
#include "platform/clock.h"

namespace vexlor::ipc {
class OffsetArea;
}

namespace vexlor::window {

/// What the check triggers in other subsystems; empty members do nothing.
struct ReadyCheckHooks {
  /// The network server is enabled and its window exists; notifyNetworkServer gives it 1157.
  /// It may run on the "MainTimer" thread, so it must not wait for the user-interface
  /// thread: post the message (or use sendUnlessStopped from a thread with a stop token).
  std::function<bool()> networkServerPresent;
  std::function<void()> notifyNetworkServer;
  /// True while automatic plug-in starts of an aircraft change wait for a ready flight; the
  /// run function starts them and clears that state.
  std::function<bool()> autoPluginsWaiting;
  std::function<void()> runAutoPlugins;
};

/// Called by the IPC walk, the 55 ms tick, the "MainTimer" thread and the simulator link, from
/// any of those threads. One caller at a time does the work; a caller that finds another one
/// inside only reads the byte, so no caller waits.
class ReadyCheck {
 public:
  static constexpr std::uint32_t kReadyWordOffset = 0x3364;
  static constexpr std::uint32_t kMenuDialogOffset = 0x3365;

  ReadyCheck(ipc::OffsetArea& area, const platform::Clock& clock, platform::LogSink& log, ReadyCheckHooks hooks = {});

  /// Runs the check; returns the byte at 0x3365.
  std::uint8_t check(bool forced);

  /// 0 while the countdown is stopped.
  std::uint64_t countdownStartMs() const { return countdownStart_; }

 private:
  ipc::OffsetArea& area_;
  const platform::Clock& clock_;
  platform::LogSink& log_;
  ReadyCheckHooks hooks_;
  std::mutex busy_;
  bool logged_ = false;
  std::uint16_t lastLogged_ = 0;
  std::uint64_t countdownStart_ = 0;
};

}  // namespace vexlor::window
