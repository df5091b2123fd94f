// Numbering the system's sound devices in [Sounds] and finding a numbered one among them.
#include "lua/sound_devices.h"

#include "platform/text.h"

namespace vexlor::lua {
namespace {

// numberSoundDevices skips each present description that the start of some entry 1 to 16 already
// matches, case ignored, and writes any other into the first empty entry. findSoundDevice tries
// that same match, then descriptions starting with the listed name. listedAs never matches an
// empty string.
bool listedAs(std::string_view listed, std::string_view description) {
  return !description.empty() && !listed.empty() && platform::startsWithIgnoreCase(listed, description);
}

}  // namespace

std::vector<int> numberSoundDevices(SoundDeviceList& listed, const std::vector<std::string>& present,
                                    const std::function<void(const std::string&)>& enumerated) {
  std::vector<int> filled;
  for (const std::string& description : present) {
    if (enumerated) enumerated(description);
    if (description.empty()) continue;
    bool known = false;
    // Entry 0 is skipped in both scans, so the default device's slot is never matched or filled.
    for (std::size_t n = 1; n < listed.size() && !known; ++n) known = listedAs(listed[n], description);
    if (known) continue;
    for (std::size_t n = 1; n < listed.size(); ++n) {
      if (!listed[n].empty()) continue;
      listed[n] = description;
      filled.push_back(static_cast<int>(n));
      break;
    }
  }
  return filled;
}

std::string findSoundDevice(std::string_view listed, const std::vector<std::string>& present) {
  if (listed.empty()) return {};
  for (const std::string& description : present)
    if (listedAs(listed, description)) return description;
  // Example: a listed "Speakers" finds a device described "Speakers (USB Audio)" only in this
  // second pass.
  for (const std::string& description : present)
    if (platform::startsWithIgnoreCase(description, listed)) return description;
  return {};
}

}  // namespace vexlor::lua
