// world-demo: flies the simulated aircraft and prints offset-table variables received through the client API.
#include <cstdlib>
#include <iostream>
#include <string>

#include "platform/file_system.h"
#include "simhost/world/link_demo.h"
#include "simhost/world/world_link.h"

int main(int argc, char** argv) {
  double seconds = argc > 1 ? std::atof(argv[1]) : 30;
  vexlor::world::WorldOptions options;
  options.flightsFolder = "/tmp";
  vexlor::world::World world(vexlor::platform::localFileSystem(), options);
  auto link = vexlor::world::makeWorldLink(world);
  if (argc > 2) {  // commands, for example "event THROTTLE_FULL", run before the flight
    for (int i = 2; i < argc; ++i) std::cout << world.command(argv[i]).message << "\n";
  }
  int lines = vexlor::world::runLinkDemo(world, *link, seconds > 0 ? seconds : 30, 1.0 / 30, std::cout);
  std::cout << world.statusLine() << "\n";
  return lines > 0 ? 0 : 1;
}
