// The client API implemented in process against the world, as simhost offers it to modules.
#pragma once

#include <memory>

#include "sim/link/sim_link.h"
#include "simhost/world/world.h"

namespace vexlor::world {

/// A SimLink whose connections talk to `world`. Data requests are served from the world's variables
/// on its frames (VISUAL_FRAME every frame, SIM_FRAME every frame that simulated time passed, SECOND
/// once per real second, ONCE on the next frame); events, system events, menus, flights, weather,
/// facilities, client data, AI objects and texts act on the world. Failures a real simulator reports
/// as exception messages (unknown names or units, bad ids, wrong sizes) are reported the same way,
/// against the send id of the failing call. The world must outlive the link.
[[nodiscard]] std::unique_ptr<sim::SimLink> makeWorldLink(World& world);

}  // namespace vexlor::world
