// The module-wide state of VEXLOR5 from load to unload, and its start and stop sequences.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "abi/panels_abi.h"
#include "host/lifecycle/access_trace.h"
#include "host/lifecycle/area_target.h"
#include "host/lifecycle/frame_watch.h"
#include "host/lifecycle/log_controls_link.h"
#include "host/lifecycle/managed_memory.h"
#include "host/lifecycle/module_devices.h"
#include "host/lifecycle/module_lua.h"
#include "host/lifecycle/panels_link.h"
#include "host/lifecycle/pdk_link.h"
#include "host/lifecycle/reporting_file_system.h"
#include "host/lifecycle/simlink_adapters.h"
#include "host/lifecycle/stop_sequence.h"
#include "host/lifecycle/thread_starter.h"
#include "host/lifecycle/startup.h"
#include "host/window/window_host.h"
#include "input/calibration.h"
#include "input/client_axes.h"
#include "ipc/exports.h"
#include "ipc/offset_area.h"
#include "ipc/request_server.h"
#include "platform/clock.h"
#include "platform/dispatcher.h"
#include "platform/file_system.h"
#include "platform/host_exports.h"
#include "platform/log_sink.h"
#include "platform/notice.h"
#include "platform/process.h"
#include "sim/controls/control_path.h"
#include "sim/controls/controls_settings.h"
#include "sim/controls/controls_table.h"
#include "sim/controls/executor.h"
#include "sim/controls/fs98_main_window.h"
#include "sim/controls/seams.h"
#include "sim/controls/session_controls.h"
#include "sim/offsetmap/offset_map.h"
#include "sim/panelvars/panel_vars.h"
#include "sim/session/offset_map_rows.h"
#include "sim/session/session.h"
#include "sim/writes/write_path.h"
#include "sim/addon/addon_data.h"
#include "sim/traffic/ai_traffic.h"

namespace vexlor::host {

struct DisplayParts;
class ModuleInput;

/// Where the module runs: its own file, the host's user-interface thread, the linkage table.
struct ModuleEnvironment {
  std::string modulePath;                          ///< absolute path of the module file
  const abi::PanelsTable* panels = nullptr;        ///< the exported table the host filled
  platform::Dispatcher* ui = nullptr;              ///< null when the host offers none
  platform::WindowSystem* windows = nullptr;       ///< null when the host offers none
  std::string ipcFolder;                           ///< endpoint folder; empty: the user's default
  platform::Clock* clock = &platform::systemClock();
  platform::NoticeSink* notices = &platform::stderrNoticeSink();
  platform::FileSystem* fileSystem = &platform::localFileSystem();
  std::function<void(std::string_view)> logLine;  ///< also hears every line the module logs
  std::string executablePath;                      ///< the simulator executable
  std::optional<std::uint64_t> moduleBase;         ///< load address; nullopt when renamed
  std::optional<platform::FileVersion> simulatorVersion;  ///< nullopt when it cannot be read
};

class Module;

/// The module's log as the subsystems take it: the lines go through Module::log; LogOptions are the
/// log's own once the settings are read (1 before).
class ModuleLines final : public platform::LogSink {
 public:
  explicit ModuleLines(Module& module) : module_(module) {}
  void line(std::string_view text) override;
  std::uint64_t options() const override;
  void setOptions(std::uint64_t options) override;

 private:
  Module& module_;
};

/// Module-wide state: created at load, torn down by `stop()`.
class Module {
 public:
  explicit Module(ModuleEnvironment env);
  ~Module();

  /// `DLLStart`: both phases, in order.
  void start();
  /// `DLLStop`: the stop sequence; runs once however often it is called.
  void stop();

  /// Writes one log line (text without the time stamp).
  void log(std::string_view text) const;
  /// The same log as the subsystems take it.
  platform::LogSink& lines() { return lines_; }

