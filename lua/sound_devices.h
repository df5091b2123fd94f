// The numbered sound devices of [Sounds] (Device1 to Device16): listing the system's devices and finding a listed one.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vexlor::lua {

/// [0] unused (device 0 is the default device); [1..16] the names of Device1..Device16.
using SoundDeviceList = std::array<std::string, 17>;

/// Lists every present device once under a stable number: a device whose description matches
/// the start of a listed name (case ignored) is already listed; any other takes the first empty
/// number (none when all 16 are taken). `enumerated` hears each description, in order, for the
/// "Sound: EnumDevice=%s" line. Returns the numbers filled, to be written back as DeviceN.
std::vector<int> numberSoundDevices(SoundDeviceList& listed, const std::vector<std::string>& present,
                                    const std::function<void(const std::string&)>& enumerated = {});

/// The present device that `listed` names: the first whose description matches the start of
/// the listed name, else the first whose description starts with it (a name shortened by hand);
/// empty when none (or `listed` is empty), so the default device serves.
std::string findSoundDevice(std::string_view listed, const std::vector<std::string>& present);

}  // namespace vexlor::lua
