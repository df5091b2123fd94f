// What the plug-in host needs from the rest of the module, and the seams other subsystems fill in later.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/log_sink.h"
#include "platform/thread.h"

namespace vexlor::ipc {
class OffsetArea;
}

namespace vexlor::lua {

/// LogOptions bits the plug-in host tests.
inline constexpr std::uint64_t kLogGeneral = 1ull << 0;
inline constexpr std::uint64_t kLogWrites = 1ull << 2;
inline constexpr std::uint64_t kLogExtras = 1ull << 4;
inline constexpr std::uint64_t kLogThreadStarts = 1ull << 14;
inline constexpr std::uint64_t kLogExtraButtons = 1ull << 5;   ///< the extra log option 0x20
inline constexpr std::uint64_t kLogButtonsKeys = 1ull << 62;
inline constexpr std::uint64_t kLogLua = 1ull << 63;

/// The module as the plug-in host reaches it. Every member may be called from any thread.
class PluginPorts {
 public:
  virtual ~PluginPorts() = default;
  /// One line of the main log (text without the time stamp).
  virtual void log(std::string_view line) = 0;
  virtual std::uint64_t logOptions() = 0;
  /// Milliseconds since the module started.
  virtual std::uint64_t elapsedMs() = 0;
  /// The OffsetArea: plug-ins read it straight from memory.
  virtual ipc::OffsetArea& area() = 0;
  /// Queues work for the user-interface thread; false when refused (shutdown). Plug-ins wait
  /// for the work by their own wake-ups, so a stop never waits for the user-interface thread.
  virtual bool toUi(std::function<void()> work) = 0;
  /// On the user-interface thread: carries out a control with the repeat indication set.
  virtual void executeControl(std::uint32_t control, std::int32_t parameter) = 0;
  /// Starts a plug-in thread (named, with `LuaAffinityMask` applied by the caller's starter).
  virtual std::unique_ptr<platform::Thread> startThread(const std::string& name,
                                                        std::function<void(const platform::StopToken&)> body) = 0;
  /// A command text that is not a plug-in command (macros, calculator), on the user-interface thread.
  virtual void otherCommand(std::string_view text, std::int32_t parameter) { (void)text, (void)parameter; }
  /// Puts into `window` (the area's bytes from `offset`) the bytes that offset holds (writes at
  /// 0x0024) hide, as they were when each hold began and as the simulator has kept them since.
  virtual void underHeld(std::uint32_t offset, std::span<std::uint8_t> window) { (void)offset, (void)window; }
  /// A thread outlived its grace period: keep the module's code loaded while it lives.
  virtual void keepLoaded() {}
  /// True when the module's key queues hold nothing more to send.
  virtual bool keyQueuesEmpty() { return true; }
  /// On the user-interface thread: the mouse macro action on gauge rectangle `rectangle` with
  /// click type `parameter` (0: LeftSingle), as a macro file's mouse action performs it.
  virtual void mouseMacro(std::uint32_t rectangle, std::int32_t parameter) { (void)rectangle, (void)parameter; }
};

/// The ports' log as the one log interface, for the host's parts (devices, programs, file list).
/// Its LogOptions are the module's: setting them here changes nothing.
class PortsLog final : public platform::LogSink {
 public:
  explicit PortsLog(PluginPorts& ports) : ports_(ports) {}
  void line(std::string_view text) override { ports_.log(text); }
  std::uint64_t options() const override { return ports_.logOptions(); }
  void setOptions(std::uint64_t) override {}

 private:
  PluginPorts& ports_;
};

/// Joystick state for `ipc.buttons`, `ipc.testbutton`, `ipc.readPOV`, `ipc.axis`; filled in by
/// the input subsystem. Defaults: no joysticks.
class InputState {
 public:
  virtual ~InputState() = default;
  virtual std::optional<std::uint32_t> buttons(int joystick) { (void)joystick; return std::nullopt; }
  virtual std::optional<std::uint8_t> pov(int joystick) { (void)joystick; return std::nullopt; }
  virtual std::int16_t axis(int joystick, int axis) { (void)joystick, (void)axis; return 0; }
  virtual bool buttonFlag(int joystick, int button) { (void)joystick, (void)button; return false; }
};

/// Local panel variables for the `ipc` L:var functions; without panel access every answer is "none".
class PanelVariables {
 public:
  virtual ~PanelVariables() = default;
  virtual std::optional<double> read(std::string_view name) { (void)name; return std::nullopt; }
  virtual int id(std::string_view name) { (void)name; return -1; }
  virtual std::optional<std::string> name(int id) { (void)id; return std::nullopt; }
  /// On the user-interface thread.
  virtual void write(std::string_view name, double value, bool create) { (void)name, (void)value, (void)create; }
};

/// Where the simulator's message window is: mode 0 absent, 1 docked in the simulator window,
/// -1 floating; then its left, top, width and height in pixels.
struct MessageWindowPlace {
  int mode = 0;
  int left = 0, top = 0, width = 0, height = 0;
};

/// The message display that shows plug-in texts; without it texts are only kept.
class TextDisplay {
 public:
  virtual ~TextDisplay() = default;
  /// On the user-interface thread: the message window's placement.
  virtual MessageWindowPlace messageWindow() { return {}; }
  /// On the user-interface thread: moves the message window, creating it first when needed;
  /// `percent`: the numbers are percentages (0..100, already limited) of the simulator window.
  /// False when there is no message window.
  virtual bool placeMessageWindow(bool percent, int left, int top, int width, int height) {
    (void)percent, (void)left, (void)top, (void)width, (void)height;
    return false;
  }
  /// On the user-interface thread: shows `text` for `time` seconds (0 until replaced); "" clears.
  virtual void show(std::string_view text, std::int32_t time) { (void)text, (void)time; }
  /// On the user-interface thread: an `ipc.ask` question until replaced (white when the sign bit
  /// of `lParam` is set, else red); `lParam` 1 puts the normal display back.
  virtual void question(std::string_view text, std::int64_t lParam) { (void)text, (void)lParam; }
};

/// The network server's side of shared globals: records out to and in from other PCs.
class GlobalsNetwork {
 public:
  virtual ~GlobalsNetwork() = default;
  /// True while the network server runs.
  virtual bool running() { return false; }
  /// Sends one whole record; false when it could not (sending then stays off).
  virtual bool send(std::span<const std::uint8_t> record) { (void)record; return false; }
  /// Takes the next waiting record, or nullopt when none waits.
  virtual std::optional<std::vector<std::uint8_t>> receive() { return std::nullopt; }
};

/// [General] settings the host reads (read once at start).
struct PluginSettings {
  bool logLua = false;             ///< LogLua
  bool debugLua = false;           ///< DebugLua
  std::uint32_t timeForLuaClosing = 2;  ///< seconds, at most 20
  std::uint32_t luaRerunDelay = 66;     ///< milliseconds, at most 1000
  bool lanvexLuaGlobals = true;    ///< LanvexLuaGlobals
  std::string moduleFolder;        ///< the Modules folder, with a trailing '/'
  std::string simulatorFolder;     ///< the simulator's folder, with a trailing '/'
  std::string versionText = "5.157";
  std::size_t memoryCap = 256u << 20;  ///< bytes one plug-in state may hold
  std::uint32_t graceMs = 250;          ///< how long a kill waits before leaving a thread detached
  std::uint32_t comReadLoopMs = 20;     ///< ComReadLoopTime: 0..20, else 20
};

}  // namespace vexlor::lua
