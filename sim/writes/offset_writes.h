// OffsetWriteHook of the simulator link: every written piece goes to the simulator, a handler, or the read image.
#pragma once

#include <atomic>
#include <cstdint>

#include "ipc/offset_area.h"
#include "platform/dispatcher.h"
#include "sim/offsetmap/offset_map.h"
#include "sim/session/seams.h"
#include "sim/writes/overrides.h"
#include "sim/writes/pm_queues.h"
#include "sim/writes/special_writes.h"
#include "sim/writes/write_deps.h"

namespace vexlor::writes {

/// Offsets the routing gives a meaning of its own.
inline constexpr std::uint32_t kMovedFirst = 0x0E9A;
inline constexpr std::uint32_t kMovedLast = 0x0F0A;
inline constexpr std::uint32_t kMoveBy = 0x82;
inline constexpr std::uint32_t kPositionFirst = 0x0558;
inline constexpr std::uint32_t kPositionLast = 0x0583;
inline constexpr std::uint32_t kInitialPositionDefinition = 51882;

/// The write processing. Install with OffsetArea::setWriteHook; give it to the session as its
/// WriteSeam (SimStart re-sends, override countdown). Pieces written on other threads are
/// carried out on the user-interface thread (`ui`), so the simulator link, the OffsetMap's rows
/// and the override pointers are only touched there.
class OffsetWrites final : public ipc::OffsetWriteHook, public sim::WriteSeam, private sim::SimWriter {
 public:
  /// `ui` null: every caller is on the user-interface thread.
  OffsetWrites(WriteDeps deps, platform::Dispatcher* ui = nullptr);

  void setSettings(const WriteSettings& settings);
  [[nodiscard]] const WriteSettings& settings() const { return settings_; }

  /// One piece: see the routing in offset_writes.cpp. Returns the next position or 0.
  std::uint32_t process(std::uint32_t offset, std::uint32_t& remaining, bool internal, bool forced) override;

  // --- periodic work (user-interface thread) ---
  /// Frame work: the position-set airspeed write-back one second after a position was set.
  void onFrame();
  /// The periodic passes: Project Magenta queues, SquawkBox transponder bytes, timed freeze.
  void onPeriodic();
  /// SimStart: the airspeed write-back and the pause and slew requests made while stopped.
  void atSimStart() override;
  /// Once per second: the override countdowns.
  void expireOverrides() override { overrides_.tick(); }
  /// Module stop: every override ends and gives its bytes back.
  void stop() { overrides_.removeAll(); }

  OffsetOverrides& overrides() { return overrides_; }
  PmQueues& pmQueues() { return pm_; }
  SpecialWrites& handlers() { return handlers_; }
  /// The airspeed (knots) a position setting will write back, or -1 when none is pending.
  [[nodiscard]] std::int64_t pendingAirspeed() const { return positionSetMs_ != 0 ? pendingIas_ : -1; }

 private:
  std::uint32_t processHere(std::uint32_t offset, std::uint32_t& remaining, bool internal, bool forced);
  std::uint32_t positionSetting(std::uint32_t offset, std::uint32_t& remaining);
  void nonVariable(const Piece& piece, std::uint32_t row, bool copy);
  void writeToSimulator(std::uint32_t row, const Piece& piece, bool forced);
  void writeAirspeedBack();
  void transponder();

  // SimWriter for the OffsetMap's carry-out.
  std::uint32_t setData(std::uint32_t defineId, std::uint32_t datumId, std::span<const std::uint8_t> datum) override;
  void sendControl(std::uint32_t control, std::int32_t parameter) override;

  bool logOn(std::uint64_t bit) const { return (deps_.log.options() & bit) != 0; }

  WriteDeps deps_;
  platform::Dispatcher* ui_;
  WriteSettings settings_;
  OffsetOverrides overrides_;
  SpecialWrites handlers_;
  PmQueues pm_;
  Images img_;

  std::uint64_t positionSetMs_ = 0;
  std::int64_t pendingIas_ = 0;
  std::uint8_t lastTransponderMode_ = 0xFF;
  std::uint32_t expectedNext_ = 0;
  bool writeInSide_ = false;
};

}  // namespace vexlor::writes
