// The records of a block from a client, walked with every peer-given length checked before use.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vexlor::net {

/// The largest write a client may send in one record (the OffsetArea's own write limit).
inline constexpr std::uint32_t kMaxClientWrite = 8192;
/// The offsets a client may read or write: the 64 KB OffsetArea.
inline constexpr std::uint64_t kServedAreaSize = 0x10000;
/// Offsets from here up to kExtendedEnd name the extended request handler's areas (writes only).
inline constexpr std::uint32_t kExtendedEnd = 0x1000000;
/// Remote button states: the write at this offset carries one 32-bit word per button bank.
inline constexpr std::uint32_t kRemoteButtonOffset = 0x8000;
inline constexpr std::uint32_t kRemoteButtonTableSize = 64;  ///< 16 banks of 32 buttons
/// Names are cut to this many characters before they reach the log or the settings file.
inline constexpr std::size_t kMaxClientName = 31;

/// What a client's identification record says.
struct Identification {
  std::string name;            ///< cleaned: control characters and "=[]" removed, at most 31 characters
  bool hasVersion = false;
  std::uint8_t capabilities = 0;
  std::uint16_t version = 0;   ///< four hexadecimal digits, read as d.ddd
};

/// Why a block's walk stopped early.
enum class RecordFault {
  None,
  UnknownType,     ///< a type no record has; ends the block as the protocol says
  Truncated,       ///< a record's fixed fields or its data pass the block's end
  OutsideArea,     ///< offset + size passes the served area
  WriteTooLarge,   ///< a write of more than kMaxClientWrite bytes
  BadButtonWrite,  ///< a remote button write that passes its table
};

const char* faultText(RecordFault fault);

/// Receives the records of one block in order. Spans point into the block and are valid only
/// during the call.
class RecordVisitor {
 public:
  virtual ~RecordVisitor() = default;
  /// A read request; `capabilities` are the bits its type announces (0, 1 or 2).
  virtual void onRead(std::uint32_t offset, std::uint32_t size, std::uint8_t capabilities) = 0;
  virtual void onWrite(std::uint32_t offset, std::span<const std::uint8_t> data) = 0;
  virtual void onRemoteButtons(std::span<const std::uint8_t> data) = 0;
  virtual void onIdentify(const Identification& id) = 0;
  virtual void onExtraData(std::uint32_t kind, std::span<const std::uint8_t> data) = 0;
  virtual void onSpecial(std::uint32_t number, std::span<const std::uint8_t> data) = 0;
  /// A write to an extended offset (bits 16-23 set): for the extended request handler.
  virtual void onExtendedWrite(std::uint32_t, std::span<const std::uint8_t>) {}
};

/// Walks the records of one block (the bytes after its header). Returns None when every
/// record was whole, else the fault that ended the walk; records before it were delivered.
RecordFault walkClientRecords(std::span<const std::uint8_t> records, RecordVisitor& visitor);

/// The cleaned form of a name a peer sent: up to its first NUL, without control characters
/// and "=[]", at most kMaxClientName characters.
std::string cleanClientName(std::span<const std::uint8_t> raw);

}  // namespace vexlor::net
