// The plug-in host wired into the module: its ports, control and write seams, session seam and tick.
#pragma once

#include <memory>

#include "lua/device_change_watch.h"
#include "lua/plugin_host.h"
#include "platform/audio.h"
#include "platform/hid.h"
#include "platform/dispatcher.h"
#include "sim/controls/seams.h"
#include "sim/session/seams.h"
#include "sim/writes/ports.h"

namespace vexlor::host {

/// Everything the module keeps for its plug-ins; created at start, stopped by the stop steps.
struct ModulePlugins {
  // Declared first so that they outlive the plug-in host that uses them.
  std::unique_ptr<platform::HidSystem> hid;            ///< hidapi, or null when it cannot start
  std::unique_ptr<platform::AudioSystem> audio;        ///< opens SDL audio on first use
  std::unique_ptr<lua::SoundEngine> sound;
  std::unique_ptr<lua::GoFlight> goFlight;             ///< null: no vendor library
  std::unique_ptr<lua::PluginPorts> ports;
  std::unique_ptr<lua::TextDisplay> texts;             ///< the plug-in display through the message display
  std::unique_ptr<lua::PanelVariables> panels;         ///< L:vars through the gauge linkage
  std::unique_ptr<lua::GlobalsNetwork> network;        ///< shared globals through the network server
  std::unique_ptr<lua::PluginHost> host;
  std::unique_ptr<lua::DeviceChangeWatch> deviceWatch;  ///< hidraw arrivals and removals
  std::unique_ptr<controls::ControlServices> controls;  ///< the module's control services, Lua controls added
  std::unique_ptr<writes::WriteServices> writes;        ///< commands at 0x0D70 and offset watchers
  std::unique_ptr<sim::PluginSeam> session;             ///< simulator events, "ipcInit.lua", [Auto] on aircraft loads
  platform::TimerId tick = 0;
  bool everythingStarted = false;
};

}  // namespace vexlor::host
