// The world: start state, frames, time of day, system events, flights, system states and the status line.
#include "simhost/world/world.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "platform/text.h"
#include "simhost/world/flight_file.h"

namespace vexlor::world {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kDeg = kPi / 180;
constexpr double kFoot = 0.3048;
constexpr double kKnot = 1852.0 / 3600;
constexpr double kGallon = 0.003785411784;
constexpr size_t kRecentEvents = 32;
// 15.24 m/s downward; advance() compares the vertical speed before the model step against its
// negative.
constexpr double kCrashSinkRate = 1000 * 0.3048 / 60 * 3;  // 3,000 ft/min
constexpr double kRespawnSeconds = 30;

bool isLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Month (1-12) and day of month of a 1-based day of the year.
void monthDay(int year, int dayOfYear, int& month, int& day) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  month = 1;
  // Example: day 60 is 29 February in a leap year, and 1 March otherwise (60 - 31 = 29 > 28). A
  // day past the year's end falls through to 31 December.
  for (int m = 0; m < 12; ++m) {
    int n = kDays[m] + (m == 1 && isLeap(year) ? 1 : 0);
    if (dayOfYear <= n) {
      month = m + 1, day = dayOfYear;
      return;
    }
    dayOfYear -= n;
  }
  month = 12, day = 31;
}

// Day of the week (0 Sunday) of a 1-based day of the year.
int dayOfWeek(int year, int dayOfYear) {
  long days = 0;  // since 1970-01-01, a Thursday
  for (int y = 1970; y < year; ++y) days += isLeap(y) ? 366 : 365;
  days += dayOfYear - 1;
  // 1 January 1970 gives days 0 and must map to 4 (Thursday, with Sunday 0), hence the +4.
  return static_cast<int>((days + 4) % 7);
}

}  // namespace

