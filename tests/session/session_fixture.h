// A session over FakeSim, the real OffsetMap on plain buffers, a fake clock and a loop, for tests.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/dispatcher.h"
#include "sim/link/recv.h"
#include "sim/offsetmap/offset_map.h"
#include "sim/session/offset_map_rows.h"
#include "sim/session/session.h"
#include "tests/support/offsetmap/offsetmap_fakes.h"
#include "tests/support/platform/fake_clock.h"
#include "tests/support/sim/fake_sim.h"
#include "tests/support/world/memory_file_system.h"
#include "tests/support/platform/recording_log.h"

namespace vexlor::sim::testing {

/// Records what the session asked of the subsystems around it.
struct RecordingSeams final : HostSeam, PluginSeam, ControlSeam, TrafficSeam {
  // HostSeam
  bool loadComplete() override { return loaded; }
  void startEverything() override { ++startEverythingRuns; }
  void writeGeneral(std::string_view key, std::string_view value) override {
    general.emplace_back(std::string(key) + "=" + std::string(value));
  }
  std::optional<std::string> chooseFile(std::string_view, std::string_view folder) override {
    startFolders.emplace_back(folder);
    return chosenFile;
  }
  void openOptionsDialog() override { ++optionsDialogs; }
  // PluginSeam
  void runInitPlugin() override { ++initPluginRuns; }
  // ControlSeam
  void unmaskAxisEvents(SimLink& link, Handle h) override {
    // Remember how many definitions existed when the axes were unmasked.
    unmaskedBeforeDefinitions.push_back(countCalls ? countCalls() : 0);
    (void)link, (void)h;
  }
  void sendControl(std::uint32_t control, std::int32_t parameter) override { controls.push_back({control, parameter}); }
  // TrafficSeam
  void nearestAirports(std::span<const std::byte>, std::uint32_t count) override { airportCounts.push_back(count); }

  bool loaded = true;
  int startEverythingRuns = 0;
  int initPluginRuns = 0;
  int optionsDialogs = 0;
  std::vector<std::string> general;
  std::vector<std::string> startFolders;
  std::optional<std::string> chosenFile;
  std::vector<std::size_t> unmaskedBeforeDefinitions;
  std::function<std::size_t()> countCalls;
  std::vector<std::pair<std::uint32_t, std::int32_t>> controls;
  std::vector<std::uint32_t> airportCounts;
};

class SessionTest : public ::testing::Test {
 protected:
  SessionTest() {
    seams.countCalls = [this] { return sim.callsNamed("addToDataDefinition").size(); };
  }

  /// Builds the session with the settings as they are now.
  void make() {
    SessionDeps deps;
    deps.link = &sim;
    deps.area = &target;
    deps.rows = &rows;
    deps.ui = useLoop ? &ui : nullptr;
    deps.clock = &clock;
    deps.files = &files;
    deps.log = &sessionLog;
    deps.seams.host = &seams;
    deps.seams.plugins = &seams;
    deps.seams.controls = &seams;
    deps.seams.traffic = &seams;
    session = std::make_unique<Session>(std::move(deps), settings);
  }

  /// Opens and runs whatever the link queued.
  void start() {
    make();
    ASSERT_TRUE(session->open());
    pump();
  }

  /// Runs posted work (message dispatches, reconnection requests) until none is left.
  void pump() {
    for (int i = 0; i < 8; ++i) ui.runOnce(0);
  }

  void queueEvent(std::uint32_t id, std::uint32_t data = 0) {
    sim.queueEvent(session->mainHandle(), id, data);
    pump();
  }

  /// The user aircraft reply to the lookup (request -1).
  void replyUserAircraft(std::uint32_t objectId) {
    std::vector<std::byte> m;
    RecvBuilder b(m, RecvId::SIMOBJECT_DATA_BYTYPE);
    b.u32(0xFFFFFFFFu).u32(objectId).u32(0xDEAFDEAF).u32(0).u32(0).u32(1).u32(1).i32(1);
    b.finish();
    sim.queue(session->mainHandle(), std::move(m));
    pump();
  }

  /// A tagged data block for one row (the datum as raw bytes of the definition's size).
  void queueRowData(std::uint32_t row, std::int32_t def, const void* datum, std::uint32_t size) {
    std::vector<std::byte> m;
    RecvBuilder b(m, RecvId::SIMOBJECT_DATA);
    b.u32(static_cast<std::uint32_t>(def)).u32(session->userObjectId()).u32(static_cast<std::uint32_t>(def));
    b.u32(RequestFlag::TAGGED).u32(0).u32(1).u32(1).u32(row).raw(datum, size);
    b.finish();
    sim.queue(session->mainHandle(), std::move(m));
    pump();
  }

  bool logged(std::string_view part) const {
    for (const auto& l : sessionLog.lines())
      if (l.find(part) != std::string::npos) return true;
    return false;
  }
  int loggedCount(std::string_view part) const {
    int n = 0;
    for (const auto& l : sessionLog.lines())
      if (l.find(part) != std::string::npos) ++n;
    return n;
  }

  std::uint8_t byteAt(std::uint32_t offset) { return target.readImage()[offset]; }
  template <typename T>
  T valueAt(std::uint32_t offset) {
    T v;
    std::memcpy(&v, target.readImage().data() + offset, sizeof v);
    return v;
  }
  template <typename T>
  void setValue(std::uint32_t offset, T v) {
    std::memcpy(target.readImage().data() + offset, &v, sizeof v);
  }
  std::string textAt(std::uint32_t offset, std::size_t max) {
    const char* p = reinterpret_cast<const char*>(target.readImage().data() + offset);
    return std::string(p, strnlen(p, max));
  }

  /// Rows of a definition that the map requests.
  std::uint32_t requestedRows(std::int32_t def) const {
    std::uint32_t n = 0;
    for (std::uint32_t i = kFirstRow; i <= kLastRow; ++i)
      if (map.row(i).definitionId == def && map.isRequested(i)) ++n;
    return n;
  }

  /// Advances the clock one second: the session's own timer runs the supervision.
  void tick() {
    clock.advanceMs(1000);
    pump();
  }

  platform::FakeClock clock;
  platform::Dispatcher ui{clock};
  FakeSim sim;
  BufferTarget target;
  RecordingHooks hooks;
  RecordingLog mapLog;
  OffsetMap map{target, hooks, mapLog, clock};
  OffsetMapRows rows{map};
  world::MemoryFileSystem files;
  RecordingSeams seams;
  SessionSettings settings;
  bool useLoop = true;
  platform::RecordingLog sessionLog;
  std::unique_ptr<Session> session;
};

}  // namespace vexlor::sim::testing
