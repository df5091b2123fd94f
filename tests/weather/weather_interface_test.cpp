// The weather interface against a fake simulator: the command table, the pending state after a clear,
// METAR texts, the read request's signature hold and answers, and the weather at the aircraft.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "ipc/offset_area.h"
#include "platform/clock.h"
#include "sim/weather/weather_interface.h"
#include "tests/support/platform/fake_clock.h"
#include "tests/support/platform/recording_log.h"
#include "tests/support/sim/fake_sim.h"

namespace vexlor::weather {
namespace {

// Each test drives one WeatherInterface against a fake simulator connection, a shared offset area,
// a fake clock and a log. The mode the simulator reports is read through a member, so each test
// chooses it.
class WeatherInterfaceTest : public ::testing::Test {
 protected:
  WeatherInterfaceTest() {
    // The connection is opened once; make() can rebuild the interface on the same handle.
    auto opened = fake.open({"VEXLOR5"});
    handle = opened.handle;
    make({});
  }

  void make(WeatherSettings settings, std::uint32_t reportedMode = 0xFFFFFFFF) {
    mode = reportedMode;
    // The handle and the mode are lambdas reading the fixture, so later changes to either are
    // seen. Tests that change airports call make again before relying on it.
    WeatherInterface::Deps deps{area, clock, random, &log, &fake, [this] { return handle; }, [this] { return mode; }, airports};
    wx = std::make_unique<WeatherInterface>(std::move(deps), settings);
  }

  // A client write: bytes into the write image, then the hook's call.
  void write(std::uint32_t offset, const void* bytes, std::uint32_t size) {
    // The bytes must be in the write image before written() is called, since the interface reads
    // them from there.
    area.storeWrite(offset, bytes, size);
    wx->written(offset, size);
  }
  template <typename T>
  void write(std::uint32_t offset, T value) {
    write(offset, &value, sizeof value);
  }
  void command(std::uint16_t word, std::string_view icao = "", std::uint16_t dynamics = 0) {
    // The ICAO is cut or zero-padded to four bytes and stored with the dynamics first. The command
    // word at 0xC800 goes last, because that write is what the interface acts on.
    char four[4] = {};
    std::memcpy(four, icao.data(), std::min<std::size_t>(icao.size(), 4));
    area.storeWrite(0xC808, four, 4);
    area.storeWrite(0xC80C, &dynamics, 2);
    write(0xC800, word);
  }
  // Hands the fake's queued messages to the interface and passes on only weather observations. The
  // callback captures nothing, so the fixture travels through the context pointer.
  void dispatch() {
    (void)fake.callDispatch(handle, [](const std::byte* data, std::uint32_t size, void* self) {
      sim::RecvView view(data, size);
      if (view.id() == sim::RecvId::WEATHER_OBSERVATION) static_cast<WeatherInterfaceTest*>(self)->wx->observation(view);
    }, this);
  }
  // Keeps only calls whose names start with "weather", so connection calls do not enter the
  // comparisons.
  std::vector<std::string> callNames() const {
    std::vector<std::string> names;
    for (const auto& c : fake.calls())
      if (c.name.starts_with("weather")) names.push_back(c.name);
    return names;
  }
  // A station request's first text is its ICAO.
  std::vector<const sim::FakeSim::Call*> stationRequests(std::string_view icao) const {
    std::vector<const sim::FakeSim::Call*> out;
    for (const auto* c : fake.callsNamed("weatherRequestObservationAtStation"))
      if (c->texts.at(0) == icao) out.push_back(c);
    return out;
  }
  bool logged(std::string_view text) const {
    for (const auto& l : log.lines())
      if (l == text) return true;
    return false;
  }

