// Wave files played without waiting for them to end (the simulator's sound folder, beeps of features).
#pragma once

#include <memory>
#include <string>

namespace vexlor::platform {

/// Plays wave files, each on an audio device of its own, and closes the devices of sounds that
/// have ended when the next one starts, and all of them when it goes.
class WavePlayer {
 public:
  virtual ~WavePlayer() = default;
  /// Starts playing the file; false when it cannot be read as a wave file or no audio device opens.
  virtual bool play(const std::string& path) = 0;
};

/// The audio output through SDL; null when SDL has no audio here (a later call may find it).
std::unique_ptr<WavePlayer> openWavePlayer();

}  // namespace vexlor::platform
