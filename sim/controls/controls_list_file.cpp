// Writing the controls list file.
#include "sim/controls/controls_list_file.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/text.h"

namespace vexlor::controls {
namespace {

constexpr char kDocumentsFolder[] = "VEXLOR Documents";
constexpr char kFilePrefix[] = "Controls List for P3D4 Build ";
constexpr char kNumericHeader[] =
    "NUMERIC LIST OF CONTROLS FOR CURRENT P3D4 BUILD\r\n(alphabetic list follows)\r\n\r\n";
constexpr char kAlphabeticHeader[] = "\r\nALPHABETIC LIST OF CONTROLS FOR CURRENT P3D4 BUILD\r\n\r\n";
constexpr char kTrailer[] = "\r\n**************************************************************\r\n";

// Formats "number   name" with CRLF into a 128-byte buffer. snprintf reports the length it wanted,
// so a name too long for the buffer is cut to the 127 characters it actually wrote.
void appendLine(std::string& out, uint32_t number, const char* name) {
  char line[128];
  // Unsigned: Lua controls have the top bit set.
  int n = std::snprintf(line, sizeof line, "%u   %s\r\n", unsigned(number), name);
  out.append(line, size_t(std::min(n, int(sizeof line) - 1)));
}

}  // namespace

// A slash is added only when the folder is non-empty and does not end in '/'. For example, folder
// "m" and build 4521 give "m/VEXLOR Documents/Controls List for P3D4 Build 4521.txt".
std::string controlsListPath(const std::string& moduleFolder, uint32_t build) {
  std::string path = moduleFolder;
  if (!path.empty() && path.back() != '/') path += '/';
  return path + kDocumentsFolder + "/" + kFilePrefix + std::to_string(build) + ".txt";
}

std::string controlsListText(const ControlsTable& table, const std::vector<ListedControl>& more) {
  struct Named {
    uint32_t number;
    const char* name;
  };
  std::vector<Named> named;
  // Only table entries that have a name are listed. The pointers refer to the table's name buffers
  // and to the strings in `more`, so both must outlive `named`.
  for (uint32_t c = kTableFirst; c <= kTableLast; ++c)
    if (const ControlEntry* e = table.entry(c); e->name) named.push_back({e->number, e->name});
  for (const ListedControl& m : more) named.push_back({m.number, m.name.c_str()});
  std::string out = kNumericHeader;
  for (const Named& e : named) appendLine(out, e.number, e.name);
  out += kAlphabeticHeader;
  // A stable sort keeps names that are equal ignoring case in their numeric-list order: table
  // controls first, then `more`.
  std::stable_sort(named.begin(), named.end(),
                   [](const Named& a, const Named& b) { return platform::lessIgnoreCase(a.name, b.name); });
  for (const Named& e : named) appendLine(out, e.number, e.name);
  out += kTrailer;
  return out;
}

ControlsListOutcome updateControlsList(platform::FileSystem& fs, const std::string& moduleFolder, uint32_t build,
                                       std::optional<uint32_t> previousBuild, const ControlsTable& table,
                                       const std::vector<ListedControl>& more) {
  ControlsListOutcome outcome;
  outcome.buildKey = previousBuild;
  // When the stored build differs, its file is removed and the key is cleared before the write. If
  // the write below then fails, the outcome asks for the key to be removed rather than naming a
  // file that is gone.
  if (previousBuild && *previousBuild != build) {
    outcome.previousRemoved = fs.remove(controlsListPath(moduleFolder, *previousBuild)).ok();
    outcome.buildKey.reset();
  }
  std::string path = controlsListPath(moduleFolder, build);
  // An existing file for this build is left as it is. The key is still set to `build`, so the text
  // is written at most once per build.
  if (!fs.exists(path)) {
    outcome.status = fs.replaceFile(path, controlsListText(table, more));
    if (!outcome.status.ok()) return outcome;
    outcome.written = true;
  }
  outcome.buildKey = build;
  return outcome;
}

}  // namespace vexlor::controls
