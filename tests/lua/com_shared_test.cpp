// A port the module opened without an owner, shared by a plug-in: the copy queue, its records and
// the reading rules on it, and a close that leaves the port open.
#include <algorithm>
#include <array>
#include <cctype>
#include <thread>

#include "lua/com_devices.h"
#include "lua/handle_table.h"
#include "tests/lua/plugin_fixture.h"
#include "tests/lua/pseudo_terminal.h"

namespace vexlor::lua::test {
namespace {

std::string upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return s;
}

void append(ComDevices& com, PortDevice& d, const char (&text)[9]) {
  std::array<std::uint8_t, 8> record{};
  std::copy(text, text + 8, record.begin());
  com.appendCopy(d, record);
}

std::string readText(ComDevices& com, PortDevice& d, ReadLimits limits) {
  std::uint8_t out[ByteQueue::kSize];
  const std::size_t n = com.read(d, limits, out);
  return {reinterpret_cast<const char*>(out), n};
}

class SharedPortTable : public ::testing::Test {
 protected:
  HandleTable handles_;
  ComDevices com_{ComDevices::Deps{&handles_, nullptr, nullptr}, ComSettings{20, 10}};
  PseudoTerminal pty_;
  const int plugin1_ = 0, plugin2_ = 0;  // their addresses stand for two plug-ins
};

TEST_F(SharedPortTable, APluginOpeningTheSameNameSharesTheModulesPort) {
  auto unowned = com_.openSerialUnowned(pty_.path(), 9600);
  ASSERT_NE(unowned, nullptr);
  EXPECT_EQ(handles_.used(), 0) << "the module's own port has no handle";
  append(com_, *unowned, "IGNORED!");
  EXPECT_EQ(com_.waiting(*unowned), 0u) << "records reach only a shared port";

  // Another case of the same name: the same device, shared, its owner still none.
  const int h = com_.openSerial(upper(pty_.path()), 4800, 0, &plugin1_);
  ASSERT_NE(h, 0);
  EXPECT_EQ(com_.device(h), unowned);
  EXPECT_TRUE(unowned->shared.load());
  EXPECT_EQ(unowned->owner, nullptr);
  EXPECT_EQ(com_.openCount(), 1u);

  append(com_, *unowned, "ADF 1234");
  append(com_, *unowned, "ADF 5678");
  EXPECT_EQ(com_.waiting(*unowned), 16u);
  // A second plug-in attaching empties the copy queue and gets the same number.
  EXPECT_EQ(com_.openSerial(pty_.path(), 9600, 0, &plugin2_), h);
  EXPECT_EQ(com_.waiting(*unowned), 0u);

  // The module's own opening never shares: it opens the port itself, which is taken.
  EXPECT_EQ(com_.openSerialUnowned(pty_.path(), 9600), nullptr);
  EXPECT_EQ(com_.openCount(), 1u);
}

TEST_F(SharedPortTable, CopyRecordsFollowTheReadingRules) {
  auto d = com_.openSerialUnowned(pty_.path(), 9600);
  ASSERT_NE(d, nullptr);
  const int h = com_.openSerial(pty_.path(), 9600, 0, &plugin1_);
  ASSERT_NE(h, 0);
  // Bytes from the port go to the input queue, which a shared port's reads do not use.
  pty_.send("FROMPORT");
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(com_.waiting(*d), 0u);

  struct Case {
    const char* what;
    std::vector<const char*> records;
    ReadLimits limits;
    std::string expected;
    std::size_t left;
  };
  const Case cases[] = {
      {"one record", {"COM1 118"}, {8, 0, -1}, "COM1 118", 0},
      {"maximum cuts", {"NAV11234", "NAV2 567"}, {12, 0, -1}, "NAV11234NAV2", 4},
      {"fewer than the minimum: nothing taken", {"XPDR7000"}, {100, 9, -1}, "", 8},
      {"terminator ends the take", {"AP HDG\r1", "23     \r"}, {100, 0, '\r'}, "AP HDG\r", 9},
      {"whole lines only", {"SPD 250 "}, {100, -1, '\r'}, "", 8},
  };
  for (const Case& c : cases) {
    for (const char* r : c.records) {
      std::array<std::uint8_t, 8> record{};
      std::copy(r, r + 8, record.begin());
      com_.appendCopy(*d, record);
    }
    EXPECT_EQ(readText(com_, *d, c.limits), c.expected) << c.what;
    EXPECT_EQ(com_.waiting(*d), c.left) << c.what;
    std::uint8_t drain[ByteQueue::kSize];
    (void)com_.read(*d, {1024, 0, -1}, drain);
  }

  // The newest whole record, and how many older ones were dropped.
  append(com_, *d, "OLD     ");
  append(com_, *d, "OLDER   ");
  append(com_, *d, "NEWEST  ");
  std::uint8_t out[ByteQueue::kSize];
  const auto last = com_.readLast(*d, 8, out);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(out), last.length), "NEWEST  ");
  EXPECT_EQ(last.dropped, 2u);

  // A full copy queue (128 records) refuses more records whole.
  for (int i = 0; i < 130; ++i) append(com_, *d, "12345678");
  EXPECT_EQ(com_.waiting(*d), 1024u);
}

