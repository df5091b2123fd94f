// The simulator session: the two clients, definitions and requests from the OffsetMap, message
// dispatch, the one-second supervision, frame work, flight files, menus and the close at stop.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/dispatcher.h"
#include "platform/file_system.h"
#include "platform/log_sink.h"
#include "sim/link/recv.h"
#include "sim/link/sim_link.h"
#include "sim/offsetmap/definitions.h"
#include "sim/offsetmap/offset_map.h"
#include "sim/session/frame_stats.h"
#include "sim/session/seams.h"
#include "sim/session/session_rows.h"
#include "sim/session/session_settings.h"
#include "sim/session/stall_countdown.h"

namespace vexlor::sim {


/// Everything a session is given; all references must outlive it.
struct SessionDeps {
  SimLink* link = nullptr;
  /// The OffsetArea's images, shared with the OffsetMap; the session writes only the read image,
  /// each change inside the target's update bracket.
  OffsetTarget* area = nullptr;
  SessionRows* rows = nullptr;
  /// The user-interface thread's loop: wakes the session when messages arrive, runs the one-second
  /// timer and the reconnection requests. Null: no message window; the frame work polls instead and
  /// the owner calls onOneSecond().
  platform::Dispatcher* ui = nullptr;
  const platform::Clock* clock = nullptr;
  platform::FileSystem* files = nullptr;
  platform::LogSink* log = &platform::noLog();  ///< never null
  SessionSeams seams;
};

/// One session for the module. Every member runs on the user-interface thread.
///
/// The module makes one after reading its settings (readSessionSettings), with the OffsetMap's
/// rows (OffsetMapRows) and the same OffsetTarget the OffsetMap writes; calls open() at start
/// (after `InitDelay` when set), onFrame() from its frame callback, and close() at the
/// CloseSimConnect step of the stop. The session runs its own one-second supervision on `ui`.
/// The write path gives its writes to setData(); start everything and the other subsystems come in
/// through SessionSeams.
class Session {
 public:
  enum class State {
    NotConnected,      ///< no main client
    Opened,            ///< waiting for the Open message
    Connected,         ///< version known, waiting for SimStart
    DefinitionsBuilt,  ///< definitions exist, user aircraft not yet known
    AircraftKnown,     ///< requests running, writes accepted
  };

  Session(SessionDeps deps, SessionSettings settings);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  /// Settings changed (options dialog, reload); the menus follow at the next menu action.
  void setSettings(const SessionSettings& settings) { settings_ = settings; }
  [[nodiscard]] const SessionSettings& settings() const { return settings_; }

  // --- lifecycle ------------------------------------------------------------------------
  /// Opens the main client (and the AI client when configured) and starts the one-second timer.
  /// False when the main open failed; the supervision retries it.
  [[nodiscard]] bool open();
  /// Logs `message`, closes the clients (the main one unless keepHandle) and opens again.
  void reconnect(bool keepHandle, std::string_view message);
  /// The server window's reconnection message (1289) with data 0xDEAFDEAF: a data stall.
  void onStallReconnect();
  /// Module stop: closes the clients as `CallSimconnectEnd` says, then the OffsetMap reports.
  void close();

  // --- pumps --------------------------------------------------------------------------------
  /// Hands the queued messages of each client to its handler.
  void dispatchMain();
  void dispatchAi();
  /// The once-per-second supervision (driven by the session's own timer when a loop was given).
  void onOneSecond();
  /// The frame work: simulation time (0 = none), frame-rate words and statistics, panel polling.
  void onFrame(double frameRate, double simRate, double simTime);

  // --- write path ---------------------------------------------------------------------------
  /// Sends one tagged datum of a definition to the user aircraft. Returns the send id, or 0 when
  /// nothing was sent (writes are refused until the user aircraft is known).
  std::uint32_t setData(std::uint32_t defineId, std::uint32_t datumId, std::span<const std::uint8_t> datum);
  [[nodiscard]] bool writesAccepted() const { return writesAccepted_; }

