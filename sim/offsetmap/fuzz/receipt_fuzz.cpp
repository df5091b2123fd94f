// Fuzz target: arbitrary tagged data blocks and arbitrary written bytes through the OffsetMap.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/clock.h"
#include "platform/log_sink.h"
#include "sim/offsetmap/offset_map.h"

#include "tests/support/platform/fake_clock.h"

namespace {

using namespace vexlor::sim;

class NullWriter final : public SimWriter {
 public:
  std::uint32_t setData(std::uint32_t, std::uint32_t, std::span<const std::uint8_t>) override { return ++id; }
  void sendControl(std::uint32_t, std::int32_t) override {}
  std::uint32_t id = 0;
};

struct World {
  BufferTarget target;
  OffsetMapHooks hooks;
  vexlor::platform::NullLogSink sink;
  vexlor::platform::FakeClock clock;
  OffsetMap map{target, hooks, sink, clock};
  NullWriter writer;
};

}  // namespace

// Byte 0 picks the definition (0-26, so wrong ones too); the rest is the block. The same
// bytes then land in the write image at the position of bytes 1-2 and that row is converted.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static World* world = new World;
  if (size < 1) return 0;
  OffsetMap& map = world->map;
  OffsetMapSettings settings;
  settings.logOptions = (data[0] & 0x80) ? ~0ull : 0;  // exercise the log texts too
  settings.reversedElevatorTrim = data[0] & 0x40;
  map.setSettings(settings);
  (void)map.receiveTagged(static_cast<std::int32_t>(data[0] % 27), std::span<const std::uint8_t>(data + 1, size - 1));

  if (size < 3) return 0;
  const std::uint32_t position = data[1] | (static_cast<std::uint32_t>(data[2]) << 8);
  const std::size_t n = std::min<std::size_t>(size - 3, kAreaBytes - position);
  std::memcpy(world->target.writeImage().data() + position, data + 3, n);
  const RowForWrite found = map.rowForWrite(position);
  if (found.row >= kFirstRow && found.row <= kLastRow) {
    const WritePlan plan = map.convertForWrite(found.row, (data[0] & 1) != 0);
    (void)map.carryOut(plan, world->writer);
  }
  return 0;
}
