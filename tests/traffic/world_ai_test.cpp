// simhost's AI aircraft: parked and airborne ones, their texts, and the "ai" commands.
#include <gtest/gtest.h>

#include "simhost/world/world.h"
#include "tests/support/world/memory_file_system.h"

namespace vexlor::world {
namespace {

// With three aircraft, index 2 is the parked one; indexes 0 and 1 fly.
TEST(WorldAi, PopulationParksEveryThirdAircraftWithItsTexts) {
  MemoryFileSystem fs;
  WorldOptions o;
  o.aiAircraft = 3;
  World w(fs, o);
  const auto& a = w.traffic().aircraft();
  ASSERT_EQ(a.size(), 3u);
  const VarStore& parked = *a[2].vars;
  EXPECT_TRUE(a[2].onGround);
  EXPECT_EQ(parked.get(parked.at("SIM ON GROUND")), 1);
  EXPECT_EQ(parked.text(parked.at("AI TRAFFIC STATE")), "sleep");
  EXPECT_EQ(parked.text(parked.at("AI TRAFFIC ASSIGNED RUNWAY")), "16L");
  EXPECT_EQ(parked.text(parked.at("AI TRAFFIC ASSIGNED PARKING")), "GATE 12, GATE MED");
  const double lat = parked.get(parked.at("PLANE LATITUDE"));
  // Five seconds of world time must leave the parked aircraft's latitude unchanged.
  w.advance(5);
  EXPECT_EQ(parked.get(parked.at("PLANE LATITUDE")), lat) << "parked aircraft stay put";
  const VarStore& flying = *a[0].vars;
  EXPECT_EQ(flying.text(flying.at("AI TRAFFIC STATE")), "enroute");
  EXPECT_EQ(flying.get(flying.at("SIM ON GROUND")), 0);
}

TEST(WorldAi, CommandsAddListAndRemove) {
  MemoryFileSystem fs;
  WorldOptions o;
  o.aiAircraft = 0;
  World w(fs, o);
  struct Case {
    const char* line;
    bool ok;
  } cases[] = {
      {"ai add", true},
      {"ai add ground 47.5 -122.3", true},
      {"ai add air 47.5 -122.3 9000 state takeoff 2", true},
      {"ai add 95 0", false},
      {"ai add sideways", false},
      {"ai remove 12345", false},
      {"ai remove x", false},
      {"ai", false},
  };
  // Three cases succeed, so exactly three aircraft exist afterwards, in the order they were added.
  for (const auto& c : cases) EXPECT_EQ(w.command(c.line).ok, c.ok) << c.line;
  ASSERT_EQ(w.traffic().aircraft().size(), 3u);
  const auto& ground = w.traffic().aircraft()[1];
  EXPECT_TRUE(ground.onGround);
  // Position variables are held in radians and altitude in metres, hence the conversions back to
  // degrees and feet.
  EXPECT_NEAR(ground.vars->get(ground.vars->at("PLANE LATITUDE")) * 180 / 3.14159265358979, 47.5, 1e-9);
  const auto& air = *w.traffic().aircraft()[2].vars;
  EXPECT_EQ(air.text(air.at("AI TRAFFIC STATE")), "takeoff 2");
  EXPECT_NEAR(air.get(air.at("PLANE ALTITUDE")) / 0.3048, 9000, 1e-6);
  // An aircraft put in the air starts where it was put, and flies on from there.
  EXPECT_NEAR(air.get(air.at("PLANE LATITUDE")) * 180 / 3.14159265358979, 47.5, 1e-9);
  EXPECT_NEAR(air.get(air.at("PLANE LONGITUDE")) * 180 / 3.14159265358979, -122.3, 1e-9);

  const auto list = w.command("ai list");
  EXPECT_TRUE(list.ok);
  EXPECT_NE(list.message.find("3 AI aircraft"), std::string::npos);
  EXPECT_NE(list.message.find(" ground \"sleep\""), std::string::npos) << list.message;
  const auto id = std::to_string(ground.objectId);
  EXPECT_TRUE(w.command("ai remove " + id).ok);
  EXPECT_EQ(w.traffic().aircraft().size(), 2u);

  // A bounded world: typing or scripting cannot make every frame arbitrarily slow.
  bool refused = false;
  // The world stops at 256 aircraft. With 2 present, the 255th add is refused, well within the 300
  // tries.
  for (int i = 0; i < 300 && !refused; ++i) refused = !w.command("ai add ground").ok;
  EXPECT_TRUE(refused);
  EXPECT_EQ(w.traffic().aircraft().size(), 256u);
}

TEST(WorldAi, HelicoptersVehiclesFreezingAndDensity) {
  MemoryFileSystem fs;
  WorldOptions o;
  o.aiAircraft = 4;
  World w(fs, o);
  ASSERT_TRUE(w.command("ai add heli").ok);
  ASSERT_TRUE(w.command("ai add vehicle").ok);
  const auto& all = w.traffic().aircraft();
  // Four configured aircraft, then the helicopter and the vehicle, at indexes 4 and 5.
  ASSERT_EQ(all.size(), 6u);
  EXPECT_EQ(all[4].kind, AiKind::Helicopter);
  EXPECT_EQ(all[5].kind, AiKind::GroundVehicle);
  EXPECT_TRUE(all[5].onGround);
  EXPECT_EQ(all[5].vars->text(all[5].vars->at("ATC ID")), "");
  const auto list = w.command("ai list").message;
  EXPECT_NE(list.find(" heli \""), std::string::npos) << list;
  EXPECT_NE(list.find(" vehicle \""), std::string::npos) << list;

  // The freeze events hold an AI aircraft; other events are not its.
  const std::uint32_t heli = all[4].objectId;
  const VarStore& v = *all[4].vars;
  // Event names match in either case: the lower-case set with 1 freezes, the upper-case set with 0
  // releases. Only the unknown object 99999 gets false here.
  EXPECT_TRUE(w.aiObjectEvent(heli, "freeze_latitude_longitude_set", 1));
  const double lat = v.get(v.at("PLANE LATITUDE"));
  w.advance(5);
  // Frozen for five seconds, the helicopter's latitude must not move.
  EXPECT_EQ(v.get(v.at("PLANE LATITUDE")), lat);
  EXPECT_NE(w.command("ai list").message.find(" heli frozen"), std::string::npos);
  EXPECT_TRUE(w.aiObjectEvent(heli, "GEAR_UP", 0));
  EXPECT_TRUE(w.aiObjectEvent(heli, "FREEZE_LATITUDE_LONGITUDE_SET", 0));
  w.advance(5);
  EXPECT_NE(v.get(v.at("PLANE LATITUDE")), lat);
  EXPECT_FALSE(w.aiObjectEvent(99999, "FREEZE_ALTITUDE_SET", 1));
  // The same events from the command line, for one aircraft or all.
  EXPECT_TRUE(w.command("ai freeze " + std::to_string(heli)).ok);
  EXPECT_TRUE(all[4].frozen);
  EXPECT_TRUE(w.command("ai freeze all").ok);
  for (const auto& a : all) EXPECT_TRUE(a.frozen) << a.objectId;
  EXPECT_TRUE(w.command("ai unfreeze all").ok);
  for (const auto& a : all) EXPECT_FALSE(a.frozen) << a.objectId;
  EXPECT_FALSE(w.command("ai freeze 99999").ok);
  EXPECT_FALSE(w.command("ai freeze").ok);

  // Density: half of the four configured aircraft; the newest go first.
  EXPECT_TRUE(w.command("ai density 50").ok);
  EXPECT_EQ(w.trafficDensity(), 50);
  EXPECT_EQ(w.traffic().aircraft().size(), 2u);
  EXPECT_FALSE(w.command("ai density 101").ok);
  w.setTrafficDensity(100);
  // Density 100 refills one at a time up to the configured 4, not back to 6. Density 0 empties the
  // traffic at once.
  for (int i = 0; i < 400; ++i) w.advance(1);  // aircraft come back, one at a time
  EXPECT_EQ(w.traffic().aircraft().size(), 4u);
  w.setTrafficDensity(0);
  EXPECT_TRUE(w.traffic().aircraft().empty());
}

}  // namespace
}  // namespace vexlor::world