World::World(platform::FileSystem& fs, WorldOptions options)
    : fs_(fs), options_(std::move(options)), model_(vars_) {
  auto& v = vars_;
  // Every name must be in the catalogue: at() asserts instead of returning nullopt.
  auto set = [&](std::string_view name, double base) { v.set(v.at(name), base); };
  v.setText(v.at("TITLE"), options_.aircraftTitle);
  v.setText(v.at("ATC ID"), "N5VX");
  v.setText(v.at("ATC TYPE"), "Vexlor");
  v.setText(v.at("ATC MODEL"), "VX2J");
  set("IS USER SIM", 1);
  set("ENGINE TYPE", 1);
  set("NUMBER OF ENGINES", std::clamp(options_.engines, 1, FlightModel::engines()));
  set("FLAPS AVAILABLE", 1), set("FLAPS NUM HANDLE POSITIONS", 4), set("IS GEAR RETRACTABLE", 1);
  set("SPOILER AVAILABLE", 1), set("TOE BRAKES AVAILABLE", 1), set("AUTOPILOT AVAILABLE", 1);
  set("ELECTRICAL MASTER BATTERY", 1), set("LIGHT NAV", 1), set("LIGHT BEACON", 1);
  set("FUEL TANK LEFT MAIN CAPACITY", 500 * kGallon), set("FUEL TANK RIGHT MAIN CAPACITY", 500 * kGallon);
  set("FUEL TOTAL CAPACITY", 1000 * kGallon);
  set("FUEL TANK LEFT MAIN LEVEL", 0.8), set("FUEL TANK RIGHT MAIN LEVEL", 0.8);
  set("FUEL TOTAL QUANTITY", 800 * kGallon), set("FUEL TOTAL QUANTITY WEIGHT", 800 * 6.7 * 0.45359237);
  set("FUEL WEIGHT PER GALLON", 6.7 * 0.45359237);
  set("TOTAL WEIGHT", 20000);
  set("COM ACTIVE FREQUENCY:1", 118.30e6), set("COM STANDBY FREQUENCY:1", 119.90e6);
  set("COM ACTIVE FREQUENCY:2", 121.50e6), set("COM STANDBY FREQUENCY:2", 122.80e6);
  set("NAV ACTIVE FREQUENCY:1", 110.50e6), set("NAV STANDBY FREQUENCY:1", 113.00e6);
  set("NAV ACTIVE FREQUENCY:2", 116.80e6), set("NAV STANDBY FREQUENCY:2", 108.00e6);
  set("ADF ACTIVE FREQUENCY:1", 350e3), set("ADF ACTIVE FREQUENCY:2", 1234.5e3);
  set("TRANSPONDER CODE:1", 1200);
  set("KOHLSMAN SETTING MB:1", 101325);
  set("MAGVAR", 15.5 * kDeg);
  // Every engine the model offers gets its levers set, even beyond NUMBER OF ENGINES. TURB ENG N1
  // runs from 0.22 at closed throttle to 1.0 at full.
  for (int e = 1; e <= FlightModel::engines(); ++e) {
    auto n = ":" + std::to_string(e);
    set("GENERAL ENG THROTTLE LEVER POSITION" + n, options_.throttle);
    set("GENERAL ENG MIXTURE LEVER POSITION" + n, 1);
    set("GENERAL ENG PROPELLER LEVER POSITION" + n, 1);
    set("GENERAL ENG COMBUSTION" + n, 1);
    set("GENERAL ENG FUEL VALVE" + n, 1);
    set("GENERAL ENG MASTER ALTERNATOR" + n, 1);
    set("TURB ENG N1" + n, 0.22 + 0.78 * options_.throttle);
  }
  set("GROUND ALTITUDE", 131);
  // The start time is set before place() and updateTimeOfDay(), because the latter reads it
  // together with the longitude that place() writes.
  zulu_ = options_.startZuluSeconds;
  // GROUND ALTITUDE (131 m) must already be set: place() clamps to it, and a start at most 1 cm
  // above it counts as on the ground. 429 ft (130.76 m) is on the ground; 430 ft (131.06 m) is
  // airborne.
  place(options_.latitudeDeg, options_.longitudeDeg, options_.altitudeFt, 0, 0, options_.headingDeg,
        options_.altitudeFt * kFoot <= 131 + 0.01, options_.airspeedKt);
  set("AUTOPILOT HEADING LOCK DIR", options_.headingDeg * kDeg);
  set("AUTOPILOT ALTITUDE LOCK VAR", options_.altitudeFt * kFoot);
  set("AUTOPILOT AIRSPEED HOLD VAR", options_.airspeedKt * kKnot);
  set("AUTOPILOT VERTICAL HOLD VAR", 1000 * kFoot / 60);
  traffic_.populate(options_.aiAircraft, options_.latitudeDeg, options_.longitudeDeg);
  flightPath_ = options_.flightsFolder + "/Previous Flight.FLT";
  // Fills the time and ambient variables now instead of waiting for the first frame or whole
  // second.
  updateTimeOfDay();
  updateAmbient();
}

// Position is stored in radians, the store's base unit for angles.
double World::latitudeDeg() const { return vars_.get(vars_.at("PLANE LATITUDE")) / kDeg; }
double World::longitudeDeg() const { return vars_.get(vars_.at("PLANE LONGITUDE")) / kDeg; }

VarStore* World::objectVars(uint32_t objectId) {
  // Both the reserved user id and the user's own object id reach the main store; an unknown id
  // gives nullptr.
  if (objectId == sim::kUserObject || objectId == userObjectId()) return &vars_;
  auto* a = traffic_.find(objectId);
  return a ? a->vars.get() : nullptr;
}

