// GPS output and flight auto-save as the module runs them: settings, tick, start and stop.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "devices/auto_save.h"
#include "devices/gps_output.h"
#include "host/lifecycle/thread_starter.h"

namespace vexlor::host {

class ModuleSettings;

/// The devices subsystem inside the module. Everything runs on the user-interface thread except
/// the GPS output's own thread.
class DevicesHost {
 public:
  struct Deps {
    ipc::OffsetArea* area = nullptr;
    ModuleSettings* settings = nullptr;  ///< null: both facilities stay off
    const platform::Clock* clock = nullptr;
    platform::FileSystem* files = nullptr;
    ThreadStarter* threads = nullptr;
    devices::FlightSaver* saver = nullptr;
    std::string flightsFolder;
    platform::LogSink* log = &platform::noLog();  ///< never null
    /// The simulator link's readiness for the GPS thread: the user aircraft is known.
    std::function<bool()> linkReady;
    /// The network server's `ExSendExtraData` path; null sends nothing anywhere.
    devices::GpsNetwork* network = nullptr;
  };

  explicit DevicesHost(Deps deps);

  /// The start-everything step: reads [GPSout] and [GPSout2] and lets the tick open them.
  void startGpsOutputs();
  /// Tick step 8: the auto-save check, then the GPS opening attempts and thread start.
  void tick(std::uint64_t nowMs);
  /// The stop step: stops the GPS thread (logging it when it ran) and closes the ports.
  void stop();

 private:

  Deps deps_;
  std::unique_ptr<devices::AutoSave> autoSave_;
  std::unique_ptr<devices::GpsOutput> gps_;
};

}  // namespace vexlor::host
