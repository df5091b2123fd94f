// The simulator installation's version file.
#include "platform/simulator_version.h"

#include <charconv>
#include <fstream>
#include <iterator>

namespace vexlor::platform {

std::optional<FileVersion> parseSimulatorVersion(std::string_view text) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  std::uint16_t parts[4] = {};
  int count = 0;
  const char* p = text.data();
  const char* end = text.data() + text.size();
  while (count < 4) {
    unsigned value = 0;
    // from_chars accepts no sign or leading blank, and it reports overflow of unsigned as an
    // error.
    auto [next, error] = std::from_chars(p, end, value);
    if (error != std::errc() || next == p || value > 0xFFFF) return std::nullopt;
    parts[count++] = static_cast<std::uint16_t>(value);
    p = next;
    if (p == end) break;
    if (*p != '.') return std::nullopt;
    ++p;
  }
  if (p != end || count < 2) return std::nullopt;
  return FileVersion{parts[0], parts[1], parts[2], parts[3]};
}

std::optional<FileVersion> readSimulatorVersion(const std::string& root) {
  // Works whether or not root ends with a slash.
  std::ifstream in(root + (root.ends_with('/') ? "" : "/") + std::string(kSimulatorVersionFile));
  if (!in) return std::nullopt;
  std::string text;
  // A version line is short; anything longer is not one.
  text.resize(64);
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // gcount gives the bytes actually read, so a shorter file is parsed whole and a longer one only
  // up to 64 bytes.
  text.resize(static_cast<std::size_t>(in.gcount()));
  return parseSimulatorVersion(text);
}

}  // namespace vexlor::platform
