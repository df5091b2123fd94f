// The session's flight, aircraft and plan file events, the ".ipcbin" snapshot, and the menu actions.
#include <cstdio>
#include <vector>

#include "sim/session/flight_files.h"
#include "sim/session/session.h"
#include "sim/session/area_offsets.h"
#include "sim/session/session_ids.h"

namespace vexlor::sim {
namespace {

// Reacts to flight loaded and saved, aircraft loaded and flight plan changes by storing names and
// paths in the area and telling plugin watchers, and runs the session's menu actions. When
// saveDataWithFlights is set, a snapshot of the area from offset 0 is saved beside each saved
// flight with the ".ipcbin" extension and reloaded for automatically saved flights or the Load
// Flight+Data menu item. A menu selection only records the item and asks for the DialogMode state;
// the answer, handled in onSystemState, calls runMenuAction, which opens the options dialog or a
// file chooser, ends dialog mode, and loads the chosen flight or plan.
constexpr const char* kNeededN = "*** NOTE! Flight plan string needed final 'N' adding!";
constexpr const char* kNeededPln = "*** NOTE! Flight plan string needed proper '.PLN' adding!";
constexpr const char* kPlannedFlight = "Planned flight from %.4s to %.4s";
constexpr const char* kSnapshotRefused = "*** Offset data file \"%s\" not loaded: %zu bytes instead of 65536";
constexpr const char* kSnapshotNotSaved = "*** Offset data file \"%s\" couldn't be saved: %s";
constexpr const char* kMenuStep = "### MENU: %s: fInScanJoy=%d, fInOptions=%d";
constexpr const char* kMenuDialogFailed = "### MENU: Load flight or plan, error=%d [%08X]";
constexpr const char* kMenuEndDialog = "### MENU: ST_DLGMODE: ending dialog mode";
constexpr std::string_view kSnapshotExtension = ".ipcbin";
constexpr std::string_view kFileDialogTitle = "VEXLOR Flight or Plan Loading Facility";

// Only the first 1023 bytes of a plan file are searched for its departure and destination.
constexpr std::size_t kPlanReadBytes = 1023;

// Keeps the path up to and including its last slash or backslash, so "C:\a\b.flt" gives "C:\a\"; a
// bare name gives an empty string.
std::string folderOf(std::string_view path) {
  auto slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

}  // namespace

void Session::storeFlightName(std::string_view baseName) {
  writeText(area::kFlightName, area::kFlightNameSize, baseName);
}

// A snapshot of the wrong size is logged and refused, other failures are ignored silently, and a
// good one replaces kSnapshotBytes of the area from offset 0.
void Session::reloadSnapshot(const std::string& path) {
  SnapshotRead read = loadSnapshot(files_, path);
  if (read.status == SnapshotRead::Status::WrongSize) {
    logf(kSnapshotRefused, path.c_str(), read.size);
    return;
  }
  if (read.status != SnapshotRead::Status::Ok) return;
  storeRead(0, read.bytes.data(), kSnapshotBytes);
}

void Session::flightLoaded(std::string_view path) {
  std::string base = flightBaseName(path);
  // Only automatically saved flights get their snapshot back on load.
  if (settings_.saveDataWithFlights && isAutoSavedFlight(base)) {
    reloadSnapshot(withExtension(path, kSnapshotExtension));
  }
  storeFlightName(base);
  weather_.changeMarked();
  crashed_ = false;
  (void)plugins_.tellWatchers(PluginSeam::SimEvent::FlightLoaded, path);
}

// The snapshot is the current area from offset 0; a failed save is logged with the status message
// and does not stop the rest.
void Session::flightSaved(std::string_view path) {
  if (settings_.saveDataWithFlights) {
    std::vector<std::uint8_t> image(kSnapshotBytes);
    loadRead(0, image.data(), kSnapshotBytes);
    std::string target = withExtension(path, kSnapshotExtension);
    auto status = saveSnapshot(files_, target, std::span<const std::uint8_t, kSnapshotBytes>(image.data(), kSnapshotBytes));
    if (!status.ok()) logf(kSnapshotNotSaved, target.c_str(), status.message.c_str());
  }
  storeFlightName(flightBaseName(path));
  flightSavedSeen_ = true;
  flightSavedMs_ = clock_.nowMs();
  (void)plugins_.tellWatchers(PluginSeam::SimEvent::FlightSaved, path);
}

void Session::aircraftLoaded(std::string_view path) {
  addons_.aircraftLoaded(path);
  (void)plugins_.tellWatchers(PluginSeam::SimEvent::AircraftLoaded, path);
  aircraftLoaded_ = true;
}

void Session::planActivated(std::string_view path) {
  // Any repair made to the path is logged before the path is stored.
  PlanPath plan = repairPlanPath(path);
  if (plan.note == PlanPath::Note::AddedN) log(kNeededN);
  if (plan.note == PlanPath::Note::AddedPln) log(kNeededPln);
  // The field holds 255 characters and its terminator, whatever was appended.
  writeText(area::kPlanPath, area::kPlanPathSize, plan.path);
  auto read = files_.readFile(plan.path);
  std::string_view text;
  // An unreadable plan file leaves the text empty for findPlanEnds.
  if (read.status.ok()) text = std::string_view(read.data).substr(0, std::min(read.data.size(), kPlanReadBytes));
  PlanEnds ends = findPlanEnds(text);
  // "%.4s" prints at most four characters of each end.
  logf(kPlannedFlight, ends.departure.data(), ends.destination.data());
  traffic_.plannedFlight(std::string_view(ends.departure.data(), ends.departure.size()),
                         std::string_view(ends.destination.data(), ends.destination.size()));
  log(plan.path);
}

void Session::planDeactivated() { clearBytes(area::kPlanPath, area::kPlanPathSize); }

// --- menus ------------------------------------------------------------------------------------

void Session::menuSelected(std::uint32_t item) {
  // The item stays pending until the DialogMode state answer reaches runMenuAction.
  pendingMenu_ = item;
  menuRequestedMs_ = clock_.nowMs();
  if (logOn(session_bits::kMenus)) logf(kMenuStep, "selected", host_.inScanJoy() ? 1 : 0, host_.inOptions() ? 1 : 0);
  if (main_ != kNoHandle) (void)link_.requestSystemState(main_, ids::kStateDialogMode, "DialogMode");
}

void Session::syncLoadMenus() {
  if (main_ == kNoHandle) return;
  // Adds or removes an item only when the wanted state differs from the shown flag, which then
  // follows it; Load Flight+Data needs both settings.
  auto sync = [&](bool want, bool& shown, std::uint32_t item, std::string_view text) {
    if (want == shown) return;
    if (want) {
      (void)link_.menuAddItem(main_, text, item, ids::kMenuData);
    } else {
      (void)link_.menuDeleteItem(main_, item);
    }
    shown = want;
  };
  sync(settings_.loadFlightMenu, loadFlightMenuShown_, ids::kMenuLoadFlight, ids::kMenuLoadFlightText);
  sync(settings_.loadFlightMenu && settings_.saveDataWithFlights, loadDataMenuShown_, ids::kMenuLoadFlightData,
       ids::kMenuLoadFlightDataText);
  sync(settings_.loadPlanMenu, loadPlanMenuShown_, ids::kMenuLoadPlan, ids::kMenuLoadPlanText);
}

void Session::runMenuAction() {
  const std::uint32_t item = pendingMenu_;
  // Clearing the item first makes a second DialogMode answer do nothing; if the joystick scan or
  // options dialog is open, the item is dropped.
  pendingMenu_ = 0;
  const bool scanning = host_.inScanJoy();
  const bool options = host_.inOptions();
  if (logOn(session_bits::kMenus)) logf(kMenuStep, "action", scanning ? 1 : 0, options ? 1 : 0);
  if (scanning || options || item == 0) return;

  if (item == ids::kMenuOptions) {
    host_.openOptionsDialog();
    syncLoadMenus();
    return;
  }
  // Starts in the last chosen folder, else in the area's folder text; the buffer has one extra
  // zeroed byte, so the text is always terminated.
  std::string folder = lastFolder_;
  if (folder.empty()) {
    char text[area::kFolderTextSize + 1] = {};
    loadRead(area::kFolderText, text, area::kFolderTextSize);
    folder = text;
  }
  std::optional<std::string> chosen = host_.chooseFile(kFileDialogTitle, folder);
  // An empty choice counts as a failed dialog: it is logged with zeros and handled like a cancel.
  if (chosen && chosen->empty()) {
    logf(kMenuDialogFailed, 0, 0u);
    chosen.reset();
  }
  if (chosen) lastFolder_ = folderOf(*chosen);
  // Dialog mode is ended whether or not a file was chosen.
  if (main_ != kNoHandle) {
    (void)link_.setSystemState(main_, "DialogMode", 0, 0, "");
    log(kMenuEndDialog);
  }
  if (!chosen || main_ == kNoHandle) return;
  if (item == ids::kMenuLoadPlan) {
    (void)link_.flightPlanLoad(main_, *chosen);
    return;
  }
  (void)link_.flightLoad(main_, *chosen);
  // Load Flight+Data loads the flight first, then reloads the snapshot saved beside it.
  if (item == ids::kMenuLoadFlightData) reloadSnapshot(withExtension(*chosen, kSnapshotExtension));
}

}  // namespace vexlor::sim
