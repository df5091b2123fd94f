// AI traffic tables and the add-on data areas wired into the module.
#include <algorithm>

#include "host/lifecycle/module.h"
#include "host/lifecycle/traffic_adapters.h"

namespace vexlor::host {

// Runs from startSimulatorLink before the session exists, so the handles are functions that read
// session_ when called and give kNoHandle until it is set.
void Module::startTraffic() {
  sim::traffic::TrafficSettings trafficSettings;
  sim::addon::AddonSettings addonSettings;
  // Without settings, both the traffic and the add-on settings keep their defaults.
  if (settings_) {
    auto& file = settings_->file();
    trafficSettings = sim::traffic::readTrafficSettings(
        [&file](std::string_view section, std::string_view key) { return file.readString(section, key); });
    addonSettings = readAddonSettings([&file](std::string_view key) { return file.readString("General", key); });
  }
  const auto slash = env_.modulePath.find_last_of('/');

  sim::traffic::TrafficDeps deps;
  deps.link = link_;
  deps.area = areaTarget_.get();
  deps.clock = env_.clock;
  deps.files = env_.fileSystem;
  // This folder keeps its trailing slash, and a path with no slash gives "./".
  deps.moduleFolder = slash == std::string::npos ? std::string("./") : env_.modulePath.substr(0, slash + 1);
  deps.log = &lines_;
  deps.trafficHandle = [this] { return session_ ? session_->trafficHandle() : sim::kNoHandle; };
  deps.mainHandle = [this] { return session_ ? session_->mainHandle() : sim::kNoHandle; };
  // The seed comes from the clock's microseconds, truncated to 32 bits.
  deps.seed = static_cast<std::uint32_t>(env_.clock->nowUs());
  deps.trafficDensity = [](int percent) { return platform::hostTrafficDensity(percent); };
  // Through the plug-ins' sound output, mixed with their sounds.
  deps.playSound = [this](std::string_view file) {
    if (!plugins_.sound) return;
    // A file "Sound\x.wav" becomes simulatorFolder_ followed by "Sound/x.wav"; nothing plays
    // without the plug-ins' sound output.
    std::string path = simulatorFolder_ + std::string(file);
    std::replace(path.begin(), path.end(), '\\', '/');
    (void)plugins_.sound->playFile(path);
  };
  traffic_ = std::make_unique<sim::traffic::AiTraffic>(std::move(deps), trafficSettings);

  addons_ = std::make_unique<sim::addon::AddonData>(
      sim::addon::AddonDeps{link_, areaTarget_.get(), &lines_},
      addonSettings);
}

}  // namespace vexlor::host