TEST_F(SharedPortTable, ClosingTheSharedHandleLeavesThePortOpen) {
  auto d = com_.openSerialUnowned(pty_.path(), 9600);
  ASSERT_NE(d, nullptr);
  const int h = com_.openSerial(pty_.path(), 9600, 0, &plugin1_);
  com_.close(h);
  EXPECT_EQ(com_.device(h), nullptr) << "the plug-in's number is released";
  EXPECT_EQ(com_.openCount(), 1u);
  com_.closeOwnedBy(&plugin1_);
  EXPECT_EQ(com_.openCount(), 1u) << "a plug-in's end does not close the module's port";
  // What the plug-in queues still goes out through the port while it is shared.
  const int again = com_.openSerial(pty_.path(), 9600, 0, &plugin1_);
  ASSERT_NE(again, 0);
  EXPECT_EQ(com_.queueWrite(*com_.device(again), "PANEL ON", 8, RecordSource::Plugin), 8u);
  EXPECT_EQ(pty_.receive(8), "PANEL ON");
  com_.closeAll();
  EXPECT_EQ(com_.openCount(), 0u);
}

class ComShared : public PluginFixture {};

TEST_F(ComShared, APluginReadsTheModulesRecordsFromASharedPort) {
  PseudoTerminal pty;
  auto port = host_->devices().openSerialUnowned(pty.path(), 9600);
  ASSERT_NE(port, nullptr);
  script("panel", "h = com.open('" + upper(pty.path()) + "', 9600)\n" + R"(
ipc.log('open ' .. h .. ' waiting ' .. com.test(h))
ipc.set('opened', 1)
while com.test(h) < 16 do ipc.sleep(5) end
local s, n = com.read(h, 8)
ipc.log('first [' .. s .. '] ' .. n)
s, n = com.read(h, 100, 9)
ipc.log('short [' .. s .. '] ' .. n .. ' left ' .. com.test(h))
s, n = com.read(h, 100, 8)
ipc.log('second [' .. s .. '] ' .. n .. ' left ' .. com.test(h))
function rec(handle, data, n)
  ipc.log('event [' .. data .. '] ' .. n)
  com.close(handle)
  ipc.log('closed ' .. com.test(handle))
  ipc.exit()
end
event.com(h, 8, 8, 'rec')
ipc.log('waiting for events')
)");
  ASSERT_TRUE(run("panel"));
  ASSERT_TRUE(waitForLine("LUA.0: open 1 waiting 0"));
  for (int i = 0; i < 400 && host_->globals().get("opened").number != 1; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  pty.send("noise from the port");
  std::array<std::uint8_t, 8> a{'V', 'R', 'I', ' ', 'C', 'O', 'M', '1'}, b{'A', 'D', 'F', '1', '2', '3', '4', '5'};
  host_->devices().appendCopy(*port, a);
  host_->devices().appendCopy(*port, b);
  ASSERT_TRUE(waitForLine("LUA.0: first [VRI COM1] 8"));
  ASSERT_TRUE(waitForLine("LUA.0: short [] 0 left 8"));
  ASSERT_TRUE(waitForLine("LUA.0: second [ADF12345] 8 left 0"));
  ASSERT_TRUE(waitForLine("LUA.0: waiting for events"));
  std::array<std::uint8_t, 8> c{'H', 'D', 'G', ' ', '2', '7', '0', ' '};
  host_->devices().appendCopy(*port, c);
  ASSERT_TRUE(waitForLine("LUA.0: event [HDG 270 ] 8"));
  ASSERT_TRUE(waitForLine("LUA.0: closed 0"));
  EXPECT_TRUE(waitIdle());
  EXPECT_EQ(host_->devices().openCount(), 1u) << "the module's port stays open";
  host_->devices().closeAll();
}

}  // namespace
}  // namespace vexlor::lua::test
