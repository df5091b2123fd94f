// A simple flight model: moves the user aircraft's variables each frame so that values change plausibly.
#pragma once

#include "simhost/world/var_store.h"

namespace vexlor::world {

/// Integrates one aircraft. Inputs are the control variables in the store (throttles, mixtures, elevator,
/// aileron, trims, flaps and gear handles, spoilers, brakes, autopilot modes and values); outputs are
/// position, attitude, speeds, engine, fuel, surface and gear positions. The model is kinematic, not
/// aerodynamic: airspeed follows thrust against a quadratic drag and the climb angle, bank follows the
/// aileron (or the heading bug under the autopilot), the climb follows the elevator (or the altitude
/// and vertical speed bugs), and the aircraft cannot sink below the ground.
class FlightModel {
  static constexpr int kEngines = 4;

 public:
  explicit FlightModel(const VarStore& vars);

  /// Advances by dt simulated seconds (dt <= 0 does nothing). Long steps are split so that fast
  /// dynamics stay stable.
  void step(VarStore& vars, double dt) const;

  /// Most engines an aircraft has (indices 1..engines()); how many run is NUMBER OF ENGINES.
  static constexpr int engines() { return kEngines; }

 private:
  void substep(VarStore& v, double dt) const;

  struct EngineSlots {
    SlotId throttle, mixture, prop, combustion, rpm, n1, n2, ffTurb, ffRecip, elapsed, fuelValve;
  };
  EngineSlots eng_[kEngines];
  SlotId engineCount_, lat_, lon_, alt_, groundAlt_, heading_, headingGyro_, pitch_, bank_, tas_, ias_, gs_, vs_, mach_,
      onGround_, indicatedAlt_, pressureAlt_, elevator_, aileron_, rudder_, elevatorTrim_, aileronTrim_,
      rudderTrim_, flapsIndex_, flapsCount_, flapsHandle_, flapsLeft_, flapsRight_, gearHandle_, gearLeft_,
      gearRight_, gearCenter_, spoilerHandle_, spoilerLeft_, spoilerRight_, brakeLeft_, brakeRight_,
      parkingBrake_, apMaster_, apHeadingLock_, apHeadingDir_, apAltLock_, apAltVar_, apVsVar_, apSpeedHold_,
      apSpeedVar_, fuelLeft_, fuelRight_, fuelLeftCap_, fuelRightCap_, fuelTotal_, fuelTotalWeight_,
      fuelWeightPerGallon_, velWorldY_, velBodyZ_, deltaHeadingRate_, slew_, magVar_, gpsTrueHeading_, gpsMagneticTrack_;
};

}  // namespace vexlor::world
