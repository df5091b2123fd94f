// A client of the world through the client API that prints offset-table variables as the aircraft flies.
#pragma once

#include <ostream>

#include "sim/link/sim_link.h"
#include "simhost/world/world.h"

namespace vexlor::world {

/// Opens a client on `link`, defines a few variables as the offset table names them (position,
/// altitude, airspeed, heading, engine RPM, aircraft title), requests them once a second with
/// CHANGED and TAGGED, advances `world` by `seconds` in frames of `frameSeconds` and prints one
/// line per second of received values to `out`. Returns the number of lines printed, or -1 when the
/// connection could not be opened. Runs as fast as it can: the caller paces real time if it wants to.
int runLinkDemo(World& world, sim::SimLink& link, double seconds, double frameSeconds, std::ostream& out);

}  // namespace vexlor::world
