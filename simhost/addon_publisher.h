// A stand-in add-on aircraft: publishes named client data areas through the simulator's client
// API and loads an aircraft whose path names the add-on, driven by simhost's "addon" command.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "sim/link/sim_link.h"
#include "simhost/world/world.h"

namespace vexlor::simhost {

class AddonPublisher {
 public:
  AddonPublisher(sim::SimLink& link, world::World& world) : link_(link), world_(world) {}
  ~AddonPublisher();
  AddonPublisher(const AddonPublisher&) = delete;
  AddonPublisher& operator=(const AddonPublisher&) = delete;

  /// Runs one "addon ..." line:
  ///   addon 737|747|777                 publish the family's areas (a recognisable pattern: byte i
  ///                                     holds i & 0xFF, CDU screens their area's name) and load its aircraft
  ///   addon set AREA OFFSET HEXBYTES    change bytes of a published area
  ///   addon list                        the published areas and their sizes
  world::CommandResult command(std::string_view line);

 private:
  struct Area {
    std::uint32_t id;
    std::uint32_t size;
    std::string bytes;
  };
  bool connect();
  Area* publish(std::string_view name, std::uint32_t size);
  bool send(const Area& area);
  void drain();

  sim::SimLink& link_;
  world::World& world_;
  sim::Handle handle_ = sim::kNoHandle;
  std::map<std::string, Area, std::less<>> areas_;
  std::uint32_t nextId_ = 1;
};

}  // namespace vexlor::simhost