  sim::FakeSim fake;
  sim::Handle handle = sim::kNoHandle;
  ipc::OffsetArea area;
  platform::FakeClock clock;
  SeededRandom random{5};
  platform::RecordingLog log{0x802};  // weather and read-request lines
  std::uint32_t mode = 0xFFFFFFFF;
  AirportLookup airports;
  std::unique_ptr<WeatherInterface> wx;
};

TEST_F(WeatherInterfaceTest, CommandTable) {
  struct Row {
    std::uint16_t word;
    const char* icao;
    std::uint16_t dynamics;
    std::vector<std::string> calls;
    const char* line;  // nullptr: nothing logged
  };
  // The words 0x0000, 0x0080 and 0x0009 do nothing. A set with an ICAO sets custom mode and then
  // the observation. A clear sends an observation around a switch to global and back. A set with
  // no ICAO also changes the dynamics, clears, and ends in global mode.
  const std::vector<Row> rows = {
      {0x0000, "", 0, {}, nullptr},
      {0x0080, "", 0, {}, nullptr},
      {0x0100, "", 0, {}, "NW_ACTIVATE weather command received"},
      {0x0001, "EGLL", 0, {"weatherSetModeCustom", "weatherSetObservation"}, "NW_SET weather command received, ICAO=EGLL"},
      {0x0102, "EGLL", 0, {"weatherSetModeCustom", "weatherSetObservation"},
       "NW_SETEXACT_PENDING weather command received, ICAO=EGLL"},
      {0x0004, "", 9, {"weatherSetDynamicUpdateRate"}, "NW_DYNAMICS command, setting weather dynamics = 4"},
      {0x0005, "", 0, {"weatherSetModeGlobal"}, "NW_GLOBAL command, setting weather to global mode"},
      {0x0003, "", 0, {"weatherSetObservation", "weatherSetModeGlobal", "weatherSetObservation", "weatherSetModeCustom"},
       "NW_CLEAR weather command received"},
      {0x0001, "", 0,
       {"weatherSetDynamicUpdateRate", "weatherSetObservation", "weatherSetModeGlobal", "weatherSetObservation",
        "weatherSetModeCustom", "weatherSetModeGlobal"},
       "NW_SET weather command received, null ICAO: auto-Global setting ..."},
      {0x0009, "", 0, {}, nullptr},
  };
  for (const auto& row : rows) {
    make({}, static_cast<std::uint32_t>(sim::WeatherMode::CUSTOM));  // a fresh interface: the mode call of the row before does not count
    fake.clearCalls();
    log.clear();
    // Each row goes through command(), so the row's ICAO and dynamics are in place when its word
    // arrives.
    command(row.word, row.icao, row.dynamics);
    EXPECT_EQ(callNames(), row.calls) << std::hex << row.word;
    if (row.line) EXPECT_TRUE(logged(row.line)) << row.line;
    else EXPECT_TRUE(log.lines().empty()) << std::hex << row.word << ": " << log.lines().front();
  }
  // The dynamics are at most 4, sent as 5.
  make({});
  fake.clearCalls();
  command(4, "", 9);
  EXPECT_EQ(fake.callsNamed("weatherSetDynamicUpdateRate").at(0)->args.at(0), 5);
  // Global mode shows in the top bits of 0x04DC.
  command(5);
  std::uint16_t modeWord = 0;
  area.loadRead(0x04DC, &modeWord, 2);
  EXPECT_EQ(modeWord >> 14, 1);
}

TEST_F(WeatherInterfaceTest, SetRecordSendsTheBuiltMetarAndStampsTheArea) {
  const std::uint8_t day = 13, hour = 12, minute = 5;
  // Day, hour and minute come from the read image at 0x023D, 0x023B and 0x023C, giving 131205Z.
  area.storeRead(0x023D, &day, 1), area.storeRead(0x023B, &hour, 1), area.storeRead(0x023C, &minute, 1);
  std::uint16_t pressure = 16212;
  // The record to set is taken from the write image at 0xC800, with its pressure at 0xC828.
  area.storeWrite(0xC828, &pressure, 2);
  // A wind count far beyond the table is clamped, not followed past the area.
  std::int32_t winds = 5000;
  area.storeWrite(0xC800 + field::kWindCount, &winds, 4);
  command(1, "KSEA");
  const auto sent = fake.callsNamed("weatherSetObservation");
  ASSERT_EQ(sent.size(), 1u);
  // Every wind slot is zero, so the surface wind is written as 00000KT with a depth of 0.
  EXPECT_TRUE(sent[0]->texts[0].starts_with("KSEA 131205Z 00000KT&D0NG ")) << sent[0]->texts[0];
  EXPECT_TRUE(sent[0]->texts[0].ends_with(" Q1013")) << sent[0]->texts[0];
  EXPECT_TRUE(logged("Setting Weather: \"" + sent[0]->texts[0] + "\""));
  std::uint32_t stamp = 0, sentAt = 0;
  area.loadRead(0xC800 + field::kStamp, &stamp, 4);
  area.loadRead(0xC800 + field::kSentTime, &sentAt, 4);
  // Both the stamp and the sent time are the clock's milliseconds at the set.
  EXPECT_EQ(stamp, clock.nowMs());
  EXPECT_EQ(sentAt, clock.nowMs());
  command(1, "KSEA");  // same millisecond: the stamp still moves on
  area.loadRead(0xC800 + field::kStamp, &stamp, 4);
  // A second set within the same millisecond still leaves a stamp different from the first: one
  // past the clock.
  EXPECT_EQ(stamp, clock.nowMs() + 1);
}

TEST_F(WeatherInterfaceTest, AfterAClearThePendingBitWaitsForActivation) {
  // The first argument of the observation call is the transition, which is 10 by default.
  auto transitionOfLast = [&] { return fake.callsNamed("weatherSetObservation").back()->args.at(0); };
  command(0x101, "KSEA");
  EXPECT_EQ(transitionOfLast(), 10);
  // After a clear, a pending set (0x0100 with the set bit) sends a transition of 0 until an
  // activation at 0x0100 is written.
  command(3);
  command(0x101, "KSEA");
  EXPECT_EQ(transitionOfLast(), 0);
  command(0x100);
  command(0x101, "KSEA");
  EXPECT_EQ(transitionOfLast(), 10);
  const std::uint16_t flags = 1, seconds = 30;
  // Flag 1 at 0xC802 makes the seconds at 0xC80E the transition, here 30.
  area.storeWrite(0xC802, &flags, 2);
  area.storeWrite(0xC80E, &seconds, 2);
  command(0x101, "KSEA");
  EXPECT_EQ(transitionOfLast(), 30);
}

TEST_F(WeatherInterfaceTest, MetarTextIsSentAsWrittenWithinTwoThousandCharacters) {
  std::string text(3000, 'A');
  text.replace(0, 5, "KSEA ");
  // Only 0x800 of the 3000 characters reach the area. The sent text is the first 2000 of them,
  // with transition 0.
  area.storeWrite(0xB000, text.data(), 0x800);
  wx->written(0xB000, 0x800);
  const auto sent = fake.callsNamed("weatherSetObservation");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]->texts[0].size(), 2000u);
  EXPECT_EQ(sent[0]->args[0], 0);
}

