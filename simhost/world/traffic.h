// AI aircraft of the world: a few aircraft flying circles around a point near the user.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "simhost/world/var_store.h"

namespace vexlor::world {

/// What an AI object is: the simulator's object types the scans ask for.
enum class AiKind { Airplane, Helicopter, GroundVehicle };

/// One AI aircraft: its object id and its own variables (position, attitude, speeds, identity).
struct AiAircraft {
  uint32_t objectId;
  std::unique_ptr<VarStore> vars;
  double centreLatDeg, centreLonDeg;  // the circle it flies
  double radiusM;
  double angleRad;
  double speedMps;
  bool clockwise;
  bool onGround = false;  // parked or taxiing at an airport: stays where it was put
  bool frozen = false;    // held by the freeze events: does not move
  AiKind kind = AiKind::Airplane;
};

/// What `Traffic::add` creates: an aircraft in the air (circling) or on the ground.
struct AiPlacement {
  bool onGround = false;
  double latDeg = 0, lonDeg = 0;
  double altitudeFt = 5000;      // in the air; on the ground the ground's altitude
  double groundAltitudeFt = 400;
  std::string state;             // "AI TRAFFIC STATE"; empty: "enroute" in the air, "sleep" on the ground
  std::string runway, parking;   // "AI TRAFFIC ASSIGNED RUNWAY" and "... PARKING"
  AiKind kind = AiKind::Airplane;  // a ground vehicle is always on the ground
};

/// The AI aircraft. Object ids start at 100 and are never reused.
class Traffic {
 public:
  /// Creates `count` aircraft near the given position, every third one parked on the ground and the
  /// others circling; returns the last new id.
  uint32_t populate(unsigned count, double latDeg, double lonDeg);
  /// Creates one aircraft at the placed position (one in the air flies a circle through it);
  /// returns its id.
  uint32_t add(const AiPlacement& placement);
  /// Moves every aircraft along its circle by dt seconds. A circle (or a parked aircraft) more
  /// than 30 nm from the user's position moves next to it, so that the traffic stays around the
  /// user as the user flies.
  void advance(double dt, double userLatDeg, double userLonDeg);
  /// Removes an aircraft; false when no aircraft has the id.
  bool remove(uint32_t objectId);
  AiAircraft* find(uint32_t objectId);
  const std::vector<AiAircraft>& aircraft() const { return aircraft_; }

 private:
  void place(AiAircraft& a) const;
  AiAircraft make(const AiPlacement& placement);
  std::vector<AiAircraft> aircraft_;
  uint32_t nextId_ = 100;
};

}  // namespace vexlor::world
