// The INI engine: line scanning, lookup and minimal edits of a profile file's text.
#include "settings/ini_text.h"

#include <algorithm>

#include "platform/text.h"
#include "platform/text_scan.h"

namespace vexlor::settings {
namespace {

constexpr std::string_view kCrLf = "\r\n";

using platform::trim;

bool isBlankLine(std::string_view line) { return trim(line).empty(); }

/// One physical line: [begin, contentEnd) is its text without "\r\n", next is where the next starts.
struct Line {
  std::size_t begin = 0;
  std::size_t contentEnd = 0;
  std::size_t next = 0;
};

// A line ends at the next LF, or at the end of the text, where next equals text.size() and ends
// every scan loop. A '\r' just before the LF is dropped from the content only. For "a=1\r\nb" at 0
// this gives contentEnd 3 and next 5.
Line lineAt(std::string_view text, std::size_t begin) {
  const std::size_t lf = text.find('\n', begin);
  Line line;
  line.begin = begin;
  line.next = lf == std::string_view::npos ? text.size() : lf + 1;
  line.contentEnd = lf == std::string_view::npos ? text.size() : lf;
  if (line.contentEnd > begin && text[line.contentEnd - 1] == '\r') --line.contentEnd;
  return line;
}

std::string_view contentOf(std::string_view text, const Line& line) {
  return text.substr(line.begin, line.contentEnd - line.begin);
}

/// The name of a section header line, or nullopt for any other line.
std::optional<std::string_view> headerName(std::string_view line) {
  // Leading blanks are skipped and the line must then start with '['. The name runs to the first
  // ']', or to the line's end when there is none, and is trimmed. So "  [ General ] ;x" gives
  // "General".
  std::size_t i = 0;
  while (i < line.size() && platform::isBlank(line[i])) ++i;
  if (i == line.size() || line[i] != '[') return std::nullopt;
  std::string_view name = line.substr(i + 1);
  const std::size_t close = name.find(']');
  if (close != std::string_view::npos) name = name.substr(0, close);
  return trim(name);
}

}  // namespace

// The key is trimmed on both sides. For the value only leading spaces are skipped, not tabs, and
// trailing text is kept. For "Log = Yes" the key is "Log", valueOffset is 6 and the value is
// "Yes"; setValue uses valueOffset to replace the value alone.
std::optional<KeyLine> splitKeyLine(std::string_view line) {
  const std::size_t eq = line.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  KeyLine result;
  result.key = trim(line.substr(0, eq));
  std::size_t v = eq + 1;
  while (v < line.size() && line[v] == ' ') ++v;
  result.valueOffset = v;
  result.value = line.substr(v);
  return result;
}

std::size_t findKey(const SectionLines& lines, std::string_view key) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto kv = splitKeyLine(lines[i]);
    if (kv && equalsIgnoreCase(kv->key, key)) return i;
  }
  // npos from std::string has the same value as std::size_t's npos, so callers compare against
  // either.
  return std::string::npos;
}

IniText::IniText(std::string text) : text_(std::move(text)) {}

// Only the first LF decides. A file whose first line ends in "\r\n", or a file with no LF at all,
// gets "\r\n".
std::string_view IniText::newline() const {
  const std::size_t lf = text_.find('\n');
  if (lf == std::string::npos || (lf > 0 && text_[lf - 1] == '\r')) return kCrLf;
  return "\n";
}

void IniText::appendSection(std::string_view section, std::string_view body) {
  const std::string_view nl = newline();
  // A new section is set apart from the text before it by one blank line, as the repair pass does.
  bool separate = false;
  if (!text_.empty()) {
    // The last line is found by ignoring one trailing LF. When that line is not blank, a blank
    // line goes in before the header, and a missing final line end is added first. For "a=1" the
    // text becomes "a=1\r\n\r\n[S]\r\n" followed by the body.
    std::size_t end = text_.size();
    if (text_.back() == '\n') --end;
    const std::size_t lf = end == 0 ? std::string::npos : text_.rfind('\n', end - 1);
    const Line last = lineAt(text_, lf == std::string::npos ? 0 : lf + 1);
    separate = !isBlankLine(contentOf(text_, last));
    if (text_.back() != '\n') text_.append(nl);
  }
  if (separate) text_.append(nl);
  text_.append("[").append(section).append("]").append(nl).append(body);
}

// The first header that matches opens the span. Any later header, whatever its name, closes it, so
// a repeated section of the same name is never reached. bodyEnd moves only past non-blank lines,
// which leaves trailing blank lines in the gap. A section with no entries keeps bodyEnd equal to
// bodyBegin.
std::optional<IniText::Span> IniText::find(std::string_view section) const {
  const std::string_view text = text_;
  std::optional<Span> span;
  for (std::size_t pos = 0; pos < text.size();) {
    const Line line = lineAt(text, pos);
    const std::string_view content = contentOf(text, line);
    const auto name = headerName(content);
    if (span) {
      if (name) {
        span->end = line.begin;
        return span;
      }
      if (!isBlankLine(content)) span->bodyEnd = line.next;
    } else if (name && equalsIgnoreCase(*name, section)) {
      span = Span{line.begin, line.next, line.next, text.size()};
    }
    pos = line.next;
  }
  return span;
}

