// The module's one thread-start routine: every thread gets its name and the general affinity mask.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/log_sink.h"
#include "platform/thread.h"

namespace vexlor::host {

/// Starts the module's threads. The affinity change is logged the first time only; with
/// thread tracing on, each start is logged and followed by a 3 s pause, as the trace asks.
class ThreadStarter {
 public:
  struct Deps {
    platform::LogSink* log = &platform::noLog();  ///< never null; its LogOptions bit 14 turns the trace on
    std::function<void(std::uint64_t)> sleepMs;  ///< the trace pause; default sleeps
  };

  explicit ThreadStarter(Deps deps);

  /// The [General] `ThreadAffinityMask`; 0 leaves threads where the system puts them.
  void setAffinityMask(std::uint64_t mask) { affinityMask_ = mask; }

  /// Starts `body` as thread `name`; null when the system refuses a thread.
  std::unique_ptr<platform::Thread> start(const std::string& name,
                                          std::function<void(const platform::StopToken&)> body);

 private:
  Deps deps_;
  std::uint64_t affinityMask_ = 0;
  bool affinityLogged_ = false;
};

}  // namespace vexlor::host