void World::advance(double dt) {
  // Negative, zero and NaN steps all become 0, because NaN fails the comparison.
  if (!(dt > 0)) dt = 0;
  // Simulated time stops while paused or stopped. Real time (dt) still drives the brake release
  // and the 6 Hz, 1 s and 4 s system events.
  double simDt = paused_ || !running_ ? 0 : dt * simRate_;
  const SlotId vs = vars_.at("VERTICAL SPEED"), onGround = vars_.at("SIM ON GROUND");
  const double sinkBefore = vars_.get(vs);
  const bool airborneBefore = vars_.get(onGround) == 0;
  // A crashed aircraft is frozen: the model is not stepped until resetCrash(), which loadFlight()
  // calls.
  if (!crashed_) model_.step(vars_, simDt);
  // Meeting the ground faster than a hard landing is a crash.
  if (airborneBefore && vars_.get(onGround) != 0 && sinkBefore < -kCrashSinkRate) crash();
  traffic_.advance(simDt, latitudeDeg(), longitudeDeg());
  // Removed AI aircraft are replaced after a while, as traffic comes and goes.
  if (traffic_.aircraft().size() < wantedAi() && (respawnIn_ -= simDt) <= 0) {
    // The countdown only runs while aircraft are missing, and it counts simulated seconds, so
    // nothing respawns while paused. Each new aircraft restarts the 30 s wait.
    uint32_t id = traffic_.populate(1, latitudeDeg(), longitudeDeg());
    respawnIn_ = kRespawnSeconds;
    for (auto* o : observers_) o->onObjectEvent("ObjectAdded", id);
  }
  zulu_ += simDt;
  realTime_ += dt;
  // The release after pulseBrakes() counts real seconds: 0.5 s after the pulse, both brakes go
  // back to 0.
  if (brakePulse_ > 0 && (brakePulse_ -= dt) <= 0) {
    vars_.set(vars_.at("BRAKE LEFT POSITION"), 0);
    vars_.set(vars_.at("BRAKE RIGHT POSITION"), 0);
  }
  updateTimeOfDay();
  // The eye sits at the aircraft: its position in degrees and metres, as LATLONALT gives it.
  vars_.setTriple(vars_.at("ACTIVE EYEPOINT LLA"), latitudeDeg(), longitudeDeg(), vars_.get(vars_.at("PLANE ALTITUDE")));
  // Observers see each frame after the time, position and eyepoint are updated.
  for (auto* o : observers_) o->onFrame(dt, simDt);
  // A small slack keeps sums of frame times like 10 x 0.1 from missing the boundary.
  for (sixHzAcc_ += dt; sixHzAcc_ >= 1.0 / 6 - 1e-9; sixHzAcc_ -= 1.0 / 6) fireSystem("6Hz", 0);
  // Each whole second refreshes the ambient values from the weather before 1sec fires, and every
  // fourth counted second also fires 4sec. A long dt fires several seconds in one call.
  for (secondAcc_ += dt; secondAcc_ >= 1.0 - 1e-9; secondAcc_ -= 1.0) {
    ++seconds_;
    updateAmbient();
    fireSystem("1sec", 0);
    if (seconds_ % 4 == 0) fireSystem("4sec", 0);
  }
}

