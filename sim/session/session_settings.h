// The settings the session reads, as plain values the module fills from its settings file.
#pragma once

#include <cstdint>

namespace vexlor::sim {

struct SessionSettings {
  std::uint64_t logOptions = 1;     ///< LogOptions; bit 44 (open failure test) is cleared once used
  int useSimMessages = 1;           ///< UseSimMessages: above 0 wakes the module on messages, else polls
  int useSimConnection = 0;         ///< UseSimConnection: configuration index for open
  int startImmediately = 1;         ///< StartImmediately: above 0 builds the definitions at the Open message
  int initialStallTime = 10;        ///< InitialStallTime, 0 to 100 s
  int normalStallTime = 5;          ///< NormalStallTime, -100 to 100 s; negative logs only
  int simConnectStallTime = 1;      ///< SimConnectStallTime, 1 to 20 (AI data watchdog)
  bool useEpsilon = true;           ///< UseEpsilon
  int callSimconnectEnd = 1;        ///< CallSimconnectEnd: negative skips the close, 2+ keeps other clients
  bool provideAiData = true;        ///< ProvideAIdata
  bool trafficInhibited = false;    ///< AI traffic facilities off altogether
  bool useAiClient = true;          ///< a separate AI traffic client
  bool getNearestAirports = true;   ///< GetNearestAirports
  bool saveDataWithFlights = false; ///< SaveDataWithFlights
  bool savePreviousFlight = true;   ///< SavePreviousFlight
  bool loadFlightMenu = false;      ///< LoadFlightMenu
  bool loadPlanMenu = false;        ///< LoadPlanMenu
  bool pauseAfterCrash = false;     ///< pause after crash is configured
};

/// LogOptions bits the session tests.
namespace session_bits {
inline constexpr std::uint64_t kGeneral = 1ull << 0;
inline constexpr std::uint64_t kWeather = 1ull << 1;
inline constexpr std::uint64_t kExtras = 1ull << 4;
inline constexpr std::uint64_t kIntercepted = 1ull << 8;
inline constexpr std::uint64_t kSimEvents = 1ull << 14;
inline constexpr std::uint64_t kReceived = 1ull << 18;
inline constexpr std::uint64_t kMenus = 1ull << 19;
inline constexpr std::uint64_t kAiObjects = 1ull << 20;
inline constexpr std::uint64_t kWriteBack = 1ull << 36;
inline constexpr std::uint64_t kStartCountdown = 1ull << 43;
inline constexpr std::uint64_t kOpenFailureTest = 1ull << 44;
inline constexpr std::uint64_t kDisplayWindows = 1ull << 47;
}  // namespace session_bits

}  // namespace vexlor::sim
