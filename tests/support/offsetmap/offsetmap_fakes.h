// Fakes for OffsetMap tests: a recording log sink, hooks, a recording writer and a harness.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "sim/offsetmap/offset_map.h"

#include "tests/support/platform/fake_clock.h"
#include "tests/support/platform/recording_log.h"

namespace vexlor::sim::testing {

using platform::RecordingLog;

// Records each hook call in the public fields below; tests set monitored, watchers and wind
// beforehand to choose what the map is told.
class RecordingHooks final : public OffsetMapHooks {
 public:
  struct Write {
    std::uint32_t offset;
    std::vector<std::uint8_t> bytes;
    bool forced;
  };
  void internalWrite(std::uint32_t offset, std::span<const std::uint8_t> bytes, bool forced) override {
    // The bytes are copied because the span does not own them past the call.
    writes.push_back({offset, {bytes.begin(), bytes.end()}, forced});
  }
  void aircraftChanged(std::string_view title) override { titles.emplace_back(title); }
  void zeroBrakeReleaseThreshold() override { ++brakeThresholdZeroed; }
  void positionReceived() override { ++positions; }
  // Only the offset equal to monitored counts as monitored; the other two arguments are ignored.
  bool monitorChange(std::uint32_t offset, std::uint32_t, std::uint32_t) override { return offset == monitored; }
  bool hasOffsetWatchers() override { return watchers; }
  void runOffsetWatchers() override { ++watcherRuns; }
  KnownWind knownWind() override { return wind; }

  std::vector<Write> writes;
  std::vector<std::string> titles;
  int brakeThresholdZeroed = 0;
  int positions = 0;
  std::uint32_t monitored = 0xFFFFFFFF;
  bool watchers = false;
  int watcherRuns = 0;
  KnownWind wind;
};

class RecordingWriter final : public SimWriter {
 public:
  struct Sent {
    std::uint32_t defineId;
    std::uint32_t datumId;
    std::vector<std::uint8_t> datum;
  };
  std::uint32_t setData(std::uint32_t defineId, std::uint32_t datumId, std::span<const std::uint8_t> datum) override {
    sent.push_back({defineId, datumId, {datum.begin(), datum.end()}});
    // Hands out nextId and then raises it, so successive calls return 100, 101, 102 and so on.
    return nextId++;
  }
  void sendControl(std::uint32_t control, std::int32_t parameter) override { controls.push_back({control, parameter}); }
  std::vector<Sent> sent;
  std::vector<ControlSend> controls;
  std::uint32_t nextId = 100;
};

/// A map over plain buffers with recording collaborators.
struct MapHarness {
  BufferTarget target;
  RecordingHooks hooks;
  RecordingLog log;
  platform::FakeClock clock;
  // Declared last: members initialise in declaration order, so target, hooks, log and clock are
  // already built when the map is constructed over them.
  OffsetMap map{target, hooks, log, clock};

  /// The first row at `offset`, or the one with `name` there; 0 when none.
  [[nodiscard]] std::uint32_t row(std::uint32_t offset, const char* name = nullptr) const {
    // Scans every row from kFirstRow to kLastRow inclusive and returns the first match, so among
    // rows sharing an offset the lowest index wins unless name picks one.
    for (std::uint32_t i = kFirstRow; i <= kLastRow; ++i) {
      const OffsetEntry& r = map.row(i);
      if (r.offset == offset && (name == nullptr || std::strcmp(r.simVarName, name) == 0)) return i;
    }
    return 0;
  }

  /// The datum of a row's definition type for a number (or three numbers for LATLONALT/XYZ).
  [[nodiscard]] std::vector<std::uint8_t> datum(std::uint32_t index, double v, double v1 = 0, double v2 = 0) const {
    const DefinitionInfo& def = definitionInfo(map.row(index).definitionId);
    // Sized from the row's definition and zero-filled, so types the switch does not handle come
    // back as datumSize zero bytes.
    std::vector<std::uint8_t> out(def.datumSize);
    auto put = [&](auto x, std::size_t at = 0) { std::memcpy(out.data() + at, &x, sizeof x); };
    switch (def.dataType) {
      // Integers as the simulator would clamp them; NaN as 0.
      case DataType::INT32: put(static_cast<std::int32_t>(std::isnan(v) ? 0.0 : std::clamp(v, -2147483648.0, 2147483647.0))); break;
      // The upper bound is the largest double below 2^63, because 2^63 itself would overflow the
      // cast to int64.
      case DataType::INT64: put(static_cast<std::int64_t>(std::isnan(v) ? 0.0 : std::clamp(v, -9223372036854775808.0, 9223372036854774784.0))); break;
      case DataType::FLOAT32: put(static_cast<float>(v)); break;
      case DataType::FLOAT64: put(v); break;
      case DataType::LATLONALT:
      // Three doubles go at bytes 0, 8 and 16, so these types need a datum of at least 24 bytes.
      case DataType::XYZ: put(v); put(v1, 8); put(v2, 16); break;
      default: break;
    }
    return out;
  }

  /// Receipt of a number for a row, through the tagged-block walk.
  void receive(std::uint32_t index, double v, double v1 = 0, double v2 = 0) {
    receiveBytes(index, datum(index, v, v1, v2));
  }
  void receiveBytes(std::uint32_t index, const std::vector<std::uint8_t>& datum) {
    // The block is the row index as a 4-byte tag followed by the datum; the result of
    // receiveTagged is discarded.
    std::vector<std::uint8_t> block(4 + datum.size());
    std::memcpy(block.data(), &index, 4);
    std::memcpy(block.data() + 4, datum.data(), datum.size());
    (void)map.receiveTagged(map.row(index).definitionId, block);
  }
  void receiveText(std::uint32_t index, const std::string& text) {
    std::vector<std::uint8_t> d(definitionInfo(map.row(index).definitionId).datumSize, 0);
    // Text longer than the datum is cut to datumSize with no terminator; shorter text is followed
    // by zeros.
    std::memcpy(d.data(), text.data(), std::min(text.size(), d.size()));
    receiveBytes(index, d);
  }

  template <typename T>
  [[nodiscard]] T read(std::uint32_t offset) {
    T v;
    // There is no bounds check: offset plus sizeof(T) must lie inside the read image.
    std::memcpy(&v, target.readImage().data() + offset, sizeof v);
    return v;
  }
  template <typename T>
  void poke(std::uint32_t offset, T v) {
    // Writes the read image directly, without passing through the map or its hooks.
    std::memcpy(target.readImage().data() + offset, &v, sizeof v);
  }
  template <typename T>
  void pokeWrite(std::uint32_t offset, T v) {
    std::memcpy(target.writeImage().data() + offset, &v, sizeof v);
  }
  [[nodiscard]] std::string text(std::uint32_t offset, std::size_t max) {
    const auto* p = reinterpret_cast<const char*>(target.readImage().data() + offset);
    // Stops at the first NUL or after max bytes, whichever comes first.
    return std::string(p, strnlen(p, max));
  }
};

// The harness is built on the heap and handed out by unique_ptr, so it is never copied or moved
// after the map is constructed over its members.
inline std::unique_ptr<MapHarness> makeHarness() { return std::make_unique<MapHarness>(); }

}  // namespace vexlor::sim::testing