void World::updateTimeOfDay() {
  auto& v = vars_;
  // Example: zulu_ = 90,000 s is day 1, 3,600 s into it. dayOfYear becomes startDayOfYear + 1,
  // carried into the following years while it exceeds the year's length.
  double day = std::floor(zulu_ / 86400);
  int dayOfYear = options_.startDayOfYear + static_cast<int>(day);
  int year = options_.startYear;
  while (dayOfYear > (isLeap(year) ? 366 : 365)) dayOfYear -= isLeap(year) ? 366 : 365, ++year;
  double zuluSecs = zulu_ - day * 86400;
  // Local time from the longitude in whole hours, as a time zone would round it.
  double offsetHours = std::round(longitudeDeg() / 15);
  // At longitude -122.3 the offset is round(-8.15) = -8 h, so 3,600 s zulu gives local -25,200 s.
  // That wraps to 61,200 s (17:00) on the previous day.
  double local = zuluSecs + offsetHours * 3600;
  int localDoy = dayOfYear, localYear = year;
  if (local < 0) local += 86400, --localDoy;
  if (local >= 86400) local -= 86400, ++localDoy;
  // A local date before 1 January moves to the last day of the previous year.
  if (localDoy < 1) --localYear, localDoy = isLeap(localYear) ? 366 : 365;
  int month, mday, lmonth, lmday;
  monthDay(year, dayOfYear, month, mday);
  monthDay(localYear, localDoy, lmonth, lmday);
  v.set(v.at("ZULU TIME"), zuluSecs), v.set(v.at("LOCAL TIME"), local);
  v.set(v.at("ZULU DAY OF YEAR"), dayOfYear), v.set(v.at("ZULU YEAR"), year);
  v.set(v.at("ZULU MONTH OF YEAR"), month), v.set(v.at("ZULU DAY OF MONTH"), mday);
  v.set(v.at("ZULU DAY OF WEEK"), dayOfWeek(year, dayOfYear));
  v.set(v.at("LOCAL MONTH OF YEAR"), lmonth), v.set(v.at("LOCAL DAY OF MONTH"), lmday);
  v.set(v.at("LOCAL YEAR"), localYear);
  // Zulu minus local, as the simulator reports it (positive west of Greenwich).
  v.set(v.at("TIME ZONE OFFSET"), -offsetHours * 3600);
  double h = local / 3600;
  // Hours before 5 and from 21 on give 3; 5 to 7 gives 0; 7 to 19 gives 1; 19 to 21 gives 2.
  v.set(v.at("TIME OF DAY"), h < 5 ? 3 : h < 7 ? 0 : h < 19 ? 1 : h < 21 ? 2 : 3);
}

void World::updateAmbient() {
  auto a = weather_.ambientAt(latitudeDeg(), longitudeDeg());
  auto& v = vars_;
  double alt = v.get(v.at("PLANE ALTITUDE"));
  // Temperature falls 6.5 K per 1,000 m above the reported value.
  double tempK = a.temperatureC + 273.15 - 0.0065 * alt;
  // Barometric formula from sea-level QNH. The base is held at 0.05 or above, so pow never sees a
  // negative base above about 42,100 m. At 0 m, 15 °C and 1013.25 hPa give 288.15 K and 101,325
  // Pa.
  double pressure = a.qnhMb * 100 * std::pow(std::max(0.05, 1 - 2.25577e-5 * alt), 5.25588);
  v.set(v.at("AMBIENT TEMPERATURE"), tempK), v.set(v.at("TOTAL AIR TEMPERATURE"), tempK);
  v.set(v.at("SEA LEVEL PRESSURE"), a.qnhMb * 100), v.set(v.at("AMBIENT PRESSURE"), pressure);
  // Density from the ideal gas law with 287.058 J/(kg·K) for dry air: about 1.225 kg/m³ in the
  // example above.
  v.set(v.at("AMBIENT DENSITY"), pressure / (287.058 * tempK));
  v.set(v.at("AMBIENT WIND DIRECTION"), a.windDirectionDeg * kDeg);
  v.set(v.at("AMBIENT WIND VELOCITY"), a.windSpeedKt * kKnot);
  v.set(v.at("AMBIENT VISIBILITY"), a.visibilityM);
  // Wind blows from its direction: the components point the other way.
  v.set(v.at("AMBIENT WIND X"), -a.windSpeedKt * kKnot * std::sin(a.windDirectionDeg * kDeg));
  // Example: wind from 270° at 10 kt gives X = +5.14 m/s and Z about 0.
  v.set(v.at("AMBIENT WIND Z"), -a.windSpeedKt * kKnot * std::cos(a.windDirectionDeg * kDeg));
}

void World::fireSystem(std::string_view name, uint32_t data) {
  for (auto* o : observers_) o->onSystemEvent(name, data);
}
void World::fireFile(std::string_view name, std::string_view file) {
  for (auto* o : observers_) o->onFileEvent(name, file);
}

void World::removeObserver(WorldObserver* o) {
  // Its menu entries are removed too, so none stays owned by an observer that is gone.
  observers_.erase(std::remove(observers_.begin(), observers_.end(), o), observers_.end());
  removeMenus(o);
}

