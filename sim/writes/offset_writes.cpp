// The write routing: refusals, the weather move, the position path, row lookup, simulator write or handlers.
#include "sim/writes/offset_writes.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstring>

#include "sim/offsetmap/definitions.h"
#include "sim/offsetmap/numeric.h"
#include "sim/panelvars/panel_vars.h"

namespace vexlor::writes {

namespace {

namespace f = sim::offset_flags;

// Holds knots times 128. positionSetting divides with rounding, and writeAirspeedBack multiplies.
constexpr std::uint32_t kAirspeed = 0x02BC;
// Written as 0 in the read image after every piece that goes through nonVariable.
constexpr std::uint32_t kCleared341A = 0x341A;
constexpr std::uint64_t kAirspeedDelayMs = 1000;
constexpr double kLatitudeUnits = 10001750.0;
constexpr double kFeetPerMetre = 3.28084;

constexpr const char* kWrtokLine = "### SimVar entry %04X set from WRTOK to WROK: \"%s\"";
constexpr const char* kAxisLogLine = "WriteDataOffset %04X <--- %d, was %d";
constexpr const char* kActLine = "### SimVar entry %04X act=%d: \"%s\"";
constexpr const char* kNoSimVarLine = "### SimVar entry %04X No SimVar write: \"%s\"";
constexpr const char* kSimVarWriteLine = "### SimVar entry %04X, flags %" PRIX64 ": SimVar write! \"%s\"";
constexpr const char* kNonVariableLine = "### SimVar entry %04X, act=%d, flags=%" PRIX64 " (no SimVar write): \"%s\"";
constexpr const char* kPositionLine =
    "Setting Position: IAS=%dk, OnGround=%c, Lat=%.4f, Lon=%.4f, Alt=%dft, Pitch=%.2f, Bank=%.2f, Hdg=%.2fT";

// Values a receipt keeps in the read image that a local write must not replace.
struct Protected {
  std::uint32_t offset;
  std::uint32_t size;
};
// nonVariable restores all six entries after the handlers and the read-image copy whenever a piece
// touches any of them.
constexpr Protected kProtected[] = {{0x0822, 2}, {0x2E04, 4}, {0x05C4, 4}, {0x05C8, 4}, {0x05CC, 4}, {0x05D0, 4}};

// Both ends are inclusive.
bool inSideBuffer(std::uint32_t offset) { return offset >= ipc::kSideBufferStart && offset <= ipc::kSideBufferEnd; }

}  // namespace

// Members initialise in declaration order. deps_ and settings_ are declared before overrides_ and
// handlers_, which take references into them.
OffsetWrites::OffsetWrites(WriteDeps deps, platform::Dispatcher* ui)
    : deps_(deps),
      ui_(ui),
      overrides_(deps_.area, deps_.map, deps_.log),
      handlers_(deps_, settings_, overrides_),
      pm_(deps_.area, deps_.log),
      img_(deps_.area) {}

// Only writeAxesDirect is mirrored into the map; its other settings are kept.
void OffsetWrites::setSettings(const WriteSettings& settings) {
  settings_ = settings;
  sim::OffsetMapSettings mapSettings = deps_.map.settings();
  mapSettings.writeAxesDirect = settings.writeAxesDirect > 0;
  deps_.map.setSettings(mapSettings);
}

// Off the owner thread, the work runs through ui_->send. The lambda writes into this frame's
// locals, which are read back only when send reports it ran. Otherwise remaining is zeroed and 0
// is returned, so the write stops.
std::uint32_t OffsetWrites::process(std::uint32_t offset, std::uint32_t& remaining, bool internal, bool forced) {
  if (ui_ == nullptr || ui_->onOwnerThread()) return processHere(offset, remaining, internal, forced);
  std::uint32_t left = remaining;
  std::uint32_t next = 0;
  const bool ran = ui_->send([&] { next = processHere(offset, left, internal, forced); });
  if (!ran) {
    remaining = 0;
    return 0;
  }
  remaining = left;
  return next;
}

std::uint32_t OffsetWrites::processHere(std::uint32_t offset, std::uint32_t& remaining, bool internal, bool forced) {
  // An offset above 0xFFFF, or a session not accepting writes, drops the whole rest of the write.
  if (offset > 0xFFFF || !deps_.session.writesAccepted()) {
    remaining = 0;
    return 0;
  }
  remaining = std::min<std::uint32_t>(remaining, sim::kAreaBytes - offset);
  if (remaining == 0) return 0;
  // A write continues where the last piece ended; a new one starting in 0x0D70-0x0D97 went
  // into the side buffer.
  if (offset != expectedNext_) writeInSide_ = inSideBuffer(offset);
  // Cleared so a nested write from a handler is not taken as this write's continuation. Continue
  // sets the real value afterwards.
  expectedNext_ = 0;

  // Applies only to pieces that start at 0x0E9A or later and end by 0x0F0A. Their bytes are copied
  // 0x82 higher in the write image, so 0x0EA0 becomes 0x0F22, and routing continues at the new
  // offset. The buffer (0x71 bytes) exceeds the largest such piece (0x70).
  if (offset > kMovedFirst - 1 && offset + remaining < kMovedLast + 1) {
    std::uint8_t bytes[kMovedLast - kMovedFirst + 1];
    deps_.area.loadWrite(offset, bytes, remaining);
    offset += kMoveBy;
    deps_.area.storeWrite(offset, bytes, remaining);
  }

  // 0x0558-0x0583 never reaches the row lookup. positionSetting consumes its part of the piece.
  if (offset >= kPositionFirst && offset <= kPositionLast) return positionSetting(offset, remaining);

  const sim::RowForWrite found = deps_.map.rowForWrite(offset);
  // The piece stops at its row's pieceEnd. Any remainder comes back through a later call starting
  // at next.
  const std::uint32_t length = std::min(found.pieceEnd - offset, remaining);
  // Each piece once, before its row acts on the (possibly adjusted) bytes.
  deps_.services.clientAxes(offset, length);
  remaining -= length;
  const Piece piece{offset, offset + length, internal, forced, writeInSide_};
  const std::uint32_t next = remaining != 0 ? offset + length : 0;
  // Handlers may write internally (a nested write); the continuation state is set afterwards.
  struct Continue {
    OffsetWrites& self;
    std::uint32_t next;
    bool side;
    // Runs on every return below, including the axis early return, so nested writes inside
    // handlers cannot leave their own continuation state behind.
    ~Continue() {
      self.expectedNext_ = next;
      self.writeInSide_ = side;
    }
  } keep{*this, next, piece.side};

  const sim::OffsetEntry& row = deps_.map.row(found.row);
  if ((row.flags & f::WRTOK) && settings_.writeAxesDirect > 0 && logOn(logbits::kSimVars))
    deps_.log.format(kWrtokLine, row.offset, row.simVarName);

  if (logOn(logbits::kSpecialWrites)) {
    for (std::uint32_t axis : {0x0BB2u, 0x0BB6u, 0x0BBEu}) {
      if (piece.covers(axis))
        deps_.log.format(kAxisLogLine, axis, img_.written<std::int16_t>(axis), img_.now<std::int16_t>(axis));
    }
  }

  // External axis writes end here when directAxesToCalibs is set. There is no simulator write, no
  // read-image copy and no watcher run.
  if (!internal && (row.flags & f::AXIS) && settings_.directAxesToCalibs) return next;

  // Gaps, the end row, and writes the map does not permit go to the handlers with copy set. A gap
  // is passed as kEndRow.
  if (found.inGap || found.row == sim::kEndRow || !deps_.map.writePermitted(found.row, forced)) {
    nonVariable(piece, found.inGap ? sim::kEndRow : found.row, true);
  } else {
    writeToSimulator(found.row, piece, forced);
  }

  if (deps_.services.hasOffsetWatchers()) deps_.services.runOffsetWatchers();
  return next;
}

void OffsetWrites::writeToSimulator(std::uint32_t index, const Piece& piece, bool forced) {
  const sim::OffsetEntry& row = deps_.map.row(index);
  const bool verbose = logOn(logbits::kSimVars);
  if (verbose) deps_.log.format(kActLine, row.offset, row.act, row.simVarName);
  const sim::WritePlan plan = deps_.map.convertForWrite(index, forced);

  // Both verdicts fall back to the handlers, but the read image is copied only for NotPermitted.
  if (plan.verdict == sim::WriteVerdict::NoConversion || plan.verdict == sim::WriteVerdict::NotPermitted) {
    if (verbose) deps_.log.format(kNoSimVarLine, row.offset, row.simVarName);
    nonVariable(piece, index, plan.verdict == sim::WriteVerdict::NotPermitted);
    return;
  }
  if (verbose) deps_.log.format(kSimVarWriteLine, row.offset, row.flags, row.simVarName);

  // Only a Datum verdict reaches the panels. The datum is read as the definition's data type and
  // passed as a double; types not listed are read as int32.
  if (row.flags & f::LVAR) {
    if (deps_.panels == nullptr || plan.verdict != sim::WriteVerdict::Datum) return;
    double value = 0;
    switch (sim::definitionInfo(row.definitionId).dataType) {
      case sim::DataType::FLOAT64: std::memcpy(&value, plan.datum.data(), 8); break;
      case sim::DataType::FLOAT32: value = sim::numeric::loadAs<float>(plan.datum.data()); break;
      case sim::DataType::INT64: value = static_cast<double>(sim::numeric::loadAs<std::int64_t>(plan.datum.data())); break;
      default: value = sim::numeric::loadAs<std::int32_t>(plan.datum.data()); break;
    }
    const bool monitored = settings_.monitorLogging;
    (void)deps_.panels->writeRow(index, value, row.offset, monitored);
    return;
  }
  (void)deps_.map.carryOut(plan, *this);
}

void OffsetWrites::nonVariable(const Piece& piece, std::uint32_t index, bool copy) {
  // index may be kEndRow. Then that row's flags are logged with an empty name, and no act or
  // NOCOPY test applies.
  const bool haveRow = sim::isDatumId(index);
  const sim::OffsetEntry& row = deps_.map.row(haveRow ? index : sim::kEndRow);
  if (logOn(logbits::kSimVars))
    deps_.log.format(kNonVariableLine, piece.start, -1, row.flags, haveRow ? row.simVarName : "");

  // Receipts own these values; remember them before anything of this write lands.
  std::uint32_t saved[std::size(kProtected)] = {};
  bool overlaps = false;
  for (std::size_t i = 0; i < std::size(kProtected); ++i) {
    if (piece.touches(kProtected[i].offset, kProtected[i].offset + kProtected[i].size - 1)) overlaps = true;
  }
  // The protected values are saved from the read image only when the piece touches one of them,
  // before the handlers or the copy can change it.
  if (overlaps) {
    for (std::size_t i = 0; i < std::size(kProtected); ++i) deps_.area.loadRead(kProtected[i].offset, &saved[i], kProtected[i].size);
  }

  handlers_.run(piece);

  const bool act1 = haveRow && row.act == 1;
  // No copy for act 1 rows, NOCOPY rows, or pieces that began in the side buffer.
  if (copy && !act1 && !(haveRow && (row.flags & f::NOCOPY)) && !piece.side)
    deps_.area.copyWriteToRead(piece.start, piece.end - piece.start);

  if (overlaps) {
    for (std::size_t i = 0; i < std::size(kProtected); ++i) deps_.area.storeRead(kProtected[i].offset, &saved[i], kProtected[i].size);
  }
  const std::uint8_t zero = 0;
  deps_.area.storeRead(kCleared341A, &zero, 1);
}

std::uint32_t OffsetWrites::positionSetting(std::uint32_t offset, std::uint32_t& remaining) {
  // The piece is clipped at 0x0583. Offset 0x0580 with 10 bytes remaining gives length 4, leaves
  // 6, and next becomes 0x0584.
  const std::uint32_t end = std::min<std::uint32_t>(offset + remaining, kPositionLast + 1);
  const std::uint32_t length = end - offset;
  remaining -= length;
  const std::uint32_t next = remaining != 0 ? end : 0;
  // Copied before the values are read back through img_, so the bytes just written are included.
  deps_.area.copyWriteToRead(offset, length);

  // IAS comes from the write only when the piece starts at 0x0558 and covers its 4 bytes.
  // Otherwise it is 0 on the ground, or the current airspeed rounded: raw 12864 gives (12864 + 64)
  // / 128 = 101.
  const bool iasWritten = offset == kPositionFirst && length >= 4;
  const auto onGround = img_.now<std::uint32_t>(0x055C);
  sim::InitPosition p;
  p.latitude = static_cast<double>(img_.now<std::int64_t>(0x0560)) * 90.0 / (kLatitudeUnits * sim::numeric::kTwoTo32);
  p.longitude = static_cast<double>(img_.now<std::int64_t>(0x0568)) * 360.0 / sim::numeric::kTwoTo64;
  p.altitude = static_cast<double>(img_.now<std::int64_t>(0x0570)) / sim::numeric::kTwoTo32 * kFeetPerMetre;
  p.pitch = static_cast<double>(img_.now<std::int32_t>(0x0578)) * 360.0 / sim::numeric::kTwoTo32;
  p.bank = static_cast<double>(img_.now<std::int32_t>(0x057C)) * 360.0 / sim::numeric::kTwoTo32;
  // Heading is truncated to whole degrees. For example, 0x40000000 gives exactly 90.0.
  p.heading = std::trunc(static_cast<double>(img_.now<std::uint32_t>(0x0580)) * 360.0 / sim::numeric::kTwoTo32);
  p.onGround = onGround;
  if (iasWritten) {
    p.airspeed = img_.now<std::uint32_t>(kPositionFirst);
  } else if (onGround != 0) {
    p.airspeed = 0;
  } else {
    p.airspeed = (img_.now<std::uint32_t>(kAirspeed) + 64) / 128;
  }

  deps_.log.format(kPositionLine, static_cast<int>(p.airspeed), onGround != 0 ? 'Y' : 'N', p.latitude, p.longitude,
                   static_cast<int>(sim::numeric::truncate32(p.altitude)), p.pitch, p.bank, p.heading);
  // With no link, nothing is sent, but the write-back below is still scheduled.
  if (sim::SimLink* link = deps_.session.link()) {
    std::byte bytes[sizeof p];
    std::memcpy(bytes, &p, sizeof p);
    (void)link->setDataOnSimObject(deps_.session.handle(), kInitialPositionDefinition, deps_.session.userObject(),
                                   sim::SetFlag::DEFAULT, 1, sizeof p, bytes);
  }
  // At least 1, because 0 means no write-back is pending.
  positionSetMs_ = std::max<std::uint64_t>(deps_.clock.nowMs(), 1);
  pendingIas_ = p.airspeed;
  return next;
}

void OffsetWrites::writeAirspeedBack() {
  if (positionSetMs_ == 0) return;
  positionSetMs_ = 0;
  // Knots back to the stored scale: 120 becomes 15360.
  const auto value = static_cast<std::uint32_t>(pendingIas_ * 128);
  deps_.area.writeInternal(kAirspeed, &value, 4, false);
}

void OffsetWrites::onFrame() {
  // Runs once at least 1000 ms have passed since the position was set.
  if (positionSetMs_ != 0 && deps_.clock.nowMs() - positionSetMs_ >= kAirspeedDelayMs) writeAirspeedBack();
}

void OffsetWrites::atSimStart() {
  // Writes back at once, without waiting for the delay.
  writeAirspeedBack();
  handlers_.resendPending();
}

void OffsetWrites::onPeriodic() {
  pm_.check();
  transponder();
  handlers_.periodic();
}

void OffsetWrites::transponder() {
  constexpr std::uint32_t kMode = 0x7B91;
  constexpr std::uint32_t kIdent = 0x7B93;
  constexpr std::uint32_t kClientData = 0;
  constexpr std::uint32_t kModeDefinition = 2;
  constexpr std::uint32_t kIdentDefinition = 4;
  if (!settings_.squawkBox) return;
  sim::SimLink* link = deps_.session.link();
  if (link == nullptr) return;
  const auto mode = img_.now<std::uint8_t>(kMode);
  // lastTransponderMode_ starts at 0xFF, so the first pass sends unless the mode byte is 0xFF. It
  // is updated only on success, so a failed send retries on the next pass.
  if (mode != lastTransponderMode_) {
    const std::byte b{mode};
    if (link->setClientData(deps_.session.handle(), kClientData, kModeDefinition, 0, {&b, 1}).ok())
      lastTransponderMode_ = mode;
  }
  // A nonzero ident byte sends 2 and is then cleared, whether or not the send succeeded.
  if (img_.now<std::uint8_t>(kIdent) != 0) {
    const std::byte two{2};
    (void)link->setClientData(deps_.session.handle(), kClientData, kIdentDefinition, 0, {&two, 1});
    img_.setNow<std::uint8_t>(kIdent, 0);
  }
}

std::uint32_t OffsetWrites::setData(std::uint32_t defineId, std::uint32_t datumId, std::span<const std::uint8_t> datum) {
  return deps_.session.setData(defineId, datumId, datum);
}

void OffsetWrites::sendControl(std::uint32_t control, std::int32_t parameter) {
  deps_.controls.send(control, parameter, Priority::Normal);
}

}  // namespace vexlor::writes
