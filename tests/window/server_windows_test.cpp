// The module's windows: what outside senders reach, the message tables, chain procedures, hooks and restore.
#include "host/window/server_windows.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <thread>
#include <vector>

#include "host/window/menu_list.h"
#include "host/window/window_messages.h"
#include "ipc/offset_area.h"
#include "ipc/request_server.h"
#include "platform/message_endpoint.h"
#include "platform/shared_memory.h"
#include "tests/support/platform/fake_clock.h"
#include "tests/support/platform/recording_log.h"

namespace vexlor::window {
namespace {

using platform::Message;
using platform::WindowHandle;

// Records each service call as a short string in calls, so tests can compare the order of what the
// windows asked for. The public flags steer the answers.
struct RecordingServices : WindowServices {
  std::vector<std::string> calls;
  ServerWindows* windows = nullptr;
  platform::WindowSystem* system = nullptr;
  int buttonScans = 0;
  // When set, each button scan sends a further scan message to the module window on the same
  // thread. The scan tests use this to see whether a second scan starts inside the first.
  bool nestScan = false;
  bool dialogOpen = false;
  bool stop = false;
  bool saveOn = true;
  std::vector<bool> rightButton;

  void processButtons(bool oneList, std::int64_t) override {
    ++buttonScans;
    calls.push_back(oneList ? "buttons1" : "buttons");
    // A scan that triggers another scan message on the same thread.
    if (nestScan) system->send(windows->moduleWindow(), {kMsgScanButtons, 0, 0});
  }
  void recordDeviceButton(std::uint64_t, std::int64_t) override { calls.push_back("record"); }
  bool optionsDialogOpen() override { return dialogOpen; }
  void sendControl(std::uint32_t c, std::int64_t) override { calls.push_back("send" + std::to_string(c)); }
  void directCalibration(std::uint32_t c, std::int64_t) override { calls.push_back("calib" + std::to_string(c)); }
  // Returning stop lets a test make the command filter swallow a control.
  bool stopThese(std::uint32_t) override { return stop; }
  // Returns p + 1, so an internal control sent with 41 comes back as 42.
  std::int64_t runInternalControl(std::uint32_t c, std::int64_t p) override {
    calls.push_back("internal" + std::to_string(c));
    return p + 1;
  }
  // Records the control number and signed value, so tests can see the mapped pair and any
  // negation.
  bool axisControl(std::uint32_t c, std::int64_t v) override {
    calls.push_back("axis" + std::to_string(c) + ":" + std::to_string(v));
    return false;
  }
  void luaWrite(std::uint32_t o, std::uint32_t n) override { calls.push_back("lua" + std::to_string(o) + "/" + std::to_string(n)); }
  void reconnect(std::uint64_t) override { calls.push_back("reconnect"); }
  bool savePreviousFlightOn() override { return saveOn; }
  void saveFlight(std::string_view title, std::string_view description) override {
    calls.push_back("save:" + std::string(title) + ":" + std::string(description));
  }
  void displayWindowEvent(WindowHandle, DisplayWindowEvent e) override { calls.push_back("display" + std::to_string(int(e))); }
  void sendRightButton(bool down) override { rightButton.push_back(down); }
  void registerDeviceNotification() override { calls.push_back("notify"); }
  // Only window 77 has a known owner. Any other handle gives nullopt, which the focus lines report
  // as "culprit unknown".
  std::optional<WindowOwner> ownerOf(WindowHandle window) override {
    if (window != 77) return std::nullopt;
    return WindowOwner{4242, "chat.exe"};
  }
  std::vector<std::uint32_t> offered;
  std::uint32_t take = 0;  // a message id the input handling takes
  // Records every offered message id and always sets result to 42. It returns true only for the id
  // in take, so only that message is taken and 42 goes back to the sender.
  bool offerKey(WindowHandle, const platform::Message& m, std::int64_t& result) override {
    offered.push_back(m.id);
    result = 42;
    return m.id == take;
  }
};

// The window is multiplied by zero, so the result is message * 1000 + wParam. For example,
// kWmKeyDown with key 65 gives kWmKeyDown * 1000 + 65, which shows which message and key reached
// the chain.
std::int64_t recordingChain(std::uint64_t window, std::uint32_t message, std::uint64_t wParam, std::int64_t) {
  return static_cast<std::int64_t>(window * 0 + message * 1000 + wParam);
}

class ServerWindowsTest : public ::testing::Test {
 protected:
  // Creates the simulator's main window before each test. Its procedure records every message and
  // answers 7, so a result of 7 shows a message reached the simulator's own procedure.
  void SetUp() override {
    main_ = system_.create(kSimulatorMainClass, "Prepar3D", [this](WindowHandle, const Message& m) -> std::int64_t {
      simulatorSaw_.push_back(m);
      return 7;
    });
    services_.system = &system_;
  }