TEST_F(WeatherInterfaceTest, SignatureHoldAndAnswer) {
  fake.answerMetar("KSEA", "KSEA 121953Z 18008KT 10SM FEW035 14/08 Q1020");
  const double lat = 47.5, lon = -122.3;
  // A read request puts the ICAO at 0xCC08 and the position at 0xCC10 and 0xCC18. Writing the
  // signature at 0xCC04 starts the request and holds the area for that signature.
  area.storeWrite(0xCC08, "KSEA", 4);
  area.storeWrite(0xCC10, &lat, 8);
  area.storeWrite(0xCC18, &lon, 8);
  write<std::uint32_t>(0xCC04, 77);
  char mirror[4];
  // While the hold lasts, 0x0598 mirrors the requested station.
  area.loadRead(0x0598, mirror, 4);
  EXPECT_EQ(std::string_view(mirror, 4), "KSEA");

  // Another client's signature is refused while the hold lasts.
  area.storeWrite(0xCC08, "EGLL", 4);
  write<std::uint32_t>(0xCC04, 78);
  EXPECT_TRUE(logged("Weather Read Rejected, incorrect signature supplied! (Current=77 (0), new=78)"));
  area.loadRead(0x0598, mirror, 4);
  EXPECT_EQ(std::string_view(mirror, 4), "KSEA");

  // The pass sends the one station request and the dispatch delivers its answer into 0xCC00.
  wx->pass();
  dispatch();
  // The refused signature 78 sent no request of its own.
  const auto req = stationRequests("KSEA");
  ASSERT_EQ(req.size(), 1u);
  EXPECT_EQ(req[0]->texts[0], "KSEA");
  // The station read's request id carries 0xF in its top four bits.
  EXPECT_EQ(static_cast<std::uint32_t>(req[0]->args[0]) & 0xF0000000u, 0xF0000000u);
  WeatherRecord r;
  area.loadRead(0xCC00, r.bytes.data(), kAreaSize);
  EXPECT_EQ(r.get<std::uint32_t>(field::kSignature), 77u);  // the client's first 32 bytes stay
  EXPECT_EQ(r.get<double>(field::kLatitude), lat);
  // Q1020 becomes 1020 × 16 = 16320, while the client's latitude is kept.
  EXPECT_EQ(r.get<std::uint16_t>(field::kPressure), 16320);
  EXPECT_EQ(r.windCount(), 1);
  EXPECT_EQ(r.get<std::uint32_t>(field::kStamp), clock.nowMs());

  // Twelve seconds on, the hold ends by itself and the mirror is cleared.
  clock.advanceMs(11999);
  // The hold lasts 12000 ms: a millisecond short keeps it, and the next one ends it.
  wx->pass();
  EXPECT_FALSE(logged("### NWIR ### Time out: clearing last weather read"));
  clock.advanceMs(1);
  wx->pass();
  EXPECT_TRUE(logged("### NWIR ### Time out: clearing last weather read"));
  area.loadRead(0x0598, mirror, 4);
  EXPECT_EQ(std::string_view(mirror, 4), std::string_view("\0\0\0\0", 4));
  // With the hold gone, signature 78 is accepted and the mirror shows EGLL, still stored at
  // 0xCC08.
  write<std::uint32_t>(0xCC04, 78);
  EXPECT_FALSE(logged("Weather Read Rejected, incorrect signature supplied! (Current=0 (12), new=78)"));
  area.loadRead(0x0598, mirror, 4);
  EXPECT_EQ(std::string_view(mirror, 4), "EGLL");

  // A zero ICAO releases the hold at once.
  area.storeWrite(0xCC08, "\0\0\0\0", 4);
  write<std::uint32_t>(0xCC04, 78);
  EXPECT_TRUE(logged("### NWIR ### Weather Read Released (ICAO = 0)"));
}

