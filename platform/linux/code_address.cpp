// Executable-address check from the process's own memory map.
#include "platform/code_address.h"

#include <cinttypes>
#include <cstdint>
#include <cstdio>

namespace vexlor::platform {

// Scans /proc/self/maps for the mapping whose half-open range [start, end) holds the address and
// reports whether its third permission letter is 'x'; null, an unreadable map or an address in no
// mapping gives false.
bool isExecutableAddress(const void* address) {
  if (address == nullptr) return false;
  const auto wanted = reinterpret_cast<std::uintptr_t>(address);
  std::FILE* maps = std::fopen("/proc/self/maps", "re");
  if (maps == nullptr) return false;
  bool executable = false;
  char line[512];
  while (std::fgets(line, sizeof line, maps) != nullptr) {
    std::uintmax_t start = 0, end = 0;
    char permissions[5] = {};
    // Lines that do not begin with "start-end perms" are skipped.
    if (std::sscanf(line, "%jx-%jx %4s", &start, &end, permissions) != 3) continue;
    if (wanted >= start && wanted < end) {
      executable = permissions[2] == 'x';
      break;
    }
  }
  std::fclose(maps);
  return executable;
}

}  // namespace vexlor::platform