  // Without a request server the ipc hook answers 99, which is why kMsgIdentify returns 99 in the
  // table test. isRequestMessage accepts only request_. afterSubclass counts thread starts. The
  // environment hook returns appData_ whatever name is asked.
  ServerWindows& make(std::uint64_t logOptions = 1) {
    ServerWindowsDeps deps;
    deps.windows = &system_;
    deps.clock = &clock_;
    deps.area = &area_;
    deps.services = &services_;
    log_.setOptions(logOptions);
    deps.log = &log_;
    deps.ipc = [this](std::uint32_t m, std::uint64_t w, std::int64_t l, std::uint32_t tag) -> std::int64_t {
      ipcCalls_.push_back({m, w, l, tag});
      return server_ ? server_->handleMessage(m, w, l, tag) : 99;
    };
    deps.isRequestMessage = [this](std::uint32_t m) { return m == request_; };
    deps.afterSubclass = [this] { ++threadsStarted_; };
    deps.files = &platform::localFileSystem();
    deps.environment = [this](std::string_view) { return appData_; };
    windows_ = std::make_unique<ServerWindows>(std::move(deps));
    // Set after construction so that nestScan can send back to the module window.
    services_.windows = windows_.get();
    return *windows_;
  }
  /// Window start and the 1.5 s subclassing, on the fake clock.
  void startAll() {
    windows_->searchThenStart();
    // The dispatcher runs once after exactly the subclass delay, and the assertion then requires
    // the main window to be subclassed.
    clock_.advanceMs(ServerWindows::kSubclassDelayMs);
    ui_.runOnce(0);
    ASSERT_TRUE(windows_->mainSubclassed());
  }
  // Sends synchronously and returns what the module window's procedure answered.
  std::int64_t toModule(std::uint32_t id, std::uint64_t w = 0, std::int64_t l = 0) {
    return system_.send(windows_->moduleWindow(), {id, w, l});
  }
  std::int64_t toMain(std::uint32_t id, std::uint64_t w = 0, std::int64_t l = 0) { return system_.send(main_, {id, w, l}); }

