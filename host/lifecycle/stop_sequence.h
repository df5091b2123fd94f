// The ordered steps of `DLLStop`: each subsystem attaches its work to its step.
#pragma once

#include <array>
#include <functional>
#include <string_view>
#include <vector>

#include "platform/log_sink.h"

namespace vexlor::host {

/// Steps in the order they run. Some steps only log their line when work is attached.
enum class StopStep {
  DllStopCalled,
  AskLuaToClose,
  CloseExternalProcesses,
  KillLuaPlugins,
  KillTimers,
  RestoreWindowProcs,
  UnloadLibraries,
  StopOtherThreads,
  ReleaseJoysticks,
  FreeMacros,
  RemoveOverrides,
  CloseNetworkServer,
  ClearDisplays,
  CloseSimConnect,
  FreeButtons,
  DeleteWxStationList,
  CloseWindows,
  FreeSimulatorLibraries,
  CloseDevices,
  CloseLog,
  Count
};

class StopSequence {
 public:
  using Action = std::function<void()>;

  /// Attaches work to a step; actions of one step run in the order added.
  void add(StopStep step, Action action);
  /// Logs each step's line (through `log`) and runs its work, in order. Runs once: later
  /// calls do nothing and return false.
  bool run(platform::LogSink& log);
  bool ran() const { return ran_; }

  /// The "=== " line of a step, empty for steps without one.
  static std::string_view line(StopStep step);

 private:
  std::array<std::vector<Action>, static_cast<std::size_t>(StopStep::Count)> actions_;
  bool ran_ = false;
};

}  // namespace vexlor::host
