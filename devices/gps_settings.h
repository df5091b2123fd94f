// The [GPSout] and [GPSout2] sections: reading, the shared interval, and the write-back.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "devices/gps_sentences.h"

namespace vexlor::settings {
class SettingsFile;
}

namespace vexlor::devices {

/// One output's settings as read.
struct GpsOutputSettings {
  bool enabled = false;          ///< `GPSoutEnabled`
  std::string port;              ///< serial port name; empty or "<none set>": none
  bool network = false;          ///< `Port` begins with "Lanvex": sent through the network server
  std::uint32_t speed = 4800;    ///< `Speed`
  std::uint32_t intervalMs = 2000;  ///< `Interval`, at least 100
  SentenceOptions sentences;
};

/// Both outputs and the one interval that serves them.
struct GpsSettings {
  std::array<GpsOutputSettings, 2> outputs;
  /// Starts at 2000, takes the first enabled output's value; the second enabled output's value
  /// can only lower it.
  std::uint32_t intervalMs = 2000;
};

/// Reads both sections and writes each back with the values in use (`Port` as "Lanvex" for a
/// network output, the numbers, "Yes"/"No", `Sentences` in canonical order). Only the first
/// output naming "Lanvex" uses the network; a second one is disabled.
GpsSettings readGpsSettings(settings::SettingsFile& file);

/// The shared interval for `outputs` (the rule above).
std::uint32_t sharedInterval(const std::array<GpsOutputSettings, 2>& outputs);

}  // namespace vexlor::devices
