// The stand-in simulator: loads the launch list's modules and drives frames and PDK events.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/dispatcher.h"
#include "platform/file_system.h"
#include "sim/link/sim_link.h"
#include "simhost/world/world.h"
#include "platform/window_system.h"
#include "simhost/addon_publisher.h"
#include "simhost/desktop_input.h"
#include "simhost/module_loader.h"
#include "simhost/panels_host.h"
#include "simhost/pdk_host.h"
#include "simhost/virtual_joysticks.h"

namespace vexlor::simhost {

struct HostOptions {
  std::string root;                        ///< the simulator installation folder
  double framesPerSecond = 30;             ///< clamped to 1..1000
  std::uint64_t loadCompleteAfterMs = 1000;  ///< when message 407 goes out
  double runSeconds = 0;                   ///< 0: until quit()
  bool panels = true;                      ///< false leaves every `Panels` slot empty
  double statusSeconds = 0;                ///< status line interval; 0: none
  int engines = 2;                         ///< the user aircraft's engine count, 1-4
  std::vector<std::string> joysticks;      ///< virtual joysticks "NAME:VID:PID:AXES:BUTTONS:HATS"
  std::function<void(const std::string&)> report;  ///< host's own lines (stdout by default)
};

class SimHost {
 public:
  SimHost(platform::Dispatcher& ui, HostOptions options);
  ~SimHost();

  /// Reads DLL.XML and loads every enabled module; a module that fails is reported and skipped.
  void loadModules();
  /// Starts the modules and the frame, one-second and loading-complete drive; runs the
  /// dispatcher until quit() or the run time ends, then stops the modules once each.
  void run();
  /// Closes the simulator from any thread: WM_CLOSE to the main window, DLLStop for each
  /// module on the user-interface thread, then the loop ends.
  void quit();

  /// Called every frame with the frame's length in seconds, before the modules' frame callbacks.
  void onFrame(std::function<void(double)> perFrame) { perFrame_ = std::move(perFrame); }
  std::size_t moduleCount() const { return modules_.size(); }
  PdkHost& pdk() { return pdk_; }
  platform::WindowSystem& windows() { return windows_; }
  world::World& world() { return world_; }
  /// The simulator client API modules connect through.
  sim::SimLink& simLink() { return *simLink_; }
  /// Runs one line of the world's command language and reports its answer; "hang N" stops the
  /// simulator's frames for N seconds; "lua NAME [param]" and "lua kill NAME" run and kill plug-ins;
  /// "type TEXT" and "key CODE|enter|escape|back|delete" type into the simulator window.
  void command(const std::string& line);
  /// The simulator's main window, class "FS98MAIN".
  platform::WindowHandle mainWindow() const { return mainWindow_; }
  PanelsHost& panels() { return panels_; }
  /// The keyboard, pointer and gauge rectangles modules reach through the host's input services.
  DesktopInput& desktop() { return *desktop_; }

 private:
  void report(const std::string& line) const;

  platform::Dispatcher& ui_;
  HostOptions options_;
  platform::WindowSystem windows_;
  platform::WindowHandle mainWindow_ = 0;
  platform::WindowHandle childWindow_ = 0;  // a panel window, class "FS98CHILD"
  platform::WindowHandle floatWindow_ = 0;  // an undocked window, class "FS98FLOAT"
  world::World world_;
  std::unique_ptr<sim::SimLink> simLink_;
  std::unique_ptr<AddonPublisher> addons_;  // the "addon" command's stand-in add-on aircraft
  PdkHost pdk_;
  PanelsHost panels_;
  std::vector<std::unique_ptr<LoadedModule>> modules_;
  void luaCommand(const std::string& words);
  void readyCommand(const std::string& word);
  void typeCommand(const std::string& line);
  std::function<void(double)> perFrame_;
  double simTime_ = 0;
  bool closing_ = false;
  std::uint64_t hungUntilMs_ = 0;
  std::unique_ptr<VirtualJoysticks> joysticks_;
  std::unique_ptr<DesktopInput> desktop_;
  void keyReached(int virtualKey);
};

}  // namespace vexlor::simhost
