// Controls reaching the simulator's main window: hot-key slots, stopped controls, internal controls, 1225/1226/1230.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

#include "host/window/log_bits.h"
#include "platform/log_sink.h"
#include "host/window/window_services.h"

namespace vexlor::ipc {
class OffsetArea;
}

namespace vexlor::window {

/// Runs on the user-interface thread. Each member returns the message's result when the
/// filter takes it, or nullopt when it goes on to the saved procedure.
class CommandFilter {
 public:
  static constexpr std::uint32_t kFirstHotKeyControl = 0xF900;
  static constexpr std::uint32_t kLastHotKeyControl = 0xF937;
  static constexpr std::uint32_t kHotKeyTable = 0x3210;
  /// Slot byte 2 (flags) bit that asks for the 0x0268 flag when a menu command fires the slot.
  static constexpr std::uint8_t kSlotFlagsSetsFlag0268 = 0x04;
  static constexpr std::uint32_t kHotKeyFlagOffset = 0x0268;
  static constexpr std::uint32_t kFirstInternalControl = 64000;
  static constexpr std::uint32_t kLastInternalControl = 64998;
  static constexpr std::uint32_t kAbsorbMaskOffset = 0x32F8;

  CommandFilter(ipc::OffsetArea& area, WindowServices& services, platform::LogSink& log)
      : area_(area), services_(services), log_(log) {}

  /// WM_COMMAND: control in wParam, parameter in lParam.
  std::optional<std::int64_t> onCommand(std::uint64_t control, std::int64_t parameter);
  /// 1225: a control from the simulator; some brake-like controls are absorbed.
  std::optional<std::int64_t> onControl(std::uint64_t control, std::int64_t value);
  /// 1226: a control with a value from an axis source.
  std::optional<std::int64_t> onAxisControl(std::uint64_t control, std::int64_t value);
  /// 1230: a control below 0x10000 is sent first.
  std::optional<std::int64_t> onLowControl(std::uint64_t control, std::int64_t parameter);

  /// The status bits of absorbed 1225 controls (bit n for control 0x1011C + n).
  std::uint32_t absorbedBits() const { return absorbed_.load(); }

 private:
  ipc::OffsetArea& area_;
  WindowServices& services_;
  platform::LogSink& log_;
  std::atomic<std::uint32_t> absorbed_{0};
};

}  // namespace vexlor::window
