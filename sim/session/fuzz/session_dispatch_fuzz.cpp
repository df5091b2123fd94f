// Fuzz target: arbitrary messages from the simulator through the session's handlers.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/log_sink.h"
#include "sim/offsetmap/offset_map.h"
#include "sim/session/offset_map_rows.h"
#include "sim/session/session.h"
#include "tests/support/platform/fake_clock.h"
#include "tests/support/sim/fake_sim.h"

namespace {

using namespace vexlor;
using namespace vexlor::sim;

class NoFiles final : public platform::FileSystem {
 public:
  platform::ReadResult readFile(const std::string&) override { return {{2, "none"}, {}}; }
  platform::FileStatus replaceFile(const std::string&, std::string_view) override { return {}; }
  platform::OpenResult createForWrite(const std::string&) override { return {{2, "none"}, nullptr}; }
  platform::FileStatus rename(const std::string&, const std::string&) override { return {2, "none"}; }
  platform::FileStatus remove(const std::string&) override { return {2, "none"}; }
  bool exists(const std::string&) override { return false; }
};

// Message ids worth reaching; the fuzzer picks one per message with a byte.
constexpr std::uint32_t kIds[] = {1, 2, 3, 4, 5, 6, 8, 9, 10, 15, 16, 17, 18, 38, 69, 7, 0, 1000};

}  // namespace

// One session for the whole run: building it costs far more than a message, and the messages of
// earlier inputs only add states for later ones to start from.
struct Harness {
  Harness() {
    SessionDeps deps;
    deps.link = &sim;
    deps.area = &target;
    deps.rows = &rows;
    deps.clock = &clock;
    deps.files = &files;
    SessionSettings settings;
    settings.logOptions = ~0ull & ~session_bits::kOpenFailureTest;  // every optional line is formatted
    settings.saveDataWithFlights = true;
    session = std::make_unique<Session>(std::move(deps), settings);
    (void)session->open();
  }
  FakeSim sim;
  BufferTarget target;
  OffsetMapHooks hooks;
  platform::NullLogSink sink;
  platform::FakeClock clock;
  OffsetMap map{target, hooks, sink, clock};
  OffsetMapRows rows{map};
  NoFiles files;
  std::unique_ptr<Session> session;
};

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Harness h;
  Session& session = *h.session;
  if (session.mainHandle() == kNoHandle && !session.open()) return 0;

  // Records: [id byte][length byte pair][body]; the header (size, version, id) is written here.
  std::size_t at = 0;
  while (at + 3 <= size) {
    const std::uint32_t id = kIds[data[at] % (sizeof kIds / sizeof kIds[0])];
    const std::size_t len = std::min<std::size_t>((data[at + 1] | (data[at + 2] << 8)), size - at - 3);
    at += 3;
    std::vector<std::byte> m(12 + len);
    const auto total = static_cast<std::uint32_t>(m.size());
    std::memcpy(m.data(), &total, 4);
    const std::uint32_t version = 4;
    std::memcpy(m.data() + 4, &version, 4);
    std::memcpy(m.data() + 8, &id, 4);
    if (len) std::memcpy(m.data() + 12, data + at, len);
    at += len;
    h.sim.queue(session.mainHandle(), std::move(m));
    session.onFrame(30, 1, 0);  // without a loop the frame work dispatches
    h.clock.advanceMs(700);
    session.onOneSecond();
    if (session.mainHandle() == kNoHandle) break;
  }
  h.sim.clearCalls();
  return 0;
}
