// FakeSim's scripting: failed opens and calls, exceptions by send id or call, queued messages, the record.
#include <gtest/gtest.h>

#include "tests/support/sim/fake_sim.h"
#include "tests/support/sim/recorded_messages.h"

namespace vexlor::sim {
namespace {

// Checks the scripting hooks of FakeSim, a SimLink test double. It covers one-shot open failures,
// exceptions raised by send id or by call name, failing calls, queued incoming messages, and the
// record of each call with its texts, numbers and data. Each test opens a handle, scripts the fake
// and makes calls. It then drains the queued messages through callDispatch into RecordedMessages
// and inspects them. The second namespace block checks scripted answers to state, object, facility
// and weather requests, and that requests with no scripted answer produce no message.
TEST(FakeSim, FailsOpenAsScriptedThenSucceeds) {
  FakeSim fake;
  // The scripted failure applies to the next open only; the second open succeeds, and both are
  // recorded with their texts.
  fake.failNextOpen(kInvalidArg);
  auto first = fake.open({"VEXLOR5"});
  EXPECT_FALSE(first.ok());
  EXPECT_EQ(first.result, kInvalidArg);
  auto second = fake.open({"VEXLOR5"});
  EXPECT_TRUE(second.ok());
  ASSERT_EQ(fake.callsNamed("open").size(), 2u);
  EXPECT_EQ(fake.callsNamed("open")[1]->texts[0], "VEXLOR5");
}

TEST(FakeSim, RaisesForAScriptedSendIdOrCallAndFailsCalls) {
  FakeSim fake;
  Handle h = fake.open({"x"}).handle;
  // Send id 2 will raise an ERROR exception carrying index 4.
  fake.raiseOnSendId(2, Exception::ERROR, 4);
  fake.raiseOnCall("menuAddItem", Exception::TOO_MANY_OBJECTS);
  fake.failCall("text", kFail);
  ASSERT_TRUE(fake.subscribeToSystemEvent(h, 3, "1sec").ok());      // send id 1
  ASSERT_TRUE(fake.subscribeToSystemEvent(h, 5, "SimStart").ok());  // send id 2: raises
  ASSERT_TRUE(fake.menuAddItem(h, "&VEXLOR ...", 15, 0).ok());      // send id 3: raises
  // A failed call returns its scripted code and takes no send id: the last sent id stays 3, and at
  // 532 the recorded call shows send id 0.
  EXPECT_EQ(fake.text(h, 0x101, 5, 0xFADE7878, "hi"), kFail);
  EXPECT_EQ(fake.getLastSentPacketId(h), 3u);

  RecordedMessages got;
  ASSERT_TRUE(fake.callDispatch(h, &RecordedMessages::proc, &got).ok());
  // Exceptions arrive only on dispatch, in send-id order: the scripted id 2 first, then the
  // menuAddItem raise on id 3.
  auto ex = got.withId(RecvId::EXCEPTION);
  ASSERT_EQ(ex.size(), 2u);
  EXPECT_EQ(ex[0].u32(recv::exception::SEND_ID), 2u);
  EXPECT_EQ(ex[0].u32(recv::exception::INDEX), 4u);
  EXPECT_EQ(ex[1].u32(recv::exception::SEND_ID), 3u);
  EXPECT_EQ(ex[1].u32(recv::exception::EXCEPTION), static_cast<uint32_t>(Exception::TOO_MANY_OBJECTS));
  EXPECT_EQ(fake.callsNamed("text")[0]->sendId, 0u);
}

TEST(FakeSim, QueuedMessagesArriveInOrderAndQuitClosesThePipe) {
  FakeSim fake;
  Handle h = fake.open({"x"}).handle;
  fake.queueEvent(h, 3, 0);
  fake.queueFilenameEvent(h, 8, "Flights/Test.FLT");
  fake.queueSystemState(h, 4, 1, 0, "");
  fake.queueQuit(h);
  fake.setQuit(h);
  RecordedMessages got;
  // setQuit makes dispatch deliver what is queued and then return kPipeClosed.
  EXPECT_EQ(fake.callDispatch(h, &RecordedMessages::proc, &got), kPipeClosed);
  // Five messages: the Open message at index 0, then the four queued messages in the order they
  // were queued.
  ASSERT_EQ(got.messages.size(), 5u);
  EXPECT_EQ(RecvView(got.messages[1]).id(), RecvId::EVENT);
  EXPECT_EQ(RecvView(got.messages[2]).text(recv::filename::FILE_NAME), "Flights/Test.FLT");
  EXPECT_EQ(RecvView(got.messages[3]).u32(recv::system_state::INTEGER), 1u);
  EXPECT_EQ(RecvView(got.messages[4]).id(), RecvId::QUIT);
}

TEST(FakeSim, RecordsArgumentsAndStoresTaggedSets) {
  FakeSim fake;
  Handle h = fake.open({"x"}).handle;
  ASSERT_TRUE(fake.addToDataDefinition(h, 3, "GENERAL ENG RPM:1", "rpm", DataType::INT32, 0.5f, 42).ok());
  auto* add = fake.callsNamed("addToDataDefinition").at(0);
  EXPECT_EQ(add->texts, (std::vector<std::string>{"GENERAL ENG RPM:1", "rpm"}));
  // The numbers recorded are the definition id 3, DataType::INT32 as 1, the epsilon 0.5 and the
  // datum id 42.
  EXPECT_EQ(add->args, (std::vector<double>{3, 1, 0.5, 42}));

  std::vector<std::byte> tagged(8);
  uint32_t id = 42;
  int32_t rpm = 2400;
  // The tagged set is a 4-byte datum id 42 followed by the 4-byte value 2400, one item of 8 bytes
  // in all.
  std::memcpy(tagged.data(), &id, 4);
  std::memcpy(tagged.data() + 4, &rpm, 4);
  ASSERT_TRUE(fake.setDataOnSimObject(h, 3, kUserObject, SetFlag::TAGGED, 1, 8, tagged).ok());
  // The stored variable is found under a lower-case spelling, so this FakeSim matches names
  // without regard to case.
  EXPECT_EQ(fake.variable("general eng rpm:1"), 2400.0);
  EXPECT_EQ(fake.callsNamed("setDataOnSimObject")[0]->data, tagged);
}

}  // namespace
}  // namespace vexlor::sim

