// Seams from the session to the subsystems it drives but does not own; every default does nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "sim/link/recv.h"
#include "sim/link/sim_link.h"

namespace vexlor::sim {

/// The lifecycle of the module (start everything, settings write-back, notices, the options dialog).
class HostSeam {
 public:
  virtual ~HostSeam() = default;
  /// True once the PDK reported loading complete.
  virtual bool loadComplete() { return false; }
  /// The start-everything sequence (servers, GPS, drivers, "ipcReady.lua", mouse listener).
  virtual void startEverything() {}
  /// Writes one [General] value into the settings file.
  virtual void writeGeneral(std::string_view key, std::string_view value) { (void)key, (void)value; }
  /// A warning box.
  virtual void notice(std::string_view title, std::string_view text) { (void)title, (void)text; }
  /// Blocks the user-interface thread (the one-second grace after telling plug-ins about a quit).
  virtual void pauseMs(std::uint32_t ms) { (void)ms; }
  /// The options dialog; returns when it closes.
  virtual void openOptionsDialog() {}
  /// True while the joystick scanner or the options dialog is active (menu actions wait).
  virtual bool inScanJoy() { return false; }
  virtual bool inOptions() { return false; }
  /// Stand-in of the file-open dialog: the chosen file, or nullopt when cancelled or failed.
  virtual std::optional<std::string> chooseFile(std::string_view title, std::string_view startFolder) {
    (void)title, (void)startFolder;
    return std::nullopt;
  }
};

/// The Lua plug-in host and its event library.
class PluginSeam {
 public:
  virtual ~PluginSeam() = default;
  /// Runs "ipcInit.lua" when the plug-in host is idle.
  virtual void runInitPlugin() {}
  enum class SimEvent { Quit, FlightLoaded, FlightSaved, AircraftLoaded };
  /// Tells the event watchers; true when any was told.
  virtual bool tellWatchers(SimEvent event, std::string_view fileName) { (void)event, (void)fileName; return false; }
};

/// Controls and events: maps, groups, axis masking, client menus, hotkey menu entries, tracing.
class ControlSeam {
 public:
  virtual ~ControlSeam() = default;
  /// Hooks the gauge linkage, maps the simulator controls into groups 1-3, "macro_begin"/"macro_end",
  /// and sets the group priorities.
  virtual void mapEvents(SimLink& link, Handle h) { (void)link, (void)h; }
  /// Unmasks the maskable axis events after a reconnection.
  virtual void unmaskAxisEvents(SimLink& link, Handle h) { (void)link, (void)h; }
  /// Adds the menu entries that client programs added.
  virtual void addClientMenus(SimLink& link, Handle h) { (void)link, (void)h; }
  /// A menu selection that is not the session's own: hotkey or client entry. True when taken.
  virtual bool menuSelected(std::uint32_t eventId, std::uint32_t data) { (void)eventId, (void)data; return false; }
  /// A control event seen through the notification groups.
  virtual void controlEvent(std::uint32_t groupId, std::uint32_t eventId, std::uint32_t data) {
    (void)groupId, (void)eventId, (void)data;
  }
  virtual void sendControl(std::uint32_t control, std::int32_t parameter) { (void)control, (void)parameter; }
  /// Describes a failed call by its send id (event maps, group additions, sent controls), or nullopt.
  virtual std::optional<std::string> traceSendId(std::uint32_t sendId) { (void)sendId; return std::nullopt; }
};

/// AI traffic tables and nearest airports.
class TrafficSeam {
 public:
  virtual ~TrafficSeam() = default;
  virtual void startScanning() {}
  virtual void addDefinitions(SimLink& link, Handle h) { (void)link, (void)h; }
  virtual void firstScans() {}
  virtual void repeatScans() {}
  virtual void bookkeeping() {}
  virtual void restartScanning() {}
  /// Milliseconds of the clock when AI data last arrived (0 = never).
  virtual std::uint64_t lastDataMs() { return 0; }
  /// Object added/removed, AI object data, AI object ids; `view` is bounds-checked.
  virtual void message(const RecvView& view) { (void)view; }
  /// The nearest airports, all chunks joined: each item ICAO (9 bytes), lat, lon, alt packed.
  virtual void nearestAirports(std::span<const std::byte> items, std::uint32_t count) { (void)items, (void)count; }
  virtual void positionChanged() {}
  /// The user's activated flight plan: departure and destination ICAO codes ("????" when unknown).
  virtual void plannedFlight(std::string_view departure, std::string_view destination) { (void)departure, (void)destination; }
  virtual void freeSlots() {}
  virtual std::optional<std::string> traceSendId(std::uint32_t sendId) { (void)sendId; return std::nullopt; }
  virtual void stoppedSummary(int& maxAircraft, int& deleted) { maxAircraft = 0, deleted = 0; }
};

/// The weather interface.
class WeatherSeam {
 public:
  virtual ~WeatherSeam() = default;
  virtual void observation(const RecvView& view) { (void)view; }
  virtual void changeMarked() {}
  virtual std::optional<std::string> traceSendId(std::uint32_t sendId) { (void)sendId; return std::nullopt; }
  /// As above, knowing the simulator's exception number for the refused request.
  virtual std::optional<std::string> traceSendId(std::uint32_t sendId, std::uint32_t exception) {
    (void)exception;
    return traceSendId(sendId);
  }
  /// Average weather filter write interval in ms since the last report (0 = no writes).
  virtual double writeIntervalMs() { return 0; }
};

/// Aircraft add-on data areas and the other clients that close with the session.
class AddonSeam {
 public:
  virtual ~AddonSeam() = default;
  virtual void aircraftLoaded(std::string_view fileName) { (void)fileName; }
  virtual void clientData(const RecvView& view) { (void)view; }
  virtual void closeClients() {}
};

/// The offset write path: position-set airspeed, pending re-sends, overrides.
class WriteSeam {
 public:
  virtual ~WriteSeam() = default;
  virtual void atSimStart() {}
  virtual void expireOverrides() {}
};

/// The message display: a text shown through the simulator ended.
class DisplaySeam {
 public:
  virtual ~DisplaySeam() = default;
  virtual void textEnded(std::uint32_t eventId) { (void)eventId; }
};

/// Local panel variables, polled from the frame work.
class PanelSeam {
 public:
  virtual ~PanelSeam() = default;
  virtual void poll() {}
};

/// The ZID flight-controls hardware link (dialog mode event 1, unknown system states).
class ZidSeam {
 public:
  virtual ~ZidSeam() = default;
  virtual void dialogMode(std::uint32_t data) { (void)data; }
  virtual void systemState(std::uint32_t requestId, std::uint32_t integer) { (void)requestId, (void)integer; }
};

/// The seams a session uses; null members fall back to do-nothing defaults.
struct SessionSeams {
  HostSeam* host = nullptr;
  PluginSeam* plugins = nullptr;
  ControlSeam* controls = nullptr;
  TrafficSeam* traffic = nullptr;
  WeatherSeam* weather = nullptr;
  AddonSeam* addons = nullptr;
  WriteSeam* writes = nullptr;
  DisplaySeam* display = nullptr;
  PanelSeam* panels = nullptr;
  ZidSeam* zid = nullptr;
};

}  // namespace vexlor::sim