TEST_F(WeatherInterfaceTest, AnOutsideQnhForTheRequestedStationReplacesTheAnswersPressure) {
  fake.answerMetar("KSEA", "KSEA 121953Z 18008KT 10SM FEW035 14/08 Q1020");
  area.storeWrite(0xCC08, "KSEA", 4);
  write<std::uint32_t>(0xCC04, 5);
  // stationQnh takes sixteenths of a millibar. EGLL's value does not apply to a KSEA request.
  wx->stationQnh("EGLL", 1000 * 16);  // another station: not this request's
  // The station is matched without regard to case.
  wx->stationQnh("ksea", 1001 * 16);
  wx->pass();
  dispatch();
  WeatherRecord r;
  area.loadRead(0xCC00, r.bytes.data(), kAreaSize);
  EXPECT_EQ(r.get<std::uint16_t>(field::kPressure), 1001 * 16) << "the answer takes the outside QNH";
  // A QNH that arrives after the answer is written into the area at once.
  wx->stationQnh("KSEA", 1002 * 16);
  area.loadRead(0xCC00, r.bytes.data(), kAreaSize);
  EXPECT_EQ(r.get<std::uint16_t>(field::kPressure), 1002 * 16) << "an answer already there takes it at once";
  EXPECT_EQ(r.windCount(), 1) << "nothing else changes";
}

