// libFuzzer target: arbitrary sequences of sends, executions, seen controls, 0x3110 writes and lists.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "sim/controls/control_path.h"
#include "sim/controls/executor.h"
#include "tests/support/controls/controls_fakes.h"
#include "tests/support/sim/fake_sim.h"

namespace {

using namespace vexlor;
using namespace vexlor::controls;

// One operation: kind, control, parameter, offset/flag.
struct Op {
  // Only kind % 8 is used, so each of the eight cases takes 32 of the 256 kind values.
  uint8_t kind;
  uint32_t control;
  int32_t parameter;
  int32_t extra;
};
// Thirteen bytes per operation: the kind byte, then control, parameter and extra, each copied with
// memcpy so the input need not be aligned.
constexpr size_t kOpSize = 1 + 4 + 4 + 4;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Static, so every input builds its table from the same list object, while everything else below
  // is recreated per input.
  static ListedEvents events;
  auto area = std::make_unique<ipc::OffsetArea>();
  sim::FakeSim link;
  RecordingLog log;
  RecordingMainWindow window;
  FakeCalibration calibration;
  FakeServices services;
  ControlPathDeps deps{&log, area.get(), &window, nullptr, &calibration, &services, nullptr};

  // The first bytes (up to a zero) are the StopThese and DontLogThese text.
  size_t textEnd = 0;
  while (textEnd < size && textEnd < 256 && data[textEnd] != 0) ++textEnd;
  std::string_view text(reinterpret_cast<const char*>(data), textEnd);
  ControlsConfig config;
  config.stopThese = ControlList::parse(text);
  // The don't-log list parses the second half of the same text: a 10-byte text gives bytes 5-9.
  config.dontLogThese = ControlList::parse(text.substr(text.size() / 2));
  // An even text length turns axis intercepts on, an odd one off.
  config.axisIntercepts = textEnd % 2 == 0;
  ControlPath path(deps, config);
  path.buildTable(&events);
  ControlExecutor executor(path, {});
  sim::Handle h = link.open({"VEXLOR5"}).handle;
  // Skips the byte that ended the text; when no byte is left, pos equals size and no options or
  // operations follow.
  size_t pos = textEnd < size ? textEnd + 1 : size;
  // The byte is repeated into all eight bytes, so 0x81 gives 0x8181818181818181 and bit n of the
  // options follows bit n % 8 of the byte.
  log.setOptions(pos < size ? uint64_t(data[pos]) * 0x0101010101010101ull : 0);

  // At most 200 operations run; a trailing piece shorter than 13 bytes is ignored.
  for (int n = 0; pos + kOpSize <= size && n < 200; pos += kOpSize, ++n) {
    Op op;
    op.kind = data[pos];
    std::memcpy(&op.control, data + pos + 1, 4);
    std::memcpy(&op.parameter, data + pos + 5, 4);
    std::memcpy(&op.extra, data + pos + 9, 4);
    switch (op.kind % 8) {
      case 0: (void)path.send(op.control, op.parameter, op.extra); break;
      case 1: (void)executor.execute(op.control, op.parameter, uint32_t(op.extra) & 0x1FFFF); break;
      case 2: path.onEventSeen(op.control, op.parameter, SeenSource(1 + uint32_t(op.extra) % 5), "fuzz", op.extra < 0);
        break;
      case 3: (void)executor.sendControlOffset(op.control, op.parameter, op.extra == 1); break;
      case 4: (void)path.mapClientEvents(link, h, op.extra & 1); break;
      case 5: path.connectionLost(); break;
      case 6: path.unmaskAxisEvents(); break;
      case 7: {
        uint8_t bits = uint8_t(op.parameter);
        // Stores the low byte of parameter at 0x32F8 in the area before a send id is described.
        area->storeRead(0x32F8, &bits, 1);
        (void)path.describeSendId(uint32_t(op.extra));
        break;
      }
    }
  }
  return 0;
}
