// The [General] section held as typed values: read once at start, written back whole.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "settings/general_keys.h"
#include "settings/settings_file.h"
#include "settings/value_syntax.h"

namespace vexlor::settings {

inline constexpr std::string_view kGeneralSection = "General";

/// Every [General] key of the table with its current value. Typed keys are normalised when read
/// (Yes/No as "Yes"/"No", numbers in decimal and held to their range); keys the module does not
/// interpret yet keep their text exactly. Asking for a key that is not in the table is a bug.
class GeneralSettings {
 public:
  GeneralSettings();

  /// Reads every key from the section buffer of `file` and remembers its change stamp.
  void read(SettingsFile& file);

  bool present(std::string_view key) const;
  bool flag(std::string_view key) const;
  std::int64_t number(std::string_view key) const;
  /// The value's text: as read (normalised for typed keys), else the default, else empty.
  const std::string& text(std::string_view key) const;
  std::vector<NumberRange> list(std::string_view key) const;

  void setFlag(std::string_view key, bool value);
  void setNumber(std::string_view key, std::int64_t value);
  void setText(std::string_view key, std::string value);
  /// Marks the key absent (its default applies again).
  void clear(std::string_view key);

  /// Puts every key into the section buffer by its write rule and writes [General] back whole.
  /// A key changed in the buffer since read() (or the last write-back) is left as it is there.
  platform::FileStatus writeBack(SettingsFile& file);

 private:
  struct Value {
    bool present = false;
    std::string text;
  };
  std::size_t index(std::string_view key) const;
  std::string normalised(const GeneralKey& def, std::string_view raw) const;

  std::vector<Value> values_;
  std::uint64_t generation_ = 0;
};

}  // namespace vexlor::settings
