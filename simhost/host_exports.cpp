// What simhost publishes to the modules it loads: its user-interface dispatcher and its version.
#include "simhost/host_exports.h"

namespace {
// These globals start null and empty, so each exported Vexlor function answers null (or -1 for
// density) until main publishes something and again after main withdraws it.
vexlor::platform::Dispatcher* publishedUi = nullptr;
vexlor::platform::WindowSystem* publishedWindows = nullptr;
void* publishedSimLink = nullptr;
std::function<int(int)> publishedDensity;
vexlor::platform::Desktop* publishedDesktop = nullptr;
// The simulator release the module is written for.
vexlor::platform::FileVersion publishedVersion{4, 5, 14, 0};
}  // namespace

namespace vexlor::simhost {
// Each publish function only stores what it is given and takes no ownership: the object must stay
// alive until it is withdrawn, which main does after run() returns.
void publishUiDispatcher(platform::Dispatcher* ui) { publishedUi = ui; }
void publishUiWindows(platform::WindowSystem* windows) { publishedWindows = windows; }
void publishSimLink(void* link) { publishedSimLink = link; }
void publishDesktop(platform::Desktop* desktop) { publishedDesktop = desktop; }
void publishVersion(platform::FileVersion version) { publishedVersion = version; }
void publishTrafficDensity(std::function<int(int)> density) { publishedDensity = std::move(density); }
}  // namespace vexlor::simhost

// Exported unmangled with default visibility so that modules loaded into this process can look
// them up by name; objects travel as void* across that C interface.
extern "C" __attribute__((visibility("default"))) void* VexlorUiDispatcher() { return publishedUi; }

extern "C" __attribute__((visibility("default"))) void* VexlorUiWindows() { return publishedWindows; }

extern "C" __attribute__((visibility("default"))) void* VexlorSimLink() { return publishedSimLink; }

extern "C" __attribute__((visibility("default"))) void* VexlorDesktop() { return publishedDesktop; }

// `out` must have room for four values, written as major, minor, build, revision; with nothing
// published they are 4.5.14.0.
extern "C" __attribute__((visibility("default"))) void VexlorHostVersion(std::uint16_t out[4]) {
  out[0] = publishedVersion.major;
  out[1] = publishedVersion.minor;
  out[2] = publishedVersion.build;
  out[3] = publishedVersion.revision;
}

// Forwards to the published callback, which sets the density when percent is 0 or more and returns
// the density in force; -1 when nothing is published.
extern "C" __attribute__((visibility("default"))) int VexlorTrafficDensity(int percent) {
  return publishedDensity ? publishedDensity(percent) : -1;
}
