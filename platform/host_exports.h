// What the host program publishes to the modules it loads: its user-interface dispatcher and version.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/dispatcher.h"
#include "platform/window_system.h"

namespace vexlor::platform {

/// The host exports `extern "C" void* VexlorUiDispatcher()`. It stands in for the thread
/// message queue that every window of the simulator's main thread shares.
inline constexpr const char* kUiDispatcherSymbol = "VexlorUiDispatcher";
/// The host exports `extern "C" void* VexlorUiWindows()`: the windows of that thread.
inline constexpr const char* kUiWindowsSymbol = "VexlorUiWindows";
/// The host exports `extern "C" void VexlorHostVersion(std::uint16_t out[4])`: the file version
/// of the simulator executable (major, minor, build, revision).
inline constexpr const char* kHostVersionSymbol = "VexlorHostVersion";

/// The host's user-interface dispatcher, or null when the host publishes none.
Dispatcher* hostUiDispatcher();

/// The host exports `extern "C" void* VexlorSimLink()`: the simulator's client API object.
inline constexpr const char* kSimLinkSymbol = "VexlorSimLink";
/// The host's client API object (its type is the simulator link's interface), or null.
void* hostSimLink();

/// The host exports `extern "C" int VexlorTrafficDensity(int percent)`: sets the simulator's AI
/// traffic density (0-100) when `percent` is 0 or more, and returns the density in force.
inline constexpr const char* kTrafficDensitySymbol = "VexlorTrafficDensity";
/// Sets (percent >= 0) or reads (percent < 0) the host's traffic density; nullopt when the host has none.
std::optional<int> hostTrafficDensity(int percent);

/// The windows of the host's user-interface thread, or null when the host publishes none.
WindowSystem* hostUiWindows();

struct FileVersion {
  std::uint16_t major = 0, minor = 0, build = 0, revision = 0;
};
/// The host executable's version, or nullopt when it publishes none.
std::optional<FileVersion> hostVersion();
/// Absolute path of the running executable.
std::string hostExecutablePath();

}  // namespace vexlor::platform
