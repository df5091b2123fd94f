// The weather interface: client commands at 0xC800, METAR texts at 0xB000, read requests at 0xCC00
// with their signature hold, the periodic reads, the weather at the aircraft in area 0 and the
// older weather offsets.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "ipc/offset_area.h"
#include "platform/clock.h"
#include "platform/log_sink.h"
#include "sim/link/sim_link.h"
#include "sim/session/seams.h"
#include "sim/weather/metar_builder.h"
#include "sim/weather/metar_decoder.h"
#include "sim/weather/older_offsets.h"
#include "sim/weather/weather_record.h"

namespace vexlor::weather {

/// LogOptions bits of the weather interface.
namespace weather_log {
inline constexpr unsigned kWeather = 1;
inline constexpr unsigned kReadRequests = 11;
inline constexpr unsigned kKeepSpurious = 35;
}  // namespace weather_log

struct WeatherSettings {
  bool noWeatherAtAll = false;  ///< NoWeatherAtAll
  int readSeconds = 4;          ///< WeatherReadSeconds: a read cycle every readSeconds x 500 ms; 0 = none
};

/// Request kinds, as logged ("WX request type %d").
enum class RequestKind : int {
  NearestStation = 1,  // "Nr Station"
  AtAircraft,          // "At Aircrft"
  GlobalSet,           // "Global set"
  NearestLatLon,       // "Nr Lat/Lon"
  AtLatLon,            // "At Lat/Lon"
  NearestBadStation,   // "Nr Lat/Lon for bad stn"
  AtStation,           // "At Station"
  AtBadStation,        // "At Lat/Lon for bad stn"
};

class WeatherInterface final : public sim::WeatherSeam {
 public:
  static constexpr int kSlots = 64;
  static constexpr std::uint64_t kHoldMs = 12000;
  static constexpr std::uint64_t kAnswerTimeoutMs = 3500;
  static constexpr std::uint64_t kQuickPassMs = 500;
  static constexpr std::uint64_t kModeRepeatMs = 4999;

  struct Deps {
    ipc::OffsetArea& area;
    const platform::Clock& clock;
    Random& random;
    platform::LogSink* log = &platform::noLog();  ///< never null
    /// The simulator connection; the interface does nothing while `link` is null or the handle is none.
    sim::SimLink* link = nullptr;
    std::function<sim::Handle()> handle;
    /// The weather mode the simulator last reported (0xFFFFFFFF: none yet).
    std::function<std::uint32_t()> reportedMode;
    AirportLookup airports;
  };

  WeatherInterface(Deps deps, WeatherSettings settings);

  /// Logs that the interface is enabled (and whether reading is inhibited).
  void start();

  /// A client write covering [offset, offset + size): 0xC800 (command), 0xB000 (METAR text), 0xCC04
  /// (signature), or the older weather offsets (0x04D2-0x04D5 and the write copy 0x0F1C-0x0F8B),
  /// whose change goes into the global record at 0xC400 and to the simulator on the next pass.
  void written(std::uint32_t offset, std::uint32_t size);

  /// The QNH, in 1/16 hPa, that an outside weather program gives for `station`: a client's read
  /// request for that station answers with it (the answer there now, and the next one).
  void stationQnh(std::string_view station, std::uint16_t qnhSixteenths);

  /// The weather pass of the module's timer: periodic cycles once the flight is ready, quick
  /// passes for waiting requests, answer time-outs and the 12-second signature hold.
  void pass();

  /// An observation answer (WeatherSeam).
  void observation(const sim::RecvView& view) override;
  std::optional<std::string> traceSendId(std::uint32_t sendId) override { return traceSendId(sendId, 0); }
  std::optional<std::string> traceSendId(std::uint32_t sendId, std::uint32_t exception) override;

 private:
  struct Slot {
    std::uint32_t requestId = 0;
    RequestKind kind = RequestKind::NearestStation;
    int area = 0;
    std::string station;
    double lat = 0, lon = 0, alt = 0;
    std::uint64_t timeMs = 0;
    bool waiting = false;
    bool client = false;
    std::uint32_t sendId = 0;
  };

  bool connected() const;
  sim::Handle handle() const { return deps_.handle ? deps_.handle() : sim::kNoHandle; }
  void command();
  /// Sends `record`; the area `sentArea` notes when (+902, +904).
  void setRecord(const WeatherRecord& record, bool pending, int sentArea = kWriteArea);
  void clearWeather();
  void setGlobal();
  void setCustom();
  void metarText();
  void signature();
  void release(bool timeOut);
  void stamp(int area);
  WeatherRecord readArea(int area) const;
  void storeArea(int area, const WeatherRecord& record);
  void cycle();
  void serveReadArea();
  bool request(RequestKind kind, int area, bool client, std::string_view station, double lat, double lon, double alt);
  void answered(Slot& slot, std::string_view metar);
  /// A client's station request that failed: retried at the station's position on the next pass.
  void stationFailed(const Slot& slot);
  void mergeAircraft(const WeatherRecord& interpolated);
  /// The weather at the aircraft as it now is in area 0, into the older weather offsets.
  void fillOlderRows(const WeatherRecord& aircraft);
  void olderWritten(std::uint32_t offset, std::uint32_t size);
  /// The global record that older-offset changes start from.
  WeatherRecord globalBase() const;
  void changeGlobal(const WeatherRecord& changed);
  void sendOlderChange();
  /// Puts the outside QNH into `record` when it is for the record's station.
  bool applyStationQnh(WeatherRecord& record) const;
  void wxLine(std::string_view head, std::string_view detail, const Slot& slot);
  void logRecord(const WeatherRecord& r);
  void aircraftPosition(double& lat, double& lon, double& alt) const;
  bool globalMode() const;
  int elevationFor(const WeatherRecord& r) const;

  Deps deps_;
  WeatherSettings settings_;
  bool clearedIgnoresPending_ = false;
  bool pendingState_ = false;
  std::uint64_t lastModeCallMs_ = 0;
  bool modeCalled_ = false;
  bool globalInForce_ = true;
  bool sigHeld_ = false;
  std::uint32_t heldSig_ = 0;
  std::uint64_t holdStartMs_ = 0;
  bool readWaiting_ = false;
  bool cycleAsked_ = false;
  bool firstAnswerLogged_ = false;
  bool nearestFailed_ = false;
  std::string badStation_;  ///< a client's station the simulator did not answer for, to retry by position
  std::array<Slot, kSlots> slots_{};
  int nextSlot_ = 0;
  std::array<std::uint64_t, 9> outstanding_{};
  std::uint64_t cycleCount_ = 0;
  std::uint64_t lastCycleMs_ = 0;
  bool anyCycle_ = false;
  std::uint64_t lastQuickMs_ = 0;
  bool manyLayers_ = false;
  std::optional<WeatherRecord> lastNearest_;
  std::string lastWxLine_;
  std::array<std::uint32_t, 4> stamps_{};
  bool olderPending_ = false;  ///< an older-offset change waits for the next pass
  WeatherRecord olderRecord_;
  std::string qnhStation_;
  std::uint16_t stationQnh_ = 0;
};

/// The name of a request kind as logged.
std::string_view requestKindName(RequestKind kind);

}  // namespace vexlor::weather
