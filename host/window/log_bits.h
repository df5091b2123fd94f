// The LogOptions bits the window code tests.
#pragma once

namespace vexlor::window {

/// LogOptions bits this library tests before optional lines.
enum LogOption : unsigned {
  kLogGeneral = 0,
  kLogWrites = 2,
  kLogExtras = 4,
  kLogIntercepted = 8,
  kLogSoundsDisplays = 9,
  kLogHidDevices = 13,
  kLogSimEvents = 14,
  kLogStartCountdown = 43,
};

}  // namespace vexlor::window
