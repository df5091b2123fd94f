// Simulator events the world carries out: the common controls and what they change.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "simhost/world/units.h"
#include "simhost/world/world.h"

#include "platform/text.h"

namespace vexlor::world {
namespace {

// Each of these constants is in base units: degrees become radians, feet become metres and knots
// become metres per second, so values taken from a parameter are converted once, here, before they
// reach the store.
constexpr double kPi = std::numbers::pi;
// One degree in radians, the step of the heading bug events.
constexpr double kDeg = kPi / 180;
// Metres per foot; the English-unit autopilot events multiply the parameter by this.
constexpr double kFoot = 0.3048;
constexpr double kKnot = 1852.0 / 3600;
// The engine count is taken from the flight model at compile time, so FlightModel::engines() must
// be constexpr; engines() below never visits an index above it.
constexpr int kEngines = FlightModel::engines();

// Everything a handler needs for one event. applyEvent builds a new one for each event, so nothing
// here outlives the call.
struct Ctx {
  // The world itself, for events that change simulation state (pause, slew, rate, view, brakes)
  // rather than a variable.
  World& world;
  VarStore& v;
  // The same 32 bits as raw, reinterpreted as signed, so a raw 0xFFFFFFFF arrives here as -1 and
  // axis events can carry negative positions.
  int32_t data;  // the parameter as the signed number controls use
  // Frequency, transponder and Kohlsman events read this field, so their coded values reach the
  // decoder without a sign change.
  uint32_t raw;  // the parameter as sent

