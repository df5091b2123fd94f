// Layout of received messages: byte offsets, bounds-checked reads and a builder for senders.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "sim/link/sim_types.h"

namespace vexlor::sim {

/// Byte offsets of the fields of each message, packed little-endian as the simulator lays them out.
namespace recv {
inline constexpr uint32_t kVersion = 4;  // value written into the version word

// Every message: size, version, id.
inline constexpr uint32_t SIZE = 0, VERSION = 4, ID = 8, HEADER_SIZE = 12;

namespace exception {  // RecvId::EXCEPTION
inline constexpr uint32_t EXCEPTION = 12, SEND_ID = 16, INDEX = 20, SIZE = 24;
}
namespace open {  // RecvId::OPEN
inline constexpr uint32_t APP_NAME = 12, APP_NAME_LEN = 256;
inline constexpr uint32_t APP_VERSION = 268;         // four words: major, minor, build major, build minor
inline constexpr uint32_t SIMCONNECT_VERSION = 284;  // four words likewise
inline constexpr uint32_t RESERVED = 300, SIZE = 308;
}
namespace event {  // RecvId::EVENT and EVENT_WEATHER_MODE
inline constexpr uint32_t GROUP_ID = 12, EVENT_ID = 16, DATA = 20, SIZE = 24;
}
namespace object_addremove {  // RecvId::EVENT_OBJECT_ADDREMOVE: event + object type; DATA holds the object id
inline constexpr uint32_t OBJECT_TYPE = 24, SIZE = 28;
}
namespace filename {  // RecvId::EVENT_FILENAME: event + file name
inline constexpr uint32_t FILE_NAME = 24, FILE_NAME_LEN = 260, FLAGS = 284, SIZE = 288;
}
namespace frame {  // RecvId::EVENT_FRAME: event + two floats
inline constexpr uint32_t FRAME_RATE = 24, SIM_SPEED = 28, SIZE = 32;
}
namespace data {  // RecvId::SIMOBJECT_DATA, SIMOBJECT_DATA_BYTYPE, CLIENT_DATA
inline constexpr uint32_t REQUEST_ID = 12, OBJECT_ID = 16, DEFINE_ID = 20, FLAGS = 24, ENTRY_NUMBER = 28,
                          OUT_OF = 32, DEFINE_COUNT = 36, DATA = 40;
}
namespace weather {  // RecvId::WEATHER_OBSERVATION: zero-terminated METAR text follows
inline constexpr uint32_t REQUEST_ID = 12, METAR = 16;
}
namespace system_state {  // RecvId::SYSTEM_STATE
inline constexpr uint32_t REQUEST_ID = 12, INTEGER = 16, FLOAT = 20, STRING = 24, STRING_LEN = 260, SIZE = 284;
}
namespace assigned_id {  // RecvId::ASSIGNED_OBJECT_ID
inline constexpr uint32_t REQUEST_ID = 12, OBJECT_ID = 16, SIZE = 20;
}
namespace facilities {  // RecvId::AIRPORT_LIST: array of airports follows
inline constexpr uint32_t REQUEST_ID = 12, ARRAY_SIZE = 16, ENTRY_NUMBER = 20, OUT_OF = 24, ITEMS = 28;
// One airport: ICAO text (9 bytes), latitude, longitude (degrees), altitude (metres), packed.
inline constexpr uint32_t AIRPORT_ICAO = 0, AIRPORT_ICAO_LEN = 9, AIRPORT_LAT = 9, AIRPORT_LON = 17,
                          AIRPORT_ALT = 25, AIRPORT_SIZE = 33;
}
namespace edition {  // RecvId::EDITION: 0 academic, 1 professional, 2 professional plus
inline constexpr uint32_t EDITION = 12, SIZE = 16;
}
namespace text_destroyed {  // RecvId::EVENT_TEXT_DESTROYED: event (EVENT_ID = the text's event id) + result, flags
inline constexpr uint32_t EVENT_ID = 16, RESULT = 20, FLAGS = 24, SIZE = 28;
}
}  // namespace recv

/// Bounds-checked view of one received message. Reads past the message give nullopt, never touch
/// bytes outside it.
class RecvView {
 public:
  explicit RecvView(std::span<const std::byte> bytes) : bytes_(bytes) {}
  RecvView(const void* data, uint32_t size) : bytes_(static_cast<const std::byte*>(data), size) {}

