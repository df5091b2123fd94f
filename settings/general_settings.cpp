// Reading, normalising and writing back the [General] keys by their table rows.
#include "settings/general_settings.h"

#include <algorithm>
#include <cassert>

namespace vexlor::settings {

GeneralSettings::GeneralSettings() {
  const auto keys = generalKeys();
  values_.resize(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (keys[i].defaultText) values_[i].text = std::string(*keys[i].defaultText);
  }
}

// Every getter and setter finds its slot through here, so each name passed in must be a row of the
// table; the returned index is the same for generalKeys() and values_.
std::size_t GeneralSettings::index(std::string_view key) const {
  const auto found = generalKeyIndex(key);
  assert(found && "every [General] key the module uses is in the table");
  return *found;
}

// Typed kinds are rewritten into one canonical text, and List and Text keep the raw text byte for
// byte. For a Number with range 0..100, "250" is clamped and comes back as "100".
std::string GeneralSettings::normalised(const GeneralKey& def, std::string_view raw) const {
  switch (def.kind) {
    case ValueKind::YesNo:
      // Text that is neither yes nor no falls back to what the key's own default means, or to
      // false when the key has no default.
      return std::string(yesNoText(parseYesNo(raw, def.defaultText && parseYesNo(*def.defaultText, false))));
    case ValueKind::Number: {
      std::int64_t value = parseNumber(raw);
      if (def.range) value = std::clamp(value, def.range->min, def.range->max);
      return std::to_string(value);
    }
    case ValueKind::List:
    case ValueKind::Text:
      break;
  }
  return std::string(raw);
}

// Every slot is reset to absent with its default before the scan, so a key that has left the file
// since the last read goes back to its default. The generation is taken with the buffered lines,
// and writeBack later compares against it.
void GeneralSettings::read(SettingsFile& file) {
  const auto keys = generalKeys();
  const SectionLines lines = file.bufferedLines(kGeneralSection);
  generation_ = file.generation();
  for (std::size_t i = 0; i < keys.size(); ++i) {
    values_[i].present = false;
    values_[i].text = keys[i].defaultText ? std::string(*keys[i].defaultText) : std::string();
  }
  // One pass over the lines; the first line of a key wins, as in a lookup.
  for (const auto& line : lines) {
    const auto kv = splitKeyLine(line);
    if (!kv) continue;
    const auto found = generalKeyIndex(kv->key);
    // Keys not in the table are skipped. So is a second line of a key that was already seen,
    // because present is already set.
    if (!found || values_[*found].present) continue;
    values_[*found].present = true;
    // The value is cut to kMaxValueLength before it is normalised, the same limit IniText::value
    // applies.
    values_[*found].text = normalised(keys[*found], kv->value.substr(0, kMaxValueLength));
  }
}

bool GeneralSettings::present(std::string_view key) const { return values_[index(key)].present; }

// An absent key reads its default text here, and text that does not parse as yes or no reads as
// false.
bool GeneralSettings::flag(std::string_view key) const { return parseYesNo(values_[index(key)].text, false); }

std::int64_t GeneralSettings::number(std::string_view key) const { return parseNumber(values_[index(key)].text); }

const std::string& GeneralSettings::text(std::string_view key) const { return values_[index(key)].text; }

std::vector<NumberRange> GeneralSettings::list(std::string_view key) const {
  return parseNumberList(values_[index(key)].text);
}

void GeneralSettings::setFlag(std::string_view key, bool value) { setText(key, std::string(yesNoText(value))); }

void GeneralSettings::setNumber(std::string_view key, std::int64_t value) {
  const std::size_t i = index(key);
  const auto& def = generalKeys()[i];
  // Clamped the same way read() does, so a stored number always lies within its range.
  if (def.range) value = std::clamp(value, def.range->min, def.range->max);
  values_[i] = Value{true, std::to_string(value)};
}

void GeneralSettings::setText(std::string_view key, std::string value) {
  values_[index(key)] = Value{true, std::move(value)};
}

// Once cleared, the key counts as absent for writeBack. Always still writes its default, and
// WhenPresent leaves the key out.
void GeneralSettings::clear(std::string_view key) {
  const std::size_t i = index(key);
  const auto& def = generalKeys()[i];
  values_[i] = Value{false, def.defaultText ? std::string(*def.defaultText) : std::string()};
}

// Each table row gets one buffer edit, chosen by its rule and done in table order. The edit
// results are ignored on purpose: an UnlessNewer call leaves alone any key changed in the buffer
// after generation_. Only the final whole-section write reports a status.
platform::FileStatus GeneralSettings::writeBack(SettingsFile& file) {
  const auto keys = generalKeys();
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const GeneralKey& def = keys[i];
    const Value& value = values_[i];
    switch (def.rule) {
      case WriteRule::Always:
        // When a key is absent and has no default there is no text to write, so any line the file
        // has is left untouched.
        if (value.present || def.defaultText) {
          (void)file.setValueUnlessNewer(kGeneralSection, def.name, value.text, generation_);
        }
        break;
      case WriteRule::WhenPresent:
        if (value.present) (void)file.setValueUnlessNewer(kGeneralSection, def.name, value.text, generation_);
        break;
      case WriteRule::WhileOn: {
        // A switch that is off must leave the file, or the next start would turn it on again.
        const bool on = def.kind == ValueKind::YesNo ? parseYesNo(value.text, false)
                                                     : value.present && !value.text.empty();
        if (on) {
          (void)file.setValueUnlessNewer(kGeneralSection, def.name, value.text, generation_);
        } else {
          (void)file.removeValueUnlessNewer(kGeneralSection, def.name, generation_);
        }
        break;
      }
      case WriteRule::RemoveAtStart:
        (void)file.removeValueUnlessNewer(kGeneralSection, def.name, generation_);
        break;
      case WriteRule::RemoveWhileDefault: {
        const auto numbers = parseNumberList(value.text);  // "x, y": both 0 reads as an empty list
        // The key is written only when it is present and its list parses to at least one range.
        // Otherwise the key is removed.
        if (!value.present || numbers.empty()) {
          (void)file.removeValueUnlessNewer(kGeneralSection, def.name, generation_);
        } else {
          (void)file.setValueUnlessNewer(kGeneralSection, def.name, value.text, generation_);
        }
        break;
      }
    }
  }
  // The stamp is taken after this pass's own edits, so the next write-back compares against the
  // buffer as it now stands.
  generation_ = file.generation();
  return file.writeBack(kGeneralSection);
}

}  // namespace vexlor::settings