  // Each get and set looks the variable up by name again through v.at, so a handler can use any
  // name the store knows without holding slot ids.
  double get(std::string_view n) const { return v.get(v.at(n)); }
  void set(std::string_view n, double x) const { v.set(v.at(n), x); }
  // The sum is clamped after adding, so repeated steps stop at the limit; for example, trim at
  // 0.995 plus 0.01 stays at 1.
  void add(std::string_view n, double dx, double lo, double hi) const { set(n, std::clamp(get(n) + dx, lo, hi)); }
  // Any non-zero value counts as on and becomes 0; only an exact 0 becomes 1.
  void toggle(std::string_view n) const { set(n, get(n) != 0 ? 0 : 1); }
  // 0..16383 as a fraction.
  double frac() const { return std::clamp(data / 16383.0, 0.0, 1.0); }
  // -16383..16383 as -1..1.
  double signedFrac() const { return std::clamp(data / 16383.0, -1.0, 1.0); }
  // -16383..16383 as 0..1 (the axis form of a one-sided control).
  double axisFrac() const { return std::clamp((data + 16383.0) / 32766.0, 0.0, 1.0); }
  // Applies f to engine e (1-based) or, for e = 0, to all.
  template <typename F>
  void engines(int e, F f) const {
    // The suffix is 1-based (":1", ":2", ...). When e is above kEngines no index matches and the
    // call does nothing, so a per-engine event for an engine the model lacks is a silent no-op.
    for (int i = 1; i <= kEngines; ++i)
      if (e == 0 || e == i) f(":" + std::to_string(i));
  }
};

using Fn = void (*)(const Ctx&);
// One table row. Fn is a plain function pointer, so every top-level lambda in the table must be
// captureless to convert to it.
struct Handler {
  std::string_view name;
  Fn fn;
};

// Per-engine variable names without their index; handlers append ":n". kThrottle + n works because
// n is a std::string, whereas two char pointers could not be added, which is why the AXIS_MIXTUREn
// and AXIS_PROPELLERn rows wrap the name in std::string first.
constexpr const char* kThrottle = "GENERAL ENG THROTTLE LEVER POSITION";
constexpr const char* kMixture = "GENERAL ENG MIXTURE LEVER POSITION";
constexpr const char* kProp = "GENERAL ENG PROPELLER LEVER POSITION";

// Negative values are reverse thrust, down to the levers' -25 %.
template <int E>
void throttleSet(const Ctx& c) {
  // The parameter is scaled so that 16383 is full throttle and then clamped: 8192 gives about 0.5,
  // and -8192 gives -0.5, which the clamp raises to -0.25.
  c.engines(E, [&](const std::string& n) { c.set(kThrottle + n, std::clamp(c.data / 16383.0, -0.25, 1.0)); });
}
// The axis form maps the whole -16383..16383 travel to 0..1, so it never sets reverse: the axis
// centre (0) gives half throttle.
template <int E>
void throttleAxis(const Ctx& c) { c.engines(E, [&](const std::string& n) { c.set(kThrottle + n, c.axisFrac()); }); }
// Step is in percent, so THROTTLE_INCR adds 0.01 per event, and the same -25 % floor as
// throttleSet keeps decrements from going further into reverse.
template <int E, int Step>
void throttleStep(const Ctx& c) {
  c.engines(E, [&](const std::string& n) { c.add(kThrottle + n, Step / 100.0, -0.25, 1.0); });
}
// Mixture and propeller levers take the one-sided 0..16383 form; negative parameters clamp to 0.
template <int E>
void mixtureSet(const Ctx& c) { c.engines(E, [&](const std::string& n) { c.set(kMixture + n, c.frac()); }); }
template <int E>
void propSet(const Ctx& c) { c.engines(E, [&](const std::string& n) { c.set(kProp + n, c.frac()); }); }

// The raw parameter, not the signed one, is decoded with the given coding into the frequency
// dimension, so the handler leaves the bit layout entirely to fromUnit.
void setFreq(const Ctx& c, std::string_view var, Coding coding) {
  c.set(var, fromUnit(Unit{Dim::Frequency, 1, 0, coding}, c.raw));
}
// The first value is held in x because setting a overwrites it before b is set; the order of the
// two sets does not matter once x is saved.
void swapVars(const Ctx& c, std::string_view a, std::string_view b) {
  double x = c.get(a);
  c.set(a, c.get(b));
  c.set(b, x);
}
// The index is rounded and then clamped to 0..handle positions, so FLAPS_INCR at the last notch
// and FLAPS_DECR at notch 0 leave it unchanged. With 4 positions, FLAPS_SET 8192 gives 0.5 × 4 =
// 2, and AXIS_FLAPS_SET 0 also gives notch 2.
void setFlaps(const Ctx& c, double index) {
  c.set("FLAPS HANDLE INDEX", std::clamp(std::round(index), 0.0, c.get("FLAPS NUM HANDLE POSITIONS")));
}

// Sorted by name for the binary search below.
constexpr Handler kHandlers[] = {
    {"ADF2_COMPLETE_SET", [](const Ctx& c) { setFreq(c, "ADF ACTIVE FREQUENCY:2", Coding::AdfBcd32); }},
    {"ADF_COMPLETE_SET", [](const Ctx& c) { setFreq(c, "ADF ACTIVE FREQUENCY:1", Coding::AdfBcd32); }},
    {"AILERON_SET", [](const Ctx& c) { c.set("AILERON POSITION", c.signedFrac()); }},
    {"AILERON_TRIM_LEFT", [](const Ctx& c) { c.add("AILERON TRIM PCT", -0.01, -1, 1); }},
    {"AILERON_TRIM_RIGHT", [](const Ctx& c) { c.add("AILERON TRIM PCT", 0.01, -1, 1); }},
    {"AILERON_TRIM_SET", [](const Ctx& c) { c.set("AILERON TRIM PCT", std::clamp(c.data / 100.0, -1.0, 1.0)); }},
    {"ALL_LIGHTS_TOGGLE", [](const Ctx& c) {
       // Each light flips on its own, so when only some are on, afterwards exactly the others are
       // on; the event does not switch all of them to one state.
       for (auto l : {"LIGHT NAV", "LIGHT BEACON", "LIGHT LANDING", "LIGHT TAXI", "LIGHT STROBE", "LIGHT PANEL",
                      "LIGHT RECOGNITION", "LIGHT WING", "LIGHT LOGO", "LIGHT CABIN"})
         c.toggle(l);
     }},
    {"AP_AIRSPEED_HOLD", [](const Ctx& c) { c.toggle("AUTOPILOT AIRSPEED HOLD"); }},
    {"AP_AIRSPEED_OFF", [](const Ctx& c) { c.set("AUTOPILOT AIRSPEED HOLD", 0); }},
    {"AP_AIRSPEED_ON", [](const Ctx& c) { c.set("AUTOPILOT AIRSPEED HOLD", 1); }},
    {"AP_ALT_HOLD_OFF", [](const Ctx& c) { c.set("AUTOPILOT ALTITUDE LOCK", 0); }},
    {"AP_ALT_HOLD_ON", [](const Ctx& c) { c.set("AUTOPILOT ALTITUDE LOCK", 1); }},
    {"AP_ALT_VAR_DEC", [](const Ctx& c) { c.add("AUTOPILOT ALTITUDE LOCK VAR", -100 * kFoot, 0, 1e5); }},
    {"AP_ALT_VAR_INC", [](const Ctx& c) { c.add("AUTOPILOT ALTITUDE LOCK VAR", 100 * kFoot, 0, 1e5); }},
    {"AP_ALT_VAR_SET_ENGLISH", [](const Ctx& c) { c.set("AUTOPILOT ALTITUDE LOCK VAR", c.data * kFoot); }},
    {"AP_ALT_VAR_SET_METRIC", [](const Ctx& c) { c.set("AUTOPILOT ALTITUDE LOCK VAR", c.data); }},
    {"AP_APR_HOLD", [](const Ctx& c) { c.toggle("AUTOPILOT APPROACH HOLD"); }},
    {"AP_ATT_HOLD", [](const Ctx& c) { c.toggle("AUTOPILOT ATTITUDE HOLD"); }},
    {"AP_HDG_HOLD_OFF", [](const Ctx& c) { c.set("AUTOPILOT HEADING LOCK", 0); }},
    {"AP_HDG_HOLD_ON", [](const Ctx& c) { c.set("AUTOPILOT HEADING LOCK", 1); }},
    {"AP_MASTER", [](const Ctx& c) { c.toggle("AUTOPILOT MASTER"); }},
    {"AP_NAV1_HOLD", [](const Ctx& c) { c.toggle("AUTOPILOT NAV1 LOCK"); }},
    {"AP_PANEL_ALTITUDE_HOLD", [](const Ctx& c) { c.toggle("AUTOPILOT ALTITUDE LOCK"); }},
    {"AP_PANEL_HEADING_HOLD", [](const Ctx& c) { c.toggle("AUTOPILOT HEADING LOCK"); }},
    {"AP_SPD_VAR_SET", [](const Ctx& c) { c.set("AUTOPILOT AIRSPEED HOLD VAR", c.data * kKnot); }},
    {"AP_VS_VAR_DEC", [](const Ctx& c) { c.add("AUTOPILOT VERTICAL HOLD VAR", -100 * kFoot / 60, -30, 30); }},
    {"AP_VS_VAR_INC", [](const Ctx& c) { c.add("AUTOPILOT VERTICAL HOLD VAR", 100 * kFoot / 60, -30, 30); }},
    {"AP_VS_VAR_SET_ENGLISH", [](const Ctx& c) { c.set("AUTOPILOT VERTICAL HOLD VAR", c.data * kFoot / 60); }},
    {"AP_WING_LEVELER", [](const Ctx& c) { c.toggle("AUTOPILOT WING LEVELER"); }},
    {"AUTOPILOT_OFF", [](const Ctx& c) { c.set("AUTOPILOT MASTER", 0); }},
    {"AUTOPILOT_ON", [](const Ctx& c) { c.set("AUTOPILOT MASTER", 1); }},
    {"AXIS_AILERONS_SET", [](const Ctx& c) { c.set("AILERON POSITION", -c.signedFrac()); }},
    {"AXIS_ELEVATOR_SET", [](const Ctx& c) { c.set("ELEVATOR POSITION", -c.signedFrac()); }},
    {"AXIS_ELEV_TRIM_SET", [](const Ctx& c) { c.set("ELEVATOR TRIM PCT", -c.signedFrac()); }},
    {"AXIS_FLAPS_SET", [](const Ctx& c) { setFlaps(c, c.axisFrac() * c.get("FLAPS NUM HANDLE POSITIONS")); }},
    {"AXIS_LEFT_BRAKE_SET", [](const Ctx& c) { c.set("BRAKE LEFT POSITION", c.axisFrac()); }},
    {"AXIS_MIXTURE1_SET", [](const Ctx& c) { c.set(std::string(kMixture) + ":1", c.axisFrac()); }},
    {"AXIS_MIXTURE2_SET", [](const Ctx& c) { c.set(std::string(kMixture) + ":2", c.axisFrac()); }},
    {"AXIS_MIXTURE3_SET", [](const Ctx& c) { c.set(std::string(kMixture) + ":3", c.axisFrac()); }},
    {"AXIS_MIXTURE4_SET", [](const Ctx& c) { c.set(std::string(kMixture) + ":4", c.axisFrac()); }},
    {"AXIS_MIXTURE_SET", [](const Ctx& c) { c.engines(0, [&](const std::string& n) { c.set(kMixture + n, c.axisFrac()); }); }},
    {"AXIS_PROPELLER1_SET", [](const Ctx& c) { c.set(std::string(kProp) + ":1", c.axisFrac()); }},
    {"AXIS_PROPELLER2_SET", [](const Ctx& c) { c.set(std::string(kProp) + ":2", c.axisFrac()); }},
    {"AXIS_PROPELLER3_SET", [](const Ctx& c) { c.set(std::string(kProp) + ":3", c.axisFrac()); }},
    {"AXIS_PROPELLER4_SET", [](const Ctx& c) { c.set(std::string(kProp) + ":4", c.axisFrac()); }},
    {"AXIS_PROPELLER_SET", [](const Ctx& c) { c.engines(0, [&](const std::string& n) { c.set(kProp + n, c.axisFrac()); }); }},
    {"AXIS_RIGHT_BRAKE_SET", [](const Ctx& c) { c.set("BRAKE RIGHT POSITION", c.axisFrac()); }},
    {"AXIS_RUDDER_SET", [](const Ctx& c) { c.set("RUDDER POSITION", c.signedFrac()); }},
    {"AXIS_SPOILER_SET", [](const Ctx& c) { c.set("SPOILERS HANDLE POSITION", c.axisFrac()); }},
    {"AXIS_THROTTLE1_SET", throttleAxis<1>},
    {"AXIS_THROTTLE2_SET", throttleAxis<2>},
    {"AXIS_THROTTLE3_SET", throttleAxis<3>},
    {"AXIS_THROTTLE4_SET", throttleAxis<4>},
    {"AXIS_THROTTLE_SET", throttleAxis<0>},
    {"BEACON_LIGHTS_SET", [](const Ctx& c) { c.set("LIGHT BEACON", c.data != 0); }},
    {"BRAKES", [](const Ctx& c) { c.world.pulseBrakes(); }},
    {"CENTER_AILER_RUDDER", [](const Ctx& c) { c.set("AILERON POSITION", 0), c.set("RUDDER POSITION", 0); }},
    {"COM2_RADIO_SET", [](const Ctx& c) { setFreq(c, "COM ACTIVE FREQUENCY:2", Coding::Bcd16); }},
    {"COM2_RADIO_SWAP", [](const Ctx& c) { swapVars(c, "COM ACTIVE FREQUENCY:2", "COM STANDBY FREQUENCY:2"); }},
    {"COM2_STBY_RADIO_SET", [](const Ctx& c) { setFreq(c, "COM STANDBY FREQUENCY:2", Coding::Bcd16); }},
    {"COM_RADIO_SET", [](const Ctx& c) { setFreq(c, "COM ACTIVE FREQUENCY:1", Coding::Bcd16); }},
    {"COM_RADIO_SWAP", [](const Ctx& c) { swapVars(c, "COM ACTIVE FREQUENCY:1", "COM STANDBY FREQUENCY:1"); }},
    {"COM_STBY_RADIO_SET", [](const Ctx& c) { setFreq(c, "COM STANDBY FREQUENCY:1", Coding::Bcd16); }},
    {"COM_STBY_RADIO_SWAP", [](const Ctx& c) { swapVars(c, "COM ACTIVE FREQUENCY:1", "COM STANDBY FREQUENCY:1"); }},
    {"ELEVATOR_SET", [](const Ctx& c) { c.set("ELEVATOR POSITION", c.signedFrac()); }},
    {"ELEVATOR_TRIM_SET", [](const Ctx& c) { c.set("ELEVATOR TRIM PCT", c.signedFrac()); }},
    {"ELEV_TRIM_DN", [](const Ctx& c) { c.add("ELEVATOR TRIM PCT", -0.01, -1, 1); }},
    {"ELEV_TRIM_UP", [](const Ctx& c) { c.add("ELEVATOR TRIM PCT", 0.01, -1, 1); }},
    {"ENGINE_AUTO_SHUTDOWN", [](const Ctx& c) {
       // Shutdown clears only the combustion flag; the flight model then spools N1 down because it
       // sees no burning engine.
       c.engines(0, [&](const std::string& n) { c.set("GENERAL ENG COMBUSTION" + n, 0); });
     }},
    {"ENGINE_AUTO_START", [](const Ctx& c) {
       // All three conditions the flight model checks for a burning engine are set here
       // (combustion, mixture above 5 %, fuel valve open); it still stays off while both main
       // tanks are empty.
       c.engines(0, [&](const std::string& n) {
         c.set("GENERAL ENG COMBUSTION" + n, 1), c.set(kMixture + n, 1), c.set("GENERAL ENG FUEL VALVE" + n, 1);
       });
     }},
    {"FLAPS_1", [](const Ctx& c) { setFlaps(c, 1); }},
    {"FLAPS_2", [](const Ctx& c) { setFlaps(c, 2); }},
    {"FLAPS_3", [](const Ctx& c) { setFlaps(c, 3); }},
    {"FLAPS_DECR", [](const Ctx& c) { setFlaps(c, c.get("FLAPS HANDLE INDEX") - 1); }},
    {"FLAPS_DOWN", [](const Ctx& c) { setFlaps(c, c.get("FLAPS NUM HANDLE POSITIONS")); }},
    {"FLAPS_INCR", [](const Ctx& c) { setFlaps(c, c.get("FLAPS HANDLE INDEX") + 1); }},
    {"FLAPS_SET", [](const Ctx& c) { setFlaps(c, c.frac() * c.get("FLAPS NUM HANDLE POSITIONS")); }},
    {"FLAPS_UP", [](const Ctx& c) { setFlaps(c, 0); }},
    {"GEAR_DOWN", [](const Ctx& c) { c.set("GEAR HANDLE POSITION", 1); }},
    {"GEAR_SET", [](const Ctx& c) { c.set("GEAR HANDLE POSITION", c.data != 0); }},
    {"GEAR_TOGGLE", [](const Ctx& c) { c.toggle("GEAR HANDLE POSITION"); }},
    {"GEAR_UP", [](const Ctx& c) {
       // On the ground the handle keeps its value, so GEAR_UP does nothing until SIM ON GROUND
       // reads 0.
       if (c.get("SIM ON GROUND") == 0) c.set("GEAR HANDLE POSITION", 0);  // the squat switch holds it down
     }},
    {"HEADING_BUG_DEC", [](const Ctx& c) {
       // 2π is added before fmod so the result is never negative: a bug at 0 becomes 359°.
       c.set("AUTOPILOT HEADING LOCK DIR", std::fmod(c.get("AUTOPILOT HEADING LOCK DIR") - kDeg + 2 * kPi, 2 * kPi));
     }},
    {"HEADING_BUG_INC", [](const Ctx& c) {
       // A bug at 359° steps to 360°, which fmod wraps to 0.
       c.set("AUTOPILOT HEADING LOCK DIR", std::fmod(c.get("AUTOPILOT HEADING LOCK DIR") + kDeg, 2 * kPi));
     }},
    {"HEADING_BUG_SET", [](const Ctx& c) {
       // Degrees from the parameter are wrapped twice because fmod keeps the sign: -90 becomes
       // 270°, and 450 becomes 90°, before conversion to radians.
       c.set("AUTOPILOT HEADING LOCK DIR", std::fmod(std::fmod(c.data, 360) + 360, 360) * kDeg);
     }},
    {"KOHLSMAN_DEC", [](const Ctx& c) { c.add("KOHLSMAN SETTING MB:1", -100.0 / 16, 94000, 108000); }},
    {"KOHLSMAN_INC", [](const Ctx& c) { c.add("KOHLSMAN SETTING MB:1", 100.0 / 16, 94000, 108000); }},
    {"KOHLSMAN_SET", [](const Ctx& c) { c.set("KOHLSMAN SETTING MB:1", c.raw / 16.0 * 100); }},
    {"LANDING_LIGHTS_OFF", [](const Ctx& c) { c.set("LIGHT LANDING", 0); }},
    {"LANDING_LIGHTS_ON", [](const Ctx& c) { c.set("LIGHT LANDING", 1); }},
    {"LANDING_LIGHTS_SET", [](const Ctx& c) { c.set("LIGHT LANDING", c.data != 0); }},
    {"LANDING_LIGHTS_TOGGLE", [](const Ctx& c) { c.toggle("LIGHT LANDING"); }},
    {"LOGO_LIGHTS_SET", [](const Ctx& c) { c.set("LIGHT LOGO", c.data != 0); }},
    {"MIXTURE1_SET", mixtureSet<1>},
    {"MIXTURE2_SET", mixtureSet<2>},
    {"MIXTURE3_SET", mixtureSet<3>},
    {"MIXTURE4_SET", mixtureSet<4>},
    {"MIXTURE_LEAN", [](const Ctx& c) { c.engines(0, [&](const std::string& n) { c.set(kMixture + n, 0); }); }},
    {"MIXTURE_RICH", [](const Ctx& c) { c.engines(0, [&](const std::string& n) { c.set(kMixture + n, 1); }); }},
    {"MIXTURE_SET", mixtureSet<0>},
    {"NAV1_RADIO_SET", [](const Ctx& c) { setFreq(c, "NAV ACTIVE FREQUENCY:1", Coding::Bcd16); }},
    {"NAV1_RADIO_SWAP", [](const Ctx& c) { swapVars(c, "NAV ACTIVE FREQUENCY:1", "NAV STANDBY FREQUENCY:1"); }},
    {"NAV1_STBY_SET", [](const Ctx& c) { setFreq(c, "NAV STANDBY FREQUENCY:1", Coding::Bcd16); }},
    {"NAV2_RADIO_SET", [](const Ctx& c) { setFreq(c, "NAV ACTIVE FREQUENCY:2", Coding::Bcd16); }},
    {"NAV2_RADIO_SWAP", [](const Ctx& c) { swapVars(c, "NAV ACTIVE FREQUENCY:2", "NAV STANDBY FREQUENCY:2"); }},
    {"NAV2_STBY_SET", [](const Ctx& c) { setFreq(c, "NAV STANDBY FREQUENCY:2", Coding::Bcd16); }},
    {"NAV_LIGHTS_SET", [](const Ctx& c) { c.set("LIGHT NAV", c.data != 0); }},
    {"PANEL_LIGHTS_SET", [](const Ctx& c) { c.set("LIGHT PANEL", c.data != 0); }},
    {"PANEL_LIGHTS_TOGGLE", [](const Ctx& c) { c.toggle("LIGHT PANEL"); }},
    {"PARKING_BRAKES", [](const Ctx& c) { c.toggle("BRAKE PARKING POSITION"); }},
    {"PARKING_BRAKE_SET", [](const Ctx& c) { c.set("BRAKE PARKING POSITION", c.data != 0); }},
    {"PAUSE_OFF", [](const Ctx& c) { c.world.setPaused(false); }},
    {"PAUSE_ON", [](const Ctx& c) { c.world.setPaused(true); }},
    {"PAUSE_SET", [](const Ctx& c) { c.world.setPaused(c.data != 0); }},
    {"PAUSE_TOGGLE", [](const Ctx& c) { c.world.setPaused(!c.world.paused()); }},
    {"PITOT_HEAT_TOGGLE", [](const Ctx& c) { c.toggle("PITOT HEAT"); }},
    {"PROP_PITCH1_SET", propSet<1>},
    {"PROP_PITCH2_SET", propSet<2>},
    {"PROP_PITCH3_SET", propSet<3>},
    {"PROP_PITCH4_SET", propSet<4>},
    {"PROP_PITCH_SET", propSet<0>},
    {"RUDDER_SET", [](const Ctx& c) { c.set("RUDDER POSITION", c.signedFrac()); }},
    {"RUDDER_TRIM_LEFT", [](const Ctx& c) { c.add("RUDDER TRIM PCT", -0.01, -1, 1); }},
    {"RUDDER_TRIM_RIGHT", [](const Ctx& c) { c.add("RUDDER TRIM PCT", 0.01, -1, 1); }},
    {"RUDDER_TRIM_SET", [](const Ctx& c) { c.set("RUDDER TRIM PCT", std::clamp(c.data / 100.0, -1.0, 1.0)); }},
    {"SIM_RATE_DECR", [](const Ctx& c) { c.world.setSimRate(c.world.simRate() / 2); }},
    {"SIM_RATE_INCR", [](const Ctx& c) { c.world.setSimRate(c.world.simRate() * 2); }},
    {"SLEW_OFF", [](const Ctx& c) { c.world.setSlew(false); }},
    {"SLEW_ON", [](const Ctx& c) { c.world.setSlew(true); }},
    {"SLEW_SET", [](const Ctx& c) { c.world.setSlew(c.data != 0); }},
    {"SLEW_TOGGLE", [](const Ctx& c) { c.world.setSlew(!c.world.slewing()); }},
    {"SPOILERS_ARM_OFF", [](const Ctx& c) { c.set("SPOILERS ARMED", 0); }},
    {"SPOILERS_ARM_ON", [](const Ctx& c) { c.set("SPOILERS ARMED", 1); }},
    {"SPOILERS_ARM_SET", [](const Ctx& c) { c.set("SPOILERS ARMED", c.data != 0); }},
    {"SPOILERS_ARM_TOGGLE", [](const Ctx& c) { c.toggle("SPOILERS ARMED"); }},
    {"SPOILERS_OFF", [](const Ctx& c) { c.set("SPOILERS HANDLE POSITION", 0); }},
    {"SPOILERS_ON", [](const Ctx& c) { c.set("SPOILERS HANDLE POSITION", 1); }},
    {"SPOILERS_SET", [](const Ctx& c) { c.set("SPOILERS HANDLE POSITION", c.frac()); }},
    {"SPOILERS_TOGGLE", [](const Ctx& c) { c.set("SPOILERS HANDLE POSITION", c.get("SPOILERS HANDLE POSITION") > 0 ? 0 : 1); }},
    {"STROBES_OFF", [](const Ctx& c) { c.set("LIGHT STROBE", 0); }},
    {"STROBES_ON", [](const Ctx& c) { c.set("LIGHT STROBE", 1); }},
    {"STROBES_SET", [](const Ctx& c) { c.set("LIGHT STROBE", c.data != 0); }},
    {"STROBES_TOGGLE", [](const Ctx& c) { c.toggle("LIGHT STROBE"); }},
    {"TAXI_LIGHTS_SET", [](const Ctx& c) { c.set("LIGHT TAXI", c.data != 0); }},
    {"THROTTLE1_DECR", throttleStep<1, -1>},
    {"THROTTLE1_INCR", throttleStep<1, 1>},
    {"THROTTLE1_SET", throttleSet<1>},
    {"THROTTLE2_DECR", throttleStep<2, -1>},
    {"THROTTLE2_INCR", throttleStep<2, 1>},
    {"THROTTLE2_SET", throttleSet<2>},
    {"THROTTLE3_SET", throttleSet<3>},
    {"THROTTLE4_SET", throttleSet<4>},
    {"THROTTLE_CUT", [](const Ctx& c) { c.engines(0, [&](const std::string& n) { c.set(kThrottle + n, 0); }); }},
    {"THROTTLE_DECR", throttleStep<0, -1>},
    {"THROTTLE_DECR_SMALL", [](const Ctx& c) { c.engines(0, [&](const std::string& n) { c.add(kThrottle + n, -0.002, -0.25, 1); }); }},
    {"THROTTLE_FULL", [](const Ctx& c) { c.engines(0, [&](const std::string& n) { c.set(kThrottle + n, 1); }); }},
    {"THROTTLE_INCR", throttleStep<0, 1>},
    {"THROTTLE_INCR_SMALL", [](const Ctx& c) { c.engines(0, [&](const std::string& n) { c.add(kThrottle + n, 0.002, -0.25, 1); }); }},
    {"THROTTLE_SET", throttleSet<0>},
    {"TOGGLE_BEACON_LIGHTS", [](const Ctx& c) { c.toggle("LIGHT BEACON"); }},
    {"TOGGLE_CABIN_LIGHTS", [](const Ctx& c) { c.toggle("LIGHT CABIN"); }},
    {"TOGGLE_FLIGHT_DIRECTOR", [](const Ctx& c) { c.toggle("AUTOPILOT FLIGHT DIRECTOR ACTIVE"); }},
    {"TOGGLE_LOGO_LIGHTS", [](const Ctx& c) { c.toggle("LIGHT LOGO"); }},
    {"TOGGLE_MASTER_BATTERY", [](const Ctx& c) { c.toggle("ELECTRICAL MASTER BATTERY"); }},
    {"TOGGLE_NAV_LIGHTS", [](const Ctx& c) { c.toggle("LIGHT NAV"); }},
    {"TOGGLE_RECOGNITION_LIGHTS", [](const Ctx& c) { c.toggle("LIGHT RECOGNITION"); }},
    {"TOGGLE_TAXI_LIGHTS", [](const Ctx& c) { c.toggle("LIGHT TAXI"); }},
    {"TOGGLE_WING_LIGHTS", [](const Ctx& c) { c.toggle("LIGHT WING"); }},
    {"VIEW_COCKPIT_FORWARD", [](const Ctx& c) { c.world.setView(1); }},
    {"VIEW_MODE", [](const Ctx& c) { c.world.setView(c.world.view() == 1 ? 2 : c.world.view() == 2 ? 0 : 1); }},
    {"VIEW_VIRTUAL_COCKPIT_FORWARD", [](const Ctx& c) { c.world.setView(2); }},
    {"XPNDR_SET", [](const Ctx& c) { c.set("TRANSPONDER CODE:1", fromUnit(Unit{Dim::Scalar, 1, 0, Coding::Octal16}, c.raw)); }},
    {"YAW_DAMPER_TOGGLE", [](const Ctx& c) { c.toggle("AUTOPILOT YAW DAMPER"); }},
};

// The check is strict, so a duplicate name also fails it; this keeps the lower_bound match in the
// lookups below unique.
constexpr bool sortedByName() {
  // Names compare as bytes in string_view order, so a new row must go where that order puts it (an
  // underscore sorts after capital letters), not merely where it reads alphabetically.
  for (size_t i = 1; i < std::size(kHandlers); ++i)
    if (!(kHandlers[i - 1].name < kHandlers[i].name)) return false;
  return true;
}
// Lookups upper-case the incoming name before searching, so any row written in lower or mixed case
// would never be found even though it passes this check.
static_assert(sortedByName(), "event handlers must stay sorted for the lookup");

}  // namespace

// Names come out in table order, which the static_assert keeps sorted.
std::vector<std::string_view> World::knownEvents() {
  std::vector<std::string_view> names;
  for (const Handler& h : kHandlers) names.push_back(h.name);
  return names;
}

// This uses the same case folding and binary search as applyEvent, but changes nothing and records
// nothing.
bool World::knowsEvent(std::string_view simEvent) {
  const std::string name = platform::toUpperAscii(simEvent);
  // The comparator takes the row first and the sought name second, as lower_bound requires, and
  // finds the first row whose name is not below the name sought.
  auto it = std::lower_bound(std::begin(kHandlers), std::end(kHandlers), name,
                             [](const Handler& h, const std::string& n) { return h.name < n; });
  // lower_bound alone only gives a position, so the exact name is compared; a name between two
  // rows returns false.
  return it != std::end(kHandlers) && it->name == name;
}

bool World::applyEvent(std::string_view simEvent, uint32_t data) {
  const std::string name = platform::toUpperAscii(simEvent);
  // The event is recorded before the lookup, so names the table lacks are recorded too, with their
  // parameter.
  rememberEvent(name, data);
  auto it = std::lower_bound(std::begin(kHandlers), std::end(kHandlers), name,
                             [](const Handler& h, const std::string& n) { return h.name < n; });
  if (it == std::end(kHandlers) || it->name != name) return false;
  // The parameter is passed twice: once cast to signed for axis and count events, once unchanged
  // for coded values.
  it->fn(Ctx{*this, vars_, static_cast<int32_t>(data), data});
  return true;
}

}  // namespace vexlor::world
