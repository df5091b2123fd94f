// The OffsetArea as the simulator link's OffsetMap and session see it: both images and the batch guard.
#pragma once

#include <span>

#include "ipc/offset_area.h"
#include "sim/offsetmap/offset_map.h"

namespace vexlor::host {

class AreaTarget final : public sim::OffsetTarget {
 public:
  explicit AreaTarget(ipc::OffsetArea& area) : area_(area) {}
  std::span<std::uint8_t, sim::kAreaBytes> readImage() override {
    return std::span<std::uint8_t, sim::kAreaBytes>(area_.readImageForBatch(), sim::kAreaBytes);
  }
  std::span<std::uint8_t, sim::kAreaBytes> writeImage() override {
    return std::span<std::uint8_t, sim::kAreaBytes>(area_.writeImageForBatch(), sim::kAreaBytes);
  }
  void beginUpdate() override { area_.beginBatch(); }
  void endUpdate() override { area_.endBatch(); }

 private:
  ipc::OffsetArea& area_;
};

}  // namespace vexlor::host