  ManagedMemory& memory() { return memory_; }
  /// Every thread the module starts goes through here.
  ThreadStarter& threads() { return threads_; }
  ipc::OffsetArea& area() { return *area_; }
  ipc::ModuleExports& offsetExports() { return offsetExports_; }
  /// The windows, tick and timers; null before start() or without a user-interface thread.
  window::WindowHost* windowHost() { return windowHost_.get(); }
  /// The settings file and the log; exist from start() on.
  ModuleSettings* settings() { return settings_.get(); }
  /// The request service, or null when it could not start.
  ipc::RequestServer* ipcServer() { return ipcServer_.get(); }
  /// The plug-in host; null before start().
  lua::PluginHost* pluginHost() { return plugins_.host.get(); }
  StopSequence& stopSequence() { return stopSequence_; }
  /// Joysticks, axes and buttons; null before start() or without windows.
  ModuleInput* input() { return input_.get(); }
  input::Calibration* calibration() { return calibration_.get(); }
  const PanelsLink& panels() const { return panels_; }
  const std::string& simulatorFolder() const { return simulatorFolder_; }
  bool loadComplete() const { return loadComplete_.load(); }
  bool startupComplete() const { return startupComplete_.load(); }
  bool hasPdk() const { return pdk_ != nullptr; }
  double frameRate() const { return frameWatch_.frameRate(); }
  /// `ExSendExtraData`: data for the network clients that take its kind; 0 when not serving.
  int sendExtraData(std::uint32_t kind, const void* data, std::uint32_t length);
  /// Shared Lua globals with other PCs, while the network server runs (any thread).
  bool luaGlobalsServing();
  bool sendLuaGlobal(std::span<const std::uint8_t> record);
  std::optional<std::vector<std::uint8_t>> receiveLuaGlobal();
  /// Plug-in display texts and `ipc.ask` questions, on the user-interface thread.
  void showPluginText(std::string_view text, std::int32_t time);
  void showQuestion(std::string_view text, std::int64_t lParam);
  /// The display's alternate copy of 0x3380-0x33FF over bytes the network server sends (any thread).
  bool overlayDisplayMirror(std::uint32_t offset, std::uint8_t* bytes, std::uint32_t size) const;
  /// The simulator's message window for `ipc.getdisplay` and `ipc.setdisplay` (user-interface thread).
  lua::MessageWindowPlace messageWindowPlace() const;
  bool placeMessageWindow(bool percent, int left, int top, int width, int height);
  void routeQuestionKeys(std::function<bool(std::uint32_t, std::uint64_t)> keys);

  /// (major × 10 + minor) of the simulator, cut to 8 bits; 0 when unknown.
  std::uint8_t versionByte() const { return versionByte_; }

  /// The simulator folder from the module's path: its folder with a last folder named
  /// "MODULES" (any case) removed, with a trailing separator.
  static std::string simulatorFolderFor(std::string_view modulePath);

 private:
  friend class ModuleInput;  // joysticks, axes and buttons (module_input.cpp)
  void openSettingsAndLog();
  void logSimulatorVersion();
  /// Stores the simulator and flights folders in the read image and names them in the log.
  void publishFolders();
  /// The version gate; false when the module must stop.
  bool versionSupported();
  log::CloseSummary closeSummary() const;
  void startIpc();
  /// The windows, tick, timer threads and [Programs] (module_windows.cpp).
  void startWindows();
  /// The OffsetMap, control path, write path and session (module_simlink.cpp).
  void startSimulatorLink();
  /// The [General] settings the calibration consults (module_input.cpp).
  input::CalibrationGeneral calibrationGeneral();
  /// A client's write covering axis, lever or brake words (module_input.cpp).
  void clientAxesWritten(std::uint32_t offset, std::uint32_t size, bool toCalibration);
  /// Opens the simulator connection now, or after [General] InitDelay seconds.
  void openSimulatorConnection();
  /// The AI traffic notes of the start, as the settings configure the traffic.
  void logTrafficNotes();
  /// The AI traffic tables and the add-on data areas (module_traffic.cpp).
  void startTraffic();
  /// The start-everything sequence, when the session's supervision says its time has come.
  void startEverything();
  /// GPS output and flight auto-save (module_devices.cpp).
  void startDevices();
  void onSimulatorFrame();
  /// The network server (module_net.cpp): started by start everything, stopped at its step.
  struct NetWiring;
  void startNetworkServer();
  void onNetworkFrame();
  /// The message display, offset monitor and weather interface (module_display.cpp).
  void startDisplay();
  void startWeather();
  window::WindowServices* displayWindowServices();
  sim::WeatherSeam* weatherSeam();
  void displayTick();
  void monitorPass();
  /// What the offset monitor watches, as a test safe to call from the network server's thread.
  std::function<bool(std::uint32_t offset, std::uint32_t size)> monitorWatches() const;
  void postShowText(std::uint16_t word, int which);
  void weatherWritten(std::uint32_t offset, std::uint32_t size);
  /// A station's QNH (1/16 hPa) from the weather snapshot file, for clients' read requests.
  void weatherStationQnh(std::string_view station, int qnhSixteenths);
  static void deleteDisplayParts(DisplayParts* parts);
  /// The plug-in host and its seams (module_lua.cpp).
  void startPlugins();
  void rebuildPluginFiles();
  void runAutoSections();
  std::unique_ptr<controls::ControlServices> pluginControlServices();
  void pluginsStartEverything();

