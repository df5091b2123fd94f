// The simulated world of simhost: the user aircraft, time, events, AI traffic, weather and flights.
#pragma once

#include <cstdint>
#include <functional>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "sim/link/sim_types.h"
#include "simhost/world/flight_model.h"
#include "simhost/world/traffic.h"
#include "simhost/world/var_store.h"
#include "simhost/world/weather.h"

namespace vexlor::world {

/// Where and how the world starts.
struct WorldOptions {
  std::string flightsFolder = "Flights";  // flights are saved here, names relative to it
  std::string aircraftTitle = "Vexlor Twin Jet";
  std::string aircraftPath = "SimObjects/Airplanes/Vexlor Twin Jet/aircraft.cfg";
  std::string appName = "Lockheed Martin Prepar3D v4";
  double latitudeDeg = 47.4490;
  double longitudeDeg = -122.3093;
  double altitudeFt = 3000;
  double headingDeg = 90;
  double airspeedKt = 180;
  double throttle = 0.6;             // 0..1
  int engines = 2;                   // 1..4
  double startZuluSeconds = 43200;   // seconds into startDayOfYear
  int startYear = 2026;
  int startDayOfYear = 172;          // 1-based
  unsigned aiAircraft = 4;
};

/// One entry point for anything that listens to the world (the in-process client API).
class WorldObserver {
 public:
  virtual ~WorldObserver() = default;
  /// After each frame's simulation step; `dt` is the real frame time, `simDt` the simulated time.
  virtual void onFrame(double dt, double simDt) = 0;
  /// A system event by its subscription name ("1sec", "Paused", "Crashed", "View"...) with its data.
  virtual void onSystemEvent(std::string_view name, uint32_t data) = 0;
  /// A system event that carries a file name ("FlightLoaded", "FlightSaved", "AircraftLoaded",
  /// "FlightPlanActivated").
  virtual void onFileEvent(std::string_view name, std::string_view file) = 0;
  /// "ObjectAdded" or "ObjectRemoved" for an AI object.
  virtual void onObjectEvent(std::string_view name, uint32_t objectId) = 0;

  /// A notification group entry that wants to see an event.
  struct EventTarget {
    uint32_t priority;
    bool maskable;
    uint32_t groupId;
    uint32_t clientEventId;
    uint32_t connection;
    WorldObserver* observer;
  };
  /// Adds this observer's groups that contain the simulator event (upper-case name) to `out`.
  virtual void eventTargets(std::string_view simEvent, std::vector<EventTarget>& out) = 0;
  /// Delivers an event notification to one of its targets.
  virtual void notifyEvent(const EventTarget& target, uint32_t data) = 0;
  /// A client's menu item was chosen.
  virtual void onMenuSelected(uint32_t connection, uint32_t menuEventId, uint32_t data) = 0;
  /// Number of open client connections, for the status line.
  virtual uint32_t connections() const = 0;
  /// The simulator is closing: clients get their quit message.
  virtual void onQuit() = 0;
};

/// Result of a command line.
struct [[nodiscard]] CommandResult {
  bool ok;
  std::string message;
};

/// One command line that simhost takes on its standard input: the first word and its forms.
struct CommandForm {
  std::string_view verb;
  std::string_view forms;
};

/// Every command simhost takes, the world's and the host's, in the order "help" lists them; the
/// help and the answer to an unknown command are both made from this list.
std::span<const CommandForm> commandForms();
/// The list as one text: "commands: " and the forms, separated by " | ".
std::string commandUsage();

/// Answer to a system state request.
struct SystemState {
  uint32_t integer = 0;
  float value = 0;
  std::string text;
};

/// Outcome of a flight or plan operation: the exception the client API reports, if any.
using FlightResult = std::optional<sim::Exception>;

/// A menu entry added by a client.
struct MenuEntry {
  std::string text;
  uint32_t connection;
  uint32_t menuEventId;
  uint32_t data;
  WorldObserver* owner;
};

/// The world. Single-threaded: every call on the simulator's main thread.
class World {
 public:
  World(platform::FileSystem& fs, WorldOptions options = {});

  /// Runs one frame: dt real seconds (simulated dt x sim rate unless paused), AI traffic, time of
  /// day, system events ("Frame", "6Hz", "1sec", "4sec") and then the observers' frame.
  void advance(double dtSeconds);

