// Offset controls carried out on the OffsetArea.
#include "sim/controls/offset_controls.h"

#include <cstring>

namespace vexlor::controls {
namespace {

// Ctrl is printed from control >> 16, so the size and operation bits show in its top digits.
constexpr char kLogLine[] = "IPC Offsets Control: Ctrl=x%04X, Length=%d, Offset=%04X, Param=x%X";

// Project Magenta mirrors: a zero read here is retried this much lower.
constexpr uint32_t kMirrorFirst = 0x5406, kMirrorLast = 0x540F, kMirrorDistance = 0x4F26;

// The four float operations are the highest operation values, 0x70000000 to 0x7C000000, so one
// comparison finds them.
bool isFloatOp(uint32_t op) { return op >= offsetop::kFloat32Set; }
bool isFloat64(uint32_t op) { return op == offsetop::kFloat64Set || op == offsetop::kFloat64Inc; }

uint32_t readValue(ipc::OffsetArea& area, uint32_t offset, uint32_t size) {
  uint32_t v = 0;
  if (!area.ReadOffsets(offset, size, &v, ipc::kTagInternal, false)) return 0;
  // A zero read in 0x5406-0x540F is read again 0x4F26 lower, e.g. 0x5406 retries at 0x04E0; a
  // failed read at either place gives 0.
  if (v == 0 && offset >= kMirrorFirst && offset <= kMirrorLast)
    if (!area.ReadOffsets(offset - kMirrorDistance, size, &v, ipc::kTagInternal, false)) return 0;
  return v;
}

// Unsigned increment and decrement against a limit; returns the value to store.
uint32_t stepUnsigned(uint32_t value, uint32_t step, uint32_t limit, bool up) {
  // Up clamps at limit (value 250, step 10, limit 255 gives 255); down returns limit when the
  // value is already at or below it or the step would pass it.
  if (up) return value + step > limit ? limit : value + step;
  return value <= limit || value - limit < step ? limit : value - step;
}

int32_t stepSigned(int32_t value, int32_t step, int32_t limit, bool up) {
  // Computed in 64 bits so value plus or minus step cannot overflow before the clamp.
  int64_t r = up ? int64_t(value) + step : int64_t(value) - step;
  if (up) return r > limit ? limit : int32_t(r);
  return r < limit ? limit : int32_t(r);
}

uint32_t cyclic(uint32_t value, uint32_t step, uint32_t max, bool up) {
  // Up goes to 0 once it would pass max (8 + 3 with max 9 gives 0); down wraps modulo max + 1 (1 -
  // 3 with max 9 gives 8).
  if (up) return value + step > max ? 0 : value + step;
  int64_t span = int64_t(max) + 1;
  int64_t r = (int64_t(value) - int64_t(step)) % span;
  return uint32_t(r < 0 ? r + span : r);
}

}  // namespace

uint32_t offsetControlSize(uint32_t control) {
  uint32_t op = control & offsetop::kMask;
  if (isFloatOp(op)) return isFloat64(op) ? 8 : 4;
  // Integer sizes come from bits 24-25: 1 and 2 as they are, 3 meaning 4 bytes, 0 invalid; float
  // operations ignore these bits.
  uint32_t size = (control >> 24) & 3;
  if (size == 0) return 0;
  return size == 3 ? 4 : size;
}

OffsetControlStatus applyOffsetControl(ipc::OffsetArea& area, uint32_t control, uint32_t offset, int32_t parameter,
                                       platform::LogSink& log) {
  uint32_t op = control & offsetop::kMask;
  uint32_t size = offsetControlSize(control);
  // Logged before validation, so rejected controls appear in the log too.
  if (log.enabled(logbit::kButtonsKeys))
    log.format(kLogLine, control >> 16, int(size), offset, uint32_t(parameter));
  if (size == 0) return OffsetControlStatus::BadControl;
  // offset is checked against the area size first, so the subtraction that follows cannot wrap.
  if (offset < ipc::kFirstWritableOffset || offset > ipc::kAreaSize || size > ipc::kAreaSize - offset)
    return OffsetControlStatus::BadOffset;

  uint8_t bytes[8] = {};
  if (isFloatOp(op)) {
    // The parameter is in thousandths: 1500 sets or adds 1.5.
    double delta = double(parameter) / 1000.0;
    if (isFloat64(op)) {
      double v = 0;
      if (op == offsetop::kFloat64Inc && area.ReadOffsets(offset, 8, &v, ipc::kTagInternal, false)) v += delta;
      else if (op == offsetop::kFloat64Set) v = delta;
      std::memcpy(bytes, &v, 8);
    } else {
      float v = 0;
      if (op == offsetop::kFloat32Inc && area.ReadOffsets(offset, 4, &v, ipc::kTagInternal, false))
        v = float(double(v) + delta);
      else if (op == offsetop::kFloat32Set) v = float(delta);
      std::memcpy(bytes, &v, 4);
    }
  } else {
    uint32_t p = uint32_t(parameter);
    uint32_t value = readValue(area, offset, size);
    // Set and the bit operations use the full value; the arithmetic ones work on the low 8 or 16
    // bits, 16 also for 4-byte values.
    uint32_t narrow = size == 1 ? value & 0xFF : value & 0xFFFF;      // width of the arithmetic ops
    int32_t signedNarrow = size == 1 ? int8_t(value) : int16_t(value);
    uint32_t step = p & 0xFFFF;
    uint32_t result = 0;
    switch (op) {
      case offsetop::kSet: result = p; break;
      case offsetop::kSetBits: result = value | p; break;
      case offsetop::kClearBits: result = value & ~p; break;
      case offsetop::kToggleBits: result = value ^ p; break;
      case offsetop::kUnsignedInc:
      case offsetop::kUnsignedDec:
        // Parameter 0x00FF000A gives step 10 and limit 255.
        result = stepUnsigned(narrow, step, p >> 16, op == offsetop::kUnsignedInc);
        break;
      case offsetop::kSignedInc:
      case offsetop::kSignedDec:
        // The limit is the high half read as signed: 0xFF9C0005 gives step 5 and limit -100.
        result = uint32_t(stepSigned(signedNarrow, int32_t(step), int16_t(p >> 16), op == offsetop::kSignedInc));
        break;
      case offsetop::kCyclicInc:
      case offsetop::kCyclicDec: {
        uint32_t widthMask = size == 1 ? 0xFF : 0xFFFF;
        // Step and max are masked to the value width, so on a 1-byte value only their low 8 bits
        // count.
        result = cyclic(narrow, step & widthMask, (p >> 16) & widthMask, op == offsetop::kCyclicInc);
        break;
      }
      default: return OffsetControlStatus::BadControl;
    }
    // Only the first size bytes of result are handed to writeOwn below.
    std::memcpy(bytes, &result, 4);
  }
  if (!area.writeOwn(offset, size, bytes, 1)) return OffsetControlStatus::WriteRefused;
  return OffsetControlStatus::Done;
}

}  // namespace vexlor::controls