void World::transmitEvent(std::string_view simEvent, uint32_t data, uint32_t priority) {
  const std::string name = platform::toUpperAscii(simEvent);
  // targets_ is refilled on every call from each observer's registrations for the upper-cased
  // name.
  targets_.clear();
  for (auto* o : observers_) o->eventTargets(name, targets_);
  // Lower priority numbers are notified first; stable_sort keeps equal priorities in observer
  // order.
  std::stable_sort(targets_.begin(), targets_.end(),
                   [](const auto& a, const auto& b) { return a.priority < b.priority; });
  // Copy: a notified client may add or remove groups while we walk.
  auto targets = targets_;
  for (const auto& t : targets) {
    // Only targets whose priority number is above the given one are notified. A maskable target
    // ends delivery, and the event is then neither reported to carriedOut_ nor applied to the
    // world.
    if (t.priority <= priority) continue;
    t.observer->notifyEvent(t, data);
    if (t.maskable) return;
  }
  // Reached only when no maskable target took the event.
  if (carriedOut_) carriedOut_(name, data);
  applyEvent(name, data);
}

bool World::aiObjectEvent(uint32_t objectId, std::string_view simEvent, uint32_t data) {
  AiAircraft* a = traffic_.find(objectId);
  if (a == nullptr) return false;
  const std::string name = platform::toUpperAscii(simEvent);
  if (name == "FREEZE_LATITUDE_LONGITUDE_SET" || name == "FREEZE_ALTITUDE_SET" || name == "FREEZE_ATTITUDE_SET")
    a->frozen = data != 0;
  // Any known object returns true, also for events other than the three freeze events; only those
  // three change its state.
  return true;
}

void World::rememberEvent(std::string_view name, uint32_t data) {
  recentEvents_.emplace_back(std::string(name), data);
  // Only the last 32 events are kept; the oldest is dropped first.
  if (recentEvents_.size() > kRecentEvents) recentEvents_.pop_front();
}

void World::setPaused(bool paused) {
  // Calls that repeat the current value fire nothing.
  if (paused == paused_) return;
  paused_ = paused;
  fireSystem("Pause", paused ? 1 : 0);
  // Each change fires two events: Pause with 1 or 0, then Paused or Unpaused.
  fireSystem(paused ? "Paused" : "Unpaused", 0);
}
void World::setSimRate(double rate) {
  // Out-of-range rates are clamped: 200 becomes 128 and 0 becomes 0.25.
  simRate_ = std::clamp(rate, 0.25, 128.0);
}
bool World::slewing() const { return vars_.get(vars_.at("IS SLEW ACTIVE")) != 0; }
void World::setSlew(bool on) { vars_.set(vars_.at("IS SLEW ACTIVE"), on ? 1 : 0); }
void World::setView(uint32_t view) {
  view_ = view;
  fireSystem("View", view);
}
void World::crash() {
  if (crashed_) return;
  crashed_ = true;
  fireSystem("Crashed", 0);
}
void World::resetCrash() {
  if (!crashed_) return;
  crashed_ = false;
  fireSystem("CrashReset", 0);
}
void World::setRunning(bool running) {
  if (running == running_) return;
  running_ = running;
  fireSystem(running ? "SimStart" : "SimStop", 0);
  fireSystem("Sim", running ? 1 : 0);
}
void World::pulseBrakes() {
  vars_.set(vars_.at("BRAKE LEFT POSITION"), 1);
  vars_.set(vars_.at("BRAKE RIGHT POSITION"), 1);
  // advance() releases both brakes once 0.5 real seconds have passed; calling again restarts the
  // half second.
  brakePulse_ = 0.5;
}
void World::setSound(bool on) { fireSystem("Sound", on ? 1 : 0); }
void World::setWeatherMode(sim::WeatherMode mode) {
  if (mode == weather_.mode()) return;
  weather_.setMode(mode);
  fireSystem("WeatherModeChanged", static_cast<uint32_t>(mode));
}

