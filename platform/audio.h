// Sound output for the module: a device that pulls mixed samples, and wave files decoded to its format.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/sys_result.h"

namespace vexlor::platform {

/// Interleaved signed 16-bit stereo at the output's rate.
struct PcmSound {
  std::vector<std::int16_t> samples;
  std::size_t frames() const { return samples.size() / 2; }
};

/// An open output device; it calls `render` on its own thread for each buffer it needs.
class AudioOutput {
 public:
  virtual ~AudioOutput() = default;
  virtual int rate() const = 0;
  /// Decodes a RIFF WAVE file (regular files of at most maxBytes only) into this output's format.
  virtual SysResult<PcmSound> load(const std::string& path, std::size_t maxBytes) = 0;
};

using RenderFunction = std::function<void(std::int16_t* stereo, std::size_t frames)>;

class AudioSystem {
 public:
  virtual ~AudioSystem() = default;
  /// The output devices' names, in the system's order.
  virtual std::vector<std::string> devices() = 0;
  /// Opens `device` (empty: the default device) as 16-bit stereo; null with `error` on failure.
  virtual std::unique_ptr<AudioOutput> open(const std::string& device, RenderFunction render, std::string* error) = 0;
};

/// SDL2's audio subsystem (its driver chosen by SDL_AUDIODRIVER, "disk" writing to a file); null
/// when it cannot start.
std::unique_ptr<AudioSystem> openSdlAudio();

}  // namespace vexlor::platform
