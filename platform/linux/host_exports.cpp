// Finds what the host program publishes, through the dynamic linker.
#include "platform/host_exports.h"

#include <dlfcn.h>
#include <unistd.h>

namespace vexlor::platform {

Dispatcher* hostUiDispatcher() {
  using Publisher = void* (*)();
  // The host publishes each value through a function of its own; dlsym with RTLD_DEFAULT searches
  // the global symbol scope, so a host that does not export the symbol yields a null publisher and
  // this returns nullptr.
  auto publisher = reinterpret_cast<Publisher>(::dlsym(RTLD_DEFAULT, kUiDispatcherSymbol));
  return publisher ? static_cast<Dispatcher*>(publisher()) : nullptr;
}

void* hostSimLink() {
  using Publisher = void* (*)();
  auto publisher = reinterpret_cast<Publisher>(::dlsym(RTLD_DEFAULT, kSimLinkSymbol));
  return publisher ? publisher() : nullptr;
}

WindowSystem* hostUiWindows() {
  using Publisher = void* (*)();
  auto publisher = reinterpret_cast<Publisher>(::dlsym(RTLD_DEFAULT, kUiWindowsSymbol));
  return publisher ? static_cast<WindowSystem*>(publisher()) : nullptr;
}

// The publisher maps a percentage to a density; it is looked up again on every call, so a host
// that exports it late is still found.
std::optional<int> hostTrafficDensity(int percent) {
  using Publisher = int (*)(int);
  auto publisher = reinterpret_cast<Publisher>(::dlsym(RTLD_DEFAULT, kTrafficDensitySymbol));
  if (publisher == nullptr) return std::nullopt;
  const int density = publisher(percent);
  // A negative answer from the host means it has no density for that percent and becomes nullopt;
  // zero and up are passed through.
  return density < 0 ? std::nullopt : std::optional<int>(density);
}

std::optional<FileVersion> hostVersion() {
  using Publisher = void (*)(std::uint16_t*);
  auto publisher = reinterpret_cast<Publisher>(::dlsym(RTLD_DEFAULT, kHostVersionSymbol));
  if (publisher == nullptr) return std::nullopt;
  // Zeroed first, so any of the four 16-bit parts the publisher leaves unwritten reads as 0.
  std::uint16_t parts[4] = {};
  publisher(parts);
  return FileVersion{parts[0], parts[1], parts[2], parts[3]};
}

std::string hostExecutablePath() {
  char path[4096];
  // readlink writes no terminator and reports the byte count, which sizes the string; one byte is
  // held back so at most 4095 are read, and an error or empty result gives an empty path.
  ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
}

}  // namespace vexlor::platform