void World::place(double latDeg, double lonDeg, double altFt, double pitchDeg, double bankDeg, double headingDeg,
                  bool onGround, double airspeedKt) {
  auto& v = vars_;
  double ground = v.get(v.at("GROUND ALTITUDE"));
  // The aircraft is never placed below the ground, and onGround puts it exactly on the ground
  // whatever altFt says.
  double alt = std::max(altFt * kFoot, ground);
  if (onGround) alt = ground;
  v.set(v.at("PLANE LATITUDE"), std::clamp(latDeg, -90.0, 90.0) * kDeg);
  // Latitude is clamped to ±90 and longitude wrapped into -180..180, so 190 becomes -170.
  v.set(v.at("PLANE LONGITUDE"), std::remainder(lonDeg, 360.0) * kDeg);
  v.set(v.at("PLANE ALTITUDE"), alt);
  v.set(v.at("PLANE PITCH DEGREES"), pitchDeg * kDeg), v.set(v.at("PLANE BANK DEGREES"), bankDeg * kDeg);
  // The double fmod brings negative headings into 0..360: -90 becomes 270.
  double heading = std::fmod(std::fmod(headingDeg, 360.0) + 360.0, 360.0) * kDeg;
  v.set(v.at("PLANE HEADING DEGREES TRUE"), heading), v.set(v.at("PLANE HEADING DEGREES GYRO"), heading);
  v.set(v.at("AIRSPEED TRUE"), std::max(0.0, airspeedKt) * kKnot);
  v.set(v.at("GROUND VELOCITY"), std::max(0.0, airspeedKt) * kKnot);
  // Vertical speed is zeroed, so on the next frame a placement is never taken for a crash.
  v.set(v.at("VERTICAL SPEED"), 0);
  v.set(v.at("SIM ON GROUND"), onGround ? 1 : 0);
  // The gear is down on the ground and up in the air, for the handle and all three legs alike.
  double gear = onGround ? 1 : 0;
  v.set(v.at("GEAR HANDLE POSITION"), gear);
  for (auto* g : {"GEAR LEFT POSITION", "GEAR RIGHT POSITION", "GEAR CENTER POSITION"}) v.set(v.at(g), gear);
  fireSystem("PositionChanged", 0);
}

std::string World::flightFilePath(std::string_view name, bool forSave) const {
  std::string n(name);
  std::replace(n.begin(), n.end(), '\\', '/');
  // Saves stay inside the flights folder whatever the name says: only its last part is used.
  if (forSave) n = n.substr(n.find_last_of('/') == std::string::npos ? 0 : n.find_last_of('/') + 1);
  auto slash = n.find_last_of('/');
  auto dot = n.find_last_of('.');
  // .FLT is added only when the last path part has no dot: "Trip" gets it, "Trip.v2" does not.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) n += ".FLT";
  // An absolute path is used as given. This happens only when loading, since saving keeps just the
  // last part.
  if (!n.empty() && n.front() == '/') return n;
  return options_.flightsFolder + "/" + n;
}

FlightResult World::saveFlight(std::string_view name, std::string_view title, std::string_view description) {
  std::string path = flightFilePath(name, true);
  // An empty name, or one ending in a slash, leaves only ".FLT" after the folder and is refused.
  if (path.size() <= options_.flightsFolder.size() + 1 + 4) return sim::Exception::ERROR;  // nothing but ".FLT"
  FlightFile f;
  f.title = title;
  f.description = description;
  f.aircraft = options_.aircraftTitle;
  f.zuluSeconds = zulu_;
  f.capture(vars_);
  // On a failed write nothing changes, because flightPath_ and the FlightSaved event wait for
  // success.
  if (!fs_.replaceFile(path, f.write()).ok()) return sim::Exception::ERROR;
  flightPath_ = path;
  fireFile("FlightSaved", path);
  return std::nullopt;
}

