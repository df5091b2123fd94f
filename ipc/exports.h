// The module's exported offset functions for other libraries in the simulator process, behind the start-up gate.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "ipc/offset_area.h"
#include "platform/log_sink.h"

namespace vexlor::ipc {

/// Fixed log texts of the joystick-scanner link.
inline constexpr std::string_view kLinkRefused = "Attempt to set external joystick assigns refused";
inline constexpr std::string_view kLinkSetting = "Setting external joystick scanner link ...";
inline constexpr std::string_view kLinkFailed = "  ... Failed!";
inline constexpr std::string_view kLinkAlreadySet = "  ... Already set!";
inline constexpr std::string_view kLinkOkay = "  ... Okay!";

/// The bodies of ExReadStateData, ExGenReadStateData, ExWriteStateData, ExGenWriteStateData,
/// GetAddr and ExGetControlsPtr. The module's extern "C" symbols call these on its one instance.
class ModuleExports {
 public:
  using ScannerLink = void (*)();
  static constexpr int kScannerLinks = 8;
  static constexpr int kControlsCount = 4096;

  struct Deps {
    OffsetArea& area;
    platform::LogSink* log = nullptr;                       ///< the module's log; may be null
    std::function<bool(const void*)> isCode;                ///< executable-address check; empty: the platform's
    std::function<bool()> driverLoaded;                     ///< hardware driver library loaded
  };
  explicit ModuleExports(Deps deps) : deps_(std::move(deps)) {}

  /// 0 until start-up is complete; else ReadOffsets with tag 128, not from IPC. Also ExGenReadStateData.
  int ExReadStateData(std::uint32_t offset, std::uint32_t size, void* destination);
  /// 0 until start-up is complete; else WriteOffsets with tag 128, not from IPC, no extra flag.
  int ExWriteStateData(std::uint32_t offset, std::uint32_t size, const void* source);
  /// Offset 0 with size 8 or 16 registers a joystick-scanner link (its first 8 bytes are a
  /// function address); anything else is ExWriteStateData.
  int ExGenWriteStateData(std::uint32_t offset, std::uint32_t size, const void* source);
  /// The read-image address of the offset (0x11D4: a private value; above 0xFFFF: null).
  std::uint8_t* GetAddr(std::uint32_t offset) { return deps_.area.GetAddr(offset); }
  /// Stores the controls table's address and returns its number of entries (4096); 0 with a
  /// null out pointer.
  int ExGetControlsPtr(void** table);

  /// The controls table, once the control path has built it.
  void setControlsTable(void* table) { controls_ = table; }
  /// Calls every registered scanner link in slot order (before an assignment search).
  void callScannerLinks() const;

 private:
  void log(std::string_view line) const {
    if (deps_.log) deps_.log->line(line);
  }

  Deps deps_;
  void* controls_ = nullptr;
  ScannerLink links_[kScannerLinks] = {};
};

}  // namespace vexlor::ipc