TEST_F(WeatherInterfaceTest, AStationTheSimulatorDoesNotKnowIsReadAtItsPositionFromTheAirportList) {
  // Only KXYZ is in the list, and make() below takes up the new lookup.
  airports = [](std::string_view icao) -> std::optional<AirportPosition> {
    if (icao == "KXYZ") return AirportPosition{45.5, 237.0, 300};
    return std::nullopt;
  };
  make({});
  // The simulator answers KXYZ and KNOP with no METAR; the answer under an empty key goes to
  // requests by position.
  fake.answerMetar("KXYZ", "");
  fake.answerMetar("KNOP", "");
  fake.answerMetar("", "GLOB 121953Z 27012KT 9999 SCT040 11/05 Q1008");
  // Counts position requests at a given latitude and longitude, within 1e-4.
  auto interpolatedAt = [&](double lat, double lon) {
    int n = 0;
    for (const auto* c : fake.callsNamed("weatherRequestInterpolatedObservation"))
      n += std::fabs(c->args[1] - lat) < 1e-4 && std::fabs(c->args[2] - lon) < 1e-4;
    return n;
  };
  area.storeWrite(0xCC08, "KXYZ", 4);
  write<std::uint32_t>(0xCC04, 9);
  wx->pass();
  dispatch();
  // A station answered with no METAR is logged with request type 7.
  EXPECT_TRUE(logged("WX Error: null Metar, WX request type 7, ICAO=KXYZ"));
  // Nothing is retried in the pass that saw the failure.
  EXPECT_EQ(interpolatedAt(45.5, -123.0), 0);
  clock.advanceMs(500);
  wx->pass();  // the retry, by position; the longitude above 180 comes back into range
  EXPECT_EQ(interpolatedAt(45.5, -123.0), 1);
  bool retryLogged = false;
  for (const auto& l : log.lines())
    retryLogged |= l.starts_with("Weather Read request (At Lat/Lon for bad stn) to area 3: Lat=45.50, Lon=-123.00, Alt=300.0, Req=");
  // The retry is logged with the airport list's position and altitude.
  EXPECT_TRUE(retryLogged);
  dispatch();
  WeatherRecord r;
  area.loadRead(0xCC00, r.bytes.data(), kAreaSize);
  // The position answer supplies the weather, but the request's signature and ICAO stay.
  EXPECT_EQ(r.get<std::uint16_t>(field::kPressure), 1008 * 16);
  EXPECT_EQ(r.get<std::uint32_t>(field::kSignature), 9u);
  EXPECT_EQ(r.icao(), "KXYZ");

  // A station missing from the list too is not retried.
  area.storeWrite(0xCC08, "KNOP", 4);
  // KNOP has no position either, so after its failure no position request follows, even 500 ms on.
  write<std::uint32_t>(0xCC04, 9);
  clock.advanceMs(500);
  wx->pass();
  dispatch();
  const auto before = fake.callsNamed("weatherRequestInterpolatedObservation").size();
  clock.advanceMs(500);
  wx->pass();
  EXPECT_EQ(fake.callsNamed("weatherRequestInterpolatedObservation").size(), before);

  // A station request the simulator refuses with an exception is retried the same way.
  fake.clearCalls();
  // The request id of the refused station read is looked up below.
  area.storeWrite(0xCC08, "KXYZ", 4);
  write<std::uint32_t>(0xCC04, 9);
  clock.advanceMs(500);
  wx->pass();
  const auto refused = stationRequests("KXYZ");
  ASSERT_EQ(refused.size(), 1u);
  // traceSendId names the request a send id belongs to, so the exception can be logged against it.
  EXPECT_EQ(wx->traceSendId(refused[0]->sendId, 20), "Weather Read request (At Station)");
  EXPECT_TRUE(logged("WX Error: Exception 20, WX request type 7, ICAO=KXYZ"));
  clock.advanceMs(500);
  wx->pass();
  // After the exception, the next pass retries by position just as for an empty answer.
  EXPECT_EQ(interpolatedAt(45.5, -123.0), 1);
}

