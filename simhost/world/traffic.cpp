// AI traffic: deterministic circling aircraft with plausible identities.
#include "simhost/world/traffic.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "simhost/world/weather.h"

namespace vexlor::world {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kDeg = kPi / 180;
constexpr double kEarthRadius = 6371008.8;
constexpr double kFollowNm = 30;

struct Identity {
  const char* from;
  const char* to;
  const char* title;
  const char* atcId;
  const char* airline;
  const char* flight;
  const char* type;
  const char* model;
};
constexpr Identity kIdentities[] = {
    {"KSEA", "KPDX", "Boeing 737-800 Paint1", "N737VX", "Vexair", "112", "Boeing", "B738"},
    {"KPDX", "KSEA", "Airbus A320 Paint2", "N320VX", "Vexair", "245", "Airbus", "A320"},
    {"KBFI", "KPAE", "Beech Baron 58 Paint1", "N58BB", "", "", "Beech", "BE58"},
    {"CYVR", "KSEA", "Bombardier CRJ700 Paint3", "N700CR", "Sound", "3301", "Bombardier", "CRJ7"},
    {"KRNT", "KOLM", "Cessna Skyhawk 172SP Paint4", "N172SP", "", "", "Cessna", "C172"},
    {"KSEA", "KGEG", "Boeing 747-400 Paint1", "N744VX", "Vexcargo", "8", "Boeing", "B744"},
};

}  // namespace

// The identity index i is taken from the next id before make consumes it, so it matches the index
// make uses. Ids 100 to 105 get i = 0 to 5, and then the pattern repeats. With i = 2 and 5 the
// aircraft is parked, offset by 0.002° and 0.001° per i. The others are centred 0.05° and 0.07°
// away along angle 1.3·i. With count 0 nothing is made and the previous last id is returned, which
// is 99 on a fresh object.
uint32_t Traffic::populate(unsigned count, double latDeg, double lonDeg) {
  for (unsigned n = 0; n < count; ++n) {
    const unsigned i = (nextId_ - 100) % 6;  // vary the identity and place with each new aircraft
    AiPlacement placement;
    placement.onGround = i % 3 == 2;
    placement.latDeg = latDeg + (placement.onGround ? 0.002 * i : 0.05 * std::cos(i * 1.3));
    placement.lonDeg = lonDeg + (placement.onGround ? 0.001 * i : 0.07 * std::sin(i * 1.3));
    placement.altitudeFt = 3000.0 + 1000.0 * i;
    placement.state = placement.onGround ? "sleep" : "enroute";
    if (placement.onGround) placement.parking = "GATE " + std::to_string(10 + i) + ", GATE MED";
    aircraft_.push_back(make(placement));
  }
  return nextId_ - 1;
}

uint32_t Traffic::add(const AiPlacement& placement) {
  AiAircraft a = make(placement);
  if (!a.onGround) {
    // The aircraft starts where it was put: its circle is drawn through that point.
    const double north = a.radiusM * std::cos(a.angleRad), east = a.radiusM * std::sin(a.angleRad);
    const double lat = placement.latDeg * kDeg;
    a.centreLatDeg = (lat - north / kEarthRadius) / kDeg;
    a.centreLonDeg = (placement.lonDeg * kDeg - east / (kEarthRadius * std::cos(lat))) / kDeg;
    place(a);
  }
  aircraft_.push_back(std::move(a));
  return aircraft_.back().objectId;
}

