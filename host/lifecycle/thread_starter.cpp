// The module's one thread-start routine: every thread gets its name and the general affinity mask.
#include "host/lifecycle/thread_starter.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "log/log_options.h"
#include "platform/text.h"

namespace vexlor::host {
namespace {

// This is the pause after each traced thread start, given to deps_.sleepMs in milliseconds.
constexpr std::uint64_t kTracePauseMs = 3000;

}  // namespace

ThreadStarter::ThreadStarter(Deps deps) : deps_(std::move(deps)) {
  // Without an injected sleep, the trace pause blocks the calling thread for real.
  if (!deps_.sleepMs)
    deps_.sleepMs = [](std::uint64_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
}

std::unique_ptr<platform::Thread> ThreadStarter::start(const std::string& name,
                                                       std::function<void(const platform::StopToken&)> body) {
  // The trace bit is read once per start, so the opening and closing trace lines of one start
  // agree.
  const bool tracing = deps_.log->enabled(static_cast<unsigned>(log::LogBit::SimEvents));
  if (tracing) deps_.log->line(platform::formatText("About to create thread for %s", name.c_str()));
  // The mask is taken at this call, so a later setAffinityMask only affects threads started after
  // it.
  platform::ThreadOptions options{name, affinityMask_};
  auto thread = platform::startThread(options, std::move(body), [&](const platform::AffinityResult& result) {
    // affinityLogged_ belongs to the starter, so only the first affinity report of all its starts
    // is logged. The mask prints in decimal and hex, for example 3 as "3 [x03]".
    if (affinityLogged_) return;
    affinityLogged_ = true;
    const auto mask = static_cast<unsigned long long>(affinityMask_);
    if (result.applied) {
      const auto old = static_cast<unsigned long long>(result.oldMask);
      deps_.log->line(platform::formatText("### Changed VEXLOR thread affinity mask from %llu [x%02llX] to %llu [x%02llX]",
                                     old, old, mask, mask));
    } else {
      deps_.log->line(platform::formatText(
          "### Failed to set VEXLOR general thread affinity mask to %llu [x%02llX], Error = %d", mask, mask,
          result.error));
    }
  });
  // The pause and the "started okay" line happen only when tracing is on and a thread was actually
  // returned.
  if (thread && tracing) {
    deps_.sleepMs(kTracePauseMs);
    deps_.log->line("... Thread started okay");
  }
  return thread;
}

}  // namespace vexlor::host
