// The module's windows: the hidden "VXLRMAIN" server window, the subclassed simulator windows and their message tables.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "host/window/command_filter.h"
#include "host/window/left_click.h"
#include "host/window/log_bits.h"
#include "platform/log_sink.h"
#include "host/window/tick55.h"
#include "host/window/window_services.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/window_system.h"

namespace vexlor::ipc {
class OffsetArea;
}

namespace vexlor::window {

/// A chain procedure as message 1153 installs it: a function in this process.
using ChainProc = std::int64_t (*)(std::uint64_t window, std::uint32_t message, std::uint64_t wParam,
                                   std::int64_t lParam);

/// Something that looks at every message to the simulator's main window first (the
/// SimConnect window keeper).
using MainWindowObserver = std::function<void()>;

struct ServerWindowsDeps {
  platform::WindowSystem* windows = nullptr;  ///< required: the user-interface thread's windows
  const platform::Clock* clock = nullptr;     ///< required
  ipc::OffsetArea* area = nullptr;            ///< required
  WindowServices* services = nullptr;         ///< required
  platform::LogSink* log = &platform::noLog();  ///< never null
  /// The IPC protocol's part of the procedures (RequestServer::handleMessage): the request
  /// messages, 1151, 1152 and 1154, with the source tag of the window.
  std::function<std::int64_t(std::uint32_t message, std::uint64_t wParam, std::int64_t lParam, std::uint32_t tag)>
      ipc;
  /// True for the two registered request messages.
  std::function<bool(std::uint32_t message)> isRequestMessage;
  /// Started by the server window's WM_CREATE; may be null.
  Tick55* tick = nullptr;
  /// Window start, before the windows: read the options, the [Programs] start-up pass.
  std::function<void()> beforeWindows;
  /// 1.5 s after the window start, once the main window is subclassed: start the timer threads.
  std::function<void()> afterSubclass;
  /// For the simulator's user settings file; null skips reading it.
  platform::FileSystem* files = nullptr;
  /// Environment lookup; empty uses the process environment.
  std::function<std::optional<std::string>(std::string_view name)> environment;
};

/// Creates and serves the module's windows. Everything runs on the user-interface thread
/// except deliverFromOutside's callers' threads, which it never touches.
class ServerWindows {
 public:
  static constexpr std::uint64_t kSearchPeriodMs = 500;
  static constexpr std::uint64_t kSubclassDelayMs = 1500;
  static constexpr std::uint32_t kFirstDirectCalibration = 64101;
  static constexpr std::uint32_t kLastDirectCalibration = 64144;
  /// Longest environment value a path is built from.
  static constexpr std::size_t kMaxEnvironmentPath = 3800;

  explicit ServerWindows(ServerWindowsDeps deps);
  ~ServerWindows();
  ServerWindows(const ServerWindows&) = delete;
  ServerWindows& operator=(const ServerWindows&) = delete;

  /// Looks for the simulator's main window; when found, notes it and hooks the child and
  /// floating window classes. True when known.
  bool findSimulatorWindow();
  /// Finds the main window now or every 500 ms, then runs the window start (once).
  void searchThenStart();
  /// The window start: beforeWindows, the "VXLRMAIN" window, and 1.5 s later the subclassing
  /// of the main window and afterSubclass. Runs once.
  void windowStart();
  /// Hooks "FS98CHILD" and "FS98FLOAT" through the first window of each; again when the
  /// hooked window has gone.
  void hookWindowClasses();
  bool classesHooked() const { return child_.window != 0 && float_.window != 0; }

  // DLLStop steps.
  /// KillTimers: the search and one-shot timers and the 55 ms tick.
  void killTimers();
  /// RestoreWindowProcs: the main window's procedure and both class procedures.
  void restoreWindowProcs();
  /// CloseWindows: destroys the own windows.
  void closeWindows();

  /// For the IPC endpoints (RequestServerOptions::deliver): hands a request message from
  /// another process to the window of that class. Anything but a request message returns 0
  /// without reaching a procedure.
  std::int64_t deliverFromOutside(std::string_view windowClass, std::uint32_t message, std::uint64_t wParam,
                                  std::int64_t lParam);

  /// Control 1130 arms this.
  LeftClickConversion& leftClick() { return leftClick_; }
  CommandFilter& commands() { return commands_; }
  void setMainWindowObserver(MainWindowObserver observer) { observer_ = std::move(observer); }

  platform::WindowHandle moduleWindow() const { return moduleWindow_.load(); }
  platform::WindowHandle mainWindow() const { return mainWindow_.load(); }
  bool mainWindowKnown() const { return mainWindow_.load() != 0; }
  bool mainSubclassed() const { return mainSubclassed_; }
  bool chainInstalled() const { return chain_.load() != nullptr; }

 private:
  std::int64_t serverProc(platform::WindowHandle window, const platform::Message& m);
  std::int64_t mainProc(platform::WindowHandle window, const platform::Message& m);
  std::int64_t classProc(bool child, platform::WindowHandle window, const platform::Message& m);
  std::int64_t toSaved(platform::WindowHandle window, const platform::Message& m);
  std::int64_t toSavedCommand(platform::WindowHandle window, std::optional<std::int64_t> taken, std::uint64_t control,
                              std::int64_t parameter);
  std::int64_t installChain(std::int64_t address);
  std::int64_t toChain(const platform::Message& m, bool& handled);
  void onServerCreate();
  void scanButtons(bool oneList, std::int64_t list);
  void subclassMainWindow();
  void logCulprit(const char* format, const char* unknown, std::uint64_t other);
  std::optional<std::string> environment(std::string_view name) const;

  ServerWindowsDeps deps_;
  platform::WindowSystem& windows_;
  CommandFilter commands_;
  LeftClickConversion leftClick_;
  MainWindowObserver observer_;
  std::atomic<platform::WindowHandle> moduleWindow_{0};
  std::atomic<platform::WindowHandle> mainWindow_{0};
  std::atomic<ChainProc> chain_{nullptr};
  platform::WindowProc savedMain_;
  struct Hook {
    platform::WindowHandle window = 0;
    platform::WindowProc saved;
  };
  Hook child_;
  Hook float_;
  bool mainSubclassed_ = false;
  bool started_ = false;
  bool inButtons_ = false;
  platform::TimerId searchTimer_ = 0;
  platform::TimerId subclassTimer_ = 0;
};

}  // namespace vexlor::window
