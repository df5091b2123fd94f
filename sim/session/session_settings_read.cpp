// Reading the session's [General] values from the settings file's text values.
#include "sim/session/session_settings_read.h"

#include <algorithm>

#include "settings/value_syntax.h"

namespace vexlor::sim {
namespace {

constexpr std::string_view kUseSimMessages = "UseSimMessages";
constexpr std::string_view kUseSimConnection = "UseSimConnection";
constexpr std::string_view kStartImmediately = "StartImmediately";
constexpr std::string_view kInitialStallTime = "InitialStallTime";
constexpr std::string_view kNormalStallTime = "NormalStallTime";
constexpr std::string_view kSimConnectStallTime = "SimConnectStallTime";
constexpr std::string_view kUseEpsilon = "UseEpsilon";
constexpr std::string_view kCallSimconnectEnd = "CallSimconnectEnd";
constexpr std::string_view kProvideAiData = "ProvideAIdata";
constexpr std::string_view kGetNearestAirports = "GetNearestAirports";
constexpr std::string_view kSaveDataWithFlights = "SaveDataWithFlights";
constexpr std::string_view kSavePreviousFlight = "SavePreviousFlight";
constexpr std::string_view kLoadFlightMenu = "LoadFlightMenu";
constexpr std::string_view kLoadPlanMenu = "LoadPlanMenu";
constexpr std::string_view kPauseAfterCrash = "PauseAfterCrash";

}  // namespace

// Starts from the SessionSettings defaults and overwrites only the keys for which the lookup
// returns text. The caller's logOptions replaces the default of 1, whatever the file holds.
SessionSettings readSessionSettings(const GeneralLookup& value, std::uint64_t logOptions) {
  SessionSettings s;
  s.logOptions = logOptions;
  // Parses a numeric value and clamps it in 64 bits to [lo, hi] before narrowing. An out-of-range
  // entry such as InitialStallTime=500 is stored as 100 rather than rejected.
  auto number = [&](std::string_view key, int& out, int lo, int hi) {
    if (auto text = value(key)) {
      out = static_cast<int>(std::clamp<std::int64_t>(settings::parseNumber(*text), lo, hi));
    }
  };
  // A key that is present goes through parseYesNo, with the field's current default as the second
  // argument. A missing key leaves the default untouched.
  auto flag = [&](std::string_view key, bool& out) {
    if (auto text = value(key)) out = settings::parseYesNo(*text, out);
  };
  // The -1..1 switches treat values above 0 as on. UseSimConnection accepts a configuration index
  // of up to 0x7FFF.
  number(kUseSimMessages, s.useSimMessages, -1, 1);
  number(kUseSimConnection, s.useSimConnection, -1, 0x7FFF);
  number(kStartImmediately, s.startImmediately, -1, 1);
  number(kInitialStallTime, s.initialStallTime, 0, 100);
  number(kNormalStallTime, s.normalStallTime, -100, 100);
  number(kSimConnectStallTime, s.simConnectStallTime, 1, 20);
  // CallSimconnectEnd is held to -1..2: a negative value skips the close, and 2 keeps other
  // clients. trafficInhibited and useAiClient are never read from the file, so they always keep
  // their defaults.
  number(kCallSimconnectEnd, s.callSimconnectEnd, -1, 2);
  flag(kUseEpsilon, s.useEpsilon);
  flag(kProvideAiData, s.provideAiData);
  flag(kGetNearestAirports, s.getNearestAirports);
  flag(kSaveDataWithFlights, s.saveDataWithFlights);
  flag(kSavePreviousFlight, s.savePreviousFlight);
  flag(kLoadFlightMenu, s.loadFlightMenu);
  flag(kLoadPlanMenu, s.loadPlanMenu);
  flag(kPauseAfterCrash, s.pauseAfterCrash);
  return s;
}

}  // namespace vexlor::sim
