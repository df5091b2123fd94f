// AI traffic: tracks the simulator's AI objects in slots and publishes them in the traffic tables;
// the zapper, the limiter, AI commands and the traffic offsets clients write.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/log_sink.h"
#include "sim/link/recv.h"
#include "sim/link/sim_link.h"
#include "sim/offsetmap/offset_map.h"
#include "sim/session/seams.h"
#include "sim/traffic/ai_rows.h"
#include "sim/traffic/ai_text.h"
#include "sim/traffic/traffic_settings.h"
#include "sim/traffic/traffic_tables.h"

namespace vexlor::sim::traffic {

/// LogOptions bits of the traffic code.
namespace bits {
inline constexpr std::uint64_t kExtras = 1ull << 4;
inline constexpr std::uint64_t kLimiter = 1ull << 12;
inline constexpr std::uint64_t kObjects = 1ull << 20;
inline constexpr std::uint64_t kUpdates = 1ull << 22;
inline constexpr std::uint64_t kZapper = 1ull << 47;
}  // namespace bits

/// Slot flag bits.
namespace slot_flags {
inline constexpr std::uint32_t kLogged = 0x40000000;
inline constexpr std::uint32_t kCounted = 0x04000000;
inline constexpr std::uint32_t kCountedOnGround = 0x20000000;
inline constexpr std::uint32_t kDeleted = 0x00080000;
}  // namespace slot_flags

/// Everything the traffic code is given; pointers must outlive it.
struct TrafficDeps {
  SimLink* link = nullptr;
  OffsetTarget* area = nullptr;
  const platform::Clock* clock = nullptr;
  platform::FileSystem* files = nullptr;
  std::string moduleFolder;  ///< where "AIlist_%d.csv" goes, with a trailing separator
  platform::LogSink* log = &platform::noLog();  ///< never null
  /// The connection AI traffic uses (the AI client, else the main one) and the main connection.
  std::function<Handle()> trafficHandle;
  std::function<Handle()> mainHandle;
  std::uint32_t seed = 1;  ///< the limiter's random choice
  /// Plays a wave file, given relative to the simulator's folder, without waiting for it; absent: silent.
  std::function<void(std::string_view)> playSound;
  /// The simulator's traffic density: sets it (0-100) or reads it (-1); nullopt when out of reach.
  std::function<std::optional<int>(int)> trafficDensity;
};

/// One tracked AI object.
struct AiSlot {
  bool used = false;
  std::uint32_t objectId = 0;
  std::uint32_t flags = 0;
  std::array<std::uint8_t, kSlotBytes> record{};
  int previousOnGround = -1;
  std::uint8_t state = kUnknownState;
  std::uint8_t stateCopy = kUnknownState;
  Runway runway;
  Parking parking;
  bool extendedRequested = false;
  bool estimating = false;
  double range = 0;
  double sampleLat = 0, sampleLon = 0, sampleAlt = 0;
  std::uint64_t sampleMs = 0;
  double estGroundSpeed = 0, estVerticalSpeed = 0;
  int table = -1;  ///< Table it has an entry in, -1 none
  bool announced = false;  ///< seen through the simulator's "object added" event rather than a scan
  bool frozen = false;     ///< the freeze events were sent to it

  float f32(std::uint32_t tag) const;
  std::int32_t i32(std::uint32_t tag) const;
  std::string_view text(std::uint32_t tag) const;
};

/// The traffic facility. Every member runs on the user-interface thread.
class AiTraffic final : public TrafficSeam {
 public:
  AiTraffic(TrafficDeps deps, TrafficSettings settings);

  // --- the session's traffic seam ---
  void startScanning() override;
  void addDefinitions(SimLink& link, Handle h) override;
  void firstScans() override;
  void repeatScans() override;
  void bookkeeping() override;
  void restartScanning() override;
  std::uint64_t lastDataMs() override { return lastDataMs_; }
  void message(const RecvView& view) override;
  void nearestAirports(std::span<const std::byte> items, std::uint32_t count) override;
  void positionChanged() override;
  void plannedFlight(std::string_view departure, std::string_view destination) override;
  void freeSlots() override;
  std::optional<std::string> traceSendId(std::uint32_t sendId) override;
  void stoppedSummary(int& maxAircraft, int& deleted) override;

  // --- offsets clients write and controls ---
  /// A write piece touching a traffic range: 0x1F80-0x1FAF, 0x28F8-0x290B, 0x86E0-0x86E6, 0xD000,
  /// the table headers. The written bytes are read from the write image.
  void written(std::uint32_t offset, std::uint32_t size);
  /// Added controls 1008, 1009, 1079, 1085, 1089-1091, 1148-1150; false for any other number.
  bool control(std::uint32_t control, std::int32_t parameter);

