// The host's desktop looked up by its exported symbol, with a desktop-less stand-in; the keyboard layout's scan codes.
#include "platform/desktop.h"

#include <dlfcn.h>

namespace vexlor::platform {

Desktop& hostDesktop() {
  static NoDesktop none;
  using Publisher = void* (*)();
  auto publisher = reinterpret_cast<Publisher>(::dlsym(RTLD_DEFAULT, kDesktopSymbol));
  auto* host = publisher ? static_cast<Desktop*>(publisher()) : nullptr;
  return host ? *host : none;
}

std::uint16_t scanCodeOf(std::uint16_t vk) {
  // Set 1 scan codes of a US keyboard for the keys a module sends.
  static constexpr std::uint8_t kLetters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                                0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                                0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
  static constexpr std::uint8_t kFunction[12] = {0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x42, 0x43, 0x44, 0x57, 0x58};
  if (vk >= 'A' && vk <= 'Z') return kLetters[vk - 'A'];
  if (vk >= '1' && vk <= '9') return static_cast<std::uint16_t>(0x02 + vk - '1');
  if (vk == '0') return 0x0B;
  if (vk >= 0x70 && vk <= 0x7B) return kFunction[vk - 0x70];
  switch (vk) {
    case 0x08: return 0x0E;  // Backspace
    case 0x09: return 0x0F;  // Tab
    case 0x0D: return 0x1C;  // Enter
    case 0x10: return 0x2A;  // Shift
    case 0x11: return 0x1D;  // Ctrl
    case 0x12: return 0x38;  // Alt
    case 0x1B: return 0x01;  // Escape
    case 0x20: return 0x39;  // Space
    case 0x21: return 0x49;
    case 0x22: return 0x51;
    case 0x23: return 0x4F;
    case 0x24: return 0x47;
    case 0x25: return 0x4B;
    case 0x26: return 0x48;
    case 0x27: return 0x4D;
    case 0x28: return 0x50;
    case 0x2D: return 0x52;
    case 0x2E: return 0x53;
    case 0x5B: return 0x5B;  // Windows
    case 0x5D: return 0x5D;  // Menu
    default: return 0;
  }
}

}  // namespace vexlor::platform
