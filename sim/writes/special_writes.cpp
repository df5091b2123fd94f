// The handler table (every write, value change, state change, on/off, bits) and its dispatch.
#include <algorithm>
#include <array>
#include <vector>

#include "sim/writes/special_writes.h"

namespace vexlor::writes {

namespace {

// Decides what each written piece triggers by using a static table of Handler entries, built by
// small constexpr helpers and sorted by offset on first use. run() binary-searches from kMaxSpan
// before the piece, then for each touched entry either calls a SpecialWrites member or compares
// the written image with the read image and sends controls according to the entry's Kind and Arg.
// A custom member runs at most once per piece, however many of its entries the piece touches.
// handledRanges() reports the same sorted table as inclusive offset ranges.
enum class Kind : std::uint8_t {
  Every,       ///< the control whenever the write covers the offset
  Value,       ///< only when the written value differs from the read image's
  State,       ///< only when they differ in being zero or non-zero
  OnOff,       ///< every write: a when non-zero, else b
  OnOffValue,  ///< on/off, on a value change
  OnOffState,  ///< on/off, on a state change
  Bits,        ///< one control per differing bit of a byte
  // Calls the entry's member function; run makes no value comparison for these entries.
  Custom,
};

// Zero sends 0, Value sends the written value cut to 32 bits, NonZero sends 1 or 0, and Fixed
// sends the entry's fixed. NewBit and BitNumber matter only for Bits entries; everywhere else
// they, like Zero, send 0.
enum class Arg : std::uint8_t { Zero, Value, NonZero, Fixed, NewBit, BitNumber };

using Custom = void (SpecialWrites::*)(const Piece&);

struct Handler {
  std::uint32_t offset = 0;
  // Inclusive last offset of the range. It differs from offset only for custom entries built with
  // an explicit range.
  std::uint32_t last = 0;
  // The number of bytes compared: 1, 2 or 4. The default of 2 is also left on custom entries,
  // which widens their reported range.
  std::uint8_t width = 2;
  bool isSigned = false;
  Kind kind = Kind::Every;
  Arg arg = Arg::Zero;
  // Used only by Every, Value and State sends; the on/off and bit sends do not pass it.
  Priority priority = Priority::Normal;
  // For on/off kinds, a is the control sent for a non-zero value and b the one sent for zero; the
  // other kinds send only a.
  std::uint32_t a = 0;
  std::uint32_t b = 0;
  std::int32_t fixed = 0;
  // Points to 8 controls indexed by bit number, where 0 means the bit sends nothing.
  const std::uint32_t* bits = nullptr;
  Custom custom = nullptr;
};

// The only helper that sets priority or signedness, for example the Axis entries that compare
// signed 16-bit values.
constexpr Handler every(std::uint32_t offset, std::uint8_t width, std::uint32_t control, Arg arg,
                        Priority priority = Priority::Normal, bool isSigned = false) {
  Handler h;
  h.offset = h.last = offset;
  h.width = width;
  h.kind = Kind::Every;
  h.arg = arg;
  h.priority = priority;
  h.a = control;
  h.isSigned = isSigned;
  return h;
}
constexpr Handler when(Kind kind, std::uint32_t offset, std::uint8_t width, std::uint32_t control, Arg arg = Arg::Zero,
                       std::int32_t fixed = 0) {
  Handler h;
  h.offset = h.last = offset;
  h.width = width;
  h.kind = kind;
  h.arg = arg;
  h.a = control;
  h.fixed = fixed;
  return h;
}
// The arg is left at Zero because on/off sends carry no parameter.
constexpr Handler onOff(Kind kind, std::uint32_t offset, std::uint8_t width, std::uint32_t on, std::uint32_t off) {
  Handler h;
  h.offset = h.last = offset;
  h.width = width;
  h.kind = kind;
  h.a = on;
  h.b = off;
  return h;
}
// The width is forced to 1 because the bit loop covers only 8 bits.
constexpr Handler bits(std::uint32_t offset, const std::uint32_t* controls, Arg arg) {
  Handler h;
  h.offset = h.last = offset;
  h.width = 1;
  h.kind = Kind::Bits;
  h.arg = arg;
  h.bits = controls;
  return h;
}
// The width stays at 2, so handledRanges reports custom(0x0024, ...) as 0x0024..0x0025.
constexpr Handler custom(std::uint32_t offset, std::uint32_t last, Custom fn) {
  Handler h;
  h.offset = offset;
  h.last = last;
  h.kind = Kind::Custom;
  h.custom = fn;
  return h;
}
constexpr Handler custom(std::uint32_t offset, Custom fn) { return custom(offset, offset, fn); }

// Entries not listed are zero, so those bits send nothing; here only bit 0 is mapped.
constexpr std::uint32_t kBits02FB[8] = {66560};
constexpr std::uint32_t kBits0B63[8] = {66311, 66312, 66310};
constexpr std::uint32_t kBits0B6B[8] = {66313, 66314, 66315, 66316};
constexpr std::uint32_t kBits3125[8] = {66340, 66341, 66342, 66343};
// Bits 0..3 all send the same control, and BitNumber tells them apart as 1..4.
constexpr std::uint32_t kBits341E[8] = {66712, 66712, 66712, 66712};

using S = SpecialWrites;
constexpr auto A = Priority::Axis;

// Source order need not be sorted. The same member appears at several offsets (for example lights,
// throttle, groupState, traffic), and run still calls it once per piece.
const Handler kHandlers[] = {
    custom(0x0024, &S::overrideWrite),
    custom(0x0130, &S::planLoad),
    every(0x0238, 1, 66044, Arg::Value),
    every(0x0239, 1, 66045, Arg::Value),
    custom(0x023A, &S::clockSeconds),
    custom(0x023B, &S::zuluHours),
    custom(0x023C, &S::zuluMinutes),
    every(0x023E, 2, 66077, Arg::Value),
    every(0x0240, 2, 66078, Arg::Value),
    custom(0x0250, 0x0255, &S::ownControls0250),
    custom(0x0262, &S::pause),
    every(0x0278, 2, 65954, Arg::NonZero),
    custom(0x0280, &S::lights),
    custom(0x0281, &S::lights),
    custom(0x0284, &S::adf),
    custom(0x0288, &S::adf),
    custom(0x028C, &S::lights),
    when(Kind::State, 0x029B, 1, 66317),
    when(Kind::State, 0x029C, 1, 65858, Arg::Fixed, 1),
    every(0x02B2, 2, 65701, Arg::Value),
    custom(0x02D4, &S::adf),
    bits(0x02FB, kBits02FB, Arg::NewBit),
    when(Kind::Value, 0x0328, 2, 66841, Arg::NonZero),
    every(0x0330, 2, 66040, Arg::Value),
    custom(0x034C, &S::adf),
    every(0x034E, 2, 65707, Arg::Value),
    every(0x0350, 2, 65708, Arg::Value),
    every(0x0352, 2, 65709, Arg::Value),
    every(0x0354, 2, 65715, Arg::Value),
    every(0x0378, 2, 66650, Arg::Value),
    custom(0x0490, 0x04A0, &S::trimOverride),
    custom(0x04D2, 0x04D5, &S::weather),  // precipitation rate and type words
    every(0x05C4, 4, 67361, Arg::Value),
    every(0x05C8, 4, 67362, Arg::Value),
    every(0x05CC, 4, 67363, Arg::Value),
    every(0x05D0, 4, 67364, Arg::Value),
    onOff(Kind::OnOff, 0x05D8, 2, 66049, 66050),
    custom(0x05DC, &S::slew05DC),
    custom(0x05E4, 0x05EF, &S::slew),
    when(Kind::State, 0x07B6, 1, 66737),
    when(Kind::State, 0x07B8, 1, 66738),
    when(Kind::State, 0x07BA, 1, 66739),
    when(Kind::State, 0x07BC, 2, 65580),
    onOff(Kind::OnOffValue, 0x07C0, 2, 65809, 65817),
    onOff(Kind::OnOffState, 0x07C4, 2, 65811, 65819),
    onOff(Kind::OnOffState, 0x07C8, 2, 66106, 66107),
    custom(0x07CC, &S::apHeading),
    onOff(Kind::OnOffState, 0x07D0, 2, 66103, 66104),
    custom(0x07D4, &S::apAltitude),
    onOff(Kind::OnOffState, 0x07D8, 2, 65804, 65812),
    onOff(Kind::OnOff, 0x07DC, 2, 66112, 66113),
    every(0x07E2, 2, 66037, Arg::Value),
    onOff(Kind::OnOff, 0x07E4, 2, 66109, 66110),
    custom(0x07E8, 0x07EA, &S::apMach),
    onOff(Kind::OnOffState, 0x07EC, 2, 66115, 66116),
    custom(0x07F2, &S::apVerticalSpeed),
    when(Kind::State, 0x07F4, 4, 66711),
    custom(0x07FA, &S::apSpeedFactor),
    custom(0x07FC, &S::apAltHoldPair),
    custom(0x0800, &S::apAltHoldPair),
    custom(0x0804, &S::apApproach),
    onOff(Kind::OnOffState, 0x0808, 2, 66069, 66070),
    when(Kind::State, 0x080C, 2, 65861),
    when(Kind::State, 0x0810, 2, 65860),
    custom(0x0822, &S::value0822),
    every(0x0824, 2, 66594, Arg::Value),
    every(0x0826, 1, 66591, Arg::NonZero),
    every(0x0889, 1, 66589, Arg::Value),
    custom(0x088C, &S::throttle),
    every(0x088E, 2, 65923, Arg::Value, A, true),
    every(0x0890, 2, 65919, Arg::Value, A, true),
    every(0x08B2, 2, 66488, Arg::NonZero),
    custom(0x0924, &S::throttle),
    every(0x0926, 2, 65924, Arg::Value, A, true),
    every(0x0928, 2, 65920, Arg::Value, A, true),
    every(0x094A, 2, 66489, Arg::NonZero),
    custom(0x09BC, &S::throttle),
    every(0x09BE, 2, 65925, Arg::Value, A, true),
    every(0x09C0, 2, 65921, Arg::Value, A, true),
    every(0x09E2, 2, 66490, Arg::NonZero),
    custom(0x0A54, &S::throttle),
    every(0x0A56, 2, 65926, Arg::Value, A, true),
    every(0x0A58, 2, 65922, Arg::Value, A, true),
    every(0x0A7A, 2, 66491, Arg::NonZero),
    every(0x0AF8, 2, 65962, Arg::Value),
    every(0x0B20, 2, 65692, Arg::NonZero),
    custom(0x0B50, &S::steps0B50),
    every(0x0B51, 1, 66707, Arg::NonZero),
    onOff(Kind::OnOff, 0x0B58, 4, 66704, 66705),
    when(Kind::State, 0x0B62, 1, 66309),
    bits(0x0B63, kBits0B63, Arg::Zero),
    when(Kind::State, 0x0B6A, 1, 66306),
    bits(0x0B6B, kBits0B6B, Arg::Zero),
    when(Kind::State, 0x0B73, 1, 66305),
    custom(0x0BB2, &S::flightControl),
    custom(0x0BB6, &S::flightControl),
    custom(0x0BBA, &S::flightControl),
    custom(0x0BBE, &S::heloTrim),
    every(0x0BC0, 2, 65706, Arg::Value, A, true),
    custom(0x0BC8, &S::parkingBrake),
    custom(0x0BCC, &S::spoilers),
    custom(0x0BD0, &S::spoilers),
    custom(0x0BDC, &S::flaps),
    custom(0x0BE8, &S::gear),
    when(Kind::Value, 0x0BFD, 1, 66720),
    custom(0x0C06, &S::heloTrim),
    custom(0x0C1A, &S::simRate),
    custom(0x0C3E, &S::gyroDrift),
    every(0x0C4E, 2, 65716, Arg::Value),
    every(0x0C5E, 2, 65717, Arg::Value),
    every(0x0C6C, 2, 66039, Arg::Value),
    custom(0x0D0C, &S::lights),
    custom(0x0D70, &S::commandBuffer),
    custom(0x0F1C, 0x0F8C, &S::weather),
    when(Kind::State, 0x132C, 4, 66375),
    custom(0x1F80, 0x1FAF, &S::traffic),
    when(Kind::State, 0x2048, 2, 66359),
    every(0x2054, 2, 65962, Arg::Value),
    when(Kind::State, 0x208C, 2, 66717, Arg::Fixed, 1),
    when(Kind::State, 0x2148, 2, 66360),
    every(0x2154, 2, 66523, Arg::Value),
    when(Kind::State, 0x218C, 2, 66717, Arg::Fixed, 2),
    when(Kind::State, 0x2248, 2, 66361),
    every(0x2254, 2, 66568, Arg::Value),
    when(Kind::State, 0x228C, 2, 66717, Arg::Fixed, 3),
    when(Kind::State, 0x2348, 2, 66362),
    every(0x2354, 2, 66576, Arg::Value),
    when(Kind::State, 0x238C, 2, 66717, Arg::Fixed, 4),
    when(Kind::State, 0x2434, 2, 66537),
    custom(0x2438, &S::groupState),
    custom(0x243C, &S::groupState),
    custom(0x2440, &S::groupState),
    when(Kind::State, 0x2534, 2, 66538),
    custom(0x2538, &S::groupState),
    custom(0x253C, &S::groupState),
    custom(0x2540, &S::groupState),
    when(Kind::State, 0x2634, 2, 66539),
    custom(0x2638, &S::groupState),
    custom(0x263C, &S::groupState),
    custom(0x2640, &S::groupState),
    when(Kind::State, 0x2734, 2, 66540),
    custom(0x2738, &S::groupState),
    custom(0x273C, &S::groupState),
    custom(0x2740, &S::groupState),
    custom(0x28F8, 0x290B, &S::traffic),
    custom(0x29F0, 0x29F2, &S::virtualButton),
    when(Kind::State, 0x2A90, 4, 66541),
    custom(0x2E04, &S::steps2E04),
    when(Kind::State, 0x2E80, 2, 66293),
    custom(0x2EB7, &S::radianTrim),
    custom(0x2EC7, &S::radianTrim),
    custom(0x2EC8, &S::groupState),
    when(Kind::State, 0x2EE0, 4, 66288),
    custom(0x2F58, &S::lowBits2F58),
    custom(0x2F80, &S::value2F80),
    custom(0x2FE0, &S::hotkeyMenu),
    custom(0x3100, &S::primer3100),
    when(Kind::State, 0x3101, 1, 66242),
    when(Kind::State, 0x3103, 1, 66293),
    when(Kind::State, 0x3104, 1, 66340),
    every(0x3105, 1, 65847, Arg::NonZero),
    every(0x3106, 1, 65848, Arg::NonZero),
    every(0x3107, 1, 65851, Arg::NonZero),
    custom(0x3109, 0x310B, &S::axisDisconnect),
    custom(0x3110, &S::sendControl),
    every(0x3118, 2, 66442, Arg::Value),
    every(0x311A, 2, 66371, Arg::Value),
    every(0x311C, 2, 66443, Arg::Value),
    every(0x311E, 2, 66447, Arg::Value),
    every(0x3120, 2, 66451, Arg::Value),
    custom(0x3122, &S::radioAudio),
    custom(0x3123, &S::setBits3123),
    bits(0x3125, kBits3125, Arg::Zero),
    custom(0x3126, &S::menuChoice),
    custom(0x31F4, &S::group31F4),
    every(0x31F8, 4, 66498, Arg::Value),
    every(0x31FC, 4, 66499, Arg::Value),
    custom(0x3200, &S::keyboard),
    custom(0x320F, &S::sendKey),
    custom(0x3210, 0x32EF, &S::hotkeys),
    custom(0x32F8, &S::inhibit32F8),
    custom(0x32FA, &S::showText),
    custom(0x3340, 0x3363, &S::buttons3340),
    custom(0x337C, &S::groupState),
    when(Kind::State, 0x337D, 1, 66337),
    custom(0x3400, &S::logOptions),
    when(Kind::Value, 0x341C, 1, 66718),
    when(Kind::Value, 0x341D, 1, 66719),
    bits(0x341E, kBits341E, Arg::BitNumber),
    onOff(Kind::OnOff, 0x341F, 1, 66595, 65887),
    every(0x3540, 1, 66832, Arg::NonZero),
    custom(0x3541, &S::freeze3541),
    custom(0x3542, &S::altimeter3542),
    when(Kind::State, 0x3590, 4, 66494),
    when(Kind::State, 0x3594, 4, 66495),
    when(Kind::State, 0x3598, 4, 66496),
    when(Kind::State, 0x359C, 4, 66497),
    every(0x3640, 2, 66576, Arg::Value),
    every(0x3700, 2, 66568, Arg::Value),
    every(0x37C0, 2, 66523, Arg::Value),
    every(0x3880, 2, 65962, Arg::Value),
    when(Kind::State, 0x3938, 4, 66366),
    when(Kind::State, 0x3958, 4, 66343),
    when(Kind::State, 0x39F8, 4, 66365),
    when(Kind::State, 0x3A18, 4, 66342),
    when(Kind::State, 0x3AB8, 4, 66364),
    when(Kind::State, 0x3AD8, 4, 66341),
    when(Kind::State, 0x3B78, 4, 66363),
    when(Kind::State, 0x3B98, 4, 66340),
    custom(0x3F00, &S::flightFile),
    custom(0x4200, 0x42FF, &S::sound),
    custom(0x7360, &S::friction),
    custom(0x8480, &S::showText),
    custom(0x86A0, 0x86B7, &S::camera),
    custom(0x86E0, 0x86E6, &S::traffic),
    custom(0x9BFC, 0x9BFD, &S::lineDisplay),
    custom(0xB000, &S::weather),
    custom(0xC800, &S::weather),
    custom(0xCC04, &S::weather),
    custom(0xD000, &S::traffic),
    custom(0xE069, 0xE06F, &S::traffic),
    custom(0xF069, 0xF06F, &S::traffic),
};

// The longest range an entry spans, so a lookup can start that far before the piece.
constexpr std::uint32_t kMaxSpan = 0x100;

const std::vector<Handler>& sortedHandlers() {
  // Built once, on first use, in a function-local static, which C++ initialises exactly once even
  // across threads.
  static const std::vector<Handler> table = [] {
    std::vector<Handler> t(std::begin(kHandlers), std::end(kHandlers));
    // lower_bound in run needs offset order. A stable sort keeps source order for equal offsets.
    std::stable_sort(t.begin(), t.end(), [](const Handler& x, const Handler& y) { return x.offset < y.offset; });
    return t;
  }();
  return table;
}

// Reads 1 or 2 bytes for those widths, and 4 bytes for any other width. written chooses the write
// image, otherwise the read image. Widening to int64 keeps signed and unsigned values exact for
// comparison.
std::int64_t readValue(const Images& img, bool written, std::uint32_t offset, std::uint8_t width, bool isSigned) {
  switch (width) {
    case 1: return isSigned ? std::int64_t{written ? img.written<std::int8_t>(offset) : img.now<std::int8_t>(offset)}
                            : std::int64_t{written ? img.written<std::uint8_t>(offset) : img.now<std::uint8_t>(offset)};
    case 2: return isSigned ? std::int64_t{written ? img.written<std::int16_t>(offset) : img.now<std::int16_t>(offset)}
                            : std::int64_t{written ? img.written<std::uint16_t>(offset) : img.now<std::uint16_t>(offset)};
    default: return isSigned ? std::int64_t{written ? img.written<std::int32_t>(offset) : img.now<std::int32_t>(offset)}
                             : std::int64_t{written ? img.written<std::uint32_t>(offset) : img.now<std::uint32_t>(offset)};
  }
}

}  // namespace

SpecialWrites::SpecialWrites(WriteDeps& deps, const WriteSettings& settings, OffsetOverrides& overrides)
    : deps_(deps), settings_(settings), overrides_(overrides), img_(deps.area) {}

std::vector<std::pair<std::uint32_t, std::uint32_t>> SpecialWrites::handledRanges() {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;
  // Each range is [offset, last + width - 1]. every(0x05C4, 4, ...) gives 0x05C4..0x05C7, and
  // custom(0x3210, 0x32EF, ...) gives 0x3210..0x32F0.
  for (const Handler& h : sortedHandlers()) ranges.emplace_back(h.offset, h.last + (h.width ? h.width - 1u : 0u));
  return ranges;
}

void SpecialWrites::run(const Piece& piece) {
  const std::vector<Handler>& table = sortedHandlers();
  // Starting 0x100 back finds entries that begin before the piece, such as the sound range at
  // 0x4200 for a piece at 0x42F0. The value is clamped at 0 for low pieces.
  const std::uint32_t from = piece.start > kMaxSpan ? piece.start - kMaxSpan : 0;
  auto it = std::lower_bound(table.begin(), table.end(), from,
                             [](const Handler& h, std::uint32_t at) { return h.offset < at; });
  // A custom handler serves its whole range (or group) once per piece.
  std::array<Custom, 8> ran{};
  std::size_t ranCount = 0;

  // Entries at or beyond the piece's end cannot be touched, so the scan stops there.
  for (; it != table.end() && it->offset < piece.end; ++it) {
    const Handler& h = *it;
    // Uses the entry's inclusive range, so a custom range is run when any of its bytes is written.
    if (!piece.touches(h.offset, h.last)) continue;
    if (h.kind == Kind::Custom) {
      // Skips members already run for this piece. Up to eight distinct members are remembered.
      if (std::find(ran.begin(), ran.begin() + ranCount, h.custom) != ran.begin() + ranCount) continue;
      if (ranCount < ran.size()) ran[ranCount++] = h.custom;
      (this->*h.custom)(piece);
      continue;
    }
    // Non-custom entries act only when the piece includes their first byte.
    if (!piece.covers(h.offset)) continue;
    // v is what the client wrote, and old is the read image, which has not yet been updated for
    // this piece.
    const std::int64_t v = readValue(img_, true, h.offset, h.width, h.isSigned);
    const std::int64_t old = readValue(img_, false, h.offset, h.width, h.isSigned);
    auto parameter = [&]() -> std::int32_t {
      switch (h.arg) {
        case Arg::Value: return static_cast<std::int32_t>(v);
        case Arg::NonZero: return v != 0;
        case Arg::Fixed: return h.fixed;
        default: return 0;
      }
    };
    // Every always sends. Value sends on any difference. State sends only when the value flips
    // between zero and non-zero, so 5→7 sends nothing while 0→7 sends.
    switch (h.kind) {
      case Kind::Every: send(h.a, parameter(), h.priority); break;
      case Kind::Value:
        if (v != old) send(h.a, parameter(), h.priority);
        break;
      case Kind::State:
        if ((v != 0) != (old != 0)) send(h.a, parameter(), h.priority);
        break;
      // On/off kinds send a for a non-zero value and b for zero, with no parameter or priority.
      case Kind::OnOff: send(v != 0 ? h.a : h.b); break;
      case Kind::OnOffValue:
        if (v != old) send(v != 0 ? h.a : h.b);
        break;
      case Kind::OnOffState:
        if ((v != 0) != (old != 0)) send(v != 0 ? h.a : h.b);
        break;
      case Kind::Bits: {
        // XOR of the low bytes. Old 0x01 and new 0x04 give changed = 0x05, so bits 0 and 2 fire;
        // for kBits0B63 that sends 66311 and then 66310, each with 0.
        const auto changed = static_cast<std::uint32_t>(v ^ old);
        for (int bit = 0; bit < 8; ++bit) {
          if (h.bits[bit] == 0 || !((changed >> bit) & 1u)) continue;
          std::int32_t p = 0;
          if (h.arg == Arg::NewBit) p = static_cast<std::int32_t>((v >> bit) & 1);
          if (h.arg == Arg::BitNumber) p = bit + 1;
          send(h.bits[bit], p);
        }
        break;
      }
      // Not reached, because custom entries continue before this switch.
      case Kind::Custom: break;
    }
  }
}

}  // namespace vexlor::writes
