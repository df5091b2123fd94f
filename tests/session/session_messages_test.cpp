// Message handling beyond the start: log lines of the optional messages, AI traffic upkeep, retries.
#include "tests/session/session_fixture.h"

#include "sim/session/session_ids.h"

namespace vexlor::sim::testing {
namespace {

// Builds an EDITION message that holds only the edition value. The cases below expect 0 and 2 to
// name a licence and 9 to fall back to Unknown License.
std::vector<std::byte> edition(std::uint32_t value) {
  std::vector<std::byte> m;
  RecvBuilder b(m, RecvId::EDITION);
  b.u32(value);
  b.finish();
  return m;
}

// The event fields are a leading zero, the weather-mode event id and the new mode. Mode 2 is
// expected to log as Custom.
std::vector<std::byte> weatherMode(std::uint32_t mode) {
  std::vector<std::byte> m;
  RecvBuilder b(m, RecvId::EVENT_WEATHER_MODE);
  b.u32(0).u32(ids::kEvWeatherModeChanged).u32(mode);
  b.finish();
  return m;
}

// Apart from the request id, only the first data word is chosen here. It is written signed, so the
// log must show FirstDataDW=-3 rather than its unsigned form.
std::vector<std::byte> clientData(std::uint32_t request, std::int32_t first) {
  std::vector<std::byte> m;
  RecvBuilder b(m, RecvId::CLIENT_DATA);
  b.u32(request).u32(0).u32(1).u32(0).u32(0).u32(1).u32(1).i32(first);
  b.finish();
  return m;
}

TEST_F(SessionTest, OptionalMessagesLogTheirLines) {
  // With kReceived set, every received message also logs a "#SIMC RECV: ID=" line, which each case
  // checks beside its own line.
  settings.logOptions |= session_bits::kReceived;
  start();
  struct Case {
    std::vector<std::byte> message;
    const char* line;
  };
  std::vector<Case> cases;
  cases.push_back({edition(0), "... Using Prepar3D with Academic License"});
  cases.push_back({edition(2), "... Using Prepar3D with Professional Plus License"});
  cases.push_back({edition(9), "... Using Prepar3D with Unknown License"});
  cases.push_back({weatherMode(2), "Weather Mode now = Custom"});
  cases.push_back({clientData(77, -3), "Client Data Received: ID=77, Size=44, FirstDataDW=-3"});
  // The log is cleared before each message, so a line can only come from that case's message. Each
  // message is moved into the queue because each case is used once.
  for (auto& c : cases) {
    SCOPED_TRACE(c.line);
    sessionLog.clear();
    sim.queue(session->mainHandle(), std::move(c.message));
    pump();
    EXPECT_TRUE(logged(c.line));
    EXPECT_TRUE(logged("#SIMC RECV: ID="));
  }
  // An unchanged weather mode is not logged again.
  sessionLog.clear();
  // The previous case already set mode 2, so this message carries no change.
  sim.queue(session->mainHandle(), weatherMode(2));
  pump();
  EXPECT_FALSE(logged("Weather Mode now"));
}

// Counts the scan calls the session makes. lastDataMs reports last, which stays 0 until the test
// sets it, so at first the session sees no AI data.
struct CountingTraffic final : TrafficSeam {
  void firstScans() override { ++first; }
  void repeatScans() override { ++repeats; }
  void restartScanning() override { ++restarts; }
  std::uint64_t lastDataMs() override { return last; }
  int first = 0, repeats = 0, restarts = 0;
  std::uint64_t last = 0;
};

TEST_F(SessionTest, TrafficScansStartTenSecondsAfterStartEverythingAndAreWatched) {
  // The session is built by hand so that the traffic seam is CountingTraffic while the host seam
  // stays the recording one; the control and plugin seams are left unset.
  CountingTraffic traffic;
  settings.simConnectStallTime = 1;  // (1 + 1) x 4 = 8 s without AI data
  SessionDeps deps;
  deps.link = &sim;
  deps.area = &target;
  deps.rows = &rows;
  deps.ui = &ui;
  deps.clock = &clock;
  deps.files = &files;
  deps.log = &sessionLog;
  deps.seams.host = &seams;
  deps.seams.traffic = &traffic;
  session = std::make_unique<Session>(std::move(deps), settings);
  ASSERT_TRUE(session->open());
  pump();
  queueEvent(ids::kEvSimStart);
  replyUserAircraft(1);
  // With 0x3D00 non-zero and 0x0264 set below, the start condition is met with no data rows
  // arriving, as the assertion after the loop requires.
  target.readImage()[0x3D00] = 'C';
  setValue<std::uint16_t>(0x0264, 1);  // paused in a running simulation counts as ready
  int second = 0;
  // Each second queues the simulator's one-second event before the clock moves. This way the
  // session keeps seeing events and its watchdog does not reconnect during the count.
  auto run = [&](int seconds) {
    for (int s = 0; s < seconds; ++s) {
      sim.queueEvent(session->mainHandle(), ids::kEvOneSec);
      tick();
      ++second;
    }
  };
  while (!session->everythingStarted() && second < 30) run(1);
  ASSERT_TRUE(session->everythingStarted());
  // Nine seconds after the start no scan has run; the tenth second brings the first.
  run(9);
  EXPECT_EQ(traffic.first, 0);
  run(1);
  EXPECT_EQ(traffic.first, 1) << "ten seconds after start everything";
  // Five seconds after the first scans, at 15 s, one repeat has run and there is no restart yet,
  // even though lastDataMs still returns 0.
  run(5);
  EXPECT_EQ(traffic.repeats, 1);
  EXPECT_EQ(traffic.restarts, 0);
  // By 19 s the missing AI data has passed the 8 s limit, and scanning restarts once with its log
  // line.
  run(4);
  EXPECT_EQ(traffic.restarts, 1);
  EXPECT_TRUE(logged("**** Restarting traffic scanning due to non-reception ****"));
  // Fresh data makes lastDataMs current, so the following 8 seconds stay within the limit and
  // bring no second restart.
  traffic.last = clock.nowMs();
  run(8);
  EXPECT_EQ(traffic.restarts, 1) << "data came";
}

TEST_F(SessionTest, AConnectionLostAfterItWorkedIsRetriedAfterFiveSeconds) {
  // Without the AI client each attempt is a single open, so the open count moves by exactly one
  // per attempt.
  settings.useAiClient = false;
  start();
  // Both queued failures are used up by the reconnection, which leaves no main handle. The later
  // retry meets no failure and succeeds.
  sim.failNextOpen(kFail);
  sim.failNextOpen(kFail);
  session->reconnect(false, "**** test ****");
  EXPECT_EQ(session->mainHandle(), kNoHandle);
  const std::size_t opens = sim.callsNamed("open").size();
  // Four seconds after the loss, no open has been tried.
  for (int s = 1; s <= 4; ++s) tick();
  EXPECT_EQ(sim.callsNamed("open").size(), opens);
  // The fifth second brings the retry and its log line. After a connection that worked the wait is
  // 5 s, against 15 s in the start tests for one that never opened.
  tick();
  EXPECT_TRUE(logged("**** Retrying SimConnect connection ... ****"));
  EXPECT_EQ(sim.callsNamed("open").size(), opens + 1);
  EXPECT_NE(session->mainHandle(), kNoHandle);
}

TEST_F(SessionTest, TextEndsReachTheDisplayAndAQuitPipeIsQuiet) {
  struct Display final : DisplaySeam {
    void textEnded(std::uint32_t id) override { ended.push_back(id); }
    std::vector<std::uint32_t> ended;
  } display;
  // kDisplayWindows enables the TEXT_DESTROY log line checked below.
  settings.logOptions |= session_bits::kDisplayWindows;
  SessionDeps deps;
  deps.link = &sim;
  deps.area = &target;
  deps.rows = &rows;
  deps.ui = &ui;
  deps.clock = &clock;
  deps.files = &files;
  deps.log = &sessionLog;
  deps.seams.display = &display;
  session = std::make_unique<Session>(std::move(deps), settings);
  ASSERT_TRUE(session->open());
  pump();
  std::vector<std::byte> m;
  RecvBuilder b(m, RecvId::EVENT_TEXT_DESTROYED);
  // The fields are a leading zero, text id 4242, a result of 0x00010004 and flags 3. The log
  // prints the result in decimal (0x00010004 = 65540) and the flags as eight hex digits.
  b.u32(0).u32(4242).u32(0x00010004).u32(3);
  b.finish();
  sim.queue(session->mainHandle(), std::move(m));
  pump();
  EXPECT_EQ(display.ended, (std::vector<std::uint32_t>{4242}));
  EXPECT_TRUE(logged("### TEXT_DESTROY: 4242 (TIMEOUT) Result: 65540, Flags 00000003"));

  // The simulator has quit: its closed pipe is not reported as a dispatch failure.
  sim.setQuit(session->mainHandle());
  // Any event will do here: queuing it makes the pump dispatch on the quit connection, whose
  // closed pipe must not log a dispatch failure.
  sim.queueEvent(session->mainHandle(), ids::kEvPaused);
  pump();
  EXPECT_FALSE(logged("Failed on SimConnect_CallDispatch"));
}

}  // namespace
}  // namespace vexlor::sim::testing

