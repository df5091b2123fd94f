// Flight model: thrust, drag, climb, turn and position integration on a spherical earth.
#include "simhost/world/flight_model.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

namespace vexlor::world {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kEarthRadius = 6371008.8;  // metres, mean radius
constexpr double kG = 9.80665;
constexpr double kKnot = 1852.0 / 3600;
constexpr double kFoot = 0.3048;
constexpr double kMaxThrustAccel = 3.0;                                      // m/s² at full thrust
constexpr double kDragCoefficient = kMaxThrustAccel / (260 * kKnot * 260 * kKnot);  // 260 kt at full thrust
constexpr double kRotateSpeed = 70 * kKnot;
// Larger time steps are split so no substep exceeds this, which keeps the explicit integration
// below stable.
constexpr double kMaxStep = 0.05;  // seconds
// Kilograms per second for one engine at N1 = 1; burn scales linearly with N1.
constexpr double kKgPerSecondPerN1 = 0.35;  // fuel burn per engine at 100 % N1

// Moves x toward target by at most rate * dt.
double approach(double x, double target, double rateDt) {
  // The value never overshoots: x = 0.5, target 1, rateDt 0.1 gives 0.6; with rateDt 0.7 it stops
  // at 1.
  if (x < target) return std::min(target, x + rateDt);
  return std::max(target, x - rateDt);
}
// fmod keeps the sign of its input, so negatives are shifted up: -0.5 becomes 2π - 0.5.
double wrapTwoPi(double a) {
  a = std::fmod(a, 2 * kPi);
  return a < 0 ? a + 2 * kPi : a;
}
// Results fall in (-π, π]; 3π/2 becomes -π/2. Used for heading errors and longitude.
double wrapPi(double a) {
  a = wrapTwoPi(a);
  return a > kPi ? a - 2 * kPi : a;
}
// Density ratio of the standard atmosphere below the tropopause.
double densityRatio(double altMetres) { return std::pow(std::max(0.05, 1 - 2.25577e-5 * altMetres), 4.2559); }

}  // namespace

