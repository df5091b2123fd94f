// The plug-in file list: *.lua files of the plug-in folder numbered 1 to 127 through [LuaFiles].
#include "lua/file_list.h"

#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/text.h"

namespace vexlor::lua {
namespace {

// The first %s is the kind of file and the second the omitted base name; the finished line is cut
// to 159 characters.
constexpr const char* kTooMany = "***ERROR: Too many %s files (max is 127), \"%s\" is omitted";

// The size test rejects a name that is only ".lua" (4 characters), so at least one character must
// come before the suffix.
bool endsWithLua(const std::string& name) {
  return name.size() > 4 && platform::endsWithIgnoreCase(name, ".lua");
}

}  // namespace

// Every name is cleared first, so a file gone from the folder loses its number here, but its key
// stays in the section. A folder that cannot be opened leaves the list empty.
void FileList::scan(const std::string& folder, const LuaFilesSection& section,
                    platform::LogSink& log) {
  for (auto& name : names_) name.clear();
  std::vector<std::string> bases;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (dirent* entry = ::readdir(dir)) {
      std::string file = entry->d_name;
      if (!endsWithLua(file)) continue;
      const auto dot = file.find_last_of('.');
      // A base name ending in a space, such as "a .lua", is skipped.
      if (dot == 0 || file[dot - 1] == ' ') continue;
      std::string base = file.substr(0, dot);
      if (base.empty() || base.size() > kMaxBaseName) continue;
      bases.push_back(std::move(base));
    }
    ::closedir(dir);
  }
  // Sorting first means new files take the free keys in byte order of their base names.
  std::sort(bases.begin(), bases.end());
  std::array<std::optional<std::string>, kMaxFiles + 1> keys;
  // All 127 keys are read once up front; with no read function, every key counts as free.
  for (int n = 1; n <= kMaxFiles; ++n) keys[n] = section.read ? section.read(std::to_string(n)) : std::nullopt;
  for (const std::string& base : bases) {
    int number = 0;
    // A base already under a key (any case) keeps that number. Otherwise it takes the lowest free
    // key, which is written back and marked taken so the next base cannot reuse it.
    for (int n = 1; n <= kMaxFiles && number == 0; ++n)
      if (keys[n] && platform::equalsIgnoreCase(*keys[n], base)) number = n;
    for (int n = 1; n <= kMaxFiles && number == 0; ++n) {
      if (keys[n]) continue;
      number = n;
      keys[n] = base;
      if (section.write) section.write(std::to_string(n), base);
    }
    if (number == 0) {
      char line[160];
      std::snprintf(line, sizeof line, kTooMany, "Lua", base.c_str());
      log.line(line);
      // The loop stops here, so only the first name that did not fit is logged and every later one
      // is left out too.
      break;
    }
    names_[number] = base;
  }
}

// Numbers outside 1..127 give an empty string, as an unused number does.
std::string FileList::nameOf(int n) const { return n >= 1 && n <= kMaxFiles ? names_[n] : std::string(); }

int FileList::numberOf(std::string_view baseName) const {
  for (int n = 1; n <= kMaxFiles; ++n)
    if (platform::equalsIgnoreCase(names_[n], baseName)) return n;
  return 0;
}

}  // namespace vexlor::lua