  VarStore& vars() { return vars_; }
  const VarStore& vars() const { return vars_; }
  /// The user aircraft's object id as reported to clients.
  static constexpr uint32_t userObjectId() { return 1; }
  /// Variables of an object: the user (0 or userObjectId()) or an AI aircraft; null for an unknown id.
  VarStore* objectVars(uint32_t objectId);
  Traffic& traffic() { return traffic_; }
  Weather& weather() { return weather_; }
  const Weather& weather() const { return weather_; }
  double latitudeDeg() const;
  double longitudeDeg() const;

  // --- events and controls ---
  /// Routes a simulator event: notification groups above `priority` (numerically greater) see it in
  /// priority order; a maskable group stops it; otherwise the world carries it out.
  /// `priority` 0 is the user's own input.
  void transmitEvent(std::string_view simEvent, uint32_t data, uint32_t priority = 0);
  /// Hears every event the world carries out (upper-case name, data), before it acts on it: the
  /// gauge linkage's control hook is called from here, as the simulator calls it.
  void setCarriedOutObserver(std::function<void(std::string_view, uint32_t)> observer) {
    carriedOut_ = std::move(observer);
  }
  /// An event a client sends to an AI object: the freeze events hold it where it is; AI objects
  /// take no other events. False when no AI object has the id.
  bool aiObjectEvent(uint32_t objectId, std::string_view simEvent, uint32_t data);
  /// Carries out a simulator event (no notification). False when the world has no behaviour for the
  /// name; such events are still recorded.
  bool applyEvent(std::string_view simEvent, uint32_t data);
  /// The events the world carries out, sorted by name; whether a name (any case) is one of them.
  static std::vector<std::string_view> knownEvents();
  static bool knowsEvent(std::string_view simEvent);
  /// The most recent events carried out, newest last (at most 32).
  const std::deque<std::pair<std::string, uint32_t>>& recentEvents() const { return recentEvents_; }

  bool paused() const { return paused_; }
  void setPaused(bool paused);
  double simRate() const { return simRate_; }
  void setSimRate(double rate);
  bool slewing() const;
  void setSlew(bool on);
  uint32_t view() const { return view_; }
  void setView(uint32_t view);
  bool crashed() const { return crashed_; }
  void crash();
  void resetCrash();
  bool running() const { return running_; }
  void setRunning(bool running);
  void setSound(bool on);
  /// Changes the weather mode; fires "WeatherModeChanged" when it changed.
  void setWeatherMode(sim::WeatherMode mode);
  /// Applies both brakes fully for a moment (the momentary brake control).
  void pulseBrakes();
  /// Places the aircraft (degrees, feet, knots); fires "PositionChanged".
  void place(double latDeg, double lonDeg, double altFt, double pitchDeg, double bankDeg, double headingDeg,
             bool onGround, double airspeedKt);

  // --- flights, plans, aircraft ---
  /// Loads a flight file written by saveFlight (relative names are taken in the flights folder,
  /// ".FLT" is added when there is no extension); fires "FlightLoaded".
  FlightResult loadFlight(std::string_view name);
  /// Saves the flight as a file in the flights folder (any folder part of the name is dropped);
  /// fires "FlightSaved" with the full path.
  FlightResult saveFlight(std::string_view name, std::string_view title, std::string_view description);
  /// Activates a flight plan file that must exist; fires "FlightPlanActivated".
  FlightResult loadFlightPlan(std::string_view name);
  /// Changes the user aircraft's title and file; fires "AircraftLoaded" with the file.
  void loadAircraft(std::string_view title, std::string_view path);
  /// Ends the active flight plan; fires "FlightPlanDeactivated".
  void clearFlightPlan();
  const std::string& flightPath() const { return flightPath_; }
  const std::string& planPath() const { return planPath_; }
  const std::string& aircraftPath() const { return options_.aircraftPath; }
  const std::string& appName() const { return options_.appName; }
  const std::string& flightsFolder() const { return options_.flightsFolder; }

