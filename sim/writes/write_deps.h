// The collaborators every part of the write path shares, and the piece of a write being handled.
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/clock.h"
#include "sim/offsetmap/offset_map.h"
#include "sim/writes/ports.h"

namespace vexlor::panelvars {
class PanelVars;
}

namespace vexlor::writes {

/// Everything the write path talks to; all references outlive it. `panels` may be null.
struct WriteDeps {
  WriteArea& area;
  sim::OffsetMap& map;
  WriteSession& session;
  WriteControls& controls;
  WriteServices& services;
  platform::LogSink& log;
  const platform::Clock& clock;
  panelvars::PanelVars* panels = nullptr;
};

/// The bytes [start, end) of one write handed to one handler pass.
struct Piece {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  bool internal = false;
  bool forced = false;
  bool side = false;  ///< the write's bytes are in the side buffer (it started at 0x0D70-0x0D97)
  [[nodiscard]] bool covers(std::uint32_t offset) const { return offset >= start && offset < end; }
  [[nodiscard]] bool touches(std::uint32_t first, std::uint32_t last) const { return start <= last && end > first; }
};

/// Little-endian reads of the images (the area guards each copy).
class Images {
 public:
  explicit Images(WriteArea& area) : area_(area) {}
  template <class T>
  [[nodiscard]] T now(std::uint32_t offset) const {
    T v{};
    area_.loadRead(offset, &v, sizeof v);
    return v;
  }
  template <class T>
  [[nodiscard]] T written(std::uint32_t offset) const {
    T v{};
    area_.loadWrite(offset, &v, sizeof v);
    return v;
  }
  template <class T>
  void setNow(std::uint32_t offset, T v) {
    area_.storeRead(offset, &v, sizeof v);
  }

 private:
  WriteArea& area_;
};

}  // namespace vexlor::writes
