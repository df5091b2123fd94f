// The records of a block from a client: every length and count checked against what remains.
#include "net/client_records.h"

#include "net/codec.h"

namespace vexlor::net {
namespace {

// Types 1, 2 and the read family ignore the two top bits.
constexpr std::uint32_t kTypeMask = 0x3FFFFFFF;

bool insideArea(std::uint32_t offset, std::uint32_t size) {
  // The sum is taken in 64 bits so it cannot wrap. Offset 0xFFF0 with size 0x10 reaches exactly
  // 0x10000 and passes; size 0x11 fails.
  return std::uint64_t(offset) + size <= kServedAreaSize;
}

}  // namespace

const char* faultText(RecordFault fault) {
  switch (fault) {
    case RecordFault::None: return "none";
    case RecordFault::UnknownType: return "unknown record type";
    case RecordFault::Truncated: return "record passes the end of its block";
    case RecordFault::OutsideArea: return "range outside the served area";
    case RecordFault::WriteTooLarge: return "write larger than 8192 bytes";
    case RecordFault::BadButtonWrite: return "remote button write outside its table";
  }
  return "?";
}

std::string cleanClientName(std::span<const std::uint8_t> raw) {
  std::string name;
  for (auto c : raw) {
    if (c == 0) break;
    // Control bytes, DEL, '=', '[' and ']' are skipped. Bytes of 0x80 and above are kept. Copying
    // stops at the first NUL or after 31 kept characters.
    if (c < 0x20 || c == 0x7F || c == '=' || c == '[' || c == ']') continue;
    if (name.size() == kMaxClientName) break;
    name.push_back(static_cast<char>(c));
  }
  return name;
}

RecordFault walkClientRecords(std::span<const std::uint8_t> records, RecordVisitor& visitor) {
  bool readsWithoutData = false;
  std::size_t at = 0;
  const std::size_t end = records.size();
  const std::uint8_t* p = records.data();
  auto remaining = [&] { return end - at; };
  while (at < end) {
    if (remaining() < 4) return RecordFault::Truncated;
    const std::uint32_t rawType = load32(p + at);
    // Only the read and write types are compared with their top two bits cleared.
    const std::uint32_t type = rawType & kTypeMask;
    at += 4;
    switch (type) {
      case kRecRead:
      case kRecReadNoData:
      case kRecReadRunLength:
      case kRecReadShortHeaders: {
        // A read header is 12 bytes: offset, size and a third word that is skipped.
        if (remaining() < 12) return RecordFault::Truncated;
        const std::uint32_t offset = load32(p + at), size = load32(p + at + 4);
        at += 12;
        std::uint8_t caps = 0;
        if (type == kRecReadRunLength) caps = kCapRunLength;
        if (type == kRecReadShortHeaders) caps = kCapShortHeaders;
        if (type != kRecRead) readsWithoutData = true;
        // A plain read carries size data bytes after its header, which are skipped. Once any other
        // read type appears in the block, later plain reads in that block are taken to carry no
        // data.
        if (type == kRecRead && !readsWithoutData) {
          if (size > remaining()) return RecordFault::Truncated;
          at += size;
        }
        // The range is checked after any data has been skipped.
        if (!insideArea(offset, size)) return RecordFault::OutsideArea;
        visitor.onRead(offset, size, caps);
        break;
      }
      case kRecWrite: {
        if (remaining() < 8) return RecordFault::Truncated;
        const std::uint32_t offset = load32(p + at), size = load32(p + at + 4);
        at += 8;
        if (size > remaining()) return RecordFault::Truncated;
        const auto data = records.subspan(at, size);
        at += size;
        // A write at the button offset with at least 4 bytes goes to the button handler, before
        // the general size limit applies. Such writes are allowed 4..64 bytes. Shorter ones fall
        // through as ordinary writes.
        if (offset == kRemoteButtonOffset && size >= 4) {
          if (size > kRemoteButtonTableSize) return RecordFault::BadButtonWrite;
          visitor.onRemoteButtons(data);
          break;
        }
        if (size > kMaxClientWrite) return RecordFault::WriteTooLarge;
        // Extended offsets from 0x10000 up to, but not including, 0x1000000 are checked only
        // against the 8192-byte limit.
        if (offset >= kServedAreaSize && offset < kExtendedEnd) {
          visitor.onExtendedWrite(offset, data);
          break;
        }
        if (!insideArea(offset, size)) return RecordFault::OutsideArea;
        visitor.onWrite(offset, data);
        break;
      }
      default: break;
    }
    // Records handled above skip the second switch. A raw type with top bits set that did not
    // match there becomes unknown below.
    if (type == kRecRead || type == kRecReadNoData || type == kRecReadRunLength || type == kRecReadShortHeaders ||
        type == kRecWrite)
      continue;
    // The remaining types compare whole.
    switch (rawType) {
      case kRecIdentify: {
        if (remaining() < 4) return RecordFault::Truncated;
        const std::uint32_t length = load32(p + at);
        at += 4;
        if (length > remaining()) return RecordFault::Truncated;
        const auto body = records.subspan(at, length);
        at += length;
        Identification id;
        std::size_t nameEnd = length;
        // The capability byte and version trail the name when the fourth-last byte is 0.
        if (length >= 4 && body[length - 4] == 0) {
          id.hasVersion = true;
          id.capabilities = body[length - 3];
          id.version = static_cast<std::uint16_t>(body[length - 2] | body[length - 1] << 8);
          nameEnd = length - 4;
        }
        id.name = cleanClientName(body.first(nameEnd));
        visitor.onIdentify(id);
        break;
      }
      case kRecExtraData:
      case kRecSpecial: {
        // The header is 12 bytes (a first word, a size and a skipped word), followed by size bytes
        // of data.
        if (remaining() < 12) return RecordFault::Truncated;
        const std::uint32_t first = load32(p + at), size = load32(p + at + 4);
        at += 12;
        if (size > remaining()) return RecordFault::Truncated;
        const auto data = records.subspan(at, size);
        at += size;
        if (rawType == kRecExtraData) {
          visitor.onExtraData(first, data);
        } else {
          visitor.onSpecial(first, data);
        }
        break;
      }
      // An unknown type ends the walk. Records before it have already been delivered.
      default: return RecordFault::UnknownType;
    }
  }
  return RecordFault::None;
}

}  // namespace vexlor::net
