// Flight names from clients: the written form, the confinement checks, and the load and save names.
#include "sim/writes/flight_name.h"

#include "platform/text.h"

namespace vexlor::writes {

std::string_view flightNameAsWritten(std::string_view raw) {
  const std::size_t zero = raw.find('\0');
  if (zero != std::string_view::npos) raw = raw.substr(0, zero);
  const std::size_t dot = raw.find('.');
  // Cuts only when the first dot is directly followed by another. "abc..x" becomes "abc", while
  // "a.b..c" and "abc.flt" stay unchanged.
  if (dot != std::string_view::npos && dot + 1 < raw.size() && raw[dot + 1] == '.') raw = raw.substr(0, dot);
  return raw;
}

std::optional<std::string> confinedFlightName(std::string_view name) {
  if (name.empty()) return std::nullopt;
  if (name.front() == '\\' || name.front() == '/') return std::nullopt;
  if (name.find(':') != std::string_view::npos) return std::nullopt;
  for (char c : name) {
    if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
  }
  // Any ".." component (or a name that is only dots) climbs out of the folder.
  std::size_t start = 0;
  // The <= also visits the empty component after a trailing separator. start = end + 1 passes
  // size() and ends the loop.
  while (start <= name.size()) {
    std::size_t end = name.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view part = name.substr(start, end - start);
    // Refuses any component containing "..", not just one equal to it, so "a..b" is refused too.
    if (part.find("..") != std::string_view::npos) return std::nullopt;
    start = end + 1;
  }
  return std::string(name);
}

std::string flightLoadPath(std::string_view name, std::string_view folder) {
  std::string path;
  // Only a name with no separator gets the folder. A backslash is added unless the folder already
  // ends in one.
  if (name.find_first_of("\\/") == std::string_view::npos && !folder.empty()) {
    path.assign(folder);
    if (path.back() != '\\' && path.back() != '/') path.push_back('\\');
  }
  path.append(name);
  // Runs after the join. Folder "C:\F" with name "Test.FLT" gives "C:\F\Test".
  if (platform::endsWithIgnoreCase(path, ".flt")) path.resize(path.size() - 4);
  return path;
}

std::string_view flightSaveName(std::string_view name) {
  // Only the first backslash counts: "a\b\c" gives "b\c".
  const std::size_t slash = name.find('\\');
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

}  // namespace vexlor::writes
