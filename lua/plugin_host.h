// The plug-in host: the 256-entry plug-in table, run, kill, flags and values, commands, [Auto], module stop.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lua/com_devices.h"
#include "lua/command_text.h"
#include "lua/event_hub.h"
#include "lua/ext_programs.h"
#include "lua/file_list.h"
#include "lua/handle_table.h"
#include "lua/plugin_context.h"
#include "lua/plugin_ports.h"
#include "lua/shared_globals.h"
#include "lua/sound_engine.h"
#include "platform/fault_catcher.h"

namespace vexlor::lua {

/// One start request (`RunPlugin`).
struct RunRequest {
  std::string name;
  std::int32_t param = 0;
  bool log = false;
  bool debug = false;
  bool fromAuto = false;
  bool repeat = false;
  bool quiet = false;
  std::optional<std::string> vriModel, vriDevice, vriDriver;
};

/// `KillPlugin` modes.
enum class KillMode { Named = 0, AutoOnly = 1, ModuleStop = -1 };

/// Collaborators beyond the ports; any may be null (then the defaults: no joysticks, no panel
/// access, no display, no network).
struct HostSeams {
  InputState* input = nullptr;
  PanelVariables* panels = nullptr;
  TextDisplay* display = nullptr;
  GlobalsNetwork* network = nullptr;
  platform::HidSystem* hid = nullptr;  ///< null: `com.openhid` finds no devices
  platform::ProcessLauncher* launcher = nullptr;  ///< null: `ext` starts nothing
  platform::Desktop* desktop = nullptr;           ///< null: no desktop, window calls answer false
  SoundEngine* sound = nullptr;                   ///< null: every sound fails
  GoFlight* goFlight = nullptr;                   ///< null: no GoFlight units
};

class PluginHost {
 public:
  static constexpr int kSlots = 256;

  PluginHost(PluginPorts& ports, PluginSettings settings, HostSeams seams = {});
  /// Kills whatever still runs (mode −1).
  ~PluginHost();
  PluginHost(const PluginHost&) = delete;
  PluginHost& operator=(const PluginHost&) = delete;

  /// 1 when a thread was created, else 0.
  int RunPlugin(const RunRequest& request);
  /// `name` null: all. 1 when done, 0 when a re-run must not go on.
  int KillPlugin(const std::string* name, bool log, bool repeat, KillMode mode);
  /// action 0 set, 1 clear, 2 toggle; flags 256 and up do nothing.
  void SetPluginFlag(const std::string& name, int action, int flag);
  void SetPluginValue(const std::string& name, std::int32_t value);

  /// The Lua controls of the numbered plug-in files as the lists of controls show them: the control
  /// number (0x80800000 + file number × 0x10000 + action, as 0x3110 takes it) and "Lua%s %s" with the
  /// action's word ("" for run, "Kill", "Set", "Clear", "Toggle", "Debug", "Value") and the name.
  std::vector<std::pair<std::uint32_t, std::string>> controlNames() const;
  /// A Lua control (file number 1..127, action 0..6) from the control path; false when the number
  /// names no plug-in file.
  bool luaControl(std::uint32_t file, std::uint32_t action, std::int32_t parameter);
  /// LuaKillAll (control 1084).
  void killAll();
  /// A command text. From the command buffer (outside writers) only base names of the plug-in
  /// folder are accepted. False when the text is not a plug-in command.
  bool command(std::string_view text, std::int32_t parameter, bool fromCommandBuffer, bool fromAuto = false);
  /// Runs the [Auto] command texts in order, each as started from an Auto section.
  void runAuto(const std::vector<std::string>& commands);
  /// "ipcReady.lua" with log-start and quiet.
  void runReady();
  /// Module stop, first step: tells the plug-ins that registered the CLOSE event (or any
  /// simulator event); true when any was told.
  bool signalClose();
  /// Waits up to `TimeForLuaClosing` + 500 ms, less when every plug-in ended. `step` waits a
  /// little (default: sleeps 10 ms); on the user-interface thread it serves its messages meanwhile.
  void waitForClose(const std::function<void()>& step = {});
  /// Module stop, second step: everything killed (mode −1).
  void killAtStop();

  /// Marks controls sent by held buttons, keys and ipc.control, on the calling thread.
  static void setRepeatIndication(bool on);

  /// The full path a plug-in name resolves to.
  std::string resolve(std::string_view name) const;
  /// Rebuilds the file list; `luaPath` is the [LuaFiles] `LuaPath` (empty: the module's folder).
  /// The first reading of a `LuaPath` logs "LuaFiles from: ...".
  void rebuildFileList(const LuaFilesSection& section, const std::string& luaPath);
  FileList& files() { return files_; }
  EventHub& events() { return events_; }
  SharedGlobals& globals() { return globals_; }
  PluginPorts& ports() { return ports_; }
  HandleTable& handles() { return handles_; }
  ComDevices& devices() { return *devices_; }
  ExtPrograms& programs() { return *programs_; }
  SoundEngine* sound() { return seams_.sound; }
  GoFlight* goFlight() { return seams_.goFlight; }
  const PluginSettings& settings() const { return settings_; }
  InputState& input() { return *seams_.input; }
  PanelVariables& panels() { return *seams_.panels; }
  TextDisplay& textDisplay() { return *seams_.display; }
  /// Running plug-ins (threads alive) and threads left detached after their grace period.
  int running() const;
  int detached() const { return detached_.load(); }
  /// The context in slot i, or null.
  std::shared_ptr<PluginContext> slot(int index) const;

