// The gauge linkage table the simulator writes into the module's exported `Panels`: slots by byte offset.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vexlor::abi {

/// Record handed to the token-variable reader: the token number, then zero bytes; the host
/// returns the value as a double in `value`.
struct TokenVarRecord {
  std::int32_t token = 0;
  std::int32_t reserved = 0;
  double value = 0;
  std::uint8_t unused[16] = {};
};
static_assert(sizeof(TokenVarRecord) == 32);

using ControlHook = void (*)(std::uint32_t control, std::uint32_t parameter);

/// A 128-bit interface identifier, laid out as on the simulator's platform.
struct Guid {
  std::uint32_t data1;
  std::uint16_t data2;
  std::uint16_t data3;
  std::uint8_t data4[8];
  friend bool operator==(const Guid&, const Guid&) = default;
};

using ReadTokenVarFn = void (*)(TokenVarRecord* record);
using FindLocalVarFn = int (*)(const char* name);
using RegisterLocalVarFn = int (*)(const char* name);
using ReadLocalVarFn = double (*)(int id);
using WriteLocalVarFn = void (*)(int id, double value);
using LocalVarNameFn = const char* (*)(int id);
using RegisterControlHookFn = void (*)(ControlHook hook);
using EventNameFn = const char16_t* (*)(int eventId);
using QueryServiceFn = int (*)(const Guid* service, void** out);
using EventCountFn = int (*)();
using EventIdAtFn = int (*)(int index);

/// Byte offsets of the slots; each slot may be null and is tested before use.
enum PanelsSlot : std::size_t {
  kReadTokenVar = 304,
  kFindLocalVar = 392,
  kRegisterLocalVar = 400,
  kReadLocalVar = 408,
  kWriteLocalVar = 424,
  kLocalVarName = 456,
  kRegisterControlHook = 624,
  kEventListPresent = 696,
  kEventName = 704,
  kQueryService = 712,
  kEventCount = 720,
  kEventIdAt = 728,
};

/// Size of the exported table: one pointer past the last slot.
inline constexpr std::size_t kPanelsBytes = kEventIdAt + sizeof(void*);

/// The exported symbol's type: a pointer-aligned block the host writes slots into.
struct PanelsTable {
  alignas(void*) unsigned char bytes[kPanelsBytes];
};

}  // namespace vexlor::abi
