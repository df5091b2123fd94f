// Everything this library runs for the module, wired together: windows, tick, timer threads, [Programs], libraries, start everything.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/lifecycle/programs.h"
#include "host/lifecycle/start_everything.h"
#include "host/lifecycle/stop_sequence.h"
#include "host/window/log_bits.h"
#include "platform/log_sink.h"
#include "host/window/menu_list.h"
#include "host/window/plugin_modules.h"
#include "host/window/ready_check.h"
#include "host/window/server_windows.h"
#include "host/window/simconnect_window_keeper.h"
#include "host/window/text_file_tail.h"
#include "host/window/tick55.h"
#include "host/window/timer_threads.h"
#include "host/window/window_services.h"

namespace vexlor::window {

struct WindowHostDeps {
  // Required.
  platform::WindowSystem* windows = nullptr;
  const platform::Clock* clock = nullptr;
  ipc::OffsetArea* area = nullptr;
  platform::ProcessLauncher* launcher = nullptr;
  // Seams into the other subsystems; null uses defaults that do nothing.
  WindowServices* services = nullptr;
  /// The tick steps this library does not own (weather, display, network, buttons ...).
  TickSteps* otherTickSteps = nullptr;
  ReadyCheckHooks readyHooks;
  platform::LogSink* log = &platform::noLog();  ///< never null
  ThreadStart threads;  ///< empty: plainThreadStart()
  std::function<std::int64_t(std::uint32_t, std::uint64_t, std::int64_t, std::uint32_t)> ipc;
  std::function<bool(std::uint32_t)> isRequestMessage;
  platform::FileSystem* files = &platform::localFileSystem();
  platform::FilePeek* filePeek = &platform::localFilePeek();
  platform::NoticeSink* notices = nullptr;
  std::function<std::optional<std::string>(std::string_view)> environment;
  std::function<void(std::uint64_t ms)> sleepMs;  ///< stop pauses; empty: real sleep
  std::mutex* buttonLock = nullptr;

  /// Window start: read the [General] options before anything else.
  std::function<void()> readOptions;
  /// [Programs] key/value pairs and the Delay key.
  std::vector<std::pair<std::string, std::string>> programsSection;
  std::function<std::optional<std::string>()> readProgramsDelay;
  std::function<void(std::string_view)> writeProgramsDelay;
  /// [General] TextFileForDisplay and friends; the records go to the plug-ins' text events.
  TextFileOptions textFile;
  std::function<void(const DisplayRecord&)> deliverTextRecord;
  /// Started with the timer threads, 1.5 s after the window start: the "WXRadar" export.
  std::function<void()> startWeatherRadar;
  /// The "MainTimer" thread's message 1127 to the network server (use sendUnlessStopped).
  std::function<void(const platform::StopToken&)> networkTimerTick;
  /// Driver and plug-in libraries: the module's folder and the linkage table.
  std::string moduleFolder;
  LinkageTable linkage{};
  std::function<void()> reloadAxisAssignments;
  /// Menu items: whether SimConnect is connected, whether memory may still be taken.
  MenuList::Hooks menuHooks;
  bool trafficInhibited = false;
  /// Placement of the SimConnect window; null leaves the keeper out.
  KeeperWindows* keeperWindows = nullptr;
};

/// Owns and wires the pieces. Create, start and stop on the user-interface thread.
class WindowHost {
 public:
  explicit WindowHost(WindowHostDeps deps);
  ~WindowHost();
  WindowHost(const WindowHost&) = delete;
  WindowHost& operator=(const WindowHost&) = delete;

  /// DLLStart step 7 and 13: find the simulator's main window (now or every 500 ms), then
  /// the window start.
  void start();

  /// The one-second event: start everything when its time has come (the caller fills the
  /// subsystem steps; loading the libraries is this host's own unless given), and the AI
  /// requests ten seconds later.
  void onOneSecond(const host::StartInputs& inputs, host::StartSequenceSteps steps,
                   const std::function<void()>& aiRequests);

  /// Attaches this library's work to the DLLStop steps: [Programs] closes and kills, timers
  /// and threads, window procedures, libraries and menu items, the weather station list
  /// file, own windows.
  /// The start-everything sequence itself, for a caller that decided the time has come (the
  /// simulator link's one-second supervision); loading the libraries is this host's own unless given.
  void runStartSequence(host::StartSequenceSteps steps);

  void attachStopSteps(const std::function<void(host::StopStep, std::function<void()>)>& add);

  ServerWindows& serverWindows() { return *serverWindows_; }
  Tick55& tick() { return *tick_; }
  ReadyCheck& readyCheck() { return *readyCheck_; }
  host::Programs& programs() { return *programs_; }
  PluginModules& libraries() { return *libraries_; }
  MenuList& menus() { return *menus_; }
  host::StartEverything& startEverything() { return *startEverything_; }
  TimerThreads& timerThreads() { return *timers_; }
  /// Null when no KeeperWindows was given. The simulator link calls keep() on it.
  SimConnectWindowKeeper* simConnectWindowKeeper() { return keeper_.get(); }

  /// "APPDATA" + the simulator's weather station list; nullopt when the variable is unset,
  /// empty or too long to be a path.
  std::optional<std::string> wxStationListPath() const;

 private:
  class Steps;

  WindowHostDeps deps_;
  WindowServices defaultServices_;
  TickSteps noOtherSteps_;
  std::unique_ptr<ReadyCheck> readyCheck_;
  std::unique_ptr<host::Programs> programs_;
  std::unique_ptr<PluginModules> libraries_;
  std::unique_ptr<MenuList> menus_;
  std::unique_ptr<host::StartEverything> startEverything_;
  std::unique_ptr<TextFileTail> textTail_;
  std::unique_ptr<Steps> steps_;
  std::unique_ptr<Tick55> tick_;
  std::unique_ptr<ServerWindows> serverWindows_;
  std::unique_ptr<TimerThreads> timers_;
  std::unique_ptr<SimConnectWindowKeeper> keeper_;
};

}  // namespace vexlor::window