AiAircraft Traffic::make(const AiPlacement& placement) {
  const unsigned i = (nextId_ - 100) % 6;
  const auto& id = kIdentities[i % std::size(kIdentities)];
  // The aggregate order is objectId, vars, centre lat, centre lon, radiusM, angleRad, speedMps,
  // clockwise, onGround. So 4000 + 1500·i is the circle radius in metres, not an altitude. For i =
  // 1 that gives a 5500 m circle flown at 75 m/s, starting at angle 0.9 rad and counterclockwise.
  // Parked aircraft get radius and speed 0.
  AiAircraft a{nextId_++, std::make_unique<VarStore>(), placement.latDeg, placement.lonDeg, placement.onGround ? 0.0 : 4000.0 + 1500.0 * i,
               i * 0.9, placement.onGround ? 0.0 : 60.0 + 15.0 * (i % 4), i % 2 == 0, placement.onGround};
  auto& v = *a.vars;
  v.setText(v.at("TITLE"), id.title);
  v.setText(v.at("ATC ID"), id.atcId);
  v.setText(v.at("ATC AIRLINE"), id.airline);
  v.setText(v.at("ATC FLIGHT NUMBER"), id.flight);
  v.setText(v.at("ATC TYPE"), id.type);
  v.setText(v.at("ATC MODEL"), id.model);
  v.setText(v.at("AI TRAFFIC STATE"), !placement.state.empty() ? placement.state : placement.onGround ? "sleep" : "enroute");
  v.setText(v.at("AI TRAFFIC FROMAIRPORT"), id.from);
  v.setText(v.at("AI TRAFFIC TOAIRPORT"), id.to);
  // Only a parked aircraft with no runway gets 16L. In the air an empty runway stays empty.
  v.setText(v.at("AI TRAFFIC ASSIGNED RUNWAY"), placement.runway.empty() && placement.onGround ? "16L" : placement.runway);
  v.setText(v.at("AI TRAFFIC ASSIGNED PARKING"), placement.parking);
  v.set(v.at("GROUND ALTITUDE"), placement.groundAltitudeFt * 0.3048);
  // Altitudes are stored in metres. A parked aircraft takes the ground altitude rather than
  // altitudeFt.
  v.set(v.at("PLANE ALTITUDE"), (placement.onGround ? placement.groundAltitudeFt : placement.altitudeFt) * 0.3048);
  v.set(v.at("SIM ON GROUND"), placement.onGround ? 1 : 0);
  v.set(v.at("TRANSPONDER CODE:1"), 1200 + i);
  v.set(v.at("COM ACTIVE FREQUENCY:1"), 119.9e6);
  a.kind = placement.kind;
  // The kind overrides the identity texts set above. A helicopter in the air also flies a tighter,
  // slower circle.
  if (a.kind == AiKind::Helicopter) {
    v.setText(v.at("TITLE"), "Bell 206B JetRanger Paint1");
    v.setText(v.at("ATC ID"), "N206HX");
    v.setText(v.at("ATC TYPE"), "Bell");
    v.setText(v.at("ATC MODEL"), "B06");
    v.setText(v.at("ATC AIRLINE"), "");
    v.setText(v.at("ATC FLIGHT NUMBER"), "");
    if (!placement.onGround) a.radiusM = 1500, a.speedMps = 45;
  } else if (a.kind == AiKind::GroundVehicle) {
    // A vehicle is no aircraft: no ATC identity, no flight.
    for (const char* name : {"ATC ID", "ATC AIRLINE", "ATC FLIGHT NUMBER", "ATC TYPE", "ATC MODEL", "AI TRAFFIC STATE",
                             "AI TRAFFIC FROMAIRPORT", "AI TRAFFIC TOAIRPORT", "AI TRAFFIC ASSIGNED RUNWAY"})
      v.setText(v.at(name), "");
    v.setText(v.at("TITLE"), "Fuel Truck");
  }
  place(a);
  return a;
}

