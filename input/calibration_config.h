// The [JoystickCalibration] section: the 44 calibration inputs, their curves and the mapping options.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexlor::input {

inline constexpr int kCalibratedInputs = 44;

/// Controls 64101-64144 carry a value straight to calibration input n (1-44) as 64100 + n, from
/// any source that sends controls.
inline constexpr std::uint32_t kFirstDirectCalibration = 64101;
inline constexpr std::uint32_t kLastDirectCalibration = kFirstDirectCalibration + kCalibratedInputs - 1;
/// The control that feeds input `input` (1-44); 0 for another number.
constexpr std::uint32_t directCalibrationControl(int input) {
  return input >= 1 && input <= kCalibratedInputs ? kFirstDirectCalibration - 1 + static_cast<std::uint32_t>(input) : 0;
}
/// The input (1-44) a direct calibration control feeds; 0 when `control` is not one.
constexpr int directCalibrationInput(std::uint32_t control) {
  return control >= kFirstDirectCalibration && control <= kLastDirectCalibration
             ? static_cast<int>(control - kFirstDirectCalibration) + 1
             : 0;
}

/// Indices (input number - 1) of the inputs the code names.
namespace cal {
inline constexpr int kAileron = 0, kElevator = 1, kRudder = 2, kThrottle = 3, kPropPitch = 4, kMixture = 5,
                     kLeftBrake = 6, kRightBrake = 7, kThrottle1 = 8, kMixture1 = 12, kPropPitch1 = 16,
                     kElevatorTrim = 20, kSpoilers = 21, kFlaps = 22, kSpare1 = 23, kReverser = 24, kUnused = 25,
                     kAileronTrim = 26, kRudderTrim = 27, kCowlFlaps1 = 28, kPanHeading = 32, kPanPitch = 33,
                     kPanTilt = 34, kSteeringTiller = 35, kSlewAlt = 36, kSlewHeading = 39, kReverser1 = 40;
}  // namespace cal

/// Kind bytes of the inputs, as the arithmetic compares them.
namespace calkind {
inline constexpr int kOneSided = 0, kArmZone = 15, kMidZone = 128, kIdleZone = 240, kCentred = 255;
}

namespace calflag {
inline constexpr std::uint8_t kCalibrated = 0x01;
inline constexpr std::uint8_t kOption2 = 0x02;  ///< Reverser: jets only
inline constexpr std::uint8_t kOption4 = 0x04;  ///< Reverser: reversed lever; trims: keep the sign
inline constexpr std::uint8_t kFilter = 0x08;
inline constexpr std::uint8_t kReverse = 0x10;
inline constexpr std::uint8_t kNoReverseZone = 0x20;
}  // namespace calflag

/// The spoiler arm zone's centre: a marker, all four bytes 0xAA, not a position.
inline constexpr std::int32_t kSpoilerArmMarker = static_cast<std::int32_t>(0xAAAAAAAAu);

/// One input's fixed facts: settings key, output control (0 none), output range and kind.
struct InputDefinition {
  std::string_view name;
  std::uint32_t control;
  std::int32_t outMin, outCentre, outMax;
  int kind;
};

/// The fixed table of inputs 1-44 (index = number - 1).
const std::array<InputDefinition, kCalibratedInputs>& inputDefinitions();

/// One input's calibration as the section gives it.
struct InputCalibration {
  std::uint8_t flags = 0;
  std::int32_t min = 0, centreLow = 0, centreHigh = 0, max = 0;
  int slope = 0;  ///< -15..15, or 16..24 for a sync curve
  bool calibrated() const { return (flags & calflag::kCalibrated) != 0; }
};

/// A sync curve's points as read (written back as "%d/%d," pairs).
struct SyncCurve {
  std::array<std::pair<std::uint8_t, std::uint8_t>, 63> points{};
  int count = 0;
  std::array<std::uint8_t, 128> table{};
};

inline constexpr int kSyncCurves = 9;  ///< Throttle2-4, Mixture2-4, PropPitch2-4

/// Blend laws of the tiller.
enum class SteerLaw { Plain = 0, Negative = 1, Quad = 2 };

