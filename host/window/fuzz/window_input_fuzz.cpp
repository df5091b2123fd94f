// Fuzzes the inputs this library takes from files and settings: ELF images, [Programs] values, spoken text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "host/lifecycle/programs.h"
#include "host/window/elf_exports.h"
#include "host/window/spoken_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 3) {
    case 0:
      (void)vexlor::window::elfDynamicExports(input);
      break;
    case 1:
      (void)vexlor::host::parseProgramEntry("RunIf7", input);
      break;
    default:
      (void)vexlor::window::convertPhonetics(vexlor::window::convertSpelledNumbers(input));
      break;
  }
  return 0;
}