  // --- state ----------------------------------------------------------------------------------
  [[nodiscard]] State state() const;
  [[nodiscard]] Handle mainHandle() const { return main_; }
  /// The weather mode the simulator last reported (0xFFFFFFFF before any report).
  [[nodiscard]] std::uint32_t weatherMode() const { return weatherMode_; }
  [[nodiscard]] Handle aiHandle() const { return ai_; }
  /// The client AI traffic uses: the AI client when open, else the main client.
  [[nodiscard]] Handle trafficHandle() const { return ai_ != kNoHandle ? ai_ : main_; }
  [[nodiscard]] std::uint32_t userObjectId() const { return userObject_; }
  [[nodiscard]] bool everythingStarted() const { return started_; }
  [[nodiscard]] bool crashed() const { return crashed_; }
  [[nodiscard]] bool soundOn() const { return soundOn_; }
  [[nodiscard]] std::uint32_t itemCount(std::int32_t definitionId) const;
  [[nodiscard]] std::uint32_t definitionRequestId(std::int32_t definitionId) const;
  [[nodiscard]] int stallCountdown() const { return stall_.value(); }
  [[nodiscard]] const FrameStats& frameStats() const { return frameStats_; }
  /// Simulator version from the Open message (major, minor).
  [[nodiscard]] std::pair<std::uint32_t, std::uint32_t> simulatorVersion() const { return {simMajor_, simMinor_}; }

 private:
  static void mainProc(const std::byte* data, std::uint32_t size, void* context);
  static void aiProc(const std::byte* data, std::uint32_t size, void* context);
  static void notifyMain(void* context);
  static void notifyAi(void* context);
  void postDispatch(bool ai);

  // Connection.
  bool openMain(bool first);
  /// `UseSimMessages` -1 and a reconnection with the "another version" line.
  void tryOtherVersion(bool keepHandle);
  void openAi();
  bool usingMessages() const;
  void resetDefinitionState();
  void buildDefinitions(bool fromSimStart);
  void requestData();
  void requestUserAircraft();
  void userAircraftKnown(std::uint32_t objectId);
  void addMenus();
  void syncLoadMenus();

  // Dispatch.
  void handleMain(const RecvView& view);
  void handleAi(const RecvView& view);
  void onOpenMessage(const RecvView& view);
  /// `fromAi`: the AI client numbers its own packets, so only the traffic tables can trace them.
  void onException(const RecvView& view, bool fromAi = false);
  void onEvent(std::uint32_t groupId, std::uint32_t eventId, std::uint32_t data);
  void onFilenameEvent(std::uint32_t eventId, std::string_view fileName);
  void onSystemState(const RecvView& view);
  void onObjectData(const RecvView& view);
  void onObjectDataByType(const RecvView& view);
  void onAirportList(const RecvView& view);
  void onSimStart();
  void onSimStop();
  void setRunning(bool running);
  void noteEvent();

  // Flights and plans.
  void flightLoaded(std::string_view path);
  void flightSaved(std::string_view path);
  void aircraftLoaded(std::string_view path);
  void planActivated(std::string_view path);
  void planDeactivated();
  void storeFlightName(std::string_view baseName);
  void reloadSnapshot(const std::string& path);

  // Menus.
  void menuSelected(std::uint32_t item);
  void runMenuAction();

  // Supervision steps.
  void checkStartEverything(std::uint64_t now);
  void checkNearestAirports();
  void checkOpenRetry(std::uint64_t now);
  void checkEventWatchdog(std::uint64_t now);
  void checkAiWatchdog(std::uint64_t now);
  void stopReport();

  // OffsetArea access.
  std::uint8_t read8(std::uint32_t offset) const;
  std::uint16_t read16(std::uint32_t offset) const;
  std::uint32_t read32(std::uint32_t offset) const;
  std::int64_t read64(std::uint32_t offset) const;
  void write8(std::uint32_t offset, std::uint8_t v);
  void write16(std::uint32_t offset, std::uint16_t v);
  void writeText(std::uint32_t offset, std::uint32_t field, std::string_view text);
  void clearBytes(std::uint32_t offset, std::uint32_t size);
  void storeRead(std::uint32_t offset, const void* data, std::uint32_t size);
  void loadRead(std::uint32_t offset, void* data, std::uint32_t size) const;

  bool logOn(std::uint64_t bit) const { return (settings_.logOptions & bit) != 0; }
  void log(std::string_view text) const;
  void logf(const char* format, ...) const __attribute__((format(printf, 2, 3)));

