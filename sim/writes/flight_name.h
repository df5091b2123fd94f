// Flight names written by clients at 0x3F04: cut, checked and confined to the flights folder.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vexlor::writes {

/// The name as written: up to its zero, and ended at the first "." when a second "." follows it.
[[nodiscard]] std::string_view flightNameAsWritten(std::string_view raw);

/// The name when it stays inside the flights folder: no ".." component anywhere, not absolute
/// (no leading "\\" or "/"), no drive letter ("X:"), not empty, no control characters.
/// nullopt otherwise.
[[nodiscard]] std::optional<std::string> confinedFlightName(std::string_view name);

/// The file a load asks for: a name without a folder is taken relative to `folder` (the text at
/// 0x1000); a ".flt" extension (any case) is removed.
[[nodiscard]] std::string flightLoadPath(std::string_view name, std::string_view folder);

/// The name a save uses: everything up to and including its first backslash removed.
[[nodiscard]] std::string_view flightSaveName(std::string_view name);

}  // namespace vexlor::writes
