// GPS output: the outputs' opening attempts, the output thread and the sending.
#include "devices/gps_output.h"

#include "devices/gps_sentences.h"
#include "ipc/offset_area.h"

namespace vexlor::devices {
namespace {

// Bit 6 (value 64) of the log options; send() tests it before each text to decide whether to log
// the whole text.
constexpr std::uint64_t kLogGpsBit = 1ull << 6;
constexpr std::string_view kSentLine = "GPSout data sent:\r\n";
constexpr const char* kThreadName = "GPSchained";
constexpr std::uint32_t kReadyWordOffset = 0x3364;
// The wait passed to the thread's stop() in stop(); its result is ignored and the thread object is
// released either way.
constexpr std::uint64_t kStopGraceMs = 5000;

}  // namespace

// A null network falls back to the member noNetwork_, so deps_ can point into this object; this is
// one reason copying is deleted.
GpsOutput::GpsOutput(GpsDeps deps) : deps_(std::move(deps)) {
  if (!deps_.openSerial) {
    deps_.openSerial = [](std::string_view name, std::uint32_t baud) { return platform::openSerialLine(name, baud); };
  }
  if (deps_.network == nullptr) deps_.network = &noNetwork_;
}

// The thread's body captures this, so the thread has to be stopped before any member it uses is
// destroyed.
GpsOutput::~GpsOutput() { stop(); }

void GpsOutput::configure(const GpsSettings& settings) {
  // stop() takes mutex_ itself and std::mutex is not recursive, so it must run before the lock
  // below is taken.
  stop();
  std::lock_guard lock(mutex_);
  settings_ = settings;
  for (int i = 0; i < 2; ++i) {
    outputs_[i] = Output{};
    outputs_[i].settings = settings.outputs[i];
  }
  // Clearing attempted_ makes the next tick try to open the new outputs at once instead of waiting
  // out the retry interval.
  attempted_ = false;
}

void GpsOutput::openOutputs() {
  for (Output& out : outputs_) {
    if (!out.settings.enabled || out.open) continue;
    if (out.settings.network) {
      // A network output needs no port, so being enabled is enough for it to count as open.
      out.open = true;
      continue;
    }
    if (out.settings.port.empty()) continue;
    out.port = deps_.openSerial(out.settings.port, out.settings.speed);
    // A failed open leaves the output closed, and tick() tries again on its next attempt.
    out.open = out.port != nullptr;
  }
}

void GpsOutput::closeOutputs() {
  for (Output& out : outputs_) {
    if (out.port) out.port->purge();
    out.port.reset();  // restores the saved line settings
    out.open = false;
    // Dropping the pending rest means a reopened port never resumes text from an earlier run.
    out.pending.clear();
  }
}

void GpsOutput::tick(std::uint64_t nowMs, bool linkReady) {
  {
    std::lock_guard lock(mutex_);
    bool anyEnabled = false, anyOpen = false;
    for (const Output& out : outputs_) {
      anyEnabled = anyEnabled || out.settings.enabled;
      anyOpen = anyOpen || out.open;
    }
    // The first attempt is immediate; after that, for example, a failed attempt at 1000 ms allows
    // the next one at 6000 ms or later.
    if (anyEnabled && !anyOpen && (!attempted_ || nowMs - lastAttemptMs_ >= kOpenRetryMs)) {
      attempted_ = true;
      lastAttemptMs_ = nowMs;
      openOutputs();
      anyOpen = outputs_[0].open || outputs_[1].open;
    }
    // The thread starts only when an output is open, the link is ready and a start routine was
    // given; until then each tick checks again.
    if (!anyOpen || !linkReady || !deps_.startThread) return;
  }
  // thread_ is used only from the user-interface calls, so it is read outside the lock.
  if (threadRunning()) return;
  thread_ = deps_.startThread(kThreadName, [this](const platform::StopToken& stop) {
    while (!stop.stopRequested()) {
      // Two sleeps of 50 ms, as the round is counted.
      if (stop.waitFor(kRoundMs / 2) || stop.waitFor(kRoundMs / 2)) break;
      // Each round reads the time from the clock again rather than using the tick's nowMs.
      round(deps_.clock->nowMs());
    }
  });
}

void GpsOutput::stop() {
  if (thread_) {
    (void)thread_->stop(kStopGraceMs);
    thread_.reset();
  }
  std::lock_guard lock(mutex_);
  closeOutputs();
}

bool GpsOutput::threadRunning() const { return thread_ != nullptr && thread_->running(); }

int GpsOutput::openCount() const {
  std::lock_guard lock(mutex_);
  return (outputs_[0].open ? 1 : 0) + (outputs_[1].open ? 1 : 0);
}

bool GpsOutput::stillPending(Output& out) {
  // A network output never keeps its own pending text; it waits while the server has not yet taken
  // the previous text.
  if (out.settings.network) return deps_.network->busy();
  if (out.pending.empty()) return false;
  // A port that cannot take data now keeps the output pending without blocking the thread.
  if (!out.port->writable()) return true;
  const platform::SerialWrite result = out.port->write(out.pending);
  if (result.error != 0) {
    // On a write error the unsent rest is dropped, so the next round sends a fresh text instead of
    // the stale one.
    out.port->purge();
    out.pending.clear();
    return false;
  }
  // A partial write removes only the bytes written; the output stays pending until the rest is
  // gone.
  out.pending.erase(0, result.written);
  return !out.pending.empty();
}

void GpsOutput::send(Output& out, const std::string& text, std::uint64_t nowMs) {
  if ((deps_.log->options() & kLogGpsBit) != 0) {
    deps_.log->line(std::string(kSentLine) + text);
  }
  if (out.settings.network) {
    (void)deps_.network->send(text);
  } else {
    const platform::SerialWrite result = out.port->write(text);
    if (result.error != 0) {
      out.port->purge();  // failures other than a full buffer are not logged
    } else if (result.written < text.size()) {
      out.pending.assign(text, result.written, std::string::npos);
    }
  }
  // The send time is recorded even if the network refused the text or the port failed, so the
  // interval is counted from this attempt.
  out.lastSentMs = nowMs;
  out.everSent = true;
}

void GpsOutput::round(std::uint64_t nowMs) {
  std::lock_guard lock(mutex_);
  const std::uint32_t interval = settings_.intervalMs;
  ++roundsSinceCompute_;
  // interval / kRoundMs counts rounds: 1000 ms gives a computation every 10 rounds, and anything
  // under 100 ms gives 0, which means every round.
  if (!computedOnce_ || roundsSinceCompute_ >= interval / kRoundMs) {
    // ready starts nonzero, so the values are recomputed only when the read stores 0; otherwise
    // the counter is not reset and the next round tries again.
    std::uint16_t ready = 0xFFFF;
    deps_.area->loadRead(kReadyWordOffset, &ready, sizeof ready);
    if (ready == 0) {
      const GpsInputs inputs = gpsInputsFromArea(*deps_.area);
      values_ = computeGpsValues(inputs, hundredths_.hundredths(inputs.seconds, nowMs));
      valuesReady_ = true;
      computedOnce_ = true;
      roundsSinceCompute_ = 0;
    }
  }
  if (!valuesReady_) return;
  for (Output& out : outputs_) {
    if (!out.open || !out.settings.enabled) continue;
    if (out.everSent && nowMs - out.lastSentMs < interval) continue;
    if (stillPending(out)) continue;
    send(out, buildSentences(values_, out.settings.sentences), nowMs);
  }
  // Clearing valuesReady_ means texts go out only in rounds that computed fresh values, so each
  // set of values is sent at most once per output.
  valuesReady_ = false;
}

}  // namespace vexlor::devices
