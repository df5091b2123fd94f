// The mixer: voices summed in 32 bits and clipped to 16.
#include "lua/sound_mixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vexlor::lua {

StereoGain gainFor(int volumePercent, int pan) {
  volumePercent = std::clamp(volumePercent, 0, 100);
  pan = std::clamp(pan, -10000, 10000);
  // Volume is converted in hundredths of a decibel. For example, 50% gives (50 - 100) x 10 = -500,
  // and 10^(-500/2000) is about 0.562. 100% gives 1.
  const float volume = std::pow(10.0f, static_cast<float>((volumePercent - 100) * 10) / 2000.0f);
  StereoGain g{volume, volume};
  // Panning lowers only the far side. Pan 10000 scales left by 10^-5, leaving right as it was.
  if (pan > 0) g.left *= std::pow(10.0f, static_cast<float>(-pan) / 2000.0f);
  if (pan < 0) g.right *= std::pow(10.0f, static_cast<float>(pan) / 2000.0f);
  return g;
}

int panFor(int direction) {
  if (direction < 0) return 0;
  static constexpr int kPans[8] = {0, 10000, 10000, 10000, 0, -10000, -10000, -10000};
  // Each direction is rounded to the nearest 45 degrees. Direction 22 gives (44 + 45) / 90 = 0, so
  // centre. Direction 23 gives 91 / 90 = 1, so right. Direction 338 gives 721 / 90 = 8, which
  // wraps to 0, so centre.
  return kPans[((2 * (direction % 360) + 45) / 90) % 8];
}

int Mixer::play(std::shared_ptr<const platform::PcmSound> sound, StereoGain gain, bool loop, bool focusOnly) {
  // Empty sounds are refused, so every run in mix() advances. Otherwise a looping voice of zero
  // frames would never leave its loop.
  if (!sound || sound->frames() == 0) return 0;
  std::lock_guard guard(lock_);
  for (int i = 0; i < kVoices; ++i) {
    Voice& v = voices_[static_cast<std::size_t>(i)];
    if (v.active) continue;
    v.sound = std::move(sound);
    v.position = 0;
    v.gain = gain;
    v.loop = loop;
    v.focusOnly = focusOnly;
    v.active = true;
    return i + 1;
  }
  return 0;
}

void Mixer::adjust(int id, StereoGain gain) {
  if (id < 1 || id > kVoices) return;
  std::lock_guard guard(lock_);
  voices_[static_cast<std::size_t>(id - 1)].gain = gain;
}

void Mixer::stop(int id) {
  if (id < 1 || id > kVoices) return;
  // This is declared before the guard, so it is destroyed after the guard unlocks. Freeing the
  // samples therefore never happens under the mixer lock.
  std::shared_ptr<const platform::PcmSound> released;  // freed outside the lock
  std::lock_guard guard(lock_);
  Voice& v = voices_[static_cast<std::size_t>(id - 1)];
  v.active = false;
  released = std::move(v.sound);
}

bool Mixer::playing(int id) const {
  if (id < 1 || id > kVoices) return false;
  std::lock_guard guard(lock_);
  return voices_[static_cast<std::size_t>(id - 1)].active;
}

void Mixer::mix(std::int16_t* out, std::size_t frames) {
  constexpr std::size_t kChunk = 256;
  std::int32_t acc[kChunk * 2];
  // Focus is read once per call, so a change takes effect from the next callback. The lock is held
  // for the whole fill, and play, stop and adjust wait for it.
  const bool focused = focused_.load(std::memory_order_relaxed);
  std::lock_guard guard(lock_);
  for (std::size_t done = 0; done < frames; done += kChunk) {
    const std::size_t n = std::min(kChunk, frames - done);
    // Frames are mixed 256 at a time, so the accumulator lives on the stack.
    std::memset(acc, 0, n * 2 * sizeof acc[0]);
    for (Voice& v : voices_) {
      if (!v.active) continue;
      const std::int16_t* s = v.sound->samples.data();
      const std::size_t total = v.sound->frames();
      const bool silent = v.focusOnly && !focused;
      // Gains become 16.16 fixed point. A gain of 1.0 is 65536, and (s x 65536) >> 16 returns s
      // unchanged.
      const auto gl = static_cast<std::int32_t>(v.gain.left * 65536.0f);
      const auto gr = static_cast<std::int32_t>(v.gain.right * 65536.0f);
      // In runs up to the sound's end, so the inner loop is plain arithmetic the compiler vectorises.
      std::size_t f = 0;
      while (f < n) {
        if (v.position >= total) {
          if (!v.loop) {
            // The voice stops here, but it keeps its samples until stop() is called.
            v.active = false;  // the sound itself is released by its owner's stop
            break;
          }
          v.position = 0;
        }
        const std::size_t run = std::min(n - f, total - v.position);
        if (!silent) {
          const std::int16_t* src = s + 2 * v.position;
          std::int32_t* dst = acc + 2 * f;
          for (std::size_t k = 0; k < run; ++k) {
            dst[2 * k] += (src[2 * k] * gl) >> 16;
            dst[2 * k + 1] += (src[2 * k + 1] * gr) >> 16;
          }
        }
        f += run;
        v.position += run;
      }
    }
    std::int16_t* o = out + 2 * done;
    // The 32-bit sums are clipped to the 16-bit range only when written out.
    for (std::size_t i = 0; i < 2 * n; ++i) o[i] = static_cast<std::int16_t>(std::clamp(acc[i], -32768, 32767));
  }
}

}  // namespace vexlor::lua