TEST_F(WeatherInterfaceTest, AnswersAreMatchedToTheirSlotAndKind) {
  area.storeWrite(0xCC08, "KSEA", 4);
  write<std::uint32_t>(0xCC04, 1);
  wx->pass();
  // The id the interface gave the station read.
  const auto id = static_cast<std::uint32_t>(stationRequests("KSEA").at(0)->args[0]);
  auto answer = [&](std::uint32_t requestId, std::string_view metar) {
    // A received message is laid out as size, version 4, kind and request id, then the text with a
    // closing nul.
    std::vector<std::byte> m(16 + metar.size() + 1);
    const std::uint32_t size = static_cast<std::uint32_t>(m.size()), version = 4, kind = static_cast<std::uint32_t>(sim::RecvId::WEATHER_OBSERVATION);
    std::memcpy(m.data(), &size, 4), std::memcpy(m.data() + 4, &version, 4), std::memcpy(m.data() + 8, &kind, 4);
    std::memcpy(m.data() + 12, &requestId, 4);
    std::memcpy(m.data() + 16, metar.data(), metar.size());
    wx->observation(sim::RecvView(m.data(), size));
  };
  (void)fake.callDispatch(handle, [](const std::byte*, std::uint32_t, void*) {}, nullptr);  // the fake's answer is dropped
  // The low six bits of the id pick the slot. With 0xB in the top bits the kind differs, so the
  // answer is ignored and the pressure stays 0.
  answer((id & 0x3F) | 0xB0000000, "KSEA 121953Z 18008KT Q1030");  // same slot, another kind
  WeatherRecord r;
  area.loadRead(0xCC00, r.bytes.data(), kAreaSize);
  EXPECT_EQ(r.get<std::uint16_t>(field::kPressure), 0);
  answer(id, "KSEA 121953Z 18008KT Q1030");
  area.loadRead(0xCC00, r.bytes.data(), kAreaSize);
  // Q1030 is 1030 × 16 = 16480.
  EXPECT_EQ(r.get<std::uint16_t>(field::kPressure), 16480);
  answer(id, "KSEA 121953Z 18008KT Q1040");  // answered already
  area.loadRead(0xCC00, r.bytes.data(), kAreaSize);
  EXPECT_EQ(r.get<std::uint16_t>(field::kPressure), 16480);
}

TEST_F(WeatherInterfaceTest, PeriodicReadsFillAreaZeroAndTimeOut) {
  make({false, 2}, static_cast<std::uint32_t>(sim::WeatherMode::CUSTOM));
  fake.answerMetar("", "GLOB 121953Z 24015KT 9999 SCT030 12/05 Q1008");
  // Altitude is 64-bit, with whole metres in the upper 32 bits.
  const std::int64_t altitude = std::int64_t{900} << 32;  // 900 m
  area.storeRead(0x0570, &altitude, 8);
  // Cycle 0 asks for the weather at the aircraft, and its answer fills area zero at 0xC000.
  wx->pass();  // cycle 0: at the aircraft
  dispatch();
  WeatherRecord r;
  area.loadRead(0xC000, r.bytes.data(), kAreaSize);
  EXPECT_EQ(r.get<std::uint16_t>(field::kPressure), 1008 * 16);
  ASSERT_EQ(r.windCount(), 1);
  EXPECT_EQ(r.wind(0).speed, 15);
  // The log shows request type 2 and a 0 ms wait, since the clock did not move between request and
  // answer.
  EXPECT_TRUE(logged("WX Received in (0 mSecs), WX request type 2, Lat=0.00, Lon=0.00"));

  // Cycle 1 asks nothing; cycle 2 the nearest station, which never answers here.
  fake.clearCalls();
  clock.advanceMs(1000), wx->pass();
  clock.advanceMs(1000), wx->pass();
  // Cycle 1 asks nothing; cycle 2 asks for the nearest station.
  ASSERT_EQ(fake.callsNamed("weatherRequestObservationAtNearestStation").size(), 1u);
  (void)fake.callDispatch(handle, [](const std::byte*, std::uint32_t, void*) {}, nullptr);
  // The dispatch above drops the answer so the request stays open; 3500 ms on it is logged as
  // timed out with type 1.
  clock.advanceMs(3500), wx->pass();
  EXPECT_TRUE(logged("WX Error: timed out, WX request type 1, Lat=0.00, Lon=0.00"));
}