  // --- looking inside ---
  [[nodiscard]] const TrafficSettings& settings() const { return settings_; }
  [[nodiscard]] std::span<const AiSlot> slots() const { return slots_; }
  [[nodiscard]] int total() const { return total_; }
  [[nodiscard]] int groundCount() const { return groundCount_; }
  [[nodiscard]] int airCount() const { return airCount_; }
  [[nodiscard]] bool frozen() const { return frozen_; }
  [[nodiscard]] int stagger() const { return stagger_; }
  [[nodiscard]] TrafficTables& tables() { return tables_; }

  /// A nearby airport's position (degrees, metres) from the simulator's latest nearest-airports list.
  struct AirportPlace {
    double lat, lon, altM;
  };
  [[nodiscard]] std::optional<AirportPlace> airport(std::string_view icao) const;

  /// The identification text of a slot for an option 1-5 (at most 14 characters).
  static std::string identification(const AiSlot& slot, std::uint8_t option);

 private:
  struct User {
    double lat, lon, altFt, headingDeg;
    bool onGround;
  };
  // Scanning and receipt (ai_traffic.cpp).
  void objectSeen(std::uint32_t objectId, bool once, bool announced = false);
  void objectRemoved(std::uint32_t objectId);
  void stopRequests(const AiSlot& slot, std::uint32_t index);
  void clearSlots();
  void received(const RecvView& view);
  AiSlot* slotOf(std::uint32_t objectId);
  void logObject(AiSlot& slot);
  // The update (ai_update.cpp).
  void update(AiSlot& slot);
  TableEntry entryFor(const AiSlot& slot, Table t) const;
  void count(AiSlot& slot, bool onGround);
  void limit();
  bool reservedParking(AiSlot& slot, const User& u, bool onGround);
  void frameRateCheck();
  // Actions (ai_actions.cpp).
  void zap(bool all, std::int32_t parameter);
  bool deleteAircraft(std::uint32_t objectId, int* error = nullptr);
  void aiCommand(std::uint32_t ref, std::uint32_t control, std::int32_t parameter);
  void clientEntry();
  void dataRequest();
  void limiterWritten(std::uint32_t offset, std::uint32_t size);
  void writeList();
  void freeze(bool on);
  void freezeSlot(AiSlot& slot, bool on);
  void remember(std::string_view atcId);

  User user() const;
  bool dialogOpen() const;
  std::uint8_t rangeLimit(Table t, bool userOnGround) const;
  /// The traffic connection, with the definitions and subscriptions made on it: the session may
  /// build its definitions before the AI client is open, and a reconnection brings new handles.
  Handle handle();
  bool logOn(std::uint64_t bit) const { return (deps_.log->options() & bit) != 0; }
  void log(std::string_view text) const;
  void logf(const char* format, ...) const __attribute__((format(printf, 2, 3)));
  std::uint8_t* readImage() { return deps_.area->readImage().data(); }
  std::uint8_t* writeImage() { return deps_.area->writeImage().data(); }

  TrafficDeps deps_;
  TrafficSettings settings_;
  TrafficTables tables_;
  std::vector<AiSlot> slots_;
  SimLink* link_;
  Handle definedOn_ = kNoHandle;
  Handle subscribedOn_ = kNoHandle;
  std::map<std::uint32_t, std::uint32_t> requestSendIds_;  // send id -> object id
  std::vector<std::string> airports_;                       // nearest airports' ICAO codes
  std::vector<AirportPlace> airportPlaces_;                 // and their positions, index for index
  std::string plannedFrom_, plannedTo_;                     // the user's flight plan ends
  std::vector<std::string> deletionList_;                   // ATC ids removed by the user, deleted again on sight
  bool reservedKnown_ = false, reservedPending_ = true;     // the user's parking place, taken on the ground
  double reservedLat_ = 0, reservedLon_ = 0;
  int densityBeforeToggle_ = 100;                           // what control 1009 brings back
  int stagger_ = 0;                                         // deletions still due to a low frame rate
  std::uint64_t staggerSetMs_ = 0;
  std::mt19937 random_;
  std::uint64_t lastDataMs_ = 0;
  std::uint64_t lastListMs_ = 0;
  int listNumber_ = 0;
  int total_ = 0, groundCount_ = 0, airCount_ = 0, maxCount_ = 0, deleted_ = 0;
  bool frozen_ = false;
};

}  // namespace vexlor::sim::traffic
