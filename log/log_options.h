// LogOptions: the 64-bit set of switches every subsystem tests before optional log lines.
#pragma once

#include <cstdint>

namespace vexlor::log {

/// LogOptions bit numbers with a meaning of their own; the debugging-data bits 5 to 31 and the
/// test switches 32 to 59 are named by the subsystems that use them.
enum class LogBit : unsigned {
  General = 0,  ///< default; includes the "=== " shutdown lines
  Weather = 1,
  Writes = 2,
  Reads = 3,
  Extras = 4,
  ButtonDetails = 5,
  AutoSaveGps = 6,
  AxisProcessing = 7,
  Intercepted = 8,
  SoundsDisplays = 9,
  SerialReads = 10,
  SimVarWrites = 11,
  Traffic = 12,
  HidDevices = 13,
  SimEvents = 14,
  ControlsSent = 15,
  DeviceScan = 25,
  WeatherRadar = 26,
  SpecialWrites = 27,
  ProcessRequest = 28,
  IpcReadsWrites = 29,
  IpcWrites = 30,
  TestFirst = 32,  ///< TestOptions bit 0
  StartCountdown = 43,
  SimConnectOpen = 44,
  ControlsList = 45,
  DisplayWindows = 47,
  TestLast = 59,  ///< TestOptions bit 27
  Axes = 60,
  Events = 61,
  ButtonsKeys = 62,
  Lua = 63,
};

constexpr std::uint64_t bitMask(LogBit bit) { return std::uint64_t{1} << static_cast<unsigned>(bit); }

inline constexpr std::uint64_t kDefaultLogOptions = 1;
/// The TestOptions bits 32 to 59.
inline constexpr std::uint64_t kTestBits = ((std::uint64_t{1} << 28) - 1) << 32;
/// "Log=All": every bit except the test switches.
inline constexpr std::uint64_t kAllLogBits = ~kTestBits;

/// The 16-bit word at offset 0x3400: word bits 0-6 are LogOptions bits 0-6, bit 7 is bit 13,
/// bit 8 is bit 39 and bits 9-12 are bits 60-63.
std::uint16_t toMirrorWord(std::uint64_t options);
/// LogOptions after a client wrote `word` at 0x3400: the mirrored bits follow the word, all
/// other bits keep their values.
std::uint64_t fromMirrorWord(std::uint64_t options, std::uint16_t word);

/// The LogOptions bits the parameter of controls 1131 to 1133 selects: bit 0 weather, 1 writes,
/// 2 reads, 3 buttons and keys, 4 events, 5 axes, 6 Lua, 8 extras (bit 7 is the Lua debug
/// setting, not a LogOptions bit).
std::uint64_t controlParameterBits(std::uint32_t parameter);

/// TestOptions' low 28 bits placed as LogOptions bits 32 to 59.
constexpr std::uint64_t testOptionBits(std::uint64_t testOptions) {
  return (testOptions & ((std::uint64_t{1} << 28) - 1)) << 32;
}

}  // namespace vexlor::log
