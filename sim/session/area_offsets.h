// The OffsetArea positions the session itself reads and writes.
#pragma once

#include <cstdint>

namespace vexlor::sim::area {

inline constexpr std::uint32_t kPlanPath = 0x0130;        // 256 bytes
inline constexpr std::uint32_t kPlanPathSize = 256;
inline constexpr std::uint32_t kSimTime = 0x0230;         // double
inline constexpr std::uint32_t kPauseWord = 0x0264;
inline constexpr std::uint32_t kFramePeriod = 0x0274;     // 32768 / frame rate
inline constexpr std::uint32_t kOnGround = 0x0366;
inline constexpr std::uint32_t kFlightName = 0x0400;      // 128 bytes
inline constexpr std::uint32_t kFlightNameSize = 128;
inline constexpr std::uint32_t kLatitude = 0x0560;
inline constexpr std::uint32_t kLongitude = 0x0568;
inline constexpr std::uint32_t kHeading = 0x0580;
inline constexpr std::uint32_t kNearestAirports = 0x0658;  // 120 bytes
inline constexpr std::uint32_t kNearestAirportsSize = 120;
inline constexpr std::uint32_t kSimRate = 0x0C1A;         // simulation rate x 256
inline constexpr std::uint32_t kFolderText = 0x1000;      // 256 bytes
inline constexpr std::uint32_t kFolderTextSize = 256;
/// The ready word: not-ready-to-fly in its low byte; its high byte is the running byte, whose
/// bits are in-menu and in-dialog (3 while the simulation is stopped).
inline constexpr std::uint32_t kReadyWord = 0x3364;
inline constexpr std::uint16_t kReadyMenuBit = 0x0100;
inline constexpr std::uint16_t kReadyDialogBit = 0x0200;
inline constexpr std::uint32_t kRunningByte = 0x3365;
inline constexpr std::uint32_t kTitle = 0x3D00;
inline constexpr std::uint32_t kViewByte = 0x8320;

}  // namespace vexlor::sim::area
