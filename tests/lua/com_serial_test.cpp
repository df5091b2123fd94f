// The com library on pseudo-terminals: the reading rules, whole writes through a full port, a closed
// far end, a close while the owner reads, events on input, and the handle table.
#include <atomic>
#include <thread>

#include "lua/byte_queue.h"
#include "lua/handle_table.h"
#include "platform/serial_port.h"
#include "tests/lua/plugin_fixture.h"
#include "tests/lua/pseudo_terminal.h"

namespace vexlor::lua::test {
namespace {

// Lua lines that open the pseudo-terminal at the given baud and log the handle, which tests then
// wait for as open 1.
std::string opening(const PseudoTerminal& pty, int baud = 9600) {
  return "h = com.open('" + pty.path() + "', " + std::to_string(baud) + ")\nipc.log('open ' .. h)\n";
}

// Wraps a number as a shared global, which the script reads through ipc.get.
SharedValue number(double v) {
  SharedValue value;
  value.kind = SharedValue::Kind::Number;
  value.number = v;
  return value;
}

// Waits in the plug-in until n bytes are queued.
constexpr const char* kWaitFor = "function waitFor(n) while com.test(h) < n do ipc.sleep(5) end end\n";

class ComSerial : public PluginFixture {};

TEST_F(ComSerial, ReadRulesOnAPort) {
  PseudoTerminal pty;
  ASSERT_FALSE(pty.path().empty());
  // Script and test take turns. Each waitFor holds the script until the bytes the test sent are
  // queued, and the step global tells the test when a stage is done.
  script("rules", opening(pty) + kWaitFor + R"(
waitFor(3)
local s, n = com.read(h, 100, -1, 13)
ipc.log('whole lines only [' .. s .. '] ' .. n .. ' left ' .. com.test(h))
ipc.set('step', 1)
waitFor(4)
s, n = com.read(h, 100, -1, 13)
ipc.log('line [' .. s:gsub('\r', '<CR>') .. '] ' .. n)
ipc.set('step', 2)
waitFor(7)
s, n = com.read(h, 100, 5, 13)
ipc.log('short [' .. s .. '] ' .. n .. ' left ' .. com.test(h))
s, n = com.read(h, 2)
ipc.log('rest [' .. s .. '] ' .. n .. ' left ' .. com.test(h))
com.read(h, 100)
ipc.set('step', 3)
waitFor(20)
local r, len, dropped = com.readlast(h, 8)
ipc.log('last [' .. r .. '] ' .. len .. ' ' .. dropped .. ' left ' .. com.test(h))
)");
  ASSERT_TRUE(run("rules"));
  ASSERT_TRUE(waitForLine("LUA.0: open 1"));
  pty.send("ABC");
  // Minimum -1 with terminator 13 takes whole lines only. ABC has no CR yet, so nothing is taken
  // and 3 bytes stay.
  ASSERT_TRUE(waitForLine("LUA.0: whole lines only [] 0 left 3"));
  pty.send("\r");
  ASSERT_TRUE(waitForLine("LUA.0: line [ABC<CR>] 4"));
  pty.send("AB\rCDEF");
  // AB plus CR is a 3-byte line, below the minimum of 5, so it is dropped and CDEF stays.
  ASSERT_TRUE(waitForLine("LUA.0: short [] 0 left 4"));
  ASSERT_TRUE(waitForLine("LUA.0: rest [CD] 2 left 2"));
  // Wait for the plug-in to empty the queue before the next bytes come.
  for (int i = 0; i < 400 && host_->globals().get("step").number != 3; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  pty.send("0123456789abcdefghij");
  // 20 bytes hold two whole 8-byte records and 4 more. readlast returns the newest whole record,
  // counts the older one as dropped and leaves nothing queued.
  ASSERT_TRUE(waitForLine("LUA.0: last [89abcdef] 8 1 left 0"));
  EXPECT_TRUE(waitIdle());
}

TEST_F(ComSerial, WritesGoOutWholeThroughAFullPort) {
  PseudoTerminal pty;
  // 40,000 bytes: far more than the 1024-byte queue and the terminal's own buffer together.
  script("flood", opening(pty) + R"(
local sent, refused = 0, 0
for block = 0, 399 do
  local data = string.format('%04d', block) .. string.rep(string.char(65 + block % 26), 96)
  while com.write(h, data) == 0 do refused = refused + 1 ipc.sleep(2) end
  sent = sent + #data
end
ipc.log('queued ' .. sent .. (refused > 0 and ' with refusals' or ' without refusals'))
ipc.sleep(100000)
)");
  ASSERT_TRUE(run("flood"));
  ASSERT_TRUE(waitForLine("LUA.0: open 1"));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // nobody reads: the port fills up
  const std::string got = pty.receive(40000, 10000);
  // Each of the 400 blocks is a 4-digit number and 96 copies of one letter, so a lost, repeated or
  // split block shows at offset 100 times its number.
  ASSERT_EQ(got.size(), 40000u);
  for (int block = 0; block < 400; ++block) {
    char head[8];
    std::snprintf(head, sizeof head, "%04d", block);
    ASSERT_EQ(got.substr(static_cast<std::size_t>(block) * 100, 4), head) << "block " << block;
    ASSERT_EQ(got.substr(static_cast<std::size_t>(block) * 100 + 4, 96), std::string(96, static_cast<char>('A' + block % 26)));
  }
  // The word refusals shows write returned 0 at least once. The checks above show those blocks
  // were still sent whole and in order.
  EXPECT_TRUE(waitForLine("LUA.0: queued 40000 with refusals"));
  // The script sleeps at its end, so it is stopped here.
  host_->KillPlugin(nullptr, false, false, KillMode::Named);
  EXPECT_TRUE(waitIdle());
}

TEST_F(ComSerial, ClosedFarEndFailsNothing) {
  PseudoTerminal pty;
  script("orphan", opening(pty) + R"(
while ipc.get('gone') ~= 1 do ipc.sleep(5) end
local w = com.write(h, 'hello')
ipc.sleep(100)
local s, n = com.read(h, 10)
ipc.log('write ' .. w .. ' read [' .. s .. '] ' .. n)
com.close(h)
ipc.log('closed ' .. com.test(h) .. ' ' .. com.write(h, 'x'))
)");
  ASSERT_TRUE(run("orphan"));
  ASSERT_TRUE(waitForLine("LUA.0: open 1"));
  // The far end closes before the script writes. Write still reports 5 and read gives nothing,
  // with no error.
  pty.closeMaster();
  host_->globals().set("gone", number(1));
  ASSERT_TRUE(waitForLine("LUA.0: write 5 read [] 0"));
  // After com.close the handle tests 0 and takes no writes.
  ASSERT_TRUE(waitForLine("LUA.0: closed 0 0"));
  EXPECT_TRUE(waitIdle());
  EXPECT_EQ(host_->devices().openCount(), 0u);
}

TEST_F(ComSerial, CloseWhileTheOwnerIsInsideRead) {
  PseudoTerminal pty;
  script("reader", opening(pty) + R"(
local got, empty = 0, 0
for i = 1, 200000 do
  local s, n = com.read(h, 16)
  got = got + n
  if n == 0 and com.test(h) == 0 and ipc.get('closed') == 1 then empty = empty + 1 end
  if empty > 100 then break end
end
ipc.log('reader done, handle now ' .. com.test(h) .. ' ' .. com.connected(h))
)");
  ASSERT_TRUE(run("reader"));
  ASSERT_TRUE(waitForLine("LUA.0: open 1"));
  std::atomic<bool> feeding{true};
  // Input arrives every millisecond, so the plug-in is inside com.read when the close comes.
  std::thread feeder([&] {
    while (feeding) {
      pty.send("0123456789");
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  host_->devices().closeAll();  // as module stop does, from another thread
  // The script counts empty reads only after this flag, and stops after more than 100 of them.
  host_->globals().set("closed", number(1));
  EXPECT_TRUE(waitForLine("LUA.0: reader done, handle now 0 0"));
  feeding = false;
  feeder.join();
  EXPECT_TRUE(waitIdle());
  EXPECT_EQ(host_->devices().openCount(), 0u);
}

TEST_F(ComSerial, EventComEchoesWholeLines) {
  PseudoTerminal pty;
  script("echo", opening(pty, 31250) + R"(
function line(handle, data, n) com.write(handle, '>' .. data) end
event.com(h, 100, -1, 13, 'line')
ipc.log('ready')
)");
  ASSERT_TRUE(run("echo"));
  ASSERT_TRUE(waitForLine("LUA.0: ready"));
  // Whole lines only: one plus CR is echoed at once, while tw waits until o plus CR completes the
  // line two.
  pty.send("one\rtw");
  EXPECT_EQ(pty.receive(5), ">one\r");
  pty.send("o\r");
  EXPECT_EQ(pty.receive(5), ">two\r");
  // The script ends without exiting, so it is killed, and its end closes its port.
  host_->KillPlugin(nullptr, false, false, KillMode::Named);
  EXPECT_TRUE(waitIdle());
  EXPECT_EQ(host_->devices().openCount(), 0u) << "a plug-in's devices close when it ends";
}

TEST_F(ComSerial, DebugLinesForHandlesAndRecords) {
  PseudoTerminal pty;
  // With these options set, the open, the write and the close are expected to print the debug
  // lines checked below.
  ports_.options = 1 | (1u << 6) | (1u << 17);
  script("debug", opening(pty) + R"(
ipc.log('queued ' .. com.write(h, 'ABCDEFGH'))
com.close(h)
ipc.log('closed')
)");
  ASSERT_TRUE(run("debug"));
  ASSERT_TRUE(waitForLine("LUA.0: closed"));
  EXPECT_TRUE(hasLine("### DEBUG_COM: AddHandle Called, Assigned 1, Type=1, Real handle="));
  EXPECT_TRUE(hasLine("###    Used handle table entries now are:"));
  EXPECT_TRUE(hasLine("###    1, 1, "));
  EXPECT_TRUE(hasLine("### DEBUG_COM: FreeHandle Called, Assigned 1, Type=1, Real handle="));
  EXPECT_TRUE(hasLine("VRI " + pty.path() + " <--- ABCDEFGH [from Lua Plug-in]"));
  EXPECT_EQ(pty.receive(8), "ABCDEFGH") << "queued output goes out before the close ends";
}

TEST_F(ComSerial, BadHandlesAnswerNothing) {
  // Handle 7 was never opened. Every call answers empty or 0, and opening COM999 gives 0 too.
  script("bad", R"(
local s, n = com.read(7, 10)
local r, len, dropped = com.readlast(7, 8)
ipc.log(table.concat({'[' .. s .. ']', n, com.test(7), com.write(7, 'x'), '[' .. r .. ']', len, dropped,
                      com.connected(7), com.gethidvalue(7, 'x', ''), com.gethidbuttoncount(7), com.open('COM999', 9600)}, ' '))
com.close(7)
local ok, err = pcall(event.com, 7, 10, 'f')
ipc.log(tostring(err))
)");
  ASSERT_TRUE(run("bad"));
  ASSERT_TRUE(waitForLine("LUA.0: [] 0 0 0 [] 0 0 0 0 0 0"));
  // event.com on a bad handle raises this error, which pcall catches and the script logs.
  EXPECT_TRUE(waitForLine("Bad COM handle"));
}

struct QueueCase {
  const char* name;
  const char* queued;
  ReadLimits limits;
  const char* delivered;
  const char* left;
};

// Each row queues bytes, takes once with limits of maximum, minimum and terminator, where minimum
// -1 means whole lines only, then checks what was delivered and what stays.
TEST(ReadingRules, Table) {
  const QueueCase cases[] = {
      {"whole_line_missing", "ABC", {100, -1, 13}, "", "ABC"},
      {"whole_line", "ABC\r", {100, -1, 13}, "ABC\r", ""},
      {"short_line_dropped", "AB\rCDEF", {100, 5, 13}, "", "CDEF"},
      {"minimum_not_reached", "ABCD", {100, 5, -1}, "", "ABCD"},
      {"maximum_cuts", "ABCDEF", {4, 0, -1}, "ABCD", "EF"},
      {"maximum_without_terminator_delivers", "ABCDEF", {4, -1, 13}, "ABCD", "EF"},
      {"terminator_stops", "AB\rCD\r", {100, 0, 13}, "AB\r", "CD\r"},
      {"empty", "", {100, 0, -1}, "", ""},
  };
  for (const QueueCase& c : cases) {
    ByteQueue q;
    const std::string in = c.queued;
    ASSERT_TRUE(q.push({reinterpret_cast<const std::uint8_t*>(in.data()), in.size()}));
    std::uint8_t out[1024];
    const std::size_t n = takeFromQueue(q, c.limits, out);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), n), c.delivered) << c.name;
    // peek copies what is left without removing it.
    std::string left(q.count(), 0);
    q.peek(reinterpret_cast<std::uint8_t*>(left.data()), left.size());
    EXPECT_EQ(left, c.left) << c.name;
  }
}

TEST(ReadingRules, WrapsRoundTheRingEnd) {
  ByteQueue q;
  std::uint8_t filler[1000] = {};
  ASSERT_TRUE(q.push(filler));
  // Pushing and dropping 1000 bytes moves the start near the ring's end, so the 37-byte line wraps
  // round it.
  q.drop(1000);
  const std::string line = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ\r";
  ASSERT_TRUE(q.push({reinterpret_cast<const std::uint8_t*>(line.data()), line.size()}));
  std::uint8_t out[1024];
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), takeFromQueue(q, {1024, -1, 13}, out)), line);
  // The queue is empty after the take, so 1000 bytes fit, but 100 more would pass the 1024 bytes
  // and are refused whole.
  EXPECT_FALSE(q.push(std::span<const std::uint8_t>(filler, 1000)) && q.push(std::span<const std::uint8_t>(filler, 100)));
}