TEST_F(WeatherInterfaceTest, OlderOffsetsFollowAreaZeroAndTheirWritesSetTheGlobalWeather) {
  make({}, static_cast<std::uint32_t>(sim::WeatherMode::CUSTOM));
  fake.answerMetar("", "GLOB 121953Z 24015G25KT 9999 SCT030 12/05 Q1008");
  const std::uint16_t simPressure = 0x3F54;  // the simulator's own row at 0x0EC6
  area.storeRead(0x0EC6, &simPressure, 2);
  auto readU16 = [&](std::uint32_t at) {
    std::uint16_t v = 0;
    area.loadRead(at, &v, 2);
    return v;
  };

  // An answer at the aircraft fills the older offsets and their write copy 0x82 higher.
  wx->pass();
  // The answer at the aircraft also fills the older offsets, except the pressure row the simulator
  // owns.
  dispatch();
  // G25 is written as the total gust speed at the aircraft.
  EXPECT_EQ(readU16(0x0E96), 25) << "gust at the aircraft";
  EXPECT_EQ(readU16(0x0E9E), 4) << "scattered: 4 octas";
  EXPECT_EQ(readU16(0x0E9C), 914) << "cloud base";
  EXPECT_EQ(readU16(0x0ECA), 15) << "surface wind speed";
  // 240 degrees in 16-bit angle units, rounded by adding half the divisor: 43690.7 becomes 43691.
  EXPECT_EQ(readU16(0x0ECC), (240 * 65536 + 180) / 360) << "surface wind direction";
  EXPECT_EQ(readU16(0x0EF2), 12 * 256) << "temperature";
  EXPECT_EQ(readU16(0x0EC6), simPressure) << "the simulator's row is left alone";
  // The write copy starts at 0x0F1A, 0x82 above 0x0E98. It matches the block byte for byte except
  // for the two pressure bytes at 0x0EC6.
  std::uint8_t block[0x0F0A - 0x0E98], copy[sizeof block];
  area.loadRead(0x0E98, block, sizeof block);
  area.loadRead(0x0F1A, copy, sizeof copy);
  EXPECT_EQ(0, std::memcmp(block, copy, 0x0EC6 - 0x0E98));
  EXPECT_EQ(0, std::memcmp(block + (0x0EC8 - 0x0E98), copy + (0x0EC8 - 0x0E98), 0x0F0A - 0x0EC8));

  // A pressure written at 0x0EC6 lands at 0x0F48: the global record changes at once, the
  // simulator on the next pass, after the station weather is cleared.
  fake.clearCalls();
  log.clear();
  // 0x0F48 is 0x0EC6 + 0x82, the pressure's place in the write copy.
  write<std::uint16_t>(0x0F48, 1000 * 16);
  WeatherRecord global;
  area.loadRead(0xC400, global.bytes.data(), kAreaSize);
  EXPECT_EQ(global.icao(), "GLOB");
  EXPECT_EQ(global.get<std::uint16_t>(field::kPressure), 1000 * 16);
  ASSERT_EQ(global.windCount(), 1) << "the rest from the weather at the aircraft";
  EXPECT_EQ(global.wind(0).speed, 15);
  // A non-zero stamp shows the global record at 0xC400 was written by this write alone.
  EXPECT_NE(global.get<std::uint32_t>(field::kStamp), 0u);
  EXPECT_EQ(readU16(0x0F48), 1000 * 16) << "the copy shows what was written";
  // The write itself makes no simulator call; the sending waits for the next pass.
  EXPECT_TRUE(callNames().empty());

  // The next pass clears the station weather with an empty observation, switches to global mode,
  // and sends the global record's METAR.
  clock.advanceMs(100);
  wx->pass();
  std::vector<std::string> sets;
  for (const auto& name : callNames())
    if (!name.starts_with("weatherRequest")) sets.push_back(name);
  EXPECT_EQ(sets, (std::vector<std::string>{"weatherSetObservation", "weatherSetModeGlobal", "weatherSetObservation"}));
  auto observations = fake.callsNamed("weatherSetObservation");
  ASSERT_EQ(observations.size(), 2u);
  EXPECT_EQ(observations[0]->texts[0], "");
  EXPECT_TRUE(observations[1]->texts[0].starts_with("GLOB ")) << observations[1]->texts[0];
  EXPECT_NE(observations[1]->texts[0].find(" 24015G25KT"), std::string::npos) << observations[1]->texts[0];
  EXPECT_TRUE(observations[1]->texts[0].ends_with(" Q1000")) << observations[1]->texts[0];
  EXPECT_TRUE(logged("Weather cleared automatically for FS98 changes"));

  // Rain through 0x04D4: the same record gets it, and global mode needs no second clear.
  fake.clearCalls();
  log.clear();
  // Precipitation type 1 at 0x04D4, outside the copied block, is applied to the same global
  // record.
  write<std::uint16_t>(0x04D4, 1);
  clock.advanceMs(100);
  wx->pass();
  observations = fake.callsNamed("weatherSetObservation");
  ASSERT_EQ(observations.size(), 1u);
  EXPECT_TRUE(observations[0]->texts[0].ends_with(" Q1000")) << observations[0]->texts[0];
  EXPECT_NE(observations[0]->texts[0].find("VR000N"), std::string::npos) << observations[0]->texts[0];
  // The simulator is already in global mode, so no clear comes first this time.
  EXPECT_FALSE(logged("Weather cleared automatically for FS98 changes"));
  area.loadRead(0xC400, global.bytes.data(), kAreaSize);
  // Rate 1, as for any type written without a rate.
  EXPECT_EQ(global.cloud(0).precipType, 1);
  EXPECT_EQ(global.cloud(0).precipRate, 1);
  EXPECT_EQ(readU16(0x04D4), 1);

  // Nothing is sent twice.
  fake.clearCalls();
  clock.advanceMs(100);
  wx->pass();
  // An unchanged global record is not sent again on the next pass.
  EXPECT_TRUE(fake.callsNamed("weatherSetObservation").empty());
}