  struct IpcCall {
    std::uint32_t message;
    std::uint64_t w;
    std::int64_t l;
    std::uint32_t tag;
  };
  platform::FakeClock clock_;
  platform::Dispatcher ui_{clock_};
  platform::WindowSystem system_{ui_};
  ipc::OffsetArea area_;
  RecordingServices services_;
  WindowHandle main_ = 0;
  std::vector<Message> simulatorSaw_;
  platform::RecordingLog log_;
  std::vector<IpcCall> ipcCalls_;
  // The default stands until a test replaces it with the request server's primary message.
  std::uint32_t request_ = 0xC123;
  int threadsStarted_ = 0;
  std::optional<std::string> appData_;
  std::unique_ptr<ipc::RequestServer> server_;
  std::unique_ptr<ServerWindows> windows_;
};

TEST_F(ServerWindowsTest, OutsideSendersReachOnlyTheRequestMessages) {
  char pattern[] = "/tmp/vexlor-windows-XXXXXX";
  const std::string folder = ::mkdtemp(pattern);
  // The pid in the name keeps concurrent test processes from opening the same atom table.
  const std::string atomName = "vexlor-test-window-atoms-" + std::to_string(::getpid());
  auto atoms = platform::AtomTable::openNamed(atomName);
  ASSERT_TRUE(atoms);
  auto& windows = make();
  ipc::RequestServerOptions options;
  options.folder = folder;
  options.atoms = &*atoms;
  // Messages arriving from outside are handed to the windows together with the class name they
  // were addressed to.
  options.deliver = [&windows](std::string_view cls, std::uint32_t m, std::uint64_t w, std::int64_t l) {
    return windows.deliverFromOutside(cls, m, w, l);
  };
  server_ = std::make_unique<ipc::RequestServer>(ui_, area_, options);
  ASSERT_TRUE(server_->start());
  // Taken before startAll, so isRequestMessage recognises the server's message from then on.
  request_ = server_->primaryMessage();
  startAll();
  // Drops the calls made during start, such as the device notification, so the later check sees
  // only outside traffic.
  services_.calls.clear();

  // Connects once per window class and sends the same ten messages each time, including a chain
  // procedure address as lParam. A failed send is stored as -12345. If a connection fails, fewer
  // than 20 results come back and the size assertion fails.
  auto outside = std::async(std::launch::async, [&] {
    std::vector<std::int64_t> results;
    for (const char* cls : {"VXLRMAIN", "FS98MAIN"}) {
      auto connection = platform::MessageConnection::connect(folder, cls);
      if (!connection) return results;
      const auto chain = reinterpret_cast<std::int64_t>(&recordingChain);
      for (const platform::WindowMessage& m : std::vector<platform::WindowMessage>{
               {kMsgSetChainProc, 0, chain}, {kMsgScanButtons, 0, 0}, {kMsgSendControl, 65600, 0},
               {kMsgLuaWrite, 0x3000, 4}, {kMsgReconnect, 0, 0}, {platform::kWmCommand, 64500, 0},
               {kMsgControlFromSim, 0x1011C, 0x8000}, {kMsgProcess64, 16, 0x1000}, {request_, 0, 0},
               {kMsgIdentify, 0, 0}}) {
        auto r = connection->send(m, 5000);
        results.push_back(r ? *r : -12345);
      }
    }
    return results;
  });
  while (outside.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) ui_.runOnce(5);
  const auto results = outside.get();
  // Two classes times ten messages.
  ASSERT_EQ(results.size(), 20u);
  for (std::size_t i = 0; i < results.size(); ++i) {
    SCOPED_TRACE(i);
    // The identification query is answered; everything else yields 0 (atom 0 is refused).
    EXPECT_EQ(results[i], i % 10 == 9 ? ipc::kModuleIdentification : 0);
  }
  EXPECT_FALSE(windows.chainInstalled());
  // front() is streamed only when the expectation fails, that is, when calls is not empty.
  EXPECT_TRUE(services_.calls.empty()) << services_.calls.front();
  // Only the request messages reached a procedure, each with its window's source tag.
  ASSERT_EQ(ipcCalls_.size(), 2u);
  // One request message per class reached ipc, and the two tags tell the classes apart.
  EXPECT_EQ(ipcCalls_[0].message, request_);
  EXPECT_EQ(ipcCalls_[0].tag, ipc::kTagVxlrMain);
  EXPECT_EQ(ipcCalls_[1].tag, ipc::kTagFs98Main);
  // The command sent from outside was never forwarded to the simulator window.
  for (const auto& m : simulatorSaw_) EXPECT_NE(m.id, platform::kWmCommand);

  // The server is released before its atom table and folder are removed.
  server_.reset();
  (void)platform::SharedMemory::unlink(atomName);
  ::rmdir(folder.c_str());
}

TEST_F(ServerWindowsTest, ButtonScanNeverNests) {
  make();
  startAll();
  services_.nestScan = true;
  // wParam 1 asks for the single-list scan. The scan it triggers from inside itself is not run, so
  // the count stays at 1.
  toModule(kMsgScanButtons, 1, 3);
  EXPECT_EQ(services_.buttonScans, 1);
  toModule(kMsgScanButtons, 0, 0);
  EXPECT_EQ(services_.buttonScans, 2);
  // 1228 records and scans all, unless the options dialog is open.
  services_.nestScan = false;
  toModule(kMsgDeviceButton, 5, 73);
  services_.dialogOpen = true;
  toModule(kMsgDeviceButton, 5, 73);
  // Trace: "notify" comes from start, "buttons1" and "buttons" from the two scans, "record" and
  // "buttons" from the first device button, and only "record" once the dialog is open.
  EXPECT_EQ(services_.calls, (std::vector<std::string>{"notify", "buttons1", "buttons", "record", "buttons", "record"}));
}

TEST_F(ServerWindowsTest, UnknownNumbersGoToTheSavedProcedure) {
  make();
  startAll();
  simulatorSaw_.clear();
  // An id the main window does not handle goes to the saved simulator procedure, which answers 7.
  EXPECT_EQ(toMain(platform::kWmUser + 999, 1, 2), 7);
  EXPECT_EQ(toMain(platform::kWmCommand, 12345, 0), 7);
  // runInternalControl returns 41 + 1.
  EXPECT_EQ(toMain(platform::kWmCommand, 64500, 41), 42);  // internal control, not passed on
  // Only the first two messages reached the simulator; the internal control did not.
  ASSERT_EQ(simulatorSaw_.size(), 2u);
  EXPECT_EQ(simulatorSaw_[0].id, platform::kWmUser + 999);
  EXPECT_EQ(simulatorSaw_[1].wParam, 12345u);
  // Numbers the server window does not know are answered with 0.
  EXPECT_EQ(toModule(platform::kWmUser + 999), 0);
}

TEST_F(ServerWindowsTest, MessageTableOfTheServerWindow) {
  make();
  startAll();
  services_.calls.clear();
  // 64101 goes to directCalibration and 64145 to sendControl, as the expected calls show.
  toModule(kMsgSendControl, 64101, 0);
  toModule(kMsgSendControl, 64145, 0);
  // 0x66C0 is recorded in decimal as 26304.
  toModule(kMsgLuaWrite, 0x66C0, 4);
  toModule(kMsgReconnect, kReconnectStalled, 0);
  EXPECT_EQ(services_.calls, (std::vector<std::string>{"calib64101", "send64145", "lua26304/4", "reconnect"}));
  EXPECT_EQ(log_.lines().back(), "**** SimConnect Data Stalled! Re-connecting now ... ****");
  // A device-change message is answered with 1.
  EXPECT_EQ(toModule(platform::kWmDeviceChange), 1);
  EXPECT_EQ(toModule(kMsgIdentify), 99);  // the IPC part answers
}

// The window's log lines as users read them, letter by letter: who took the focus, and why the
// simulator connection restarts.
TEST_F(ServerWindowsTest, FocusAndReconnectLinesAsWritten) {
  // Only the kLogExtras bit is set, which is enough for the focus and reconnect lines to appear.
  make(1u << kLogExtras);
  startAll();
  log_.clear();
  // The lParam of an activate message and the wParam of a kill-focus message carry the other
  // window. 77 resolves to an owner, while 5 and 0 do not.
  toMain(platform::kWmActivate, kWaInactive, 77);
  toMain(platform::kWmActivate, kWaInactive, 5);
  toMain(platform::kWmKillFocus, 77);
  toMain(platform::kWmKillFocus, 0);
  toModule(kMsgReconnect, kReconnectByRequest, 0);
  // Reason 1 gives the "for application" line.
  toModule(kMsgReconnect, 1, 0);
  EXPECT_EQ(log_.lines(), (std::vector<std::string>{"Deactivated for PID=4242, \"chat.exe\"", "Deactivated: culprit unknown",
                                              "Lost focus to PID=4242, \"chat.exe\"", "Focus lost: culprit unknown",
                                              "**** SimConnect reconnecting now by request ... ****",
                                              "**** SimConnect reconnecting now for application ... ****"}));
}

TEST_F(ServerWindowsTest, ChainProcedureGetsKeysWithTheMainWindowAsTarget) {
  make();
  startAll();
  // With no chain procedure installed, a key sent to the module window gets 0.
  EXPECT_EQ(toModule(platform::kWmKeyDown, 65), 0);  // none installed yet
  int notCode = 0;
  // An address that is not the chain function is refused with 0, and nothing is installed.
  EXPECT_EQ(toModule(kMsgSetChainProc, 0, reinterpret_cast<std::int64_t>(&notCode)), 0);
  EXPECT_FALSE(windows_->chainInstalled());
  EXPECT_EQ(toModule(kMsgSetChainProc, 0, reinterpret_cast<std::int64_t>(&recordingChain)), 1);
  EXPECT_EQ(toModule(platform::kWmKeyDown, 65), platform::kWmKeyDown * 1000 + 65);
  simulatorSaw_.clear();
  // A key sent to the main window goes to the chain procedure and not to the simulator.
  EXPECT_EQ(toMain(platform::kWmKeyUp, 66), platform::kWmKeyUp * 1000 + 66);
  EXPECT_TRUE(simulatorSaw_.empty());
}

TEST_F(ServerWindowsTest, CloseLogsAndSavesButLeavesTheThreadsRunning) {
  make();
  startAll();
  // afterSubclass ran once, during startAll.
  EXPECT_EQ(threadsStarted_, 1);
  // Close still reaches the simulator procedure (7), after the log line and the save.
  EXPECT_EQ(toMain(platform::kWmClose), 7);
  EXPECT_EQ(log_.lines().back(), "=== Closing session: waiting for DLLStop to be called ...");
  EXPECT_EQ(services_.calls.back(), "save:Previous Flight:Saved by VEXLOR5");
  services_.saveOn = false;
  services_.calls.clear();
  // With saving of the previous flight off, closing calls no service at all.
  toMain(platform::kWmClose);
  EXPECT_TRUE(services_.calls.empty());
}

TEST_F(ServerWindowsTest, SearchRepeatsUntilTheMainWindowExistsThenSubclassesLater) {
  // With no main window, the search cannot find one and the module window is not created.
  system_.destroy(main_);
  auto& windows = make();
  windows.searchThenStart();
  EXPECT_EQ(windows.moduleWindow(), 0u);
  // After 500 ms the search has run again, and the module window is still 0 because the main
  // window is still missing.
  clock_.advanceMs(500);
  ui_.runOnce(0);
  EXPECT_EQ(windows.moduleWindow(), 0u);
  main_ = system_.create(kSimulatorMainClass, "Prepar3D", [this](WindowHandle, const Message& m) -> std::int64_t {
    simulatorSaw_.push_back(m);
    return 7;
  });
  clock_.advanceMs(500);
  ui_.runOnce(0);
  // Once the main window exists, the next retry creates the module window, but subclassing waits.
  EXPECT_NE(windows.moduleWindow(), 0u);
  EXPECT_FALSE(windows.mainSubclassed());
  // One millisecond short of the delay; the next step reaches exactly kSubclassDelayMs after the
  // module window came up.
  clock_.advanceMs(1499);
  ui_.runOnce(0);
  EXPECT_FALSE(windows.mainSubclassed());
  clock_.advanceMs(1);
  ui_.runOnce(0);
  EXPECT_TRUE(windows.mainSubclassed());
  // Subclassing started the threads exactly once.
  EXPECT_EQ(threadsStarted_, 1);
}

TEST_F(ServerWindowsTest, ClassHooksNoteWindowsAndRestoreGivesEverythingBack) {
  std::vector<Message> childSaw;
  // A child window and a float window exist before the module starts, so start can hook their
  // classes.
  const auto child = system_.create(kSimulatorChildClass, "panel", [&](WindowHandle, const Message& m) -> std::int64_t {
    childSaw.push_back(m);
    return 3;
  });
  system_.create(kSimulatorFloatClass, "map", [](WindowHandle, const Message&) -> std::int64_t { return 0; });
  make();
  startAll();
  EXPECT_TRUE(windows_->classesHooked());
  services_.calls.clear();
  // Move and close are noted as display events 1 and 2, and each message still reaches the child,
  // which answers 3.
  EXPECT_EQ(system_.send(child, {kWmMove, 0, 0}), 3);
  EXPECT_EQ(system_.send(child, {kWmShowWindow, 0, 0}), 3);  // hidden: not noted
  EXPECT_EQ(system_.send(child, {platform::kWmClose, 0, 0}), 3);
  EXPECT_EQ(services_.calls, (std::vector<std::string>{"display1", "display2"}));
  // The creation message is recorded by the child's procedure before the hook is in place.
  EXPECT_EQ(childSaw.size(), 4u);  // its WM_CREATE and the three above

  // The hooked panel closes; the class is hooked again through the next panel that comes.
  system_.destroy(child);
  // Destroying the window the hooks went through leaves the classes unhooked.
  EXPECT_FALSE(windows_->classesHooked());
  std::vector<Message> secondSaw;
  const auto second = system_.create(kSimulatorChildClass, "panel 2", [&](WindowHandle, const Message& m) -> std::int64_t {
    secondSaw.push_back(m);
    return 4;
  });
  // Hooking again goes through the second panel, and its size message is noted as event 1.
  windows_->hookWindowClasses();
  services_.calls.clear();
  EXPECT_EQ(system_.send(second, {kWmSize, 0, 0}), 4);
  EXPECT_EQ(services_.calls, (std::vector<std::string>{"display1"}));

  windows_->killTimers();
  // After restore, command 64500 reaches the simulator (7) instead of the internal control, and a
  // move on the panel is no longer noted.
  windows_->restoreWindowProcs();
  services_.calls.clear();
  simulatorSaw_.clear();
  EXPECT_EQ(toMain(platform::kWmCommand, 64500, 1), 7);
  system_.send(second, {kWmMove, 0, 0});
  EXPECT_TRUE(services_.calls.empty());
  EXPECT_EQ(secondSaw.back().id, kWmMove);
  EXPECT_EQ(simulatorSaw_.size(), 1u);
  windows_->closeWindows();
  // Closing the windows sets the module window handle back to 0.
  EXPECT_EQ(windows_->moduleWindow(), 0u);
}

TEST_F(ServerWindowsTest, LeftClickConversionOnTheMainWindow) {
  make();
  startAll();
  simulatorSaw_.clear();
  windows_->leftClick().arm();
  // While armed, a left press and release are swallowed (0) and sent as a right-button press and
  // release.
  EXPECT_EQ(toMain(platform::kWmLButtonDown), 0);
  EXPECT_EQ(toMain(platform::kWmLButtonUp), 0);
  // The conversion turns itself off after one click, so the next click reaches the simulator.
  EXPECT_EQ(toMain(platform::kWmLButtonDown), 7);  // the following click is normal
  EXPECT_EQ(toMain(platform::kWmLButtonUp), 7);
  EXPECT_EQ(services_.rightButton, (std::vector<bool>{true, false}));
  EXPECT_EQ(simulatorSaw_.size(), 2u);
}

TEST_F(ServerWindowsTest, MouseMessagesReachTheInputHandlingFirst) {
  make();
  startAll();
  simulatorSaw_.clear();
  windows_->leftClick().arm();
  // A taken left press never reaches the conversion, which stays armed.
  services_.take = platform::kWmLButtonDown;
  // offerKey took the press and answered 42.
  EXPECT_EQ(toMain(platform::kWmLButtonDown), 42);
  EXPECT_EQ(windows_->leftClick().state(), LeftClickConversion::State::Armed);
  EXPECT_TRUE(services_.rightButton.empty());
  // A middle-button release cancels the armed conversion.
  services_.take = 0;
  // The high word of lParam carries the mouse message; here it is kWmMButtonUp.
  toMain(platform::kWmSetCursor, 0, std::int64_t{platform::kWmMButtonUp} << 16);
  EXPECT_EQ(windows_->leftClick().state(), LeftClickConversion::State::Off);
  for (auto id : {platform::kWmRButtonUp, platform::kWmSysKeyDown, platform::kWmMouseWheel, platform::kWmParentNotify})
    toMain(id);
  const std::vector<std::uint32_t> expected = {platform::kWmLButtonDown, platform::kWmSetCursor, platform::kWmRButtonUp,
                                               platform::kWmSysKeyDown, platform::kWmMouseWheel,
                                               platform::kWmParentNotify};
  // Every listed message was offered in order, including the press that was taken and the
  // set-cursor message.
  EXPECT_EQ(services_.offered, expected);
}

TEST(LeftClickConversion, SequencesTable) {
  struct Case {
    const char* name;
    std::vector<std::uint32_t> messages;
    std::vector<bool> swallowed;
    std::vector<bool> right;
  };
  const auto down = platform::kWmLButtonDown, up = platform::kWmLButtonUp, rup = platform::kWmRButtonUp;
  // Each case builds a fresh conversion, arms it and feeds the messages. It compares what each
  // message swallowed and the right-button calls made, and requires the conversion to end Off.
  const Case cases[] = {
      {"click", {down, up}, {true, true}, {true, false}},
      // The release got lost: the second press finishes the right click first and is normal.
      {"second press while pending", {down, down, up}, {true, false, false}, {true, false}},
      {"right release disarms", {rup, down, up}, {false, false, false}, {}},
      {"release while armed", {up, down}, {true, false}, {false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<bool> right;
    LeftClickConversion conversion([&](bool d) { right.push_back(d); });
    conversion.arm();
    std::vector<bool> swallowed;
    for (auto m : c.messages) swallowed.push_back(conversion.onMessage(m));
    EXPECT_EQ(swallowed, c.swallowed);
    EXPECT_EQ(right, c.right);
    EXPECT_EQ(conversion.state(), LeftClickConversion::State::Off);
  }
}

TEST_F(ServerWindowsTest, CommandFilterHotKeysStoppedControlsAndAxisPairs) {
  make();
  startAll();
  // Slot 2 has low byte 0xFF and asks for the 0x0268 flag.
  const std::uint32_t slot = 0x000400FF;
  area_.storeRead(0x3210 + 8, &slot, 4);
  // After this command, the slot holds bit 24 on top of its old value and 0x0268 holds 1.
  toMain(platform::kWmCommand, 0xF902, 0);
  std::uint32_t after = 0;
  area_.loadRead(0x3218, &after, 4);
  EXPECT_EQ(after, slot | (1u << 24));
  std::uint16_t flag = 0;
  area_.loadRead(0x0268, &flag, 2);
  EXPECT_EQ(flag, 1);

  simulatorSaw_.clear();
  services_.stop = true;
  // A control that stopThese claims is swallowed (0), and so is the same control while the options
  // dialog is open. Neither reaches the simulator.
  EXPECT_EQ(toMain(platform::kWmCommand, 65600, 0), 0);
  services_.stop = false;
  services_.dialogOpen = true;
  EXPECT_EQ(toMain(platform::kWmCommand, 65600, 0), 0);
  services_.dialogOpen = false;
  EXPECT_TRUE(simulatorSaw_.empty());

  // 1225: absorbed only with bit 15 of the value and the matching bit at 0x32F8.
  const std::uint8_t mask = 16u << 1;
  area_.storeRead(0x32F8, &mask, 1);
  EXPECT_EQ(toMain(kMsgControlFromSim, 0x1011D, 0x8000), 0);
  EXPECT_EQ(windows_->commands().absorbedBits(), 2u);
  EXPECT_TRUE(simulatorSaw_.empty());
  EXPECT_EQ(toMain(kMsgControlFromSim, 0x1011E, 0x8000), 7);
  ASSERT_EQ(simulatorSaw_.size(), 1u);
  EXPECT_EQ(simulatorSaw_[0].id, platform::kWmCommand);

  // 1226: mapped pairs with the value negated, then as 1225; 1230 sends low controls first.
  services_.calls.clear();
  toMain(kMsgAxisControl, 65695, 300);
  toMain(kMsgAxisControl, 65706, -5);
  toMain(kMsgSendLowControl, 1130, 0);
  // Traced: 65695 with 300 became 65763 with -300, and 65706 with -5 became 65766 with 5. The low
  // control 1130 went to sendControl.
  EXPECT_EQ(services_.calls, (std::vector<std::string>{"axis65763:-300", "axis65766:5", "send1130"}));
}

TEST_F(ServerWindowsTest, ControllersLineFromTheSimulatorSettings) {
  char pattern[] = "/tmp/vexlor-appdata-XXXXXX";
  const std::string dir = ::mkdtemp(pattern);
  const std::string cfgDir = dir + "/Lockheed Martin/Prepar3D v4";
  ASSERT_EQ(std::system(("mkdir -p '" + cfgDir + "'").c_str()), 0);
  struct Case {
    const char* cfg;
    std::optional<std::string> appData;
    const char* line;
  };
  // The first two rows read the cfg through appData. The last two expect RawInput: one has no
  // appData at all, and the other has a 4000-character appData path.
  const Case cases[] = {
      {"[CONTROLS]\r\nJOYSTICKS=0\r\n", dir, "Controllers are set to OFF"},
      {"[CONTROLS]\r\nEnableDirectInput=True\r\n", dir, "Controllers are set to ON, using DirectInput within P3D"},
      {"[CONTROLS]\r\nJOYSTICKS=0\r\n", std::nullopt, "Controllers are set to ON, using RawInput within P3D"},
      {"[CONTROLS]\r\nJOYSTICKS=0\r\n", std::string(4000, 'a'), "Controllers are set to ON, using RawInput within P3D"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    std::ofstream(cfgDir + "/Prepar3D.cfg") << c.cfg;
    appData_ = c.appData;
    log_.clear();
    // Releases the previous windows before building new ones, because the controllers line is only
    // written by searchThenStart.
    windows_.reset();
    make();
    windows_->searchThenStart();
    ASSERT_FALSE(log_.lines().empty());
    EXPECT_EQ(log_.lines().front(), c.line);
  }
  windows_.reset();
  (void)std::system(("rm -rf '" + dir + "'").c_str());
}

// Set by the menu callbacks. menuTarget adds 1000, so a call made through a raw address would show
// up here.
std::uint32_t picked = 0;
void menuTarget(std::uint32_t value) { picked = value + 1000; }
void pick(std::uint32_t value) { picked = value; }

TEST(MenuList, SerialIdsLookedUpNotAddresses) {
  bool connected = false;
  std::vector<MenuItem> announced;
  // The first hook tells add whether there is a connection, and the third receives each item that
  // is added.
  MenuList menus({[&] { return connected; }, {}, [&](const MenuItem& i) { announced.push_back(i); }});
  // add returns 0 on failure and 1 on success: before connecting, with a null function or with
  // null text.
  EXPECT_EQ(menus.add(&pick, "Early", 1), 0);  // no connection yet
  connected = true;
  EXPECT_EQ(menus.add(&pick, "First", 11), 1);
  EXPECT_EQ(menus.add(&pick, std::string(80, 'x').c_str(), 22), 1);
  EXPECT_EQ(menus.add(nullptr, "none", 1), 0);
  EXPECT_EQ(menus.add(&pick, nullptr, 1), 0);
  const auto items = menus.items();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].id, 1u);
  EXPECT_EQ(items[1].id, 2u);
  // The 80-character text was cut to kMaxText.
  EXPECT_EQ(items[1].text.size(), MenuList::kMaxText);
  EXPECT_EQ(announced.size(), 2u);
  // select looks items up by serial id. Id 2 calls pick with 22.
  EXPECT_TRUE(menus.select(2));
  EXPECT_EQ(picked, 22u);
  // A number that is no item (an address, a stale id) calls nothing.
  EXPECT_FALSE(menus.select(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(&menuTarget))));
  EXPECT_FALSE(menus.select(0));
  menus.clear();
  EXPECT_FALSE(menus.select(1));
  EXPECT_EQ(menus.add(&pick, "Again", 3), 1);
  // After clear, the next item gets id 3, not 1.
  EXPECT_EQ(menus.items().front().id, 3u);  // ids are never reused

  // When the second hook returns false, add fails with 0 and no item is kept.
  MenuList starved({{}, [] { return false; }, {}});
  EXPECT_EQ(starved.add(&pick, "No memory", 1), 0);
  EXPECT_TRUE(starved.items().empty());
}

}  // namespace
}  // namespace vexlor::window
