// HID devices through com with a fake backend: canned descriptors, values, buttons, reports,
// feature reports, unplug and replug; the descriptor parser on a table and on random bytes.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <random>
#include <thread>

#include "lua/device_change_watch.h"
#include "lua/hid_descriptor.h"
#include "tests/lua/fake_hid.h"
#include "tests/lua/plugin_fixture.h"

namespace vexlor::lua::test {
namespace {

// X and Y (0..255) and 8 buttons, no report ids.
const std::vector<std::uint8_t> kPlainJoystick = {
    0x05, 0x01, 0x09, 0x04, 0xA1, 0x01, 0x09, 0x30, 0x09, 0x31, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x02,
    0x81, 0x02, 0x05, 0x09, 0x19, 0x01, 0x29, 0x08, 0x15, 0x00, 0x25, 0x01, 0x75, 0x01, 0x95, 0x08, 0x81, 0x02, 0xC0};

// Report 1: 16 buttons then Z (-512..511, 16 bits); report 2: Rudder (simulation page, 10 bits)
// and padding; output report 3 of 8 bytes; feature report 4 of 4 bytes.
const std::vector<std::uint8_t> kPanel = {
    0x05, 0x01, 0x09, 0x04, 0xA1, 0x01, 0x85, 0x01, 0x05, 0x09, 0x19, 0x01, 0x29, 0x10, 0x15, 0x00, 0x25, 0x01,
    0x75, 0x01, 0x95, 0x10, 0x81, 0x02, 0x05, 0x01, 0x09, 0x32, 0x16, 0x00, 0xFE, 0x26, 0xFF, 0x01, 0x75, 0x10,
    0x95, 0x01, 0x81, 0x02, 0x85, 0x02, 0x05, 0x02, 0x09, 0xBA, 0x15, 0x00, 0x26, 0xFF, 0x03, 0x75, 0x0A, 0x95,
    0x01, 0x81, 0x02, 0x75, 0x06, 0x95, 0x01, 0x81, 0x03, 0x85, 0x03, 0x06, 0x00, 0xFF, 0x09, 0x01, 0x15, 0x00,
    0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x08, 0x91, 0x02, 0x85, 0x04, 0x09, 0x02, 0x75, 0x08, 0x95, 0x04, 0xB1,
    0x02, 0xC0};

// One Slider usage with four 4-bit values (a value array), no report ids.
const std::vector<std::uint8_t> kSliderArray = {0x05, 0x01, 0x09, 0x04, 0xA1, 0x01, 0x09, 0x36, 0x15, 0x00, 0x25,
                                                0x0F, 0x75, 0x04, 0x95, 0x04, 0x81, 0x02, 0xC0};

// One row per canned descriptor: the report lengths and button count parseReportDescriptor should
// give, and whether its reports carry ids.
struct DescriptorCase {
  const char* name;
  const std::vector<std::uint8_t>* descriptor;
  std::uint16_t input, output, feature;
  std::uint32_t buttons;
  bool ids;
};

TEST(HidDescriptor, CannedDescriptors) {
  // Lengths are listed here as input, output, feature, while com.openhid returns them as input,
  // feature, output.
  const DescriptorCase cases[] = {
      {"plain_joystick", &kPlainJoystick, 4, 0, 0, 8, false},
      {"panel_with_report_ids", &kPanel, 5, 9, 5, 16, true},
      {"value_array", &kSliderArray, 3, 0, 0, 0, false},
  };
  for (const auto& c : cases) {
    const auto caps = parseReportDescriptor(*c.descriptor);
    ASSERT_TRUE(caps) << c.name;
    EXPECT_EQ(caps->inputLength, c.input) << c.name;
    EXPECT_EQ(caps->outputLength, c.output) << c.name;
    EXPECT_EQ(caps->featureLength, c.feature) << c.name;
    EXPECT_EQ(caps->buttonCount, c.buttons) << c.name;
    EXPECT_EQ(caps->usesReportIds, c.ids) << c.name;
  }
}

TEST(HidDescriptor, ValuesSitAfterEarlierFieldsOfTheirReport) {
  const auto caps = parseReportDescriptor(kPanel);
  ASSERT_TRUE(caps);
  // Z comes after 16 buttons: bytes 3 and 4 of report 1, not byte 1.
  const std::vector<std::uint8_t> report = {1, 0xFF, 0xFF, 0x9C, 0xFF};
  std::array<double, 16> values{};
  const HidValueInfo z = findValue(*caps, HidReportType::Input, 1, 0x32, 1);
  ASSERT_EQ(usageValues(z, report, values), 1);
  // The value is its raw number less the logical minimum: 0xFF9C read little endian is -100, and
  // -100 - (-512) = 412.
  EXPECT_EQ(values[0], 412) << "-100 less the logical minimum -512";
  EXPECT_EQ(findValue(*caps, HidReportType::Input, 1, 0x32, 2).field, nullptr) << "Z is not in report 2";
}

// Seed 17 keeps all 3000 rounds the same on each run. Odd rounds keep pure noise of 0 to 199
// bytes, which includes empty input.
TEST(HidDescriptor, RandomBytesNeverReadOutOfBounds) {
  std::mt19937 random(17);
  std::vector<std::uint8_t> bytes;
  for (int round = 0; round < 3000; ++round) {
    bytes.resize(random() % 200);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    // Mutations of real descriptors reach deeper than pure noise.
    if (round % 2 == 0) {
      // Rounds divisible by 4 mutate the panel descriptor and other even rounds the joystick. Both
      // are non-empty, so the modulus on the next line never divides by zero.
      bytes = round % 4 == 0 ? kPanel : kPlainJoystick;
      for (int k = 0; k < 4; ++k) bytes[random() % bytes.size()] = static_cast<std::uint8_t>(random());
    }
    const auto caps = parseReportDescriptor(bytes);
    // Bytes the parser rejects are skipped. Accepted descriptors are used to read a random report
    // of the input length they claim.
    if (!caps) continue;
    std::vector<std::uint8_t> report(caps->inputLength);
    for (auto& b : report) b = static_cast<std::uint8_t>(random());
    std::array<double, 16> values{};
    (void)usageValues(findValue(*caps, HidReportType::Input, 1, 0x30, -1), report, values);
    (void)buttonsOn(*caps, HidReportType::Input, report);
    // Whatever the bytes, the parsed input length stays at most 1024.
    EXPECT_LE(caps->inputLength, 1024);
  }
}

class ComHid : public PluginFixture {
 protected:
  // Only the HID seam is replaced, with the fake. The other four seams are passed as null.
  void SetUp() override { restartHost(settings(), HostSeams{nullptr, nullptr, nullptr, nullptr, &hid_}); }
  FakeHidSystem hid_;
};

TEST_F(ComHid, ValuesButtonsAndReportsOfAPlainJoystick) {
  // add returns the device's shared state, through which the test queues input and later checks
  // what was written.
  auto state = hid_.add({"/dev/hidraw7", 0x06A3, 0x0C2D, 0x0100, "Saitek", "Pro Flight Panel", "S1"}, kPlainJoystick);
  state->inputs.push_back({0x40, 0x80, 0x05});  // X 64, Y 128, buttons 1 and 3
  script("joy", R"(
h, inLen, featLen, outLen = com.openhid(0x06A3, 0x0C2D)
ipc.log('open ' .. h .. ' ' .. inLen .. ' ' .. featLen .. ' ' .. outLen)
while com.test(h) < 4 do ipc.sleep(5) end
local r, n = com.read(h, 4)
local x = com.gethidvalue(h, 'x', r)
local y = com.gethidvalue(h, 'Y', r)
ipc.log('report ' .. n .. ' x ' .. x .. ' y ' .. y .. ' buttons ' .. com.gethidbuttons(h, r) ..
        ' b0 ' .. tostring(com.testhidbutton(h, 0, r)) .. ' b1 ' .. tostring(com.testhidbutton(h, 1, r)) ..
        ' count ' .. com.gethidbuttoncount(h) .. ' xcount ' .. table.concat({com.gethidcount(h, 'X')}, ','))
local byName = com.openhid('Sai', 'Flight')
ipc.log('by text ' .. byName .. ' second ' .. com.openhid(0x06A3, 0x0C2D, 1))
)");
  ASSERT_TRUE(run("joy"));
  ASSERT_TRUE(waitForLine("LUA.0: open 1 4 0 0"));
  // Buttons 1 and 3 set bits 0 and 2, so the mask is 5. testhidbutton counts from 0, so button 0
  // is on and button 1 off. Value names match in either case, and the X count gives 1 value up to
  // 255.
  ASSERT_TRUE(waitForLine("LUA.0: report 4 x 64 y 128 buttons 5 b0 true b1 false count 8 xcount 1,255"));
  // Parts of the maker and product texts are enough to open the device again, as handle 2.
  EXPECT_TRUE(waitForLine("LUA.0: by text 2 second 0"));
}

TEST_F(ComHid, ReportIdsOutputAndFeatureReports) {
  auto state = hid_.add({"/dev/hidraw8", 0x1234, 0x5678, 0x0200, "Maker", "Panel", ""}, kPanel);
  // current is the report handed over at open: id 1, buttons 0x0001, then Z 0xFF9C. So the script
  // sees 5 bytes and z 412.
  state->current = {1, 0x01, 0x00, 0x9C, 0xFF};
  // Byte 0 of the stored feature report is its id, so readfeature gives 5 bytes with 9 as the
  // second.
  state->features[4] = {4, 9, 8, 7, 6};
  state->inputs.push_back({2, 0xFF, 0x03});  // rudder 1023
  script("panel", R"(
h, inLen, featLen, outLen, now = com.openhid(0x1234, 0x5678)
ipc.log('open ' .. h .. ' ' .. inLen .. ' ' .. featLen .. ' ' .. outLen .. ' now ' .. #now .. ' z ' .. com.gethidvalue(h, 'z', now))
ipc.log('write ' .. com.write(h, '\3ab'))
while com.test(h) < 5 do ipc.sleep(5) end
local r = com.read(h, 5)
ipc.log('rudder ' .. com.gethidvalue(h, 'rudder', r) .. ' z in report 2 ' .. com.gethidvalue(h, 'z', r))
local f, fn = com.readfeature(h, 4)
ipc.log('feature ' .. fn .. ' ' .. f:byte(2) .. ' sent ' .. com.writefeature(h, '\4\1\2', 3))
local rr, rn = com.readreport(h)
ipc.log('report ' .. rn .. ' ' .. rr:byte(1))
)");
  ASSERT_TRUE(run("panel"));
  // The lengths come back as input 5, feature 5, output 9, matching the panel row of the
  // descriptor table.
  ASSERT_TRUE(waitForLine("LUA.0: open 1 5 5 9 now 5 z 412"));
  // write reports the 3 bytes it was given, though the fake receives a whole 9-byte output report.
  ASSERT_TRUE(waitForLine("LUA.0: write 3"));
  // Rudder 0x03FF is 1023. Z is not part of report 2, so it reads 0 from that report.
  ASSERT_TRUE(waitForLine("LUA.0: rudder 1023 z in report 2 0"));
  ASSERT_TRUE(waitForLine("LUA.0: feature 5 9 sent 3"));
  // readreport returns the 5-byte current report, whose first byte is id 1.
  ASSERT_TRUE(waitForLine("LUA.0: report 5 1"));
  // The output may reach the fake only after the script has logged, so this polls up to 200 times,
  // 5 ms apart.
  for (int i = 0; i < 200; ++i) {
    {
      std::lock_guard g(state->lock);
      if (!state->written.empty()) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The lock stays held during the checks, because the fake's state is shared with the threads
  // that write to it.
  std::lock_guard g(state->lock);
  ASSERT_EQ(state->written.size(), 1u);
  EXPECT_EQ(state->written[0], (std::vector<std::uint8_t>{3, 'a', 'b', 0, 0, 0, 0, 0, 0})) << "one whole report, zero padded";
  // The 3-byte feature write is padded with zeros to the 5-byte feature length.
  EXPECT_EQ(state->features[4], (std::vector<std::uint8_t>{4, 1, 2, 0, 0}));
}

TEST_F(ComHid, ValueArrays) {
  auto state = hid_.add({"/dev/hidraw9", 1, 2, 0, "", "", ""}, kSliderArray);
  // Each byte holds two 4-bit slider values, low nibble first: 0x21 gives 1 then 2, and 0x43 gives
  // 3 then 4.
  state->inputs.push_back({0x21, 0x43});
  script("array", R"(
h = com.openhid(1, 2)
while com.test(h) < 3 do ipc.sleep(5) end
local r = com.read(h, 3)
local v = {com.gethidvalue(h, 'slider', r)}
ipc.log('values ' .. #v .. ': ' .. table.concat(v, ',', 1, 5) .. ' count ' .. table.concat({com.gethidcount(h, 0x36)}, ','))
)");
  ASSERT_TRUE(run("array"));
  // gethidvalue returns 16 values, the unused ones 0, and gethidcount gives 4 values up to 15.
  EXPECT_TRUE(waitForLine("LUA.0: values 16: 1,2,3,4,0 count 4,15"));
}

// Opens the device and logs each change of its connection state.
constexpr const char* kConnectionScript = R"(
h = com.openhid(7, 7)
function changed(handle, state) ipc.log('event ' .. handle .. ' ' .. state .. ' then ' .. com.connected(handle) .. ' ' .. com.connected(handle)) end
event.comconnect(h, 'changed')
ipc.log('connected ' .. com.connected(h))
)";

// com.connected reports a change once, then the steady state. After removal the callback gets 2,
// the first call gives 2 and the next 0. After arrival they give 3, then 3, then 1.
TEST_F(ComHid, UnplugAndReplug) {
  hid_.add({"/dev/hidraw5", 7, 7, 0, "", "", ""}, kPlainJoystick);
  script("plug", kConnectionScript);
  ASSERT_TRUE(run("plug"));
  ASSERT_TRUE(waitForLine("LUA.0: connected 1"));
  // An upper-case path still matches the device added as /dev/hidraw5.
  host_->devices().deviceChange("/DEV/HIDRAW5", false);
  ASSERT_TRUE(waitForLine("LUA.0: event 1 2 then 2 0"));
  host_->devices().deviceChange("/dev/hidraw5", true);
  ASSERT_TRUE(waitForLine("LUA.0: event 1 3 then 3 1"));
}

// Device events fed by the test: a pipe turns readable while changes wait, as the udev socket does.
class FakeDeviceMonitor final : public platform::DeviceMonitor {
 public:
  // The pipe is non-blocking, so the drain loop in take ends when the pipe is empty instead of
  // blocking.
  FakeDeviceMonitor() { (void)::pipe2(fds_, O_CLOEXEC | O_NONBLOCK); }
  ~FakeDeviceMonitor() override {
    ::close(fds_[0]);
    ::close(fds_[1]);
  }
  int fd() const override { return fds_[0]; }
  // Drains every wake byte and hands over all waiting changes at once. It holds the same lock as
  // push, so each push lands wholly before or after the drain and the swap.
  std::vector<platform::DeviceNodeChange> take() override {
    std::lock_guard guard(lock_);
    char drain[64];
    while (::read(fds_[0], drain, sizeof drain) > 0) {
    }
    return std::exchange(waiting_, {});
  }
  // Lets the test see whether the watcher has taken the queued changes yet.
  bool pending() {
    std::lock_guard guard(lock_);
    return !waiting_.empty();
  }
  // One byte per change keeps the read end readable until take drains it.
  void push(std::string path, bool arrived) {
    std::lock_guard guard(lock_);
    waiting_.push_back({std::move(path), arrived});
    (void)::write(fds_[1], "x", 1);
  }

 private:
  int fds_[2] = {-1, -1};
  std::mutex lock_;
  std::vector<platform::DeviceNodeChange> waiting_;
};

TEST_F(ComHid, DeviceEventsReachTheConnectionState) {
  hid_.add({"/dev/hidraw5", 7, 7, 0, "", "", ""}, kPlainJoystick);
  auto owned = std::make_unique<FakeDeviceMonitor>();
  FakeDeviceMonitor* monitor = owned.get();
  std::atomic<bool> handled{true};  // AutoScanDevices, or the device log bits
  std::unique_ptr<DeviceChangeWatch> watch;
  // The watch is built, and later reset, on the user-interface thread through onUi. The lambda it
  // gets reads handled.
  onUi([&] { watch = std::make_unique<DeviceChangeWatch>(ui_, std::move(owned), host_->devices(), [&] { return handled.load(); }); });
  ASSERT_TRUE(watch->watching());
  script("plug", kConnectionScript);
  ASSERT_TRUE(run("plug"));
  ASSERT_TRUE(waitForLine("LUA.0: connected 1"));
  // A change for another path gives no event line, so the next expected line comes from hidraw5.
  monitor->push("/dev/hidraw9", false);  // another device: nothing
  monitor->push("/dev/hidraw5", false);
  ASSERT_TRUE(waitForLine("LUA.0: event 1 2 then 2 0"));
  monitor->push("/dev/hidraw5", true);
  ASSERT_TRUE(waitForLine("LUA.0: event 1 3 then 3 1"));

  // Not handled: the event is taken and dropped.
  handled = false;
  // With handled false, the change is still taken off the monitor and pending turns false, but no
  // event reaches the plug-in.
  monitor->push("/dev/hidraw5", false);
  for (int i = 0; i < 400 && monitor->pending(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_FALSE(monitor->pending()) << "the user-interface thread takes the event";
  handled = true;
  monitor->push("/dev/hidraw5", true);
  auto count = [&](const char* text) {
    // Log lines arrive from other threads, so counting holds their lock.
    std::lock_guard guard(ports_.lock);
    return std::count_if(ports_.lines.begin(), ports_.lines.end(),
                         [&](const std::string& l) { return l.find(text) != std::string::npos; });
  };
  for (int i = 0; i < 400 && count("LUA.0: event 1 3 then 3 1") < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Two arrival events, the earlier one and this one. The removal pushed while not handled added
  // none.
  EXPECT_EQ(count("LUA.0: event 1 3 then 3 1"), 2);
  EXPECT_EQ(count("LUA.0: event 1 2"), 1) << "the removal while not handled was dropped";
  onUi([&] { watch.reset(); });
}

}  // namespace
}  // namespace vexlor::lua::test