namespace vexlor::sim {
namespace {

TEST(FakeSim, AnswersStatesObjectsAirportsAndWeatherWhenTold) {
  FakeSim fake;
  Handle h = fake.open({"x"}).handle;
  fake.answerSystemState("AircraftLoaded", 0, 0, "SimObjects/Airplanes/X/aircraft.cfg");
  fake.answerObjectsOfType(SimObjectType::USER, {1});
  fake.answerAirports({{"KSEA", 47.449, -122.309, 131}, {"KBFI", 47.53, -122.302, 6}});
  fake.answerMetar("KSEA", "KSEA 121953Z 18008KT 10SM 14/08 A3002");
  fake.setVariable("IS USER SIM", 1);
  ASSERT_TRUE(fake.addToDataDefinition(h, 0xDEAFDEAF, "IS USER SIM", "Bool", DataType::INT32, 0, 0).ok());
  ASSERT_TRUE(fake.requestSystemState(h, 6, "AircraftLoaded").ok());
  ASSERT_TRUE(fake.requestSystemState(h, 7, "FlightPlan").ok());  // no answer set: recorded only
  // The request id with all bits set is reused in the data message; the definition 0xDEAFDEAF
  // reads IS USER SIM, which was set to 1 at 583.
  ASSERT_TRUE(fake.requestDataOnSimObjectType(h, static_cast<uint32_t>(-1), 0xDEAFDEAF, 0, SimObjectType::USER).ok());
  ASSERT_TRUE(fake.requestFacilitiesList(h, FacilityListType::AIRPORT, 0xFAFAFAFA).ok());
  ASSERT_TRUE(fake.weatherRequestObservationAtStation(h, 0xF0000000, "KSEA").ok());
  // EGLL has no scripted METAR, so only the KSEA request produces an observation (checked at 606).
  ASSERT_TRUE(fake.weatherRequestObservationAtStation(h, 0xF0000001, "EGLL").ok());

  RecordedMessages got;
  ASSERT_TRUE(fake.callDispatch(h, &RecordedMessages::proc, &got).ok());
  auto states = got.withId(RecvId::SYSTEM_STATE);
  ASSERT_EQ(states.size(), 1u);
  EXPECT_EQ(states[0].text(recv::system_state::STRING), "SimObjects/Airplanes/X/aircraft.cfg");
  auto user = got.withId(RecvId::SIMOBJECT_DATA_BYTYPE);
  ASSERT_EQ(user.size(), 1u);
  EXPECT_EQ(user[0].u32(recv::data::OBJECT_ID), 1u);
  EXPECT_EQ(user[0].i32(recv::data::DATA), 1);
  auto airports = got.withId(RecvId::AIRPORT_LIST);
  ASSERT_EQ(airports.size(), 1u);
  // ITEMS plus one AIRPORT_SIZE is where the second airport starts; reading at most 9 bytes there
  // yields "KBFI".
  EXPECT_EQ(airports[0].text(recv::facilities::ITEMS + recv::facilities::AIRPORT_SIZE, 9), "KBFI");
  auto wx = got.withId(RecvId::WEATHER_OBSERVATION);
  ASSERT_EQ(wx.size(), 1u);
  EXPECT_EQ(wx[0].u32(recv::weather::REQUEST_ID), 0xF0000000u);
}

}  // namespace
}  // namespace vexlor::sim
