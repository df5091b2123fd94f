// The registry stand-in: one small per-user settings file holding the keys the system reads and
// writes, each key a section named like its registry path ("HKEY_CURRENT_USER\SOFTWARE\...").
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vexlor::platform {
class ConfinedFolder;
}

namespace vexlor::installer {

inline constexpr std::string_view kSimulatorKeyUser = "HKEY_CURRENT_USER\\SOFTWARE\\Lockheed Martin\\Prepar3D v4";
inline constexpr std::string_view kSimulatorKeyMachine = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Lockheed Martin\\Prepar3D v4";
inline constexpr std::string_view kModuleKey = "HKEY_LOCAL_MACHINE\\SOFTWARE\\VEXLOR5";

/// The user's folders the installer may write in, from the environment.
struct UserFolders {
  std::string registryFile;  ///< $XDG_CONFIG_HOME/vexlor5/registry.ini, else ~/.config/...
  std::string stateFolder;   ///< $XDG_STATE_HOME/vexlor5, else ~/.local/state/vexlor5
};
/// Empty members when neither the XDG variable nor HOME is set (then nothing is written there).
UserFolders userFoldersFromEnvironment();

/// One of our own folders in the user's folders (such as ~/.config/vexlor5): the folders above it
/// are made as needed (0700) and may be links of the user's own layout; the folder itself is
/// created or opened without following a link and must be this user's. Null on failure.
std::unique_ptr<platform::ConfinedFolder> openOwnFolder(const std::string& path);

class RegistryFile {
 public:
  explicit RegistryFile(std::string path) : path_(std::move(path)) {}
  /// The value, or nullopt when the file, the key or the value is missing.
  std::optional<std::string> read(std::string_view key, std::string_view name) const;
  /// Sets the value, creating the file (mode 0600, its folder 0700) when needed; the file is
  /// replaced atomically and a link in its place is replaced, never followed. False on failure.
  bool write(std::string_view key, std::string_view name, std::string_view value);
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace vexlor::installer