void Traffic::place(AiAircraft& a) const {
  auto& v = *a.vars;
  if (a.onGround) {  // parked: where it was put, at rest
    v.set(v.at("PLANE LATITUDE"), a.centreLatDeg * kDeg);
    v.set(v.at("PLANE LONGITUDE"), a.centreLonDeg * kDeg);
    v.set(v.at("PLANE HEADING DEGREES TRUE"), a.angleRad);
    v.set(v.at("PLANE BANK DEGREES"), 0);
    v.set(v.at("AIRSPEED TRUE"), 0);
    v.set(v.at("GROUND VELOCITY"), 0);
    return;
  }
  // The angle is measured from north towards east, so the aircraft sits radiusM along that bearing
  // from the centre. The east offset is divided by the cosine of the new latitude to turn metres
  // into longitude. Position goes into the store in radians.
  double north = a.radiusM * std::cos(a.angleRad), east = a.radiusM * std::sin(a.angleRad);
  double lat = a.centreLatDeg * kDeg + north / kEarthRadius;
  double lon = a.centreLonDeg * kDeg + east / (kEarthRadius * std::cos(lat));
  // The track is tangent to the circle. It is a quarter turn ahead of the radius bearing when
  // clockwise (angle increasing) and a quarter turn behind otherwise. fmod brings the heading
  // within one turn.
  double heading = a.angleRad + (a.clockwise ? kPi / 2 : -kPi / 2);
  heading = std::fmod(heading + 4 * kPi, 2 * kPi);
  v.set(v.at("PLANE LATITUDE"), lat);
  v.set(v.at("PLANE LONGITUDE"), lon);
  v.set(v.at("PLANE HEADING DEGREES TRUE"), heading);
  // This is the bank of a level coordinated turn, atan(v²/(g·r)), positive when clockwise. At 75
  // m/s on a 5500 m circle it gives atan(0.104) ≈ 0.104 rad, about 6°.
  v.set(v.at("PLANE BANK DEGREES"), (a.clockwise ? 1 : -1) * std::atan(a.speedMps * a.speedMps / (9.80665 * a.radiusM)));
  v.set(v.at("AIRSPEED TRUE"), a.speedMps);
  v.set(v.at("GROUND VELOCITY"), a.speedMps);
}

void Traffic::advance(double dt, double userLatDeg, double userLonDeg) {
  for (auto& a : aircraft_) {
    // Frozen aircraft are skipped entirely, including the move that follows the user.
    if (a.frozen) continue;
    if (a.onGround) {
      // Parked aircraft stay put, unless the user has gone far: then they are parked near the user.
      if (distanceNm(a.centreLatDeg, a.centreLonDeg, userLatDeg, userLonDeg) > kFollowNm) {
        a.centreLatDeg = userLatDeg + 0.002 * (a.objectId % 7);
        a.centreLonDeg = userLonDeg + 0.001 * (a.objectId % 5);
        place(a);
      }
      continue;
    }
    // Only the centre moves and the angle is kept, so the aircraft jumps to the same point on its
    // new circle. The offset here uses the object id, not the identity index.
    if (distanceNm(a.centreLatDeg, a.centreLonDeg, userLatDeg, userLonDeg) > kFollowNm) {
      a.centreLatDeg = userLatDeg + 0.05 * std::cos(a.objectId * 1.3);
      a.centreLonDeg = userLonDeg + 0.07 * std::sin(a.objectId * 1.3);
    }
    // The turn is arc length speed·dt divided by the radius. At 75 m/s on 5500 m that is 0.0136
    // rad each second, a full circle in about 460 s.
    a.angleRad += (a.clockwise ? 1 : -1) * a.speedMps * dt / a.radiusM;
    place(a);
  }
}

bool Traffic::remove(uint32_t objectId) {
  // Erasing keeps the order of the remaining aircraft. nextId_ only grows, so the removed id is
  // never handed out again.
  auto it = std::find_if(aircraft_.begin(), aircraft_.end(), [&](const AiAircraft& a) { return a.objectId == objectId; });
  if (it == aircraft_.end()) return false;
  aircraft_.erase(it);
  return true;
}

// The returned pointer points into the vector, so adding or removing an aircraft can leave it
// dangling.
AiAircraft* Traffic::find(uint32_t objectId) {
  for (auto& a : aircraft_)
    if (a.objectId == objectId) return &a;
  return nullptr;
}

}  // namespace vexlor::world
