// Controls reaching the simulator's main window: hot-key slots, stopped controls, internal controls, 1225/1226/1230.
#include "host/window/command_filter.h"

#include "ipc/offset_area.h"

namespace vexlor::window {
namespace {

// This bit is set in a hot-key slot to mark that its control has arrived.
constexpr std::uint32_t kTriggered = 1u << 24;
constexpr std::uint64_t kFirstAbsorbable = 0x1011C;
constexpr std::uint64_t kLastAbsorbable = 0x1011F;
constexpr std::int64_t kAbsorbValueBit = 0x8000;
constexpr std::uint64_t kLowControlLimit = 0x10000;

struct AxisPair {
  std::uint32_t from, to;
};
// Axis-sourced controls that the axis processing knows under their "set" numbers; the value
// changes sign with the number.
constexpr AxisPair kAxisPairs[] = {{65694, 65762}, {65695, 65763}, {65696, 65764}, {65706, 65766}};

}  // namespace

std::optional<std::int64_t> CommandFilter::onCommand(std::uint64_t control, std::int64_t parameter) {
  // A control with any bit at 0x20000 or above passes through unhandled (nullopt) unless
  // kLogIntercepted is enabled.
  if ((control >> 17) != 0 && !log_.enabled(kLogIntercepted)) return std::nullopt;
  if (control >= kFirstHotKeyControl && control <= kLastHotKeyControl) {
    // Each slot is 4 bytes. For example, kFirstHotKeyControl + 2 reads kHotKeyTable + 8.
    const std::uint32_t offset = kHotKeyTable + 4 * static_cast<std::uint32_t>(control - kFirstHotKeyControl);
    std::uint32_t slot = 0;
    area_.loadRead(offset, &slot, sizeof slot);
    // A slot is marked only when its low byte is 0xFF. Other slots are left unchanged.
    if ((slot & 0xFF) == 0xFF) {
      slot |= kTriggered;
      area_.storeRead(offset, &slot, sizeof slot);
      // The slot's flag bits sit from bit 16 up, and this flag also writes 1 to the 16-bit hot-key
      // flag offset.
      if (((slot >> 16) & kSlotFlagsSetsFlag0268) != 0) {
        const std::uint16_t one = 1;
        (void)area_.writeOwn(kHotKeyFlagOffset, sizeof one, &one, 1);
      }
    }
  }
  const auto control32 = static_cast<std::uint32_t>(control);
  // Returning 0 absorbs the control. This happens when it is on the stop list or when either
  // dialog is open.
  if (services_.stopThese(control32) || services_.optionsDialogOpen() || services_.joystickScannerOpen()) return 0;
  if (control >= kFirstInternalControl && control <= kLastInternalControl)
    return services_.runInternalControl(control32, parameter);
  return std::nullopt;
}

std::optional<std::int64_t> CommandFilter::onControl(std::uint64_t control, std::int64_t value) {
  // n = control & 3 selects mask bit 16 << n. For example, 0x1011E with bit 0x8000 set tests mask
  // bit 0x40, and if that bit is set it records absorbed bit 4 and absorbs the control.
  if (control >= kFirstAbsorbable && control <= kLastAbsorbable && (value & kAbsorbValueBit) != 0) {
    std::uint8_t mask = 0;
    area_.loadRead(kAbsorbMaskOffset, &mask, 1);
    const unsigned n = control & 3;
    if ((mask & (16u << n)) != 0) {
      absorbed_.fetch_or(1u << n);
      return 0;
    }
  }
  return onCommand(control, value);
}

std::optional<std::int64_t> CommandFilter::onAxisControl(std::uint64_t control, std::int64_t value) {
  // A listed control is renumbered and its value negated before anything sees it. For example,
  // 65694 with 100 becomes 65762 with -100.
  for (const auto& pair : kAxisPairs) {
    if (control == pair.from) {
      control = pair.to;
      value = -value;
      break;
    }
  }
  // If the axis handler claims the control, it is absorbed. Otherwise it goes on to the absorbable
  // check and then the command rules.
  if (services_.axisControl(static_cast<std::uint32_t>(control), value)) return 0;
  return onControl(control, value);
}

std::optional<std::int64_t> CommandFilter::onLowControl(std::uint64_t control, std::int64_t parameter) {
  // A control below 0x10000 is both forwarded through sendControl and still checked by onCommand.
  if (control < kLowControlLimit) services_.sendControl(static_cast<std::uint32_t>(control), parameter);
  return onCommand(control, parameter);
}

}  // namespace vexlor::window
