// The hardware driver libraries and plug-in modules loaded from the module's folder at start everything.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/window/log_bits.h"
#include "platform/log_sink.h"
#include "platform/file_system.h"
#include "platform/loadable_library.h"

namespace vexlor::window {

/// The nine pointers handed to the driver libraries: read image, null, four internal-state
/// pointers, the `Panels` table, `ExSendEvent`, `ExSendExtraData`.
using LinkageTable = std::array<void*, 9>;

// Entry points as the libraries export them.
using DriverStart = void (*)(void* const* linkage);
using DriverStop = void (*)();
using DriverChain = void (*)();
using PluginStarter = void (*)(std::uint64_t mainWindow);
using PluginEnder = void (*)();
using PluginChainer = void (*)(int pass);

inline constexpr const char* kHwLinkFile = "HwLink64.DLL";
inline constexpr const char* kHwAuxFile = "HwAux64.DLL";

/// Loads, chains and unloads the libraries. Runs on the user-interface thread.
class PluginModules {
 public:
  static constexpr std::uint64_t kAfterDriverStopMs = 500;

  struct Deps {
    std::string folder;                    ///< the module's own folder
    platform::FileSystem* files = nullptr; ///< required: plug-in files are probed through it
    platform::LogSink* log = &platform::noLog();  ///< never null
    std::function<void()> reloadAxisAssignments;  ///< after HwAux64.DLL started
    std::function<void(std::uint64_t ms)> sleepMs;  ///< default: real sleep
  };

  explicit PluginModules(Deps deps);
  ~PluginModules();
  PluginModules(const PluginModules&) = delete;
  PluginModules& operator=(const PluginModules&) = delete;

  /// Start everything: HwLink64.DLL, HwAux64.DLL, then every "*.dll" whose dynamic symbol
  /// table exports "MyStarter", "MyEnder" and "MyChainer" (others are never loaded, so their
  /// constructors never run). `linkage` must outlive the libraries.
  void load(const LinkageTable& linkage, std::uint64_t mainWindow);

  /// Tick step 5: the drivers' "YY" chain entries.
  void driverChains();
  /// Input pass: the drivers' "FF" chain entries.
  void driverInputChains();
  /// Every plug-in module's "MyChainer", most recently loaded first.
  void pluginChainers(int pass);
  /// DLLStop: each "MyEnder" and the list; "PFCstop" and HwLink64.DLL, 500 ms; "HwAuxStop" and
  /// HwAux64.DLL, 500 ms.
  void unload();

  /// While HwLink64.DLL is loaded, external joystick-scanner links are refused.
  bool hwLinkLoaded() const { return hwLink_ != nullptr; }
  bool hwAuxLoaded() const { return hwAux_ != nullptr; }
  std::size_t pluginCount() const { return plugins_.size(); }

 private:
  struct Driver {
    std::unique_ptr<platform::LoadedLibrary> library;
    DriverStop stop = nullptr;
    DriverChain chainFF = nullptr;
    DriverChain chainYY = nullptr;
  };
  struct Plugin {
    std::unique_ptr<platform::LoadedLibrary> library;
    PluginEnder ender = nullptr;
    PluginChainer chainer = nullptr;
  };

  std::unique_ptr<platform::LoadedLibrary> openDriver(const char* file);
  void loadPlugins(std::uint64_t mainWindow);
  void sleep(std::uint64_t ms) const;

  Deps deps_;
  std::unique_ptr<Driver> hwLink_;
  std::unique_ptr<Driver> hwAux_;
  std::vector<Plugin> plugins_;  // in load order; called newest first
};

}  // namespace vexlor::window
