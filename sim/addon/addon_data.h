// Connections to the add-on families' client data areas, one per family, and the receipt of
// their blocks into the OffsetArea's read image.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "platform/log_sink.h"
#include "sim/addon/addon_areas.h"
#include "sim/link/recv.h"
#include "sim/link/sim_link.h"
#include "sim/offsetmap/offset_map.h"
#include "sim/session/seams.h"

namespace vexlor::sim::addon {

/// `PMDG737offsets`, `PMDG747offsets`, `PMDG777offsets`: above 0 always, 0 for a matching
/// aircraft, below 0 never.
struct AddonSettings {
  std::array<int, kFamilies> families{0, 0, 0};
};

/// LogOptions bits of the add-on data.
namespace bits {
inline constexpr std::uint64_t kClientData = 1ull << 18;
inline constexpr std::uint64_t kFirstAfterLoad = 1ull << 42;
}  // namespace bits

struct AddonDeps {
  SimLink* link = nullptr;
  OffsetTarget* area = nullptr;
  platform::LogSink* log = &platform::noLog();  ///< never null
};

/// The add-on data areas. Every member runs on the user-interface thread.
class AddonData final : public AddonSeam {
 public:
  AddonData(AddonDeps deps, AddonSettings settings) : deps_(std::move(deps)), settings_(settings) {}
  ~AddonData() override;
  AddonData(const AddonData&) = delete;
  AddonData& operator=(const AddonData&) = delete;

  /// The session saw an aircraft loaded: checks each unconnected family against its path.
  void aircraftLoaded(std::string_view fileName) override;
  /// Blocks that reach the main connection are not the families' (each has its own connection).
  void clientData(const RecvView&) override {}
  /// Closes the families' connections; a later check may connect them again.
  void closeClients() override;

  /// Checks each unconnected family (the ready pass gives no path).
  void check(std::optional<std::string_view> aircraftPath);
  /// Hands each connection's queued messages to its receive routine (from the frame work).
  void poll();

  [[nodiscard]] bool connected(Family f) const { return families_[static_cast<std::size_t>(f)].connected; }
  [[nodiscard]] Handle handle(Family f) const { return families_[static_cast<std::size_t>(f)].handle; }

 private:
  struct Connection {
    AddonData* owner = nullptr;
    Family family = Family::B737;
    Handle handle = kNoHandle;
    bool connected = false;
    bool firstAfterLoad = false;
  };
  static void receive(const std::byte* data, std::uint32_t size, void* context);
  void received(Connection& c, const RecvView& view);
  void connect(Connection& c);
  bool logOn(std::uint64_t bit) const { return (deps_.log->options() & bit) != 0; }
  void log(std::string_view text) const { deps_.log->line(text); }

  AddonDeps deps_;
  AddonSettings settings_;
  std::array<Connection, kFamilies> families_{};
};

}  // namespace vexlor::sim::addon
