// The controls list text file, written once per simulator build into the documents folder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "sim/controls/controls_table.h"

namespace vexlor::controls {

/// The file's path: folder + "VEXLOR Documents/Controls List for P3D4 Build <build>.txt".
std::string controlsListPath(const std::string& moduleFolder, uint32_t build);

/// A control the table does not hold that the lists show too (the plug-ins' Lua controls).
struct ListedControl {
  uint32_t number = 0;
  std::string name;
};

/// The file's text: the numeric list, then the alphabetic list (case-insensitive), CRLF lines;
/// `more` after the table's controls in the numeric list, among them in the alphabetic one.
std::string controlsListText(const ControlsTable& table, const std::vector<ListedControl>& more = {});

struct ControlsListOutcome {
  platform::FileStatus status;  ///< of the write, when one was needed
  bool written = false;
  bool previousRemoved = false;
  /// The value `ControlsListBuild` must hold afterwards; nullopt: remove the key.
  std::optional<uint32_t> buildKey;
};

/// At connection with simulator build `build`: a different `previousBuild` (the integer read
/// from `ControlsListBuild`, nullopt when absent or not a number) has its file deleted; the file
/// for `build` is written when missing. Both names are made from integers, so nothing outside
/// the documents folder can be named.
ControlsListOutcome updateControlsList(platform::FileSystem& fs, const std::string& moduleFolder, uint32_t build,
                                       std::optional<uint32_t> previousBuild, const ControlsTable& table,
                                       const std::vector<ListedControl>& more = {});

}  // namespace vexlor::controls