  void onFrame();
  void onLoadingComplete();

  ModuleEnvironment env_;
  ModuleLines lines_{*this};
  std::unique_ptr<ReportingFileSystem> reportingFiles_;
  log::StderrConsole console_;
  std::unique_ptr<ModuleSettings> settings_;
  std::unique_ptr<AccessTrace> accessTrace_;
  EarlySettings early_;
  std::uint64_t startMs_;
  std::string simulatorFolder_;
  ManagedMemory memory_;
  PanelsLink panels_;
  StopSequence stopSequence_;
  FrameWatch frameWatch_;
  ThreadStarter threads_;
  std::unique_ptr<ipc::OffsetArea> area_ = std::make_unique<ipc::OffsetArea>();
  std::unique_ptr<ipc::RequestServer> ipcServer_;
  ipc::ModuleExports offsetExports_;
  std::unique_ptr<platform::ProcessLauncher> launcher_;
  std::unique_ptr<window::TickSteps> tickSteps_;
  std::unique_ptr<ModuleInput> input_;  // outlives the windows that hand it messages
  std::unique_ptr<window::WindowServices> windowServices_;  // input's and the display's, as one
  std::unique_ptr<window::WindowHost> windowHost_;
  std::unique_ptr<PdkServices> pdk_;
  // The simulator link, in the order its parts depend on each other.
  sim::SimLink* link_ = nullptr;
  std::unique_ptr<MapHooks> mapHooks_;
  std::unique_ptr<AreaTarget> areaTarget_;
  std::unique_ptr<sim::OffsetMap> offsetMap_;
  std::unique_ptr<sim::OffsetMapRows> mapRows_;
  std::unique_ptr<controls::UiThread> uiThread_;
  std::unique_ptr<controls::MainWindow> mainWindow_;
  std::unique_ptr<input::Calibration> calibration_;
  std::unique_ptr<CalibrationLink> calibrationLink_;
  std::unique_ptr<input::ClientAxisShaping> clientShaping_;
  std::unique_ptr<controls::ControlServices> controlServices_;
  std::unique_ptr<LogControlsLink> logControls_;
  std::unique_ptr<controls::ControlPath> controlPath_;
  std::unique_ptr<controls::ControlExecutor> executor_;
  std::unique_ptr<controls::EventList> eventList_;
  std::unique_ptr<controls::SessionControls> sessionControls_;
  std::unique_ptr<panelvars::PanelAccess> panelAccess_;
  std::unique_ptr<writes::WriteServices> writeServices_;
  std::unique_ptr<writes::WritePath> writePath_;
  std::unique_ptr<sim::traffic::AiTraffic> traffic_;
  std::unique_ptr<sim::addon::AddonData> addons_;
  std::unique_ptr<SessionHost> sessionHost_;
  std::unique_ptr<sim::Session> session_;
  std::unique_ptr<CustomPDKObjectsPlugin> pdkPlugin_;
  std::unique_ptr<MouseRectListener> mouseListener_;  // registered at start everything
  std::unique_ptr<devices::FlightSaver> flightSaver_;
  std::unique_ptr<DevicesHost> devices_;
  std::unique_ptr<devices::GpsNetwork> gpsNetwork_;
  // Set once on the user-interface thread, read by ExSendExtraData from any thread.
  std::atomic<std::shared_ptr<NetWiring>> net_;
  std::unique_ptr<DisplayParts, void (*)(DisplayParts*)> display_{nullptr, &Module::deleteDisplayParts};
  platform::TimerId initDelayTimer_ = 0;
  ModulePlugins plugins_;
  std::atomic<bool> loadComplete_{false};
  std::atomic<bool> startupComplete_{false};
  bool started_ = false;
  std::uint8_t versionByte_ = 0;
};

}  // namespace vexlor::host
