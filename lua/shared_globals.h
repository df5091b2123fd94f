// Variables shared between plug-ins (`ipc.set`/`ipc.get`), and their records to and from other PCs.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "lua/plugin_ports.h"

namespace vexlor::lua {

struct SharedValue {
  enum class Kind : std::uint8_t { Nil = 0, Boolean = 1, Number = 3, String = 4 } kind = Kind::Nil;
  double number = 0;   ///< booleans as 1 and 0
  std::string text;
};

/// `GlobalVarRecord`: 36-byte header and up to 384 bytes of value.
inline constexpr std::size_t kRecordHeader = 36;
inline constexpr std::size_t kMaxRecordValue = 384;
inline constexpr std::size_t kMaxRecordName = 32;

/// The record for a value, or nullopt when it is not sent (name over 32 characters, value over 384 bytes).
std::optional<std::vector<std::uint8_t>> encodeRecord(const std::string& name, const SharedValue& value);
/// Decodes a record; nullopt unless its length is 36 plus its value length and that length fits
/// its kind (boolean 4, number 8, string at least its terminating zero).
std::optional<std::pair<std::string, SharedValue>> decodeRecord(std::span<const std::uint8_t> record);

class SharedGlobals {
 public:
  SharedGlobals(GlobalsNetwork& network, bool shareOnNetwork) : network_(network), share_(shareOnNetwork) {}

  /// Stores (nil removes) and sends the record when sharing is on and the server runs.
  void set(const std::string& name, SharedValue value);
  /// Takes in one waiting record first, then returns the stored value (nil when none).
  SharedValue get(const std::string& name);
  /// Takes in every waiting record (the plug-in loop and the 55 ms tick).
  void takeRecords(std::size_t most = 64);
  /// Module stop: every value is forgotten.
  void clear();

 private:
  bool takeOne();
  GlobalsNetwork& network_;
  bool share_;
  bool sendingFailed_ = false;
  std::mutex lock_;
  std::map<std::string, SharedValue> values_;
};

}  // namespace vexlor::lua