  /// True when the message holds a header whose size word fits inside the bytes given.
  bool valid() const {
    auto s = u32(recv::SIZE);
    return s && *s >= recv::HEADER_SIZE && *s <= bytes_.size();
  }
  RecvId id() const { return static_cast<RecvId>(u32(recv::ID).value_or(0)); }
  uint32_t size() const { return static_cast<uint32_t>(bytes_.size()); }
  std::span<const std::byte> bytes() const { return bytes_; }

  std::optional<uint32_t> u32(uint32_t off) const { return read<uint32_t>(off); }
  std::optional<int32_t> i32(uint32_t off) const { return read<int32_t>(off); }
  std::optional<float> f32(uint32_t off) const { return read<float>(off); }
  std::optional<double> f64(uint32_t off) const { return read<double>(off); }

  /// Text of at most maxLen bytes at off, ending at the first zero byte or at the message end.
  std::string_view text(uint32_t off, uint32_t maxLen = UINT32_MAX) const {
    if (off >= bytes_.size()) return {};
    size_t n = std::min<size_t>(maxLen, bytes_.size() - off);
    auto* p = reinterpret_cast<const char*>(bytes_.data() + off);
    return {p, strnlen(p, n)};
  }
  /// Bytes [off, off+len) or an empty span when they do not lie inside the message.
  std::span<const std::byte> slice(uint32_t off, uint32_t len) const {
    if (off > bytes_.size() || len > bytes_.size() - off) return {};
    return bytes_.subspan(off, len);
  }

 private:
  template <typename T>
  std::optional<T> read(uint32_t off) const {
    if (off > bytes_.size() || sizeof(T) > bytes_.size() - off) return std::nullopt;
    T v;
    std::memcpy(&v, bytes_.data() + off, sizeof(T));
    return v;
  }
  std::span<const std::byte> bytes_;
};

/// Builds one message into a caller-owned buffer (appending); finish() writes the size word.
/// Reusing the buffer across messages avoids allocation once it has grown.
class RecvBuilder {
 public:
  RecvBuilder(std::vector<std::byte>& out, RecvId id) : out_(out), start_(out.size()) {
    u32(0);
    u32(recv::kVersion);
    u32(static_cast<uint32_t>(id));
  }
  RecvBuilder& u32(uint32_t v) { return raw(&v, 4); }
  RecvBuilder& i32(int32_t v) { return raw(&v, 4); }
  RecvBuilder& f32(float v) { return raw(&v, 4); }
  RecvBuilder& f64(double v) { return raw(&v, 8); }
  /// Text in a fixed field of len bytes, cut to len-1 and zero-filled.
  RecvBuilder& text(std::string_view s, uint32_t len) {
    size_t n = std::min<size_t>(s.size(), len ? len - 1 : 0);
    raw(s.data(), n);
    return zeros(len - n);
  }
  /// Zero-terminated text of its own length.
  RecvBuilder& cstr(std::string_view s) {
    raw(s.data(), s.size());
    return zeros(1);
  }
  RecvBuilder& zeros(size_t n) {
    out_.insert(out_.end(), n, std::byte{0});
    return *this;
  }
  RecvBuilder& raw(const void* p, size_t n) {
    auto* b = static_cast<const std::byte*>(p);
    out_.insert(out_.end(), b, b + n);
    return *this;
  }
  /// Bytes written so far for this message.
  size_t written() const { return out_.size() - start_; }
  /// Writes the size word; returns the message size.
  uint32_t finish() {
    auto n = static_cast<uint32_t>(out_.size() - start_);
    std::memcpy(out_.data() + start_, &n, 4);
    return n;
  }

 private:
  std::vector<std::byte>& out_;
  size_t start_;
};

}  // namespace vexlor::sim
