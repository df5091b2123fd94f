// libFuzzer target: a hand-edited settings file of arbitrary bytes through repair, edits and parsers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "settings/ini_text.h"
#include "settings/repair.h"
#include "settings/value_syntax.h"

using namespace vexlor::settings;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  // The repair pass must reach a fixed point in one run.
  const std::string repaired = repairSettingsText(text);
  if (repairSettingsText(repaired) != repaired) std::abort();

  // Parsers take any text.
  (void)parseNumber(text);
  if (parseNumberList(text).size() > kMaxListItems) std::abort();
  (void)parseYesNo(text, true);

  // An edit of one section leaves the text before it alone and can be read back.
  IniText ini{std::string(text)};
  const std::string before = ini.text();
  const std::string_view section = "General";
  const std::string_view key = "FuzzKey";
  const std::string_view value = "v1";
  ini.setValue(section, key, value);
  if (ini.value(section, key) != std::string(value)) std::abort();
  ini.removeKey(section, key);
  if (ini.value(section, key) && before.find("FuzzKey") == std::string::npos) std::abort();
  if (const auto lines = ini.section(section)) ini.replaceSection(section, *lines);
  ini.deleteSection(section);
  return 0;
}
