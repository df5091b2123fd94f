// The [GPSout] and [GPSout2] sections: reading, the shared interval, and the write-back.
#include "devices/gps_settings.h"

#include <algorithm>
#include <cctype>

#include "settings/settings_file.h"
#include "settings/value_syntax.h"
#include "platform/text.h"

namespace vexlor::devices {
namespace {

// Index i of this table is the section for outputs[i], so "GPSout" is read first and gets the
// network server when both name it.
constexpr const char* kSections[2] = {"GPSout", "GPSout2"};
constexpr std::string_view kNoPort = "<none set>";
constexpr std::string_view kNetworkPort = "Lanvex";
constexpr std::uint32_t kMinIntervalMs = 100;

// Gives the fallback for a missing or empty key or for a parsed value of 0 or less, and caps
// larger values at 0x7FFFFFFF; for example "0" or "-5" gives the fallback.
std::uint32_t number(settings::SettingsFile& file, std::string_view section, std::string_view key,
                     std::uint32_t fallback) {
  auto text = file.readString(section, key);
  if (!text || text->empty()) return fallback;
  const std::int64_t value = settings::parseNumber(*text);
  return value <= 0 ? fallback : static_cast<std::uint32_t>(std::min<std::int64_t>(value, 0x7FFFFFFF));
}

bool yesNo(settings::SettingsFile& file, std::string_view section, std::string_view key, bool fallback) {
  auto text = file.readString(section, key);
  // A missing key gives the fallback; otherwise parseYesNo decides, with the same fallback passed
  // on.
  return text ? settings::parseYesNo(*text, fallback) : fallback;
}

}  // namespace

// With the first output disabled and the second enabled at 500, the result is 500. With the first
// enabled at 3000 and the second disabled, it is 3000. With both disabled, it is 2000. A second
// output at 5000 cannot raise 2000.
std::uint32_t sharedInterval(const std::array<GpsOutputSettings, 2>& outputs) {
  std::uint32_t interval = 2000;
  if (outputs[0].enabled) interval = outputs[0].intervalMs;
  if (outputs[1].enabled && outputs[1].intervalMs < interval) interval = outputs[1].intervalMs;
  return std::max(interval, kMinIntervalMs);
}

GpsSettings readGpsSettings(settings::SettingsFile& file) {
  GpsSettings all;
  // Set only when a network output is also enabled, so a disabled first "Lanvex" output leaves the
  // network free for the second.
  bool networkTaken = false;
  for (int i = 0; i < 2; ++i) {
    const std::string_view section = kSections[i];
    GpsOutputSettings& out = all.outputs[i];
    out.enabled = yesNo(file, section, "GPSoutEnabled", false);
    out.port = file.readString(section, "Port").value_or("");
    if (out.port == kNoPort) out.port.clear();
    if (platform::startsWithIgnoreCase(out.port, kNetworkPort)) {
      // The prefix is matched without regard to case, and anything after it is dropped, so the
      // write-back stores the bare name.
      out.port = std::string(kNetworkPort);
      if (networkTaken) {
        out.enabled = false;  // only one output may go through the network server
      } else {
        out.network = true;
        networkTaken = out.enabled;
      }
    }
    out.speed = number(file, section, "Speed", 4800);
    // The fallback already covers values of 0 or less; this line raises small values such as 50 to
    // 100.
    out.intervalMs = std::max(number(file, section, "Interval", 2000), kMinIntervalMs);
    out.sentences.sixDecimals = yesNo(file, section, "PosTo6Decimal", true);
    out.sentences.simModeIndicator = yesNo(file, section, "SimModeIndicator", false);
    out.sentences.sentences = parseSentences(file.readString(section, "Sentences").value_or(""));

    (void)file.writeString(section, "Port", out.port);
    (void)file.writeString(section, "Speed", std::to_string(out.speed));
    (void)file.writeString(section, "Interval", std::to_string(out.intervalMs));
    (void)file.writeString(section, "PosTo6Decimal", out.sentences.sixDecimals ? "Yes" : "No");
    (void)file.writeString(section, "SimModeIndicator", out.sentences.simModeIndicator ? "Yes" : "No");
    (void)file.writeString(section, "Sentences", formatSentences(out.sentences.sentences));
  }
  // Computed after the loop, because the network rule may still disable the second output.
  all.intervalMs = sharedInterval(all.outputs);
  return all;
}

}  // namespace vexlor::devices