namespace vexlor::sim::testing {
namespace {

TEST_F(SessionTest, AIClientExceptionsAreNotTracedToTheMainClientsRows) {
  start();
  replyUserAircraft(1);
  // A send id that names a row's AddData on the main connection means nothing on the AI client.
  std::uint32_t row = 0;
  // The search takes the first requested row that has a non-zero AddData send id on the main
  // connection.
  for (std::uint32_t i = kFirstRow; i <= kLastRow && !row; ++i)
    if (map.isRequested(i) && map.row(i).addDataRequestId != 0) row = i;
  const std::int32_t def = map.row(row).definitionId;
  const std::uint32_t count = session->itemCount(def);
  // Untraced exceptions are logged only with kSimEvents, so the bit is added to the live settings
  // before the exception arrives.
  auto s = session->settings();
  s.logOptions |= session_bits::kSimEvents;
  session->setSettings(s);
  // The same send id arrives on the AI handle. The row's definition keeps its item count, and the
  // id is reported as an unknown request.
  sim.queueException(session->aiHandle(), Exception::NAME_UNRECOGNIZED, map.row(row).addDataRequestId, 1);
  pump();
  EXPECT_EQ(session->itemCount(def), count);
  EXPECT_TRUE(logged("unknown request!"));
}

}  // namespace
}  // namespace vexlor::sim::testing