FlightResult World::loadFlight(std::string_view name) {
  std::string path = flightFilePath(name, false);
  auto read = fs_.readFile(path);
  if (!read.status.ok()) return sim::Exception::ERROR;
  auto f = FlightFile::parse(read.data);
  if (!f) return sim::Exception::ERROR;
  // Loaded values replace the store's, then the zulu time and the derived date and time variables
  // follow. A crash is cleared so the model steps again.
  f->apply(vars_);
  zulu_ = f->zuluSeconds;
  updateTimeOfDay();
  flightPath_ = path;
  resetCrash();
  fireFile("FlightLoaded", path);
  return std::nullopt;
}

FlightResult World::loadFlightPlan(std::string_view name) {
  std::string path(name);
  std::replace(path.begin(), path.end(), '\\', '/');
  // Relative names are resolved under the flights folder; unlike flights, no extension is added.
  if (path.empty() || path.front() != '/') path = options_.flightsFolder + "/" + path;
  // Only existence is checked; the plan's content is not read here.
  if (!fs_.exists(path)) return sim::Exception::LOAD_FLIGHTPLAN_FAILED;
  planPath_ = path;
  fireFile("FlightPlanActivated", path);
  return std::nullopt;
}

void World::loadAircraft(std::string_view title, std::string_view path) {
  options_.aircraftTitle = title;
  options_.aircraftPath = path;
  vars_.setText(vars_.at("TITLE"), title);
  fireFile("AircraftLoaded", path);
}

void World::clearFlightPlan() {
  // Clearing when no plan is active fires nothing.
  if (planPath_.empty()) return;
  planPath_.clear();
  fireFile("FlightPlanDeactivated", "");
}

std::optional<SystemState> World::systemState(std::string_view name) const {
  // Names are matched case-insensitively here.
  auto is = [&](std::string_view s) { return platform::equalsIgnoreCase(name, s); };
  if (is("AircraftLoaded")) return SystemState{0, 0, options_.aircraftPath};
  if (is("FlightLoaded")) return SystemState{0, 0, flightPath_};
  if (is("FlightPlan")) return SystemState{0, 0, planPath_};
  if (is("DialogMode")) return SystemState{dialogMode_ ? 1u : 0u, 0, ""};
  if (is("Sim")) return SystemState{running_ ? 1u : 0u, 0, ""};
  return std::nullopt;
}

bool World::setSystemState(std::string_view name, uint32_t integer, float, std::string_view) {
  // Only DialogMode is writable, and it is matched case-sensitively. The float and string
  // arguments are ignored, and any other name gives false.
  if (name == "DialogMode") {
    dialogMode_ = integer != 0;
    return true;
  }
  return false;
}

void World::removeMenu(uint32_t connection, uint32_t menuEventId) {
  std::erase_if(menus_, [&](const MenuEntry& m) { return m.connection == connection && m.menuEventId == menuEventId; });
}
void World::removeMenus(WorldObserver* owner) {
  std::erase_if(menus_, [&](const MenuEntry& m) { return m.owner == owner; });
}

void World::setCamera(std::string_view viewName, const float (&sixDof)[6]) {
  cameraView_ = viewName;
  std::copy(std::begin(sixDof), std::end(sixDof), camera_);
}

void World::setTrafficDensity(int percent) {
  trafficDensity_ = std::clamp(percent, 0, 100);
  // Aircraft are removed from the back of the list until the count fits wantedAi(), each with an
  // ObjectRemoved event.
  while (traffic_.aircraft().size() > wantedAi()) {
    const uint32_t id = traffic_.aircraft().back().objectId;
    traffic_.remove(id);
    for (auto* o : observers_) o->onObjectEvent("ObjectRemoved", id);
  }
}

bool World::removeAiObject(uint32_t objectId) {
  if (!traffic_.remove(objectId)) return false;
  // The replacement timer restarts, so a new aircraft appears 30 simulated seconds later at the
  // earliest.
  respawnIn_ = kRespawnSeconds;
  for (auto* o : observers_) o->onObjectEvent("ObjectRemoved", objectId);
  return true;
}

