// The settings repair pass: mends what hand editing typically breaks, line by line.
#include "settings/repair.h"

#include <array>
#include <cstdio>

#include "settings/ini_text.h"

namespace vexlor::settings {
namespace {

// Sections a profile with an empty name would produce; nothing can ever use them.
constexpr std::array<std::string_view, 5> kEmptyProfileSections = {
    "Profile.", "Axes.", "Keys.", "Buttons.", "JoystickCalibration."};
constexpr std::string_view kStrayKeyFormat = "!%d=";

// Bytes of 0x80 and above are kept as printable so names in other alphabets stay intact.
bool isPrintable(unsigned char c) { return c > ' ' && c != 0x7F; }

/// Mends one "[" line; returns false when the line should be dropped.
bool repairSectionLine(std::string& line) {
  for (std::size_t i = 1; i < line.size(); ++i) {
    if (line[i] != '[') continue;
    line[i] = '(';
    const std::size_t close = line.find(']', i + 1);
    if (close != std::string::npos) line[close] = ')';
  }
  if (line.find(']') != std::string::npos) return true;
  std::size_t last = std::string::npos;
  for (std::size_t k = 1; k < line.size(); ++k) {
    if (isPrintable(static_cast<unsigned char>(line[k]))) last = k;
  }
  if (last == std::string::npos) return false;
  line.insert(last + 1, "]");
  return true;
}

std::string repairOnce(std::string_view input) {
  // Sections are deleted last, so a header mended by the line pass is caught in the same run.
  // Zero bytes go first, so high bytes hidden behind them are still seen as leading.
  std::string cleaned;
  cleaned.reserve(input.size() + 64);
  for (const char c : input) {
    if (c != '\0') cleaned.push_back(c);
  }
  std::size_t skip = 0;
  while (skip < cleaned.size() && (static_cast<unsigned char>(cleaned[skip]) & 0x80)) ++skip;
  cleaned.erase(0, skip);

  std::string out;
  out.reserve(cleaned.size() + 256);
  int strayCount = 0;
  bool previousWasKey = false;
  std::string line;
  for (std::size_t pos = 0; pos < cleaned.size();) {
    const std::size_t lf = cleaned.find('\n', pos);
    const std::size_t next = lf == std::string::npos ? cleaned.size() : lf + 1;
    std::size_t contentEnd = lf == std::string::npos ? cleaned.size() : lf;
    if (contentEnd > pos && cleaned[contentEnd - 1] == '\r') --contentEnd;
    line.assign(cleaned, pos, contentEnd - pos);
    const std::string_view ending(cleaned.data() + contentEnd, next - contentEnd);
    pos = next;

    if (!line.empty() && line[0] == '[') {
      if (!repairSectionLine(line)) continue;
      if (previousWasKey) out.append("\r\n");
      previousWasKey = false;
    } else if (line.find('=') != std::string::npos) {
      previousWasKey = true;
    } else {
      bool printable = false;
      for (const char c : line) printable = printable || isPrintable(static_cast<unsigned char>(c));
      if (printable) {
        char prefix[24];
        std::snprintf(prefix, sizeof prefix, kStrayKeyFormat.data(), ++strayCount);
        line.insert(0, prefix);
        previousWasKey = true;
      } else {
        previousWasKey = false;
      }
    }
    out.append(line).append(ending);
  }

  IniText ini{std::move(out)};
  for (const auto name : kEmptyProfileSections) {
    while (ini.deleteSection(name)) {
    }
  }
  return ini.take();
}

}  // namespace

std::string repairSettingsText(std::string_view input) {
  // A removed line can bring up bytes that only now lead the file; a few passes settle it.
  constexpr int kMaxPasses = 4;
  std::string text = repairOnce(input);
  for (int pass = 1; pass < kMaxPasses; ++pass) {
    std::string again = repairOnce(text);
    if (again == text) break;
    text = std::move(again);
  }
  return text;
}

}  // namespace vexlor::settings
