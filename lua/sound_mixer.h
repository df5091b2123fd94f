// Our mixer: up to 512 voices of 16-bit stereo, each with its own left and right gain, looping or not.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/audio.h"

namespace vexlor::lua {

/// Gains for a device volume (percent 0..100) and pan (-10000 left .. 10000 right), as hundredths
/// of a decibel: volume v is (v - 100) x 10, and the far side of a pan is lowered by |pan|.
struct StereoGain {
  float left = 1, right = 1;
};
StereoGain gainFor(int volumePercent, int pan);
/// The pan for a direction in degrees (negative: none): full right from 23 to 157, full left
/// from 203 to 337, centred otherwise.
int panFor(int direction);

class Mixer {
 public:
  static constexpr int kVoices = 512;

  /// Starts a voice; its id (1..kVoices), or 0 when every voice is busy.
  int play(std::shared_ptr<const platform::PcmSound> sound, StereoGain gain, bool loop, bool focusOnly);
  void adjust(int id, StereoGain gain);
  void stop(int id);
  bool playing(int id) const;
  /// While the simulator lacks the focus, focus-only voices are silent.
  void setFocused(bool focused) { focused_.store(focused, std::memory_order_relaxed); }
  /// Fills `frames` stereo frames: the sum of the voices, clipped. Allocates nothing.
  void mix(std::int16_t* out, std::size_t frames);

 private:
  struct Voice {
    std::shared_ptr<const platform::PcmSound> sound;
    std::size_t position = 0;
    StereoGain gain;
    bool loop = false, focusOnly = false, active = false;
  };
  mutable std::mutex lock_;
  std::array<Voice, kVoices> voices_{};
  std::atomic<bool> focused_{true};
};

}  // namespace vexlor::lua
