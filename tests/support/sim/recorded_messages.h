// Collects the messages a SimLink dispatches, for assertions in tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sim/link/sim_link.h"

namespace vexlor::sim {

/// Pass `RecordedMessages::proc` and the object to callDispatch; every message is kept as bytes.
struct RecordedMessages {
  std::vector<std::vector<std::byte>> messages;

  static void proc(const std::byte* data, uint32_t size, void* context) {
    static_cast<RecordedMessages*>(context)->messages.emplace_back(data, data + size);
  }
  /// Views of the kept messages with the given id.
  std::vector<RecvView> withId(RecvId id) const {
    std::vector<RecvView> out;
    for (const auto& m : messages)
      if (RecvView(m).id() == id) out.emplace_back(m);
    return out;
  }
  void clear() { messages.clear(); }
};

}  // namespace vexlor::sim
