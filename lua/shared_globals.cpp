// Variables shared between plug-ins (`ipc.set`/`ipc.get`), and their records to and from other PCs.
#include "lua/shared_globals.h"

#include <cstring>

namespace vexlor::lua {

// Keeps shared values in a map under one mutex and converts them to and from fixed-layout network
// records. A record holds the name in bytes 0 to 31, zero-padded, the value length at byte 33, the
// kind at byte 34 and the value from byte 36; a number, for example, gives a 44-byte record with 8
// and 3 at bytes 33 and 34. set updates the map and sends the record outside the lock; get and
// takeRecords pull waiting records in through takeOne, where a nil record removes its name. After
// one failed send this object sends nothing more.
std::optional<std::vector<std::uint8_t>> encodeRecord(const std::string& name, const SharedValue& value) {
  if (name.size() > kMaxRecordName) return std::nullopt;
  std::vector<std::uint8_t> valueBytes;
  switch (value.kind) {
    case SharedValue::Kind::Boolean: {
      const std::uint32_t b = value.number != 0 ? 1 : 0;
      valueBytes.resize(4);
      std::memcpy(valueBytes.data(), &b, 4);
      break;
    }
    case SharedValue::Kind::Number:
      valueBytes.resize(8);
      std::memcpy(valueBytes.data(), &value.number, 8);
      break;
    case SharedValue::Kind::String:
      valueBytes.assign(value.text.begin(), value.text.end());
      valueBytes.push_back(0);
      break;
    case SharedValue::Kind::Nil: break;
  }
  if (valueBytes.size() > kMaxRecordValue) return std::nullopt;
  std::vector<std::uint8_t> record(kRecordHeader + valueBytes.size(), 0);
  std::memcpy(record.data(), name.data(), name.size());
  record[33] = static_cast<std::uint8_t>(valueBytes.size());
  record[34] = static_cast<std::uint8_t>(value.kind);
  if (!valueBytes.empty()) std::memcpy(record.data() + kRecordHeader, valueBytes.data(), valueBytes.size());
  return record;
}

std::optional<std::pair<std::string, SharedValue>> decodeRecord(std::span<const std::uint8_t> record) {
  if (record.size() < kRecordHeader || record.size() > kRecordHeader + kMaxRecordValue) return std::nullopt;
  const std::size_t n = record[33];
  if (record.size() != kRecordHeader + n) return std::nullopt;
  // strnlen stops at 32, so a name filling all 32 bytes without a terminator is still read whole;
  // an empty name rejects the record.
  std::string name(reinterpret_cast<const char*>(record.data()), strnlen(reinterpret_cast<const char*>(record.data()), kMaxRecordName));
  if (name.empty()) return std::nullopt;
  SharedValue value;
  const std::uint8_t* bytes = record.data() + kRecordHeader;
  switch (record[34]) {
    case 1: {
      if (n != 4) return std::nullopt;
      std::uint32_t b;
      std::memcpy(&b, bytes, 4);
      value.kind = SharedValue::Kind::Boolean;
      value.number = b != 0 ? 1 : 0;
      break;
    }
    case 3:
      if (n != 8) return std::nullopt;
      value.kind = SharedValue::Kind::Number;
      std::memcpy(&value.number, bytes, 8);
      break;
    case 4:
      if (n < 1) return std::nullopt;
      value.kind = SharedValue::Kind::String;
      // The text ends at the first zero within the value's bytes.
      value.text.assign(reinterpret_cast<const char*>(bytes), strnlen(reinterpret_cast<const char*>(bytes), n));
      break;
    // Any other kind byte decodes as nil, which removes the name when the record is applied.
    default: break;  // nil
  }
  return std::make_pair(std::move(name), std::move(value));
}

void SharedGlobals::set(const std::string& name, SharedValue value) {
  std::optional<std::vector<std::uint8_t>> record;
  {
    std::lock_guard guard(lock_);
    // A value too long to encode is still stored here; it is only not sent.
    if (share_ && !sendingFailed_) record = encodeRecord(name, value);
    if (value.kind == SharedValue::Kind::Nil) {
      values_.erase(name);
    } else {
      values_[name] = std::move(value);
    }
  }
  if (record && network_.running()) {
    if (!network_.send(*record)) {
      std::lock_guard guard(lock_);
      sendingFailed_ = true;  // stays off until the module starts again
    }
  }
}

bool SharedGlobals::takeOne() {
  if (!share_ || !network_.running()) return false;
  auto record = network_.receive();
  if (!record) return false;
  if (auto decoded = decodeRecord(*record)) {
    std::lock_guard guard(lock_);
    if (decoded->second.kind == SharedValue::Kind::Nil) {
      values_.erase(decoded->first);
    } else {
      values_[decoded->first] = std::move(decoded->second);
    }
  }
  // True even when the record did not decode, so takeRecords keeps draining past a bad record,
  // which is dropped.
  return true;
}

SharedValue SharedGlobals::get(const std::string& name) {
  (void)takeOne();
  std::lock_guard guard(lock_);
  auto it = values_.find(name);
  return it == values_.end() ? SharedValue{} : it->second;
}

void SharedGlobals::takeRecords(std::size_t most) {
  // Stops after `most` records, or as soon as takeOne finds nothing to take.
  for (std::size_t i = 0; i < most && takeOne(); ++i) {
  }
}

void SharedGlobals::clear() {
  std::lock_guard guard(lock_);
  values_.clear();
}

}  // namespace vexlor::lua
