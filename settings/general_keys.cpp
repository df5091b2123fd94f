// The table of [General] keys: type, default, range, owner and how each is written back.
#include "settings/general_keys.h"

#include <string>
#include <unordered_map>

#include "settings/ini_text.h"

namespace vexlor::settings {
namespace {

// The range column's "no range" value, named so each row of the table below reads alike. In that
// table only Number rows carry a ValueRange (ClockSyncMins 0..60, JoystickTimeout 5..5000 and four
// more), and each ranged row that has a default keeps it inside its range, e.g. JoystickTimeout's
// "20" and LuaRerunDelay's "66". Number rows such as LuaAffinityMask, ThreadAffinityMask and
// UseSimConnection ("-1") use this value instead. Every WriteRule::Always row also has a default,
// while the RemoveAtStart rows are all Text without one.
constexpr std::optional<ValueRange> kNoRange = std::nullopt;

// Keys whose features live in subsystems not built yet are kept as text and written back as read,
// so nothing a user set is lost; their owners will give them types and defaults.
constexpr GeneralKey kGeneralKeys[] = {
    {"AdvDisplayHotKey", ValueKind::Text, std::nullopt, kNoRange, "input", WriteRule::WhenPresent},
    {"AileronSpikeRemoval", ValueKind::Text, std::nullopt, kNoRange, "input", WriteRule::WhenPresent},
    {"AirportPreference", ValueKind::Text, std::nullopt, kNoRange, "traffic", WriteRule::WhenPresent},
    {"AllEngHotKey", ValueKind::Text, std::nullopt, kNoRange, "input", WriteRule::WhenPresent},
    {"Annotate", ValueKind::Text, std::nullopt, kNoRange, "display", WriteRule::WhenPresent},
    {"ASNplanLines", ValueKind::Text, std::nullopt, kNoRange, "weather", WriteRule::WhenPresent},
    {"ASNplanWx", ValueKind::Text, std::nullopt, kNoRange, "weather", WriteRule::WhenPresent},
    {"ASNwxRadarBitmapPath", ValueKind::Text, std::nullopt, kNoRange, "weather", WriteRule::WhenPresent},
    {"ASNwxRadarPath", ValueKind::Text, std::nullopt, kNoRange, "weather", WriteRule::WhenPresent},
    {"AssignJoystickIDs", ValueKind::Text, std::nullopt, kNoRange, "input", WriteRule::WhenPresent},
    {"AutodeleteAI", ValueKind::Text, std::nullopt, kNoRange, "traffic", WriteRule::WhenPresent},
    {"AutoLoadData", ValueKind::Text, std::nullopt, kNoRange, "unassigned", WriteRule::WhenPresent},
    {"AutoScanDevices", ValueKind::Text, std::nullopt, kNoRange, "unassigned", WriteRule::WhenPresent},
    {"AutoTuneADF", ValueKind::Text, std::nullopt, kNoRange, "unassigned", WriteRule::WhenPresent},
    {"AxesWrongRange", ValueKind::Text, std::nullopt, kNoRange, "input", WriteRule::WhenPresent},
    {"AxisCalibration", ValueKind::Text, std::nullopt, kNoRange, "input", WriteRule::WhenPresent},
    {"AxisIntercepts", ValueKind::Text, std::nullopt, kNoRange, "input", WriteRule::WhenPresent},
    {"BrakeReleaseThreshold", ValueKind::Text, std::nullopt, kNoRange, "input", WriteRule::WhenPresent},
    {"CallSimconnectEnd", ValueKind::Text, std::nullopt, kNoRange, "sim", WriteRule::WhenPresent},
    {"ClearWeatherDynamics", ValueKind::Text, std::nullopt, kNoRange, "weather", WriteRule::WhenPresent},
    {"ClockSync", ValueKind::Text, std::nullopt, kNoRange, "unassigned", WriteRule::WhenPresent},
    {"ClockSyncMins", ValueKind::Number, std::nullopt, ValueRange{0, 60}, "sim", WriteRule::WhenPresent},
    {"ComReadLoopTime", ValueKind::Text, std::nullopt, kNoRange, "unassigned", WriteRule::WhenPresent},
    {"Console", ValueKind::YesNo, "No", kNoRange, "log", WriteRule::Always},
    {"ConsoleWindow", ValueKind::Text, std::nullopt, kNoRange, "log", WriteRule::WhenPresent},
    {"ConsoleWindowTopMost", ValueKind::YesNo, "No", kNoRange, "log", WriteRule::Always},
    {"ControlsListBuild", ValueKind::Text, std::nullopt, kNoRange, "unassigned", WriteRule::WhenPresent},
    {"CustomWeatherModify", ValueKind::Text, std::nullopt, kNoRange, "weather", WriteRule::WhenPresent},
    {"CustomWeatherRewrite", ValueKind::Text, std::nullopt, kNoRange, "weather", WriteRule::WhenPresent},
    {"Debug", ValueKind::Text, std::nullopt, kNoRange, "log", WriteRule::WhenPresent},
    {"DebugLua", ValueKind::Text, std::nullopt, kNoRange, "lua", WriteRule::WhenPresent},
    {"DelayedMouseLookZoom", ValueKind::Text, std::nullopt, kNoRange, "input", WriteRule::WhenPresent},
    {"DeleteVehiclesForAES", ValueKind::Text, std::nullopt, kNoRange, "traffic", WriteRule::WhenPresent},
    {"DirectAxesToCalibs", ValueKind::Text, std::nullopt, kNoRange, "input", WriteRule::WhenPresent},
    {"DisconnTrimForAP", ValueKind::Text, std::nullopt, kNoRange, "input", WriteRule::WhenPresent},
    {"DontLogThese", ValueKind::List, std::nullopt, kNoRange, "log", WriteRule::WhenPresent},
    {"DontResetAxes", ValueKind::Text, std::nullopt, kNoRange, "input", WriteRule::WhenPresent},
    {"ElevatorSpikeRemoval", ValueKind::Text, std::nullopt, kNoRange, "input", WriteRule::WhenPresent},
    {"EnableMouseLook", ValueKind::Text, std::nullopt, kNoRange, "input", WriteRule::WhenPresent},
    {"EventsInPriority", ValueKind::Text, std::nullopt, kNoRange, "sim", WriteRule::WhenPresent},
    {"EventsOutPriority", ValueKind::Text, std::nullopt, kNoRange, "sim", WriteRule::WhenPresent},
    {"EventsViaCommands", ValueKind::Text, std::nullopt, kNoRange, "sim", WriteRule::WhenPresent},
    {"FiddleAppAltForPM", ValueKind::Text, std::nullopt, kNoRange, "unassigned", WriteRule::WhenPresent},
    {"FiddleMachForPM", ValueKind::Text, std::nullopt, kNoRange, "unassigned", WriteRule::WhenPresent},
    {"FiddleYokeReadsForPM", ValueKind::Text, std::nullopt, kNoRange, "unassigned", WriteRule::WhenPresent},
    {"FixATCselect", ValueKind::Text, std::nullopt, kNoRange, "unassigned", WriteRule::WhenPresent},
    {"FixBadMetars", ValueKind::Text, std::nullopt, kNoRange, "weather", WriteRule::WhenPresent},
    {"FixControlAccel", ValueKind::Text, std::nullopt, kNoRange, "input", WriteRule::WhenPresent},
    {"FixedTCASoptions", ValueKind::Text, std::nullopt, kNoRange, "traffic", WriteRule::WhenPresent},
    {"FixMachSpeedBug", ValueKind::Text, std::nullopt, kNoRange, "unassigned", WriteRule::WhenPresent},
    {"FixWindows", ValueKind::Text, std::nullopt, kNoRange, "unassigned", WriteRule::WhenPresent},
    {"ForceTerminateTime", ValueKind::Number, "0", ValueRange{0, 86400}, "host", WriteRule::Always},
    {"ForceWeatherKey", ValueKind::Text, std::nullopt, kNoRange, "weather", WriteRule::WhenPresent},
    {"FSVersionUsed", ValueKind::Text, std::nullopt, kNoRange, "host", WriteRule::RemoveAtStart},
    {"GetNearestAirports", ValueKind::Text, std::nullopt, kNoRange, "traffic", WriteRule::WhenPresent},
    {"GroundPreference", ValueKind::Text, std::nullopt, kNoRange, "traffic", WriteRule::WhenPresent},
    {"InitDelay", ValueKind::Number, "0", ValueRange{0, 120}, "host", WriteRule::Always},
    {"InitDelayDevicesToo", ValueKind::YesNo, "No", kNoRange, "host", WriteRule::Always},
    {"InitialStallTime", ValueKind::Text, std::nullopt, kNoRange, "sim", WriteRule::WhenPresent},
    {"InterceptTextMenu", ValueKind::Text, std::nullopt, kNoRange, "display", WriteRule::WhenPresent},
    {"InvokeVEXLOROptionsKey", ValueKind::Text, std::nullopt, kNoRange, "input", WriteRule::WhenPresent},
    {"JoyScanFile", ValueKind::Text, std::nullopt, kNoRange, "input", WriteRule::WhenPresent},
    {"JoystickTimeout", ValueKind::Number, "20", ValueRange{5, 5000}, "input", WriteRule::Always},
    {"LetRCseeAIrunways", ValueKind::Text, std::nullopt, kNoRange, "traffic", WriteRule::WhenPresent},
    {"LoadFlightMenu", ValueKind::Text, std::nullopt, kNoRange, "unassigned", WriteRule::WhenPresent},
    {"LoadPlanMenu", ValueKind::Text, std::nullopt, kNoRange, "unassigned", WriteRule::WhenPresent},
    {"Log", ValueKind::Text, std::nullopt, kNoRange, "log", WriteRule::RemoveAtStart},
    {"LogAxes", ValueKind::YesNo, "No", kNoRange, "log", WriteRule::WhileOn},
    {"LogButtonsKeys", ValueKind::YesNo, "No", kNoRange, "log", WriteRule::WhileOn},
    {"LogEvents", ValueKind::YesNo, "No", kNoRange, "log", WriteRule::WhileOn},
    {"LogExtras", ValueKind::Text, std::nullopt, kNoRange, "log", WriteRule::WhileOn},
    {"LogLua", ValueKind::YesNo, "No", kNoRange, "log", WriteRule::WhileOn},
    {"LogOptionProtect", ValueKind::YesNo, "Yes", kNoRange, "log", WriteRule::Always},
    {"LogPath", ValueKind::Text, std::nullopt, kNoRange, "log", WriteRule::WhenPresent},
    {"LogRCwindow", ValueKind::YesNo, "No", kNoRange, "ipc", WriteRule::Always},
    {"LogReads", ValueKind::YesNo, "No", kNoRange, "log", WriteRule::WhileOn},
    {"LogSimC", ValueKind::Text, std::nullopt, kNoRange, "log", WriteRule::WhenPresent},
    {"LogWeather", ValueKind::YesNo, "No", kNoRange, "log", WriteRule::WhileOn},
    {"LogWrites", ValueKind::YesNo, "No", kNoRange, "log", WriteRule::WhileOn},
    {"LuaAffinityMask", ValueKind::Number, "0", kNoRange, "lua", WriteRule::Always},
    {"LuaRerunDelay", ValueKind::Number, "66", ValueRange{0, 1000}, "lua", WriteRule::Always},
    {"LuaTrapKeyEvent", ValueKind::Text, std::nullopt, kNoRange, "lua", WriteRule::WhenPresent},
    {"MagicBattery", ValueKind::Text, std::nullopt, kNoRange, "unassigned", WriteRule::WhenPresent},
    {"MonitorJoys", ValueKind::Text, std::nullopt, kNoRange, "input", WriteRule::WhenPresent},
    {"MouseWheelMove", ValueKind::Text, std::nullopt, kNoRange, "input", WriteRule::WhenPresent},
    {"MouseWheelTrim", ValueKind::Text, std::nullopt, kNoRange, "input", WriteRule::WhenPresent},
    {"MouseWheelTrimSpeed", ValueKind::Text, std::nullopt, kNoRange, "input", WriteRule::WhenPresent},
    {"NearerPreference", ValueKind::Text, std::nullopt, kNoRange, "traffic", WriteRule::WhenPresent},
    {"NewInterceptTextMenu", ValueKind::Text, std::nullopt, kNoRange, "display", WriteRule::WhenPresent},
    {"NewInterceptTextMenuPos", ValueKind::Text, std::nullopt, kNoRange, "display", WriteRule::WhenPresent},
    {"NewLogKey", ValueKind::Text, std::nullopt, kNoRange, "input", WriteRule::WhenPresent},
    {"NoActionOn7B91", ValueKind::YesNo, "No", kNoRange, "ipc", WriteRule::Always},
    {"NoAxisIntercepts", ValueKind::Text, std::nullopt, kNoRange, "host", WriteRule::RemoveAtStart},
    {"NoGFDEV", ValueKind::Text, std::nullopt, kNoRange, "devices", WriteRule::WhenPresent},
    {"NoMessageWindows", ValueKind::Text, std::nullopt, kNoRange, "display", WriteRule::WhenPresent},
    {"NoPanelsAccess", ValueKind::YesNo, "No", kNoRange, "host", WriteRule::Always},
    {"NormalStallTime", ValueKind::Text, std::nullopt, kNoRange, "sim", WriteRule::WhenPresent},
    {"NoWeatherAtAll", ValueKind::YesNo, "No", kNoRange, "host", WriteRule::Always},
    {"oldMpanelButtons", ValueKind::Text, std::nullopt, kNoRange, "input", WriteRule::WhenPresent},
    {"OptionsDialogOffset", ValueKind::Text, "0, 0", kNoRange, "options", WriteRule::RemoveWhileDefault},
    {"PatchSIM1friction", ValueKind::Text, std::nullopt, kNoRange, "unassigned", WriteRule::WhenPresent},
    {"PauseAfterCrash", ValueKind::Text, std::nullopt, kNoRange, "unassigned", WriteRule::WhenPresent},
    {"PFCrestartHotKey", ValueKind::Text, std::nullopt, kNoRange, "input", WriteRule::WhenPresent},
    {"PlannedAirportsPreference", ValueKind::Text, std::nullopt, kNoRange, "traffic", WriteRule::WhenPresent},
    {"PMDG737offsets", ValueKind::Text, std::nullopt, kNoRange, "addon-data", WriteRule::WhenPresent},
    {"PMDG747offsets", ValueKind::Text, std::nullopt, kNoRange, "addon-data", WriteRule::WhenPresent},
    {"PMDG777offsets", ValueKind::Text, std::nullopt, kNoRange, "addon-data", WriteRule::WhenPresent},
    {"ProcessGlobalWeather", ValueKind::Text, std::nullopt, kNoRange, "weather", WriteRule::WhenPresent},
    {"ProvideAIairports", ValueKind::Text, std::nullopt, kNoRange, "traffic", WriteRule::WhenPresent},
    {"ProvideAIdata", ValueKind::Text, std::nullopt, kNoRange, "traffic", WriteRule::WhenPresent},
    {"RestoreSimcWindows", ValueKind::Text, std::nullopt, kNoRange, "sim", WriteRule::WhenPresent},
    {"ReversedElevatorTrim", ValueKind::Text, std::nullopt, kNoRange, "input", WriteRule::WhenPresent},
    {"RewriteSavedMetars", ValueKind::Text, std::nullopt, kNoRange, "weather", WriteRule::WhenPresent},
    {"ReWriteCOM1Time", ValueKind::Text, std::nullopt, kNoRange, "unassigned", WriteRule::WhenPresent},
    {"ReWriteXpndrTime", ValueKind::Text, std::nullopt, kNoRange, "unassigned", WriteRule::WhenPresent},
    {"RudderSpikeRemoval", ValueKind::Text, std::nullopt, kNoRange, "input", WriteRule::WhenPresent},
    {"SaveDataWithFlights", ValueKind::Text, std::nullopt, kNoRange, "unassigned", WriteRule::WhenPresent},
    {"SavePreviousFlight", ValueKind::YesNo, "Yes", kNoRange, "host", WriteRule::Always},
    {"SB4support", ValueKind::Text, std::nullopt, kNoRange, "input", WriteRule::WhenPresent},
    {"SetForegroundOnKeySend", ValueKind::Text, std::nullopt, kNoRange, "input", WriteRule::WhenPresent},
    {"SetMsgWindows", ValueKind::Text, std::nullopt, kNoRange, "display", WriteRule::WhenPresent},
    {"SetSimSpeedX1", ValueKind::Text, std::nullopt, kNoRange, "unassigned", WriteRule::WhenPresent},
    {"SetStdBaroKey", ValueKind::Text, std::nullopt, kNoRange, "input", WriteRule::WhenPresent},
    {"ShortAircraftNameOk", ValueKind::Text, std::nullopt, kNoRange, "unassigned", WriteRule::WhenPresent},
    {"ShowMultilineWindow", ValueKind::Text, std::nullopt, kNoRange, "display", WriteRule::WhenPresent},
    {"ShowPMcontrols", ValueKind::Text, std::nullopt, kNoRange, "unassigned", WriteRule::WhenPresent},
    {"SimConnectStallTime", ValueKind::Text, std::nullopt, kNoRange, "sim", WriteRule::WhenPresent},
    {"SimConnectUsed", ValueKind::Text, std::nullopt, kNoRange, "host", WriteRule::RemoveAtStart},
    {"SpoilerIncrement", ValueKind::Text, std::nullopt, kNoRange, "input", WriteRule::WhenPresent},
    {"StartImmediately", ValueKind::Text, std::nullopt, kNoRange, "unassigned", WriteRule::WhenPresent},
    {"SteamTerrainPatch", ValueKind::Text, std::nullopt, kNoRange, "unassigned", WriteRule::WhenPresent},
    {"StopLogKey", ValueKind::Text, std::nullopt, kNoRange, "input", WriteRule::WhenPresent},
    {"StopThese", ValueKind::List, std::nullopt, kNoRange, "sim", WriteRule::WhenPresent},
    {"SupportTrafficTCAS", ValueKind::Text, std::nullopt, kNoRange, "traffic", WriteRule::WhenPresent},
    {"SuppressMultilineFS", ValueKind::Text, std::nullopt, kNoRange, "display", WriteRule::WhenPresent},
    {"SuppressSingleline", ValueKind::Text, std::nullopt, kNoRange, "display", WriteRule::WhenPresent},
    {"TargetFrameRate", ValueKind::Text, std::nullopt, kNoRange, "sim", WriteRule::WhenPresent},
    {"TCASbyTailNumbers", ValueKind::Text, std::nullopt, kNoRange, "traffic", WriteRule::WhenPresent},
    {"TCASid", ValueKind::Text, std::nullopt, kNoRange, "traffic", WriteRule::WhenPresent},
    {"TCASrange", ValueKind::Text, std::nullopt, kNoRange, "traffic", WriteRule::WhenPresent},
    {"TCAStables", ValueKind::Text, std::nullopt, kNoRange, "traffic", WriteRule::WhenPresent},
    {"TestHotKey", ValueKind::Text, std::nullopt, kNoRange, "input", WriteRule::WhenPresent},
    {"TestOptions", ValueKind::Number, "0", kNoRange, "log", WriteRule::Always},
    {"TextFileForDisplay", ValueKind::Text, std::nullopt, kNoRange, "window", WriteRule::WhenPresent},
    {"TextFileMaxRead", ValueKind::Text, std::nullopt, kNoRange, "window", WriteRule::WhenPresent},
    {"TextFileNumbers", ValueKind::Text, std::nullopt, kNoRange, "window", WriteRule::WhenPresent},
    {"TextFilePhonetics", ValueKind::Text, std::nullopt, kNoRange, "window", WriteRule::WhenPresent},
    {"ThreadAffinityMask", ValueKind::Number, "0", kNoRange, "host", WriteRule::Always},
    {"ThrottleSyncAll", ValueKind::Text, std::nullopt, kNoRange, "input", WriteRule::WhenPresent},
    {"ThrottleSyncToggle", ValueKind::Text, std::nullopt, kNoRange, "input", WriteRule::WhenPresent},
    {"TimeForLuaClosing", ValueKind::Number, "2", ValueRange{0, 20}, "host", WriteRule::Always},
    {"TimeForSelect", ValueKind::Text, std::nullopt, kNoRange, "input", WriteRule::WhenPresent},
    {"ToggleTaxiWindKey", ValueKind::Text, std::nullopt, kNoRange, "host", WriteRule::RemoveAtStart},
    {"TrafficDataInTwoParts", ValueKind::Text, std::nullopt, kNoRange, "traffic", WriteRule::WhenPresent},
    {"TrafficLimit", ValueKind::Text, std::nullopt, kNoRange, "traffic", WriteRule::WhenPresent},
    {"TrafficStallTime", ValueKind::Text, std::nullopt, kNoRange, "traffic", WriteRule::WhenPresent},
    {"UpdatedByVersion", ValueKind::Number, std::nullopt, kNoRange, "host", WriteRule::WhenPresent},
    {"UseAIClient", ValueKind::Text, std::nullopt, kNoRange, "traffic", WriteRule::WhenPresent},
    {"UseASEweather", ValueKind::Text, std::nullopt, kNoRange, "weather", WriteRule::WhenPresent},
    {"UseDialogMode", ValueKind::YesNo, "Yes", kNoRange, "sim", WriteRule::Always},
    {"UseEpsilon", ValueKind::Text, std::nullopt, kNoRange, "sim", WriteRule::WhenPresent},
    {"UseMidMouseBtn", ValueKind::Text, std::nullopt, kNoRange, "input", WriteRule::WhenPresent},
    {"UsePDK", ValueKind::Text, std::nullopt, kNoRange, "host", WriteRule::RemoveAtStart},
    {"UseProfiles", ValueKind::Text, std::nullopt, kNoRange, "input", WriteRule::WhenPresent},
    {"UseSimConnection", ValueKind::Number, "-1", kNoRange, "sim", WriteRule::Always},
    {"UseSimMessages", ValueKind::Text, std::nullopt, kNoRange, "sim", WriteRule::WhenPresent},
    {"UseSystemTime", ValueKind::Text, std::nullopt, kNoRange, "unassigned", WriteRule::WhenPresent},
    {"VRIDisableCMDRST", ValueKind::Text, std::nullopt, kNoRange, "devices", WriteRule::WhenPresent},
    {"WeatherReadFactor", ValueKind::Text, std::nullopt, kNoRange, "weather", WriteRule::WhenPresent},
    {"WeatherReadInterval", ValueKind::Text, std::nullopt, kNoRange, "weather", WriteRule::WhenPresent},
    {"WeatherReadSeconds", ValueKind::Text, std::nullopt, kNoRange, "weather", WriteRule::WhenPresent},
    {"WeatherRewriteDelay", ValueKind::Text, std::nullopt, kNoRange, "weather", WriteRule::WhenPresent},
    {"WeatherRewriteSeconds", ValueKind::Text, std::nullopt, kNoRange, "weather", WriteRule::WhenPresent},
    {"WhiteMessages", ValueKind::Text, std::nullopt, kNoRange, "display", WriteRule::WhenPresent},
    {"LanvexLuaGlobals", ValueKind::Text, std::nullopt, kNoRange, "lua", WriteRule::WhenPresent},
    {"WriteAxesDirect", ValueKind::Text, std::nullopt, kNoRange, "input", WriteRule::WhenPresent},
    {"ZapAirRange", ValueKind::Text, std::nullopt, kNoRange, "unassigned", WriteRule::WhenPresent},
    {"ZapCylinderAltDiff", ValueKind::Text, std::nullopt, kNoRange, "unassigned", WriteRule::WhenPresent},
    {"ZapGroundRange", ValueKind::Text, std::nullopt, kNoRange, "unassigned", WriteRule::WhenPresent},
    {"ZapSound", ValueKind::Text, std::nullopt, kNoRange, "unassigned", WriteRule::WhenPresent},
    {"ZeroElevForAPAlt", ValueKind::Text, std::nullopt, kNoRange, "input", WriteRule::WhenPresent},
};

// Upper bound on a name's length that generalKeyIndex checks before lowering the name. The longest
// name in the table, PlannedAirportsPreference, has 25 characters, so a name over 32 cannot match
// any row. A row added with a name longer than 32 would need this raised, or generalKeyIndex would
// return nullopt for that name even though the row and its map entry exist.
constexpr std::size_t kLongestKey = 32;

// Copy of text with ASCII 'A'..'Z' lowered and every other byte, digits and non-ASCII bytes
// included, left as it is, so the result does not depend on the C locale. Both the index keys and
// each looked-up name pass through here, which is what makes generalKeyIndex case-insensitive:
// "consolewindowtopmost" and "CONSOLEWINDOWTOPMOST" both become the key built from the row
// "ConsoleWindowTopMost".
std::string lowered(std::string_view text) {
  std::string out(text);
  // Works on the copy, so the caller's view is left untouched; a name of n characters costs one
  // allocation and n byte checks.
  for (char& c : out) {
    // Only letters inside A..Z move, by the distance from 'A' to 'a'; digits in names such as
    // "PMDG737offsets" or "NoActionOn7B91" keep their values.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  // An empty input gives an empty string, which no row's name lowers to, so an empty name finds
  // nothing in the map.
  return out;
}

}  // namespace

// The whole table in declaration order, as a view over the static array, so it stays valid for the
// program's lifetime and copies no rows. The order is mostly alphabetical but not strictly
// (LanvexLuaGlobals sits near the end), so a name should be looked up with generalKeyIndex rather
// than with a search that assumes sorting.
std::span<const GeneralKey> generalKeys() { return kGeneralKeys; }

// Row number in generalKeys() for a settings name, compared without regard to ASCII case, or
// nullopt for a name not in the table. The name is used as given: blanks around it are not trimmed
// here, so " Console" misses while "console" finds the Console row. An empty name, or one longer
// than kLongestKey, returns nullopt. The number returned indexes the same array that generalKeys()
// exposes, so the map and the span must keep referring to kGeneralKeys.
std::optional<std::size_t> generalKeyIndex(std::string_view name) {
  // Lower-case name -> row, built once; lookups happen for every line of [General].
  static const auto index = [] {
    std::unordered_map<std::string, std::size_t> map;
    // emplace does not overwrite an existing key: if two rows lowered to the same text, the
    // earlier row would be the one found and the later one could never be returned by name. A row
    // "log" added after "Log" would be such a case, so names must differ by more than case.
    for (std::size_t i = 0; i < std::size(kGeneralKeys); ++i) map.emplace(lowered(kGeneralKeys[i].name), i);
    return map;
  }();
  // The length check comes before lowering, so an over-long name costs no allocation; a
  // 40-character name returns nullopt here without touching the map. Because every row name has at
  // most 25 characters, this check changes no result for a name that could match.
  if (name.size() > kLongestKey) return std::nullopt;
  // The map is keyed by std::string, so each lookup lowers into a fresh std::string; for "LOGAXES"
  // the key searched is "logaxes", the one built from the row "LogAxes".
  const auto it = index.find(lowered(name));
  // The lookup is exact apart from case: "ConsoleWindows", one letter longer than "ConsoleWindow",
  // returns nullopt rather than a near match.
  if (it == index.end()) return std::nullopt;
  // The stored value is the row's position in kGeneralKeys, e.g. 0 for "advdisplayhotkey", because
  // AdvDisplayHotKey is the first row.
  return it->second;
}

}  // namespace vexlor::settings
