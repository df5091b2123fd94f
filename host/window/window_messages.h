// Message numbers and class names of the module's windows, as the other subsystems use them.
#pragma once

#include <cstdint>
#include <string_view>

namespace vexlor::window {

inline constexpr std::string_view kModuleClass = "VXLRMAIN";
inline constexpr std::string_view kSimulatorMainClass = "FS98MAIN";
inline constexpr std::string_view kSimulatorChildClass = "FS98CHILD";
inline constexpr std::string_view kSimulatorFloatClass = "FS98FLOAT";
/// Title an own window of the simulator's main class would get.
inline constexpr std::string_view kLegacyMainTitle = "Microsoft Flight Simulator 2000";

// Standard messages not in the platform's list.
inline constexpr std::uint32_t kWmMove = 0x0003;
inline constexpr std::uint32_t kWmSize = 0x0005;
inline constexpr std::uint32_t kWmShowWindow = 0x0018;
/// WM_ACTIVATE's wParam low word for a deactivation.
inline constexpr std::uint32_t kWaInactive = 0;

// Numbered messages of the module's windows. 1151 to 1154 belong to the IPC protocol; from
// 1153 on they may carry addresses in this process, so outside senders never reach them.
inline constexpr std::uint32_t kMsgProcess64 = 1151;
inline constexpr std::uint32_t kMsgIdentify = 1152;
inline constexpr std::uint32_t kMsgSetChainProc = 1153;
inline constexpr std::uint32_t kMsgProcess64Offset8 = 1154;
inline constexpr std::uint32_t kMsgNetworkNotify = 1157;
inline constexpr std::uint32_t kMsgNetworkTick = 1127;
inline constexpr std::uint32_t kMsgControlFromSim = 1225;
inline constexpr std::uint32_t kMsgAxisControl = 1226;
inline constexpr std::uint32_t kMsgClientTimeout = 1227;
inline constexpr std::uint32_t kMsgDeviceButton = 1228;
inline constexpr std::uint32_t kMsgScanButtons = 1229;
inline constexpr std::uint32_t kMsgSendLowControl = 1230;
inline constexpr std::uint32_t kMsgSendControl = 1283;
inline constexpr std::uint32_t kMsgShowAreaText = 1284;
inline constexpr std::uint32_t kMsgLuaWrite = 1285;
inline constexpr std::uint32_t kMsgLuaText = 1286;
inline constexpr std::uint32_t kMsgFramelessTick = 1287;
inline constexpr std::uint32_t kMsgQuestion = 1288;
inline constexpr std::uint32_t kMsgReconnect = 1289;
inline constexpr std::uint32_t kMsgPanelVarFirst = 1290;
inline constexpr std::uint32_t kMsgPanelVarLast = 1293;
inline constexpr std::uint32_t kMsgPlaySound = 1294;
inline constexpr std::uint32_t kMsgRestartTraffic = 1297;
inline constexpr std::uint32_t kMsgRunMacro = 1299;
inline constexpr std::uint32_t kMsgCalculator = 1300;

/// Reasons carried by message 1289.
inline constexpr std::uint64_t kReconnectByRequest = 0xFADEFADE;
inline constexpr std::uint64_t kReconnectStalled = 0xDEAFDEAF;

}  // namespace vexlor::window