  // --- system states, menus, texts, camera ---
  /// Answers a system state request; nullopt for an unknown state name.
  std::optional<SystemState> systemState(std::string_view name) const;
  /// Sets a system state; false for a name the world does not let clients set.
  bool setSystemState(std::string_view name, uint32_t integer, float value, std::string_view text);
  bool dialogMode() const { return dialogMode_; }
  void addMenu(MenuEntry entry) { menus_.push_back(std::move(entry)); }
  void removeMenu(uint32_t connection, uint32_t menuEventId);
  void removeMenus(WorldObserver* owner);
  const std::vector<MenuEntry>& menus() const { return menus_; }
  /// Shows a text from a client (kept in texts(), newest last, at most 16) and tells the text sink
  /// what is shown: its kind (the text call's type), how long (0 = until replaced) and the text.
  void showText(std::string_view text, uint32_t type = 0x102, float seconds = 0, uint32_t eventId = 0);
  /// Hears the type of every text shown (the host makes its message window for type 0x300).
  void setTextTypeObserver(std::function<void(uint32_t)> observer) { textTypeObserver_ = std::move(observer); }
  /// A text shown for a time has run out.
  void textEnded(uint32_t eventId);
  /// Where shown texts are described, one line each; empty: nowhere.
  void setTextSink(std::function<void(const std::string&)> sink) { textSink_ = std::move(sink); }
  /// The weather at the aircraft: the observation that applies there and its decoded values.
  std::string weatherReport() const;
  const std::deque<std::string>& texts() const { return texts_; }
  void setCamera(std::string_view viewName, const float (&sixDof)[6]);

  // --- observers ---
  void addObserver(WorldObserver* o) { observers_.push_back(o); }
  void removeObserver(WorldObserver* o);
  /// Removes an AI aircraft and fires "ObjectRemoved"; false for an unknown id.
  bool removeAiObject(uint32_t objectId);
  /// The AI traffic density in percent of the configured population (0-100): a lower one removes
  /// the newest aircraft at once, a higher one lets new aircraft come.
  void setTrafficDensity(int percent);
  [[nodiscard]] int trafficDensity() const { return trafficDensity_; }
  /// Tells every client that the simulator is closing.
  void quit();

  // --- looking inside ---
  /// One line: position, altitude, speeds, heading, pause/sim rate, outside clients.
  std::string statusLine() const;
  /// Counts the programs outside the simulator that are connected to its modules, for the
  /// status line; unset, the line shows 0.
  void setOutsideClientCounter(std::function<std::uint32_t()> counter) { outsideClients_ = std::move(counter); }
  /// Runs one command line:
  ///   set VAR[:index] value [unit]   set a variable (unit defaults to the base unit; strings take the rest)
  ///   get VAR[:index] [unit]         show a variable
  ///   event NAME [param]             send a simulator event, as a user input
  ///   pause | unpause | crash | reset | sim start|stop | rate X | view N | menu N | save NAME |
  ///   load NAME | plan FILE | plan off | aircraft TITLE | weather METAR | status
  CommandResult command(std::string_view line);
  /// The AI traffic commands (ai_commands.cpp): "ai add [air|ground] [LAT LON [ALT_FT]] [state TEXT]",
  /// "ai remove ID", "ai list". Added aircraft fire "ObjectAdded".
  CommandResult aiCommand(std::string_view rest);

 private:
  void fireSystem(std::string_view name, uint32_t data);
  void fireFile(std::string_view name, std::string_view file);
  void updateTimeOfDay();
  void updateAmbient();
  std::string flightFilePath(std::string_view name, bool forSave) const;
  void rememberEvent(std::string_view name, uint32_t data);

  platform::FileSystem& fs_;
  WorldOptions options_;
  VarStore vars_;
  FlightModel model_;
  Traffic traffic_;
  Weather weather_;
  std::vector<WorldObserver*> observers_;
  std::function<std::uint32_t()> outsideClients_;
  std::vector<WorldObserver::EventTarget> targets_;  // reused by transmitEvent
  std::deque<std::pair<std::string, uint32_t>> recentEvents_;
  std::deque<std::string> texts_;
  std::function<void(const std::string&)> textSink_;
  std::function<void(std::string_view, uint32_t)> carriedOut_;
  std::map<uint32_t, std::string> shownTexts_;
  std::vector<MenuEntry> menus_;
  std::string flightPath_, planPath_, cameraView_;
  float camera_[6] = {};
  double zulu_ = 0;             // seconds since the start of startDayOfYear
  double realTime_ = 0;         // seconds since start
  double sixHzAcc_ = 0, secondAcc_ = 0;
  double brakePulse_ = 0;
  int trafficDensity_ = 100;
  std::function<void(uint32_t)> textTypeObserver_;
  std::size_t wantedAi() const { return (options_.aiAircraft * static_cast<std::size_t>(trafficDensity_) + 50) / 100; }
  double respawnIn_ = 0;         // seconds until a removed AI aircraft is replaced       // seconds the momentary brakes stay on
  uint32_t seconds_ = 0;
  double simRate_ = 1;
  uint32_t view_ = 2;
  bool paused_ = false, crashed_ = false, running_ = true, dialogMode_ = false;
};

}  // namespace vexlor::world