// Every slot id is resolved once here, so each substep works on ids and never looks up a name.
// Per-engine variables are fetched for indices 1..engines().
FlightModel::FlightModel(const VarStore& v) {
  for (int e = 0; e < engines(); ++e) {
    auto at = [&](const char* name) { return v.at(std::string(name) + ":" + std::to_string(e + 1)); };
    eng_[e] = {at("GENERAL ENG THROTTLE LEVER POSITION"), at("GENERAL ENG MIXTURE LEVER POSITION"),
               at("GENERAL ENG PROPELLER LEVER POSITION"), at("GENERAL ENG COMBUSTION"), at("GENERAL ENG RPM"),
               at("TURB ENG N1"), at("TURB ENG N2"), at("TURB ENG FUEL FLOW PPH"), at("RECIP ENG FUEL FLOW"),
               at("GENERAL ENG ELAPSED TIME"), at("GENERAL ENG FUEL VALVE")};
  }
  engineCount_ = v.at("NUMBER OF ENGINES");
  lat_ = v.at("PLANE LATITUDE"), lon_ = v.at("PLANE LONGITUDE"), alt_ = v.at("PLANE ALTITUDE");
  groundAlt_ = v.at("GROUND ALTITUDE"), heading_ = v.at("PLANE HEADING DEGREES TRUE");
  headingGyro_ = v.at("PLANE HEADING DEGREES GYRO"), pitch_ = v.at("PLANE PITCH DEGREES");
  bank_ = v.at("PLANE BANK DEGREES"), tas_ = v.at("AIRSPEED TRUE"), ias_ = v.at("AIRSPEED INDICATED");
  gs_ = v.at("GROUND VELOCITY"), vs_ = v.at("VERTICAL SPEED"), mach_ = v.at("AIRSPEED MACH");
  onGround_ = v.at("SIM ON GROUND"), indicatedAlt_ = v.at("INDICATED ALTITUDE");
  magVar_ = v.at("MAGVAR"), gpsTrueHeading_ = v.at("GPS GROUND TRUE HEADING");
  gpsMagneticTrack_ = v.at("GPS GROUND MAGNETIC TRACK");
  pressureAlt_ = v.at("PRESSURE ALTITUDE"), elevator_ = v.at("ELEVATOR POSITION");
  aileron_ = v.at("AILERON POSITION"), rudder_ = v.at("RUDDER POSITION");
  elevatorTrim_ = v.at("ELEVATOR TRIM PCT"), aileronTrim_ = v.at("AILERON TRIM PCT");
  rudderTrim_ = v.at("RUDDER TRIM PCT"), flapsIndex_ = v.at("FLAPS HANDLE INDEX");
  flapsCount_ = v.at("FLAPS NUM HANDLE POSITIONS"), flapsHandle_ = v.at("FLAPS HANDLE PERCENT");
  flapsLeft_ = v.at("TRAILING EDGE FLAPS LEFT PERCENT"), flapsRight_ = v.at("TRAILING EDGE FLAPS RIGHT PERCENT");
  gearHandle_ = v.at("GEAR HANDLE POSITION"), gearLeft_ = v.at("GEAR LEFT POSITION");
  gearRight_ = v.at("GEAR RIGHT POSITION"), gearCenter_ = v.at("GEAR CENTER POSITION");
  spoilerHandle_ = v.at("SPOILERS HANDLE POSITION"), spoilerLeft_ = v.at("SPOILERS LEFT POSITION");
  spoilerRight_ = v.at("SPOILERS RIGHT POSITION"), brakeLeft_ = v.at("BRAKE LEFT POSITION");
  brakeRight_ = v.at("BRAKE RIGHT POSITION"), parkingBrake_ = v.at("BRAKE PARKING POSITION");
  apMaster_ = v.at("AUTOPILOT MASTER"), apHeadingLock_ = v.at("AUTOPILOT HEADING LOCK");
  apHeadingDir_ = v.at("AUTOPILOT HEADING LOCK DIR"), apAltLock_ = v.at("AUTOPILOT ALTITUDE LOCK");
  apAltVar_ = v.at("AUTOPILOT ALTITUDE LOCK VAR"), apVsVar_ = v.at("AUTOPILOT VERTICAL HOLD VAR");
  apSpeedHold_ = v.at("AUTOPILOT AIRSPEED HOLD"), apSpeedVar_ = v.at("AUTOPILOT AIRSPEED HOLD VAR");
  fuelLeft_ = v.at("FUEL TANK LEFT MAIN LEVEL"), fuelRight_ = v.at("FUEL TANK RIGHT MAIN LEVEL");
  fuelLeftCap_ = v.at("FUEL TANK LEFT MAIN CAPACITY"), fuelRightCap_ = v.at("FUEL TANK RIGHT MAIN CAPACITY");
  fuelTotal_ = v.at("FUEL TOTAL QUANTITY"), fuelTotalWeight_ = v.at("FUEL TOTAL QUANTITY WEIGHT");
  fuelWeightPerGallon_ = v.at("FUEL WEIGHT PER GALLON"), velWorldY_ = v.at("VELOCITY WORLD Y");
  velBodyZ_ = v.at("VELOCITY BODY Z"), deltaHeadingRate_ = v.at("DELTA HEADING RATE");
  slew_ = v.at("IS SLEW ACTIVE");
}

// The test rejects zero, negative and NaN steps alike. Otherwise the step is cut into equal
// substeps: 0.12 s gives ceil(2.4) = 3 substeps of 0.04 s.
void FlightModel::step(VarStore& v, double dt) const {
  if (!(dt > 0)) return;
  int n = static_cast<int>(std::ceil(dt / kMaxStep));
  for (int i = 0; i < n; ++i) substep(v, dt / n);
}

