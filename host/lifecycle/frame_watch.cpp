// Per-frame bookkeeping of the PDK frame handler: interval, frame rate, user object and mode lines.
#include "host/lifecycle/frame_watch.h"

namespace vexlor::host {
namespace {

constexpr const char* kModeBitNames[] = {
    "PAUSE",       "SLEW",        "DISABLED",   "CRASH",
    "FREEZE_POS",  "FREEZE_ATT",  "FREEZE_ALT", "FREEZE_LATLON",
    "SIMDIRECTOR", "SIMDIRECTOR_WORLD_EDITOR",  "RECORDING_ACTIVE",
    "RECORDING_PLAYBACK",         "INSTANT_REPLAY",
};
constexpr std::uint64_t kSixPerSecondUs = 165'000;
constexpr std::size_t kModeLineMax = 287;

}  // namespace

std::string FrameWatch::modeLine(std::optional<std::uint32_t> before, std::uint32_t after) {
  if (after == 0) return "### Mode is NORMAL";
  const std::uint32_t changed = after ^ before.value_or(0);
  std::string line = "### Mode:";
  for (unsigned bit = 0; bit < std::size(kModeBitNames); ++bit) {
    if ((changed & (1u << bit)) == 0) continue;
    line += ' ';
    line += kModeBitNames[bit];
    line += (after & (1u << bit)) ? " on" : " off";
  }
  if (line.size() > kModeLineMax) line.resize(kModeLineMax);
  return line;
}

std::uint64_t FrameWatch::onFrame(const FrameSample& sample) {
  const std::uint64_t interval = lastUs_ == 0 || sample.nowUs < lastUs_ ? 0 : sample.nowUs - lastUs_;
  lastUs_ = sample.nowUs;
  // An interval of 0 carries no rate; skipping it avoids a division by zero.
  if (interval > 0) {
    intervals_[rateNext_] = interval;
    rateNext_ = (rateNext_ + 1) % intervals_.size();
    if (rateCount_ < intervals_.size()) ++rateCount_;
  }
  if (!userObjectLogged_ && sample.userObjectName) {
    userObjectLogged_ = true;
    log_.line("### The user object is '" + *sample.userObjectName + "'");
  }
  if (sample.modeBits && (!lastModeBits_ || *lastModeBits_ != *sample.modeBits)) {
    log_.line(modeLine(lastModeBits_, *sample.modeBits));
    lastModeBits_ = sample.modeBits;
  }
  return interval;
}

// Frames over the time they took: a mean of per-frame rates would let seven quick frames
// hide one long stall (seven at 200 fps and one of 110 ms average 176 fps; it was 55).
double FrameWatch::frameRate() const {
  if (rateCount_ == 0) return 0;
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < rateCount_; ++i) sum += intervals_[i];
  return static_cast<double>(rateCount_) * 1'000'000.0 / static_cast<double>(sum);
}

bool FrameWatch::sixPerSecondDue(std::uint64_t nowUs) {
  if (lastSixPerSecondUs_ != 0 && nowUs - lastSixPerSecondUs_ <= kSixPerSecondUs) return false;
  lastSixPerSecondUs_ = nowUs;
  return true;
}

}  // namespace vexlor::host
