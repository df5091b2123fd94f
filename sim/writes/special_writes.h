// The special-write handlers: what a write of a particular offset does besides (or instead of) storing it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "sim/writes/overrides.h"
#include "sim/writes/write_deps.h"

namespace vexlor::writes {

/// Most handlers are rows of one table (every write, value change, state change, on/off, bits);
/// the rest are members here. A handler runs when the piece covers its offset; switch-like ones
/// compare the write image's value with the read image's before the generic copy.
class SpecialWrites {
 public:
  SpecialWrites(WriteDeps& deps, const WriteSettings& settings, OffsetOverrides& overrides);

  /// Runs every handler whose offset the piece covers, in offset order.
  void run(const Piece& piece);

  /// First and last byte of every handler's offset range, in offset order (for describing offsets).
  static std::vector<std::pair<std::uint32_t, std::uint32_t>> handledRanges();

  // Limits of the mended loops.
  static constexpr int kMaxRateSteps = 16;        ///< halvings/doublings of one 0x0C1A write
  static constexpr int kMaxStepSends = 64;        ///< controls of one 0x2E04 write
  static constexpr std::uint32_t kSendKeyRing = 0x3310;
  static constexpr std::uint32_t kSendKeyIndex = 0x330F;

  /// The send-key ring's own index (0-15); 0x330F mirrors it.
  [[nodiscard]] std::uint8_t sendKeyIndex() const { return sendKeyIndex_; }

  // Custom handlers, public for the table.
  void overrideWrite(const Piece& p);
  void planLoad(const Piece& p);
  void clockSeconds(const Piece& p);
  void zuluHours(const Piece& p);
  void zuluMinutes(const Piece& p);
  void ownControls0250(const Piece& p);
  void pause(const Piece& p);
  void slew05DC(const Piece& p);
  void lights(const Piece& p);
  void adf(const Piece& p);
  void throttle(const Piece& p);
  void flightControl(const Piece& p);
  void parkingBrake(const Piece& p);
  void spoilers(const Piece& p);
  void flaps(const Piece& p);
  void gear(const Piece& p);
  void simRate(const Piece& p);
  void gyroDrift(const Piece& p);
  void sendControl(const Piece& p);
  void keyboard(const Piece& p);
  void sendKey(const Piece& p);
  void hotkeys(const Piece& p);
  void flightFile(const Piece& p);
  void trimOverride(const Piece& p);
  void slew(const Piece& p);
  void apHeading(const Piece& p);
  void apAltitude(const Piece& p);
  void apMach(const Piece& p);
  void apVerticalSpeed(const Piece& p);
  void apSpeedFactor(const Piece& p);
  void apAltHoldPair(const Piece& p);
  void apApproach(const Piece& p);
  void value0822(const Piece& p);
  void steps0B50(const Piece& p);
  void heloTrim(const Piece& p);
  void commandBuffer(const Piece& p);
  void groupState(const Piece& p);
  void virtualButton(const Piece& p);
  void steps2E04(const Piece& p);
  void radianTrim(const Piece& p);
  void lowBits2F58(const Piece& p);
  void value2F80(const Piece& p);
  void hotkeyMenu(const Piece& p);
  void primer3100(const Piece& p);
  void axisDisconnect(const Piece& p);
  void radioAudio(const Piece& p);
  void setBits3123(const Piece& p);
  void menuChoice(const Piece& p);
  void group31F4(const Piece& p);
  void inhibit32F8(const Piece& p);
  void showText(const Piece& p);
  void buttons3340(const Piece& p);
  void logOptions(const Piece& p);
  void freeze3541(const Piece& p);
  void altimeter3542(const Piece& p);
  void sound(const Piece& p);
  void friction(const Piece& p);
  void camera(const Piece& p);
  void lineDisplay(const Piece& p);
  void traffic(const Piece& p);
  void weather(const Piece& p);

  /// SimStart: pause and slew requests written while the simulation was not running go again.
  void resendPending();
  /// Nothing pending.
  static constexpr std::int32_t kNotPending = 0xF00D;

  /// The periodic pass: lowers the timed freeze at 0x3541 and recomputes 0x3544.
  void periodic();
  /// The 0x3544 altimeter value from 0x3542 and the current altitude.
  void recomputeAltimeter();

 private:
  void send(std::uint32_t control, std::int32_t parameter = 0, Priority priority = Priority::Normal) {
    deps_.controls.send(control, parameter, priority);
  }
  bool logOn(std::uint64_t bit) const { return (deps_.log.options() & bit) != 0; }
  bool pmAltitudeFiddle() const;
  std::string boundedText(std::uint32_t offset, std::uint32_t size) const;

  WriteDeps& deps_;
  const WriteSettings& settings_;
  OffsetOverrides& overrides_;
  Images img_;
  std::uint8_t sendKeyIndex_ = 0;
  bool freezeHeld_ = false;
  std::int32_t pendingPause_ = kNotPending;
  std::int32_t pendingSlew_ = kNotPending;
};

}  // namespace vexlor::writes
