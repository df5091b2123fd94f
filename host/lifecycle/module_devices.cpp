// GPS output and flight auto-save wired into the module.
#include "host/lifecycle/module_devices.h"

#include <functional>

#include "host/lifecycle/module.h"
#include "host/lifecycle/startup.h"

namespace vexlor::host {
namespace {

constexpr std::string_view kGpsStopLine = "=== ... GPSout ...";
constexpr std::string_view kFlightsFolderName = "Flights/";

// GPS sentences for network clients go out as extra data of kind 1 through the network server;
// while the server is not serving, the text is dropped as the server would.
class ServerGpsNetwork final : public devices::GpsNetwork {
 public:
  explicit ServerGpsNetwork(std::function<int(std::uint32_t, const void*, std::uint32_t)> send)
      : send_(std::move(send)) {}
  bool send(std::string_view text) override {
    return send_(kGpsExtraDataKind, text.data(), static_cast<std::uint32_t>(text.size())) != 0;
  }

 private:
  static constexpr std::uint32_t kGpsExtraDataKind = 1;
  std::function<int(std::uint32_t, const void*, std::uint32_t)> send_;
};

// Saves through the session's main client; busy unless the user aircraft is known.
class SessionFlightSaver final : public devices::FlightSaver {
 public:
  SessionFlightSaver(sim::SimLink* link, const sim::Session* session) : link_(link), session_(session) {}
  bool save(std::string_view name, std::string_view title, std::string_view description) override {
    if (busy()) return false;
    return link_->flightSave(session_->mainHandle(), name, title, description, 0) == sim::kOk;
  }
  bool busy() override {
    return link_ == nullptr || session_ == nullptr || session_->mainHandle() == sim::kNoHandle ||
           session_->state() != sim::Session::State::AircraftKnown;
  }

 private:
  sim::SimLink* link_;
  const sim::Session* session_;
};

}  // namespace

DevicesHost::DevicesHost(Deps deps) : deps_(std::move(deps)) {
  if (deps_.settings == nullptr) return;
  devices::AutoSaveDeps save;
  save.area = deps_.area;
  save.settings = &deps_.settings->file();
  save.files = deps_.files;
  save.saver = deps_.saver;
  save.flightsFolder = deps_.flightsFolder;
  save.log = deps_.log;
  autoSave_ = std::make_unique<devices::AutoSave>(std::move(save), devices::readAutoSaveSettings(deps_.settings->file()));

  devices::GpsDeps gps;
  gps.area = deps_.area;
  gps.clock = deps_.clock;
  gps.log = deps_.log;
  gps.network = deps_.network;
  gps.startThread = [this](const std::string& name, std::function<void(const platform::StopToken&)> body) {
    return deps_.threads->start(name, std::move(body));
  };
  gps_ = std::make_unique<devices::GpsOutput>(std::move(gps));
}


void DevicesHost::startGpsOutputs() {
  if (gps_) gps_->configure(devices::readGpsSettings(deps_.settings->file()));
}

void DevicesHost::tick(std::uint64_t nowMs) {
  if (autoSave_) autoSave_->check(nowMs);
  if (gps_) gps_->tick(nowMs, deps_.linkReady && deps_.linkReady());
}

void DevicesHost::stop() {
  if (!gps_) return;
  if (gps_->threadRunning()) deps_.log->line(kGpsStopLine);
  gps_->stop();
}

void Module::startDevices() {
  if (session_) flightSaver_ = std::make_unique<SessionFlightSaver>(link_, session_.get());
  DevicesHost::Deps deps;
  deps.area = area_.get();
  deps.settings = settings_.get();
  deps.clock = env_.clock;
  deps.files = env_.fileSystem;
  deps.threads = &threads_;
  deps.saver = flightSaver_.get();
  // The stand-in simulator keeps its saved flights in its folder's "Flights".
  deps.flightsFolder = simulatorFolder_ + std::string(kFlightsFolderName);
  deps.log = &lines_;
  deps.linkReady = [this] { return session_ && session_->state() == sim::Session::State::AircraftKnown; };
  gpsNetwork_ = std::make_unique<ServerGpsNetwork>(
      [this](std::uint32_t kind, const void* data, std::uint32_t length) { return sendExtraData(kind, data, length); });
  deps.network = gpsNetwork_.get();
  if (deps.saver == nullptr) deps.settings = nullptr;  // no simulator: nothing to save or send
  devices_ = std::make_unique<DevicesHost>(std::move(deps));
  stopSequence_.add(StopStep::StopOtherThreads, [this] { devices_->stop(); });
}

}  // namespace vexlor::host