  SimLink& link_;
  OffsetTarget& area_;
  SessionRows& rows_;
  platform::Dispatcher* ui_;
  const platform::Clock& clock_;
  platform::FileSystem& files_;
  platform::LogSink& log_;
  SessionSettings settings_;

  // Seams with do-nothing defaults where none was given.
  HostSeam defaultHost_;
  PluginSeam defaultPlugins_;
  ControlSeam defaultControls_;
  TrafficSeam defaultTraffic_;
  WeatherSeam defaultWeather_;
  AddonSeam defaultAddons_;
  WriteSeam defaultWrites_;
  DisplaySeam defaultDisplay_;
  PanelSeam defaultPanels_;
  ZidSeam defaultZid_;
  HostSeam& host_;
  PluginSeam& plugins_;
  ControlSeam& controls_;
  TrafficSeam& traffic_;
  WeatherSeam& weather_;
  AddonSeam& addons_;
  WriteSeam& writes_;
  DisplaySeam& display_;
  PanelSeam& panels_;
  ZidSeam& zid_;

  // Lets posted work and timers find out that the session is gone.
  std::shared_ptr<Session*> self_;
  // One posted dispatch per client at a time (the message-window stand-in).
  std::shared_ptr<std::atomic<bool>> mainPosted_;
  std::shared_ptr<std::atomic<bool>> aiPosted_;
  platform::TimerId oneSecondTimer_ = 0;

  // Connection state.
  Handle main_ = kNoHandle;
  Handle ai_ = kNoHandle;
  bool aiWanted_ = false;
  bool firstOpenDone_ = false;   // open() ran once (the message window exists)
  bool windowMissing_ = false;
  bool everConnected_ = false;   // an Open message was processed
  bool reconnected_ = false;     // the next Open message follows a reconnection
  bool connected_ = false;
  bool closing_ = false;
  bool built_ = false;
  bool waitingForSimStart_ = true;
  bool openFailed_ = false;
  int openRetries_ = 2;
  std::uint64_t openFailedMs_ = 0;
  std::uint64_t openMs_ = 0;
  std::uint64_t lastEventMs_ = 0;
  bool eventSinceOpen_ = false;
  std::uint32_t simMajor_ = 0;
  std::uint32_t simMinor_ = 0;
  bool versionWarned_ = false;
  std::uint32_t weatherMode_ = 0xFFFFFFFF;

  // Definitions and requests.
  std::array<std::uint32_t, kDefinitionCount + 1> itemCounts_{};
  std::array<std::uint32_t, kDefinitionCount + 1> requestIds_{};
  std::uint32_t onGroundRow_ = 0;  // the row of 0x0366, for the start-everything check
  std::uint32_t userObject_ = kUserObject;
  bool aircraftPending_ = false;
  std::uint64_t aircraftRequestedMs_ = 0;
  bool writesAccepted_ = false;

  // Supervision.
  StallCountdown stall_;
  bool startPending_ = true;
  bool started_ = false;
  std::uint64_t startSoonMs_ = 0;
  std::uint64_t startMs_ = 0;
  std::string lastNotYet_;
  bool firstScansDone_ = false;
  std::uint64_t lastScanMs_ = 0;
  std::uint64_t aiWatchMs_ = 0;
  std::uint64_t runChangeMs_ = 0;
  std::uint64_t flightSavedMs_ = 0;
  bool flightSavedSeen_ = false;
  double lastLat_ = 1000;
  double lastLon_ = 1000;
  std::vector<std::byte> airports_;
  std::uint32_t airportCount_ = 0;

  // Simulation state.
  bool simRunning_ = false;
  bool crashed_ = false;
  bool soundOn_ = false;
  bool aircraftLoaded_ = false;

  // Menus.
  std::uint32_t pendingMenu_ = 0;
  std::uint64_t menuRequestedMs_ = 0;
  bool loadFlightMenuShown_ = false;
  bool loadDataMenuShown_ = false;
  bool loadPlanMenuShown_ = false;
  std::string lastFolder_;

  // Frames.
  FrameStats frameStats_;
  std::uint64_t lastFrameUs_ = 0;
  std::uint64_t lastPanelPollUs_ = 0;
  std::uint64_t moduleStartMs_ = 0;
};

}  // namespace vexlor::sim
