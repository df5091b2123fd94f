// The session's own identifiers towards the simulator: events, menus, states, definitions, requests.
#pragma once

#include <cstdint>
#include <string_view>

namespace vexlor::sim::ids {

// System events.
inline constexpr std::uint32_t kEvZidDialogMode = 1;
inline constexpr std::uint32_t kEvOneSec = 3;
inline constexpr std::uint32_t kEvSimStart = 5;
inline constexpr std::uint32_t kEvSimStop = 6;
inline constexpr std::uint32_t kEvSim = 7;
inline constexpr std::uint32_t kEvFlightLoaded = 8;
inline constexpr std::uint32_t kEvFlightSaved = 9;
inline constexpr std::uint32_t kEvPaused = 10;
inline constexpr std::uint32_t kEvUnpaused = 11;
inline constexpr std::uint32_t kEvCrashed = 12;
inline constexpr std::uint32_t kEvObjectAdded = 13;
inline constexpr std::uint32_t kEvView = 18;
inline constexpr std::uint32_t kEvAircraftLoaded = 19;
inline constexpr std::uint32_t kEvSound = 20;
inline constexpr std::uint32_t kEvCrashReset = 21;
inline constexpr std::uint32_t kEvPositionChanged = 22;
inline constexpr std::uint32_t kEvWeatherModeChanged = 23;
inline constexpr std::uint32_t kEvFlightPlanActivated = 24;
inline constexpr std::uint32_t kEvFlightPlanDeactivated = 25;
inline constexpr std::uint32_t kEvMultiplayerClientStarted = 29;
inline constexpr std::uint32_t kEvMultiplayerServerStarted = 30;
inline constexpr std::uint32_t kEvMultiplayerSessionEnded = 31;
inline constexpr std::uint32_t kEvTextEventCreated = 32;
inline constexpr std::uint32_t kEvTextEventDestroyed = 33;

// Menu items.
inline constexpr std::uint32_t kMenuOptions = 15;
inline constexpr std::uint32_t kMenuLoadFlight = 16;
inline constexpr std::uint32_t kMenuLoadPlan = 17;
inline constexpr std::uint32_t kMenuLoadFlightData = 26;
inline constexpr std::uint32_t kMenuData = 0xFADEFADE;
// Their texts: one set, so an item re-added after the options dialog reads as it did at open.
inline constexpr std::string_view kMenuOptionsText = "&VEXLOR ...";
inline constexpr std::string_view kMenuLoadFlightText = "&Load Flight ...";
inline constexpr std::string_view kMenuLoadFlightDataText = "&Load Flight+Data ...";
inline constexpr std::string_view kMenuLoadPlanText = "Load Pla&n ...";

// System state requests.
inline constexpr std::uint32_t kStateZidDialogMode = 1;
inline constexpr std::uint32_t kStateFlightLoaded = 3;
inline constexpr std::uint32_t kStateSim = 4;
inline constexpr std::uint32_t kStateDialogMode = 5;
inline constexpr std::uint32_t kStateAircraftLoaded = 6;
inline constexpr std::uint32_t kStateFlightPlan = 7;

// Data definitions and requests.
inline constexpr std::uint32_t kDefUserSim = 0xDEAFDEAF;
inline constexpr std::uint32_t kDefInitialPosition = 51882;
inline constexpr std::uint32_t kDefAiTraffic = 0xFADEFADE;
inline constexpr std::uint32_t kDefAiTrafficStrings = 0xDEADBEEF;
inline constexpr std::uint32_t kReqUserAircraft = 0xFFFFFFFFu;  // -1
inline constexpr std::uint32_t kReqAiAircraft = 0xFFFFFFFEu;    // -2
inline constexpr std::uint32_t kReqAiHelicopter = 0xFFFFFFFDu;  // -3
inline constexpr std::uint32_t kReqAiGround = 0xFFFFFFFCu;      // -4
inline constexpr std::uint32_t kReqNearestAirports = 0xFAFAFAFA;

// Server-window message that asks for a reconnection, and its data for a data stall.
inline constexpr std::uint32_t kMsgReconnect = 1289;
inline constexpr std::uint32_t kReconnectStallData = 0xDEAFDEAF;

// Controls sent by the session.
inline constexpr std::uint32_t kControlPause = 66055;

}  // namespace vexlor::sim::ids