namespace vexlor::sim::testing {
namespace {

TEST_F(SessionTest, InvalidMetarIsLoggedOnlyWithWeatherLoggingTwentySecondsAfterStart) {
  struct Weather final : WeatherSeam {
    // Only send id 4444 gets a description, and the expected log line ends with it.
    std::optional<std::string> traceSendId(std::uint32_t sendId) override {
      if (sendId == 4444) return std::string("Weather request type 1");
      return std::nullopt;
    }
  } weather;
  // kWeather lets the METAR line be logged at all; the checks below cover its timing.
  settings.logOptions |= session_bits::kWeather;
  SessionDeps deps;
  deps.link = &sim;
  deps.area = &target;
  deps.rows = &rows;
  deps.ui = &ui;
  deps.clock = &clock;
  deps.files = &files;
  deps.log = &sessionLog;
  deps.seams.host = &seams;
  deps.seams.weather = &weather;
  session = std::make_unique<Session>(std::move(deps), settings);
  ASSERT_TRUE(session->open());
  pump();
  queueEvent(ids::kEvSimStart);
  replyUserAircraft(1);
  target.readImage()[0x3D00] = 'C';
  setValue<std::uint16_t>(0x0264, 1);
  auto second = [&] {
    sim.queueEvent(session->mainHandle(), ids::kEvOneSec);
    tick();
  };
  // The log is never cleared, so each false result also shows that no earlier call logged the
  // line.
  auto metar = [&] {
    sim.queueException(session->mainHandle(), Exception::WEATHER_INVALID_METAR, 4444, 0);
    pump();
    return logged("Exception 14 \"WEATHER_INVALID_METAR\", Ref 4444, Index param 0 on Weather request type 1");
  };
  // Before start everything, the exception produces no line.
  EXPECT_FALSE(metar()) << "before start everything";
  for (int s = 0; s < 30 && !session->everythingStarted(); ++s) second();
  ASSERT_TRUE(session->everythingStarted());
  // Twenty seconds after the start still fall within the quiet period.
  for (int s = 0; s < 20; ++s) second();
  EXPECT_FALSE(metar()) << "within 20 seconds of the start";
  // One more second, the twenty-first, lets the line through.
  second();
  EXPECT_TRUE(metar());
}

}  // namespace
}  // namespace vexlor::sim::testing