// The order matters: engines and fuel, then surfaces, then the slew exit, then speed, turn, climb
// and position. The later stages read the ground state from before this substep and the flap, gear
// and spoiler positions written above.
void FlightModel::substep(VarStore& v, double dt) const {
  // Engines: N1 spools toward a target set by throttle while burning; fuel flow follows N1.
  double thrust = 0, fuelBurn = 0;
  // Fuel counts as available while either main tank has any left; both tanks are drawn down
  // together below.
  const bool fuelLeft = v.get(fuelLeft_) > 0 || v.get(fuelRight_) > 0;
  // The configured count is rounded and clamped to 1..engines(), so a 0 still simulates one engine
  // and a count above the model's maximum uses the maximum.
  const int running = std::clamp(static_cast<int>(std::lround(v.get(engineCount_))), 1, engines());
  for (int i = 0; i < running; ++i) {
    const auto& e = eng_[i];
    // Combustion must already be set; writing the result back means an engine that loses mixture,
    // valve or fuel stays off until something sets combustion again.
    bool burning = v.get(e.combustion) != 0 && v.get(e.mixture) > 0.05 && v.get(e.fuelValve) != 0 && fuelLeft;
    v.set(e.combustion, burning ? 1 : 0);
    double throttle = std::clamp(v.get(e.throttle), -0.25, 1.0);
    // Idle N1 is 0.22 and full throttle gives 1; throttle 0.5 targets 0.22 + 0.39 = 0.61. Reverse
    // positions target idle because negatives count as 0 here.
    double target = burning ? 0.22 + 0.78 * std::max(0.0, throttle) : 0.0;
    // N1 moves at up to 0.15 per second while burning and winds down at 0.08 per second once
    // stopped.
    double n1 = approach(v.get(e.n1), target, dt * (burning ? 0.15 : 0.08));
    v.set(e.n1, n1);
    v.set(e.n2, burning || n1 > 0 ? std::min(1.05, n1 * 1.1) : 0);
    // Stored in radians per second: N1 = 1 means 2700 rpm, which is about 282.7 rad/s.
    v.set(e.rpm, n1 * 2700 * 2 * kPi / 60);
    double burn = burning ? kKgPerSecondPerN1 * n1 : 0;
    v.set(e.ffTurb, burn);
    v.set(e.ffRecip, burn);
    fuelBurn += burn;
    if (burning) v.set(e.elapsed, v.get(e.elapsed) + dt);
    // Thrust grows with the square of N1 above idle; reverse below zero throttle.
    double spool = std::max(0.0, (n1 - 0.22) / 0.78);
    // Spool is 0 at idle and 1 at full N1; N1 0.61 gives 0.5², a share of 0.25. Each engine
    // contributes its share divided by the engine count, so all engines at full give 1, and
    // reverse gives at most -0.4.
    thrust += (throttle < 0 ? -0.4 : 1.0) * spool * spool / running;
  }
  // Fuel burns from both main tanks evenly.
  double perGallon = std::max(0.1, v.get(fuelWeightPerGallon_));  // kilograms per gallon
  // Kilograms burned divided by kilograms per gallon give gallons, and 0.003785411784 m³ per US
  // gallon turns that into the cubic metres the tank capacities use.
  double burnVolume = fuelBurn * dt / perGallon * 0.003785411784;   // m³
  double capL = v.get(fuelLeftCap_), capR = v.get(fuelRightCap_);
  // Tank levels are fractions of capacity; a tank with zero capacity keeps its stored level but
  // contributes nothing to the totals.
  double volL = v.get(fuelLeft_) * capL, volR = v.get(fuelRight_) * capR;
  volL = std::max(0.0, volL - burnVolume / 2), volR = std::max(0.0, volR - burnVolume / 2);
  if (capL > 0) v.set(fuelLeft_, volL / capL);
  if (capR > 0) v.set(fuelRight_, volR / capR);
  v.set(fuelTotal_, volL + volR);
  v.set(fuelTotalWeight_, (volL + volR) / 0.003785411784 * perGallon);

  // Surfaces: flaps, gear and spoilers travel toward their handles.
  double flapsCount = std::max(1.0, v.get(flapsCount_));
  // The handle index is rounded and clamped here too, so a fractional or out-of-range value
  // written by anyone is repaired each substep.
  double flapsIndex = std::clamp(std::round(v.get(flapsIndex_)), 0.0, flapsCount);
  v.set(flapsIndex_, flapsIndex);
  v.set(flapsHandle_, flapsIndex / flapsCount);
  // Flaps cross their full range in 10 s, gear in 6 s (below) and spoilers in 2 s.
  for (SlotId s : {flapsLeft_, flapsRight_}) v.set(s, approach(v.get(s), flapsIndex / flapsCount, dt / 10));
  double gearTarget = v.get(gearHandle_) != 0 ? 1.0 : 0.0;
  const bool onGroundBefore = v.get(onGround_) != 0;
  // The ground state comes from the previous substep, so the gear starts retracting only on the
  // substep after lift-off.
  if (onGroundBefore) gearTarget = 1.0;  // the gear does not retract on the ground
  for (SlotId s : {gearLeft_, gearRight_, gearCenter_}) v.set(s, approach(v.get(s), gearTarget, dt / 6));
  double spoilers = std::clamp(v.get(spoilerHandle_), 0.0, 1.0);
  for (SlotId s : {spoilerLeft_, spoilerRight_}) v.set(s, approach(v.get(s), spoilers, dt / 2));

  // Engines, fuel and surfaces above keep running during slew; only speed, attitude and position
  // stop changing here.
  if (v.get(slew_) != 0) return;  // slew mode moves the aircraft only by its own commands

  // Airspeed: thrust against drag, gravity along the climb path, brakes on the ground.
  double tas = v.get(tas_), pitch = v.get(pitch_);
  // Flaps, gear and spoilers each raise drag in proportion to their travel, read from the left
  // side only: everything fully out gives 1 + 0.6 + 0.4 + 0.8 = 2.8 times clean drag.
  double drag = kDragCoefficient * tas * tas *
                (1 + 0.6 * v.get(flapsLeft_) + 0.4 * v.get(gearLeft_) + 0.8 * v.get(spoilerLeft_));
  // Gravity acts along the path, so a nose-up pitch slows the aircraft and a nose-down pitch
  // speeds it up.
  double accel = kMaxThrustAccel * thrust - drag - kG * std::sin(pitch);
  if (onGroundBefore) {
    // The strongest of the two brake pedals and the parking brake is used; on top of a 0.2 m/s²
    // rolling loss, full braking removes another 3 m/s².
    double brake = std::max({v.get(brakeLeft_), v.get(brakeRight_), v.get(parkingBrake_) != 0 ? 1.0 : 0.0});
    accel -= 0.2 + 3.0 * brake;
    // At rest, braking and rolling loss cannot push the speed below zero.
    if (tas <= 0 && accel < 0) accel = 0;
  }
  // The autopilot's speed hold trims thrust out of the equation: speed eases toward the bug.
  if (v.get(apMaster_) != 0 && v.get(apSpeedHold_) != 0 && !onGroundBefore)
    accel = std::clamp((v.get(apSpeedVar_) - tas) * 0.2, -2.0, 2.0);
  tas = std::max(0.0, tas + accel * dt);

  // Bank and heading: coordinated turn.
  double bank = v.get(bank_), heading = v.get(heading_);
  // Full aileron plus trim, clamped to ±1, asks for up to 30° of bank.
  double bankTarget = std::clamp(v.get(aileron_) + v.get(aileronTrim_), -1.0, 1.0) * 30 * kPi / 180;
  if (v.get(apMaster_) != 0 && v.get(apHeadingLock_) != 0)
    bankTarget = std::clamp(wrapPi(v.get(apHeadingDir_) - heading) * 2, -25 * kPi / 180, 25 * kPi / 180);
  if (onGroundBefore) bankTarget = 0;
  // Bank moves toward its target at up to 10° per second.
  bank = approach(bank, bankTarget, dt * 10 * kPi / 180);
  // Coordinated turn rate g·tan(bank)/v; at 100 m/s and 30° bank that is about 0.057 rad/s, or
  // 3.2°/s. Below 5 m/s there is no turn, which also avoids dividing by a tiny speed.
  double turnRate = tas > 5 && !onGroundBefore ? kG * std::tan(bank) / tas : 0;
  // On the ground the rudder steers instead, growing with speed up to 10 m/s: full rudder at 10
  // m/s or faster turns 0.2 rad/s.
  if (onGroundBefore) turnRate = std::clamp(v.get(rudder_), -1.0, 1.0) * std::min(tas, 10.0) * 0.02;
  heading = wrapTwoPi(heading + turnRate * dt);

  // Climb: flight path angle from elevator and trim, or from the altitude and vertical speed bugs.
  double alt = v.get(alt_), ground = v.get(groundAlt_);
  // Elevator plus trim, clamped to ±1, gives a flight path of up to ±10°.
  double gamma = std::clamp(v.get(elevator_) + v.get(elevatorTrim_), -1.0, 1.0) * 10 * kPi / 180;
  if (v.get(apMaster_) != 0 && v.get(apAltLock_) != 0 && tas > 20) {
    // A vertical speed bug near zero (0.1 m/s or less) falls back to 1000 ft/min, which is 5.08
    // m/s.
    double vsLimit = std::fabs(v.get(apVsVar_)) > 0.1 ? std::fabs(v.get(apVsVar_)) : 1000 * kFoot / 60;
    // The wanted rate is a tenth of the altitude error, limited either way: 30 m below the target
    // asks 3 m/s.
    double vsWanted = std::clamp((v.get(apAltVar_) - alt) * 0.1, -vsLimit, vsLimit);
    // The sine is limited to ±0.3, so the path never exceeds about 17.5°. The tas > 20 guard keeps
    // this division away from small speeds.
    gamma = std::asin(std::clamp(vsWanted / tas, -0.3, 0.3));
  }
  // On the ground the aircraft cannot descend and cannot climb below 70 kt.
  if (onGroundBefore && (tas < kRotateSpeed || gamma < 0)) gamma = 0;
  double vs = tas * std::sin(gamma);
  alt += vs * dt;
  // Reaching within 1 cm of the ground counts as contact; the altitude then snaps to the ground
  // and any sink rate is dropped.
  bool onGround = alt <= ground + 0.01;
  if (onGround) {
    alt = ground;
    vs = std::max(0.0, vs);
    gamma = 0;
  }
  // Pitch follows the path angle at 5° per second, so the gravity term above lags behind a change
  // in path.
  pitch = approach(pitch, gamma, dt * 5 * kPi / 180);

  // Position: ground speed along the heading on a sphere.
  double gs = tas * std::cos(gamma);
  double lat = v.get(lat_), lon = v.get(lon_);
  // Each substep moves along a short straight step: the northward metres divided by the earth
  // radius give radians of latitude.
  double north = gs * std::cos(heading) * dt, east = gs * std::sin(heading) * dt;
  // Latitude stops just short of the poles so the cosine in the longitude step below never reaches
  // zero.
  lat = std::clamp(lat + north / kEarthRadius, -kPi / 2 + 1e-9, kPi / 2 - 1e-9);
  // East metres are divided by the radius of the latitude circle, so the same ground speed gives
  // more longitude nearer the poles.
  lon = wrapPi(lon + east / (kEarthRadius * std::cos(lat)));

  // Gyro heading is written equal to true heading; this model has no gyro drift.
  v.set(lat_, lat), v.set(lon_, lon), v.set(alt_, alt), v.set(heading_, heading), v.set(headingGyro_, heading);
  // No wind drift in this model: the GPS track over the ground is the heading.
  v.set(gpsTrueHeading_, heading), v.set(gpsMagneticTrack_, wrapTwoPi(heading - v.get(magVar_)));
  v.set(pitch_, pitch), v.set(bank_, bank), v.set(tas_, tas), v.set(gs_, gs), v.set(vs_, vs);
  // Indicated airspeed is true airspeed times the square root of the density ratio: equal at sea
  // level and lower at altitude.
  v.set(ias_, tas * std::sqrt(densityRatio(alt))), v.set(mach_, tas);
  // Indicated and pressure altitude are set to true altitude, with no altimeter setting or
  // pressure correction applied.
  v.set(onGround_, onGround ? 1 : 0), v.set(indicatedAlt_, alt), v.set(pressureAlt_, alt);
  v.set(velWorldY_, vs), v.set(velBodyZ_, tas), v.set(deltaHeadingRate_, turnRate);
}

}  // namespace vexlor::world