  // --- for the plug-in thread and the libraries ---
  /// "LUA: " + text in the plug-in's own log, else "LUA.%d: " + text in the main log.
  void pluginLine(PluginContext& ctx, std::string_view text);
  bool debugging(const PluginContext& ctx) const;
  /// The plug-in display: text shown as the plug-in's; "" clears when it owns it. A nonzero time
  /// (seconds, flag 0x4000 not counted) clears it when it runs out and the plug-in still owns it.
  void display(PluginContext& ctx, std::string_view text, std::int32_t time);
  /// `ipc.lineDisplay`: line 0 the only line, 1..32 that line, -1..-32 scrolls and sets the last.
  void lineDisplay(PluginContext& ctx, std::string_view text, std::int64_t line);
  /// `ipc.ask`: shows the question and waits for the typed answer; nullopt when cancelled or stopped.
  /// One question at a time over all plug-ins.
  std::optional<std::string> ask(PluginContext& ctx, std::string_view question, bool highlight);
  /// On the user-interface thread: a key message while a question is open (WM_KEYDOWN 0x100 with a
  /// virtual-key code, WM_KEYUP 0x101, WM_CHAR 0x102 with a character). True when it was taken.
  bool questionKey(std::uint32_t message, std::uint64_t code);
  bool asking() const;
  /// The periodic processing (55 ms): display timers that ran out.
  void tick();
  void threadEnded(PluginContext& ctx);
  /// Set once a plug-in's `ipc.keypressplus` has first moved the focus since module start.
  std::atomic<bool>& keyFocusPrimed() { return keyFocusPrimed_; }
  /// Faults of plug-in threads guarded with this are reported to the host.
  const platform::FaultCatcher& faultCatcher() const { return *faults_; }
  /// With LogLua and LogExtras both on: the table listed in the main log before a registration.
  void checkTable();
  /// Runs on the user-interface thread and waits, by the plug-in's own wake-up, until it ran or
  /// a stop was requested; false when it did not run.
  bool onUi(PluginContext& ctx, std::function<void()> work);

 private:
  struct Slot {
    std::shared_ptr<PluginContext> ctx;
    std::shared_ptr<platform::Thread> thread;
  };
  std::vector<std::shared_ptr<PluginContext>> matching(const std::string* path, KillMode mode);
  void waitForTerminate(PluginContext& ctx, std::uint64_t ms);
  bool logFlag() const;
  void clearDisplayOf(PluginContext& ctx);
  void freeSlot(PluginContext& ctx, bool detachedThread);
  /// On the fault watcher's thread: the plug-in's thread faulted and is parked for ever; its
  /// entry is cleared and what it registered is freed, its Lua state is left alone.
  void crashed(PluginContext& ctx, std::uint32_t code, std::uint64_t address);

  PluginPorts& ports_;
  PortsLog portsLog_{ports_};  ///< the ports' log, for the parts that take the log interface
  PluginSettings settings_;
  InputState noInput_;
  PanelVariables noPanels_;
  TextDisplay noDisplay_;
  GlobalsNetwork noNetwork_;
  HostSeams seams_;
  EventHub events_;
  HandleTable handles_;
  std::unique_ptr<ComDevices> devices_;
  std::unique_ptr<ExtPrograms> programs_;
  SharedGlobals globals_;
  FileList files_;
  mutable std::mutex tableLock_;
  std::array<Slot, kSlots> slots_;
  std::vector<std::shared_ptr<platform::Thread>> reaped_;
  std::atomic<int> detached_{0};
  void showQuestion(bool done);
  std::mutex displayLock_;
  PluginContext* displayOwner_ = nullptr;         ///< under displayLock_
  std::array<std::string, 32> lines_;             ///< under displayLock_
  int lineCount_ = 0;                             ///< under displayLock_
  std::uint64_t displayUntilMs_ = 0;              ///< under displayLock_; 0: no timer
  mutable std::mutex askLock_;
  PluginContext* asker_ = nullptr;                ///< under askLock_
  std::string answer_;                            ///< under askLock_
  std::string question_;                          ///< under askLock_
  bool highlight_ = false;                        ///< under askLock_
  int askOutcome_ = 0;                            ///< under askLock_: 0 open, 1 accepted, 2 cancelled
  mutable std::mutex folderLock_;
  std::string luaFolder_;  ///< under folderLock_: plug-in threads resolve names too
  bool luaPathLogged_ = false;
  std::atomic<bool> closed_{false};
  std::atomic<bool> keyFocusPrimed_{false};
  struct GfdLink {
    std::mutex lock;
    EventHub* events = nullptr;  ///< under lock; null once the host is going
  };
  std::shared_ptr<GfdLink> gfdLink_;  ///< shared with the GoFlight backend's input handler
  // Last, so it is the first to go: no fault report arrives once the rest is being destroyed.
  std::unique_ptr<platform::FaultCatcher> faults_;
};

}  // namespace vexlor::lua