void World::quit() {
  for (auto* o : observers_) o->onQuit();
}

std::string World::statusLine() const {
  const auto& v = vars_;
  double lat = latitudeDeg(), lon = longitudeDeg();
  double altFt = v.get(v.at("PLANE ALTITUDE")) / kFoot;
  double gsKt = v.get(v.at("GROUND VELOCITY")) / kKnot, iasKt = v.get(v.at("AIRSPEED INDICATED")) / kKnot;
  double hdg = v.get(v.at("PLANE HEADING DEGREES TRUE")) / kDeg;
  double vsFpm = v.get(v.at("VERTICAL SPEED")) / kFoot * 60;
  // Zero when outsideClients_ holds no callable.
  const uint32_t clients = outsideClients_ ? outsideClients_() : 0;
  // What a client's writes most often change: gear, flaps, parking brake, COM1, autopilot altitude.
  const bool gearDown = v.get(v.at("GEAR HANDLE POSITION")) > 0.5;
  const double flapsPct = v.get(v.at("FLAPS HANDLE PERCENT")) * 100;
  const bool parkingBrake = v.get(v.at("BRAKE PARKING POSITION")) > 0.5;
  const double com1Mhz = v.get(v.at("COM ACTIVE FREQUENCY:1")) / 1e6;
  const double apAltFt = v.get(v.at("AUTOPILOT ALTITUDE LOCK VAR")) / kFoot;
  // The flight controls, as joystick axes move them.
  const double aileron = v.get(v.at("AILERON POSITION")), elevator = v.get(v.at("ELEVATOR POSITION"));
  const double rudder = v.get(v.at("RUDDER POSITION"));
  const double throttle = v.get(v.at("GENERAL ENG THROTTLE LEVER POSITION:1")) * 100;
  char buf[480];
  // Heading is rounded before the modulo, so 359.6° shows as 000. Vertical speed is converted from
  // m/s to ft/min, so 5.08 m/s shows as +1000fpm.
  std::snprintf(buf, sizeof buf,
                "%.4f%c %.4f%c alt %.0fft ias %.0fkt gs %.0fkt hdg %03.0f vs %+.0ffpm%s%s rate %gx gear %s flaps %.0f%%%s"
                " com1 %.3f ap alt %.0fft clients %u ail %+.2f elev %+.2f rud %+.2f thr %.0f%%",
                std::fabs(lat), lat >= 0 ? 'N' : 'S', std::fabs(lon), lon >= 0 ? 'E' : 'W', altFt, iasKt, gsKt,
                std::fmod(std::round(hdg), 360.0), vsFpm, paused_ ? " PAUSED" : "", crashed_ ? " CRASHED" : "", simRate_,
                gearDown ? "down" : "up", flapsPct, parkingBrake ? " parking brake" : "", com1Mhz, apAltFt, clients,
                aileron, elevator, rudder, throttle);
  std::string line = buf;
  // Each engine's levers: throttle (negative in reverse), prop and mixture.
  const int engines = std::clamp(static_cast<int>(std::lround(v.get(v.at("NUMBER OF ENGINES")))), 1, FlightModel::engines());
  for (int e = 1; e <= engines; ++e) {
    const std::string n = ":" + std::to_string(e);
    const double thr = v.get(v.at("GENERAL ENG THROTTLE LEVER POSITION" + n)) * 100;
    char part[96];
    // Negative throttle means reverse and is marked " rev".
    std::snprintf(part, sizeof part, " eng%d thr %+.0f%% prop %.0f%% mix %.0f%%%s", e, thr,
                  v.get(v.at("GENERAL ENG PROPELLER LEVER POSITION" + n)) * 100,
                  v.get(v.at("GENERAL ENG MIXTURE LEVER POSITION" + n)) * 100, thr < 0 ? " rev" : "");
    line += part;
  }
  return line;
}

}  // namespace vexlor::world