TEST_F(WeatherInterfaceTest, InGlobalModeTheGlobalWeatherFillsAreaZeroAndTheOlderOffsets) {
  // In global mode the global weather is read by station GLOB, not by position, and fills area
  // zero and the older offsets alike.
  make({false, 2}, static_cast<std::uint32_t>(sim::WeatherMode::GLOBAL));
  fake.answerMetar("GLOB", "GLOB 121953Z 09020KT 9999 CLR 08/02 Q0995");
  wx->pass();
  dispatch();
  EXPECT_TRUE(fake.callsNamed("weatherRequestInterpolatedObservation").empty());
  WeatherRecord aircraft;
  area.loadRead(0xC000, aircraft.bytes.data(), kAreaSize);
  EXPECT_EQ(aircraft.get<std::uint16_t>(field::kPressure), 995 * 16);
  std::uint16_t speed = 0;
  area.loadRead(0x0ECA, &speed, 2);
  EXPECT_EQ(speed, 20);
}

TEST_F(WeatherInterfaceTest, NothingAtAllWithNoWeatherAtAll) {
  // With the settings' first flag set, a command, a read request and an older-offset write make no
  // weather call at all.
  make({true, 2});
  command(1, "KSEA");
  write<std::uint32_t>(0xCC04, 5);
  write<std::uint16_t>(0x0F48, 16000);
  wx->pass();
  EXPECT_TRUE(callNames().empty());
}

}  // namespace
}  // namespace vexlor::weather