std::vector<std::string> IniText::sectionNames() const {
  const std::string_view text = text_;
  std::vector<std::string> names;
  for (std::size_t pos = 0; pos < text.size();) {
    const Line line = lineAt(text, pos);
    if (const auto name = headerName(contentOf(text, line))) names.emplace_back(*name);
    pos = line.next;
  }
  return names;
}

std::optional<std::string> IniText::value(std::string_view section, std::string_view key) const {
  const auto span = find(section);
  if (!span) return std::nullopt;
  const std::string_view text = text_;
  for (std::size_t pos = span->bodyBegin; pos < span->bodyEnd;) {
    const Line line = lineAt(text, pos);
    const auto kv = splitKeyLine(contentOf(text, line));
    if (kv && equalsIgnoreCase(kv->key, key)) return std::string(kv->value.substr(0, kMaxValueLength));
    pos = line.next;
  }
  return std::nullopt;
}

std::optional<SectionLines> IniText::section(std::string_view section) const {
  const auto span = find(section);
  if (!span) return std::nullopt;
  SectionLines lines;
  const std::string_view text = text_;
  // The count of LFs plus one is an upper bound on the number of body lines.
  lines.reserve(static_cast<std::size_t>(
      std::count(text.begin() + static_cast<std::ptrdiff_t>(span->bodyBegin),
                 text.begin() + static_cast<std::ptrdiff_t>(span->bodyEnd), '\n')) + 1);
  for (std::size_t pos = span->bodyBegin; pos < span->bodyEnd;) {
    const Line line = lineAt(text, pos);
    lines.emplace_back(contentOf(text, line));
    pos = line.next;
  }
  return lines;
}

bool IniText::setValue(std::string_view section, std::string_view key, std::string_view value) {
  const auto span = find(section);
  const std::string_view nl = newline();
  if (!span) {
    appendSection(section, std::string(key).append("=").append(value).append(nl));
    return true;
  }
  for (std::size_t pos = span->bodyBegin; pos < span->bodyEnd;) {
    const Line line = lineAt(text_, pos);
    const auto kv = splitKeyLine(contentOf(text_, line));
    if (kv && equalsIgnoreCase(kv->key, key)) {
      // When the value is unchanged the text is left byte for byte as it was, and false is
      // returned. Otherwise only the value's bytes are replaced, so the key spelling, the spaces
      // before the value and the line end all stay.
      if (kv->value == value) return false;
      const std::size_t from = line.begin + kv->valueOffset;
      text_.replace(from, line.contentEnd - from, value);
      return true;
    }
    pos = line.next;
  }
  std::string added;
  const std::size_t at = span->bodyEnd;
  // The new line goes after the last non-blank entry, ahead of the trailing blank lines. When the
  // section is the last line of a text with no final line end, a line end is put in first.
  if (at > 0 && text_[at - 1] != '\n') added.append(nl);
  added.append(key).append("=").append(value).append(nl);
  text_.insert(at, added);
  return true;
}

bool IniText::removeKey(std::string_view section, std::string_view key) {
  const auto span = find(section);
  if (!span) return false;
  for (std::size_t pos = span->bodyBegin; pos < span->bodyEnd;) {
    const Line line = lineAt(text_, pos);
    const auto kv = splitKeyLine(contentOf(text_, line));
    if (kv && equalsIgnoreCase(kv->key, key)) {
      // The erase takes the line end with the line, so no empty line is left behind.
      text_.erase(line.begin, line.next - line.begin);
      return true;
    }
    pos = line.next;
  }
  return false;
}

bool IniText::replaceSection(std::string_view section, const SectionLines& lines) {
  const std::string_view nl = newline();
  const auto span = find(section);
  std::string body;
  for (const auto& line : lines) body.append(line).append(nl);
  if (!span) {
    appendSection(section, body);
    return true;
  }
  // this-> is needed because the parameter hides the member function. When the lines are equal,
  // nothing is rewritten.
  if (this->section(section) == lines) return false;
  std::size_t at = span->bodyBegin;
  if (at > 0 && text_[at - 1] != '\n') body.insert(0, nl);
  // Only the range from bodyBegin to bodyEnd is replaced, so the trailing blank gap and the next
  // header stay as they were.
  text_.replace(at, span->bodyEnd - at, body);
  return true;
}

bool IniText::deleteSection(std::string_view section) {
  const auto span = find(section);
  if (!span) return false;
  // The erase runs from the header to the next header, including the blank lines before it.
  text_.erase(span->header, span->end - span->header);
  return true;
}

}  // namespace vexlor::settings