/// Everything the section holds. Built whole by a read and swapped in under the calibration lock.
struct CalibrationSettings {
  std::array<InputCalibration, kCalibratedInputs> inputs{};
  std::array<SyncCurve, kSyncCurves> sync{};
  /// Extra source controls: groups B, C, D and "2", slots Aileron, Elevator, Rudder, Throttle, -, -,
  /// LeftBrake, RightBrake.
  std::array<std::array<std::uint32_t, 8>, 4> extraSources{};
  bool anyExtraSource = false;

  std::optional<bool> reversedElevatorTrim, disconnTrimForAP, zeroElevForAPAlt;
  std::optional<int> brakeReleaseThreshold;  ///< 0-100 as written; unset: the general value
  bool allowSuppressForPFCquad = true;
  bool useAxisControlsForNRZ = false;
  bool mapThrottle = false, mapMixture = false, mapProp = false;
  bool excludeThrottleSet = true, excludeMixtureSet = true, excludePropPitchSet = true;
  bool sepRevsJetsOnly = false;
  int applyHeloTrim = 0;  ///< 0 No, 1 Yes (elevator), 2 Both
  bool mapThr1to234 = false, mapProp1to234 = false, mapMix1to234 = false;
  bool mapThr12to34 = false, mapRev12to34 = false, mapProp12to34 = false, mapMix12to34 = false;
  bool mapThr12to123 = false, mapRev12to123 = false, mapProp12to123 = false, mapMix12to123 = false;
  bool mapCowl1to1234 = false, mapCowl12to123 = false, mapCowl12to34 = false;
  bool flapDetents = false;
  std::vector<std::int32_t> flapStarts, flapEnds;  ///< at most 16 each
  std::string maxSteerSpeedText;                   ///< as read, for the rewrite ("" absent)
  SteerLaw steerLaw = SteerLaw::Plain;
  int maxSteerSpeed = 60 * 1852 / 3600;            ///< d, m/s
  std::array<int, 3> steerSpeeds{10 * 1852 / 3600, 20 * 1852 / 3600, 30 * 1852 / 3600};  ///< s1-s3, m/s
  int rudderBlendLowest = 1 * 185200 / 3600;       ///< hundredths of m/s
  std::uint32_t flapsSetControl = 0;
  std::uint32_t reverserControl = 66292;
  std::array<std::uint32_t, 4> reverserControls{66422, 66425, 66428, 66431};
  int maxThrottleForReverser = 256;
  std::uint32_t aileronTrimControl = 66731, rudderTrimControl = 66732;
  std::array<std::uint32_t, 4> cowlFlapsControls{66162, 66163, 66164, 66165};
  std::uint32_t steeringTillerControl = 0;

  /// Flap detents are used only with at least two of them (one detent would divide by zero).
  bool detentsUsable() const { return flapDetents && flapStarts.size() >= 2; }
};

/// Reads a section's lines into settings and returns the section written back in canonical
/// form: known keys rewritten in place, unknown keys, comments and blank lines kept, defaults
/// that are written (RudderBlendLowest) appended. A SyncSlope line with a point outside 0-127
/// is refused and marked " << ERROR 1! Line ignored >>"; an out-of-order FlapStarts or FlapEnds
/// list is deleted.
struct CalibrationLoad {
  CalibrationSettings settings;
  std::vector<std::string> lines;
};
CalibrationLoad parseCalibrationSection(const std::vector<std::string>& section);

/// The section with `settings` written into `existing`: inputs not calibrated and slopes of 0
/// are removed, everything else is written in canonical form, unknown lines stay.
std::vector<std::string> writeCalibrationSection(const CalibrationSettings& settings,
                                                 const std::vector<std::string>& existing);

/// The response-curve tables T_s for slopes -15..15 (index t + 64 for t = -64..63), built once.
const std::array<std::uint8_t, 128>& slopeTable(int slope);

/// Builds a sync table from its points (S[0] = 0, S[127] = 127, linear in between).
void buildSyncTable(SyncCurve& curve);

/// Index of the input named `name` (case-insensitive), or -1.
int inputIndexByName(std::string_view name);

}  // namespace vexlor::input
