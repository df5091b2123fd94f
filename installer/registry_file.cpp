// The registry stand-in: one small per-user settings file.
#include "installer/registry_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

#include "platform/confined_folder.h"
#include "settings/registry_text.h"

namespace vexlor::installer {
namespace {

// The variable is used only when it holds an absolute path. Otherwise the result is HOME plus
// homeTail, or an empty string when HOME is unset or relative.
std::string envOr(const char* name, const char* homeTail) {
  const char* value = std::getenv(name);
  if (value != nullptr && value[0] == '/') return value;
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') return {};
  return std::string(home) + homeTail;
}

// Creates each missing folder of `path` (0700), as an application's own settings folder is made.
bool makeFolders(const std::string& path) {
  // Starts after the leading slash and creates each prefix in turn, with the last pass creating
  // the whole path: "/a/b" tries "/a", then "/a/b". A folder that already exists is no error.
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string part = path.substr(0, slash);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) return true;
  }
}

// Splits at the last slash: "a/b/c" gives "a/b" and "c", "/x" gives "/" and "x", and a bare name
// gives "." as its folder.
std::pair<std::string, std::string> split(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return {".", path};
  return {path.substr(0, slash == 0 ? 1 : slash), path.substr(slash + 1)};
}

}  // namespace

std::unique_ptr<platform::ConfinedFolder> openOwnFolder(const std::string& path) {
  const auto [parent, name] = split(path);
  if (!makeFolders(parent)) return nullptr;
  auto above = platform::ConfinedFolder::open(parent);
  int error = 0;
  return above ? above->sub(name, true, nullptr, &error) : nullptr;
}

UserFolders userFoldersFromEnvironment() {
  UserFolders folders;
  const std::string config = envOr("XDG_CONFIG_HOME", "/.config");
  if (!config.empty()) folders.registryFile = config + "/vexlor5/registry.ini";
  const std::string state = envOr("XDG_STATE_HOME", "/.local/state");
  if (!state.empty()) folders.stateFolder = state + "/vexlor5";
  return folders;
}

std::optional<std::string> RegistryFile::read(std::string_view key, std::string_view name) const {
  const auto [folder, file] = split(path_);
  // Opens the folder without creating it, so reading never makes folders, and any failure reads as
  // a missing value.
  auto dir = platform::ConfinedFolder::open(folder);
  if (!dir) return std::nullopt;
  int error = 0;
  auto text = dir->read(file, 1 << 20, &error);
  if (!text) return std::nullopt;
  return settings::RegistryText(std::move(*text)).value(key, name);
}

bool RegistryFile::write(std::string_view key, std::string_view name, std::string_view value) {
  if (path_.empty()) return false;
  const auto [folder, file] = split(path_);
  auto dir = openOwnFolder(folder);
  if (!dir) return false;
  int error = 0;
  auto text = dir->read(file, 1 << 20, &error);
  // A missing file starts from empty text. Any other read error returns false, so a file that
  // can't be read is not overwritten.
  if (!text && error != ENOENT) return false;
  settings::RegistryText registry(text.value_or(""));
  registry.setValue(key, name, value);
  // The whole text is written back with only the one value changed.
  return dir->replace(file, registry.text(), 0600).ok();
}

}  // namespace vexlor::installer