TEST(HandleTableTest, NumbersAreLowestFreeAndReusedForTheSameObject) {
  HandleTable table;
  auto a = std::make_shared<int>(1), b = std::make_shared<int>(2), c = std::make_shared<int>(3);
  // Numbers start at 1. Each add takes the lowest free number unless the same object and kind are
  // already in.
  EXPECT_EQ(table.add(a, HandleKind::Device), 1);
  EXPECT_EQ(table.add(b, HandleKind::Program), 2);
  EXPECT_EQ(table.add(a, HandleKind::Device), 1) << "the same object keeps its number";
  EXPECT_EQ(table.add(a, HandleKind::Program), 3) << "another kind is another entry";
  (void)table.release(1, HandleKind::Device);
  EXPECT_EQ(table.get(1, HandleKind::Device), nullptr);
  EXPECT_EQ(table.get(2, HandleKind::Device), nullptr) << "kinds are checked";
  // Number 1, released above, is the lowest free, so c takes it.
  EXPECT_EQ(table.add(c, HandleKind::Device), 1);
  std::vector<std::shared_ptr<int>> many;
  // Three entries are already in use, so the last of these kHandles adds finds the table full.
  for (int i = 0; i < HandleTable::kHandles; ++i) many.push_back(std::make_shared<int>(i));
  int last = 0;
  for (auto& p : many) last = table.add(p, HandleKind::Device);
  EXPECT_EQ(last, 0) << "a full table gives 0";
  EXPECT_EQ(table.used(), HandleTable::kHandles);
}

// find hands back shared ownership, so the object lives until the test drops it. The table keeps
// no reference after release.
TEST(HandleTableTest, ALookedUpObjectOutlivesItsRelease) {
  HandleTable table;
  auto object = std::make_shared<int>(42);
  std::weak_ptr<int> watch = object;
  const int h = table.add(std::move(object), HandleKind::Device);
  auto held = table.find<int>(h, HandleKind::Device);
  (void)table.release(h, HandleKind::Device);
  EXPECT_EQ(*held, 42);
  held.reset();
  EXPECT_TRUE(watch.expired());
}

TEST(SerialPortPath, Names) {
  const std::pair<const char*, const char*> cases[] = {
      {"/dev/pts/3", "/dev/pts/3"}, {"COM3", "/dev/ttyS2"}, {"com1", "/dev/ttyS0"}, {"\\\\.\\COM2", "/dev/ttyS1"},
      {"ttyUSB0", "/dev/ttyUSB0"}, {"COM0", "/dev/COM0"}, {"../etc/passwd", ""}, {"a/b", ""}, {"", ""},
  };
  for (const auto& [name, path] : cases) EXPECT_EQ(platform::serialPortPath(name), path) << name;
}

}  // namespace
}  // namespace vexlor::lua::test
