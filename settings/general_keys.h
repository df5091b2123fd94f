// The [General] keys as a table: each key's value type, default, range, owner and write-back rule.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace vexlor::settings {

enum class ValueKind { YesNo, Number, List, Text };

/// How a key goes back into the file when [General] is written whole.
enum class WriteRule {
  Always,              ///< written with its value, or its default when the file has none
  WhenPresent,         ///< written back as read when the file has it, else left out
  WhileOn,             ///< a logging switch: "Yes" while on, removed while off
  RemoveAtStart,       ///< read if present, then removed from the file
  RemoveWhileDefault,  ///< removed while it holds its default
};

struct ValueRange {
  std::int64_t min = 0;
  std::int64_t max = 0;
};

struct GeneralKey {
  std::string_view name;
  ValueKind kind;
  std::optional<std::string_view> defaultText;  ///< null: no default
  std::optional<ValueRange> range;              ///< numbers are held to it
  std::string_view owner;                       ///< the subsystem whose feature it is
  WriteRule rule;
};

/// Every [General] key, in the order they are listed for the file.
std::span<const GeneralKey> generalKeys();
/// The table index of `name` (case-insensitive), or null for a key the module does not know.
std::optional<std::size_t> generalKeyIndex(std::string_view name);

// The names the module's own code uses; every other subsystem names its keys next to its own code.
namespace key {
inline constexpr std::string_view kUpdatedByVersion = "UpdatedByVersion";
inline constexpr std::string_view kLogPath = "LogPath";
inline constexpr std::string_view kConsole = "Console";
inline constexpr std::string_view kConsoleWindow = "ConsoleWindow";
inline constexpr std::string_view kConsoleWindowTopMost = "ConsoleWindowTopMost";
inline constexpr std::string_view kDebug = "Debug";
inline constexpr std::string_view kTestOptions = "TestOptions";
inline constexpr std::string_view kLog = "Log";
inline constexpr std::string_view kLogReads = "LogReads";
inline constexpr std::string_view kLogWrites = "LogWrites";
inline constexpr std::string_view kLogWeather = "LogWeather";
inline constexpr std::string_view kLogEvents = "LogEvents";
inline constexpr std::string_view kLogAxes = "LogAxes";
inline constexpr std::string_view kLogButtonsKeys = "LogButtonsKeys";
inline constexpr std::string_view kLogLua = "LogLua";
inline constexpr std::string_view kLogExtras = "LogExtras";
inline constexpr std::string_view kLogOptionProtect = "LogOptionProtect";
inline constexpr std::string_view kThreadAffinityMask = "ThreadAffinityMask";
inline constexpr std::string_view kLuaAffinityMask = "LuaAffinityMask";
inline constexpr std::string_view kUseSimConnection = "UseSimConnection";
inline constexpr std::string_view kNoWeatherAtAll = "NoWeatherAtAll";
inline constexpr std::string_view kNoPanelsAccess = "NoPanelsAccess";
inline constexpr std::string_view kInitDelayDevicesToo = "InitDelayDevicesToo";
inline constexpr std::string_view kJoystickTimeout = "JoystickTimeout";
inline constexpr std::string_view kLogSimC = "LogSimC";
inline constexpr std::string_view kLogRCwindow = "LogRCwindow";
inline constexpr std::string_view kDontLogThese = "DontLogThese";
inline constexpr std::string_view kStopThese = "StopThese";
inline constexpr std::string_view kInitDelay = "InitDelay";
inline constexpr std::string_view kForceTerminateTime = "ForceTerminateTime";
inline constexpr std::string_view kNoActionOn7B91 = "NoActionOn7B91";
inline constexpr std::string_view kUseDialogMode = "UseDialogMode";
inline constexpr std::string_view kSavePreviousFlight = "SavePreviousFlight";
inline constexpr std::string_view kOptionsDialogOffset = "OptionsDialogOffset";
inline constexpr std::string_view kTimeForLuaClosing = "TimeForLuaClosing";
inline constexpr std::string_view kLuaRerunDelay = "LuaRerunDelay";
}  // namespace key

}  // namespace vexlor::settings
