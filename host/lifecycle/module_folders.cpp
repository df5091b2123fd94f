// The simulator and flights folders: where clients read them and the log lines naming them.
#include <algorithm>

#include "host/lifecycle/module.h"
#include "host/lifecycle/module_files.h"

namespace vexlor::host {
namespace {

constexpr std::uint32_t kSimulatorFolderOffset = 0x3E00;
constexpr std::uint32_t kFlightsFolderOffset = 0x1000;
constexpr std::size_t kFolderTextSize = 256;  // both texts, their terminating zero included
// The simulator keeps its flights in this folder of its own on this system.
constexpr std::string_view kFlightsFolderName = "Flights/";

}  // namespace

void Module::publishFolders() {
  const std::string flights = simulatorFolder_ + std::string(kFlightsFolderName);
  const auto store = [this](std::uint32_t offset, const std::string& folder) {
    char text[kFolderTextSize] = {};
    // A folder too long for its field is cut; the zero at the end always stays.
    std::copy_n(folder.data(), std::min(folder.size(), kFolderTextSize - 1), text);
    area_->storeRead(offset, text, sizeof text);
  };
  store(kSimulatorFolderOffset, simulatorFolder_);
  store(kFlightsFolderOffset, flights);
  // This system has no network form of a local folder.
  log(simulatorFolderLine(simulatorFolder_, false));
  const std::string flightsLine = flightsFolderLine(flights, false);
  log(flightsLine);
  if (settings_) settings_->log().setFlightsFolderLine(flightsLine);
}

}  // namespace vexlor::host
