// The weather interface: commands, METAR texts, read requests and answers, periodic reads, area 0
// and the older weather offsets.
#include "sim/weather/weather_interface.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/text.h"

namespace vexlor::weather {

using platform::formatText;
namespace {

// The area where client commands arrive, and the area where client read requests and their answers
// live.
constexpr std::uint32_t kWriteAreaOffset = kAreasStart + kWriteArea * kAreaSize;  // 0xC800
constexpr std::uint32_t kReadAreaOffset = kAreasStart + kReadArea * kAreaSize;    // 0xCC00
// The METAR text runs up to kMetarEnd; metarText forces that byte to zero, so at most 2000
// characters are sent.
constexpr std::uint32_t kMetarOffset = 0xB000;
constexpr std::uint32_t kMetarEnd = 0xB7D0;
// setGlobal sets the top two bits of this word to 01, and setCustom sets both bits; the lower 14
// bits are kept.
constexpr std::uint32_t kModeWord = 0x04DC;
constexpr std::uint32_t kMirror = 0x0598;
constexpr std::uint32_t kMirrorSize = 0x18;  // ICAO, latitude and longitude
// pass() skips all reads while this byte is nonzero.
constexpr std::uint32_t kReadyOffset = 0x3364;
constexpr std::uint32_t kLatitudeOffset = 0x0560;
constexpr std::uint32_t kLongitudeOffset = 0x0568;
constexpr std::uint32_t kAltitudeOffset = 0x0570;
// The day, hour and minute bytes are read into the time of each METAR built in setRecord.
constexpr std::uint32_t kDayOffset = 0x023D;
constexpr std::uint32_t kHourOffset = 0x023B;
constexpr std::uint32_t kMinuteOffset = 0x023C;
// Bit of the command word that marks a pending change.
constexpr std::uint16_t kPendingBit = 0x100;
// Used as the transition time when a command is pending and the record asks for no transition of
// its own.
constexpr int kDefaultTransition = 10;
// The weather a clear sends in custom mode; globalBase also decodes it when no area holds a
// station yet.
constexpr const char* kClearMetar = "GLOB 000000Z 00000KT&D305NG 100KM CLR 15/07 Q1013";

constexpr const char* kEnabled = "Advanced Weather Interface Enabled";
constexpr const char* kInhibited = "... but Weather reading inhibited by \"WeatherReadSeconds=0\"";
constexpr const char* kActivate = "NW_ACTIVATE weather command received";
constexpr const char* kSet = "NW_SET%s weather command received, ICAO=%.4s";
constexpr const char* kSetNull = "NW_SET weather command received, null ICAO: auto-Global setting ...";
constexpr const char* kSetExact = "NW_SETEXACT%s weather command received, ICAO=%.4s";
constexpr const char* kClear = "NW_CLEAR weather command received";
constexpr const char* kClearActioned = "NWI weather clear actioned";
constexpr const char* kDynamics = "NW_DYNAMICS command, setting weather dynamics = %d";
constexpr const char* kGlobal = "NW_GLOBAL command, setting weather to global mode";
constexpr const char* kSettingMetar = "Setting Metar: \"%s\"";
constexpr const char* kSettingWeather = "Setting Weather: \"%s\"";
constexpr const char* kReadReq = "### NWIR ### Weather Read Req: OldSig=%d, NewSig=%d";
constexpr const char* kRejected = "Weather Read Rejected, incorrect signature supplied! (Current=%d (%d), new=%d)";
constexpr const char* kReleased = "### NWIR ### Weather Read Released (ICAO = 0)";
constexpr const char* kTimeOut = "### NWIR ### Time out: clearing last weather read";
constexpr const char* kZeroVis = "############# ZERO VIS READ !!!!!!!!! #############";
constexpr const char* kOlderCleared = "Weather cleared automatically for FS98 changes";
// The %s becomes ": not" when spurious layers are kept.
constexpr const char* kSpurious = "**** METAR errors: length=%d, spurious layers%s removed: Wind %d, Temp %d";

// Request id prefixes by the call that carries the request.
constexpr std::uint32_t kPrefixMask = 0xF0000000;
// The top nibble tags the request id and the low bits hold the slot index; every client request
// shares one prefix, and observation() checks both parts.
std::uint32_t prefixOf(RequestKind kind, bool client) {
  if (client) return 0xF0000000;
  switch (kind) {
    case RequestKind::AtAircraft: return 0xB0000000;
    case RequestKind::GlobalSet: return 0x90000000;
    case RequestKind::NearestStation: return 0xC0000000;
    default: return 0xD0000000;
  }
}

bool isStationName(std::string_view s) {
  return s != "    " && s != "????" && s != "<?\?>" && s.find('\0') == std::string_view::npos;
}

// Converts metres to feet, rounded to the nearest foot, for log lines only.
int feet(double metres) { return static_cast<int>(std::lround(metres * 3.28084)); }

}  // namespace

std::string_view requestKindName(RequestKind kind) {
  static constexpr std::string_view kNames[] = {"Nr Station", "At Aircrft", "Global set", "Nr Lat/Lon",
                                                "At Lat/Lon", "Nr Lat/Lon for bad stn", "At Station",
                                                "At Lat/Lon for bad stn"};
  // Kinds are numbered from 1; any value outside the eight names gives "?".
  const int i = static_cast<int>(kind) - 1;
  return i >= 0 && i < 8 ? kNames[i] : "?";
}

WeatherInterface::WeatherInterface(Deps deps, WeatherSettings settings) : deps_(std::move(deps)), settings_(settings) {}

void WeatherInterface::start() {
  if (settings_.noWeatherAtAll) return;
  deps_.log->line(kEnabled);
  // With readSeconds 0, cycle() never issues periodic reads, but read-area requests are still
  // served.
  if (settings_.readSeconds == 0) deps_.log->line(kInhibited);
}

bool WeatherInterface::connected() const { return deps_.link != nullptr && handle() != sim::kNoHandle; }

bool WeatherInterface::globalMode() const {
  // An all-ones report means the mode is unknown, so the mode last set here is used.
  const auto reported = deps_.reportedMode ? deps_.reportedMode() : 0xFFFFFFFFu;
  if (reported != 0xFFFFFFFFu) return reported == static_cast<std::uint32_t>(sim::WeatherMode::GLOBAL);
  return globalInForce_;
}

WeatherRecord WeatherInterface::readArea(int area) const {
  WeatherRecord r;
  // Reads the read image, which clients see, not the write image.
  deps_.area.loadRead(kAreasStart + static_cast<std::uint32_t>(area) * kAreaSize, r.bytes.data(), kAreaSize);
  return r;
}

void WeatherInterface::storeArea(int area, const WeatherRecord& record) {
  deps_.area.storeRead(kAreasStart + static_cast<std::uint32_t>(area) * kAreaSize, record.bytes.data(), kAreaSize);
  stamp(area);
}

// Stamps always increase: now when now is later, else the previous stamp plus 1, so 5000 at now
// 5000 becomes 5001 and a client sees every store.
void WeatherInterface::stamp(int area) {
  const auto now = static_cast<std::uint32_t>(deps_.clock.nowMs());
  auto& s = stamps_[static_cast<std::size_t>(area)];
  s = now > s ? now : s + 1;
  deps_.area.storeRead(kAreasStart + static_cast<std::uint32_t>(area) * kAreaSize + field::kStamp, &s, 4);
}

void WeatherInterface::written(std::uint32_t offset, std::uint32_t size) {
  if (settings_.noWeatherAtAll) return;
  // Each handler fires only when the write covers its trigger byte, and one large write can fire
  // several of them in this order.
  auto covers = [&](std::uint32_t at) { return offset <= at && at < offset + size; };
  if (covers(kWriteAreaOffset)) command();
  if (covers(kMetarOffset)) metarText();
  if (covers(kReadAreaOffset + field::kSignature)) signature();
  auto touches = [&](std::uint32_t from, std::uint32_t to) { return offset < to && from < offset + size; };
  // A write into the older block's copy, or into the precipitation words, is applied as an
  // older-offset change.
  if (touches(older::kWritable + older::kCopyBy, older::kEnd + older::kCopyBy) ||
      touches(older::kPrecipRate, older::kPrecipEnd))
    olderWritten(offset, size);
}

// ------------------------------------------------------------------ commands

void WeatherInterface::command() {
  // The write area is copied to the read image first, so readArea and every later read see the
  // client's values.
  deps_.area.copyWriteToRead(kWriteAreaOffset, kAreaSize);
  const auto record = readArea(kWriteArea);
  const auto word = record.get<std::uint16_t>(field::kCommand);
  // The low 7 bits select the command, and bit 0x100 marks it pending.
  const int cmd = word & 0x7F;
  const bool pendingBit = (word & kPendingBit) != 0;
  // After a clear, the pending bit means nothing until a command 0 with it set.
  const bool pending = pendingBit && !clearedIgnoresPending_;
  const bool logOn = deps_.log->enabled(weather_log::kWeather);
  auto logf = [&](const std::string& text) {
    if (logOn) deps_.log->line(text);
  };
  const auto icao = record.icao();
  // Four NUL bytes make a null ICAO.
  const bool nullIcao = icao == std::string_view("\0\0\0\0", 4);
  switch (cmd) {
    case 0:
      // Command 0 without the pending bit does nothing and is not stamped.
      if (!pendingBit) return;
      logf(kActivate);
      pendingState_ = false;
      clearedIgnoresPending_ = false;
      // Makes the next pass run a read cycle at once.
      cycleAsked_ = true;
      break;
    case 1:
      logf(formatText(kSet, pending ? "_PENDING" : "", icao.data()));
      if (nullIcao) {
        logf(kSetNull);
        // A null ICAO resets the dynamics rate to 1, then clears and goes global.
        if (connected()) (void)deps_.link->weatherSetDynamicUpdateRate(handle(), 1);
        clearWeather();
        setGlobal();
      } else {
        setRecord(record, pending);
      }
      break;
    case 2:
      logf(formatText(kSetExact, pending ? "_PENDING" : "", icao.data()));
      setRecord(record, pending);
      break;
    case 3:
      logf(kClear);
      clearWeather();
      break;
    case 4: {
      // Dynamics are clamped to 0 to 4 and sent as 1 to 5: a request of 7 becomes 4 and is sent as
      // 5.
      const int dynamics = std::min<int>(record.get<std::uint16_t>(field::kDynamics), 4);
      logf(formatText(kDynamics, dynamics));
      if (connected()) (void)deps_.link->weatherSetDynamicUpdateRate(handle(), static_cast<std::uint32_t>(dynamics + 1));
      break;
    }
    case 5:
      logf(kGlobal);
      setGlobal();
      break;
    default:
      // Unknown commands are neither acted on nor stamped, so the client sees no acknowledgement.
      return;
  }
  if (pending) pendingState_ = true;
  // Stamping the write area acknowledges the command to the client.
  stamp(kWriteArea);
}

void WeatherInterface::setGlobal() {
  if (connected()) (void)deps_.link->weatherSetModeGlobal(handle());
  globalInForce_ = true;
  modeCalled_ = true;
  lastModeCallMs_ = deps_.clock.nowMs();
  std::uint16_t word = 0;
  deps_.area.loadRead(kModeWord, &word, 2);
  // Example: 0xC123 becomes 0x4123.
  word = static_cast<std::uint16_t>((word & 0x3FFF) | 0x4000);
  deps_.area.storeRead(kModeWord, &word, 2);
}

void WeatherInterface::setCustom() {
  if (connected()) (void)deps_.link->weatherSetModeCustom(handle());
  globalInForce_ = false;
  modeCalled_ = true;
  lastModeCallMs_ = deps_.clock.nowMs();
  std::uint16_t word = 0;
  deps_.area.loadRead(kModeWord, &word, 2);
  word = static_cast<std::uint16_t>(word | 0xC000);
  deps_.area.storeRead(kModeWord, &word, 2);
}

void WeatherInterface::clearWeather() {
  if (deps_.log->enabled(weather_log::kWeather)) deps_.log->line(kClearActioned);
  // The reported mode is taken before setGlobal, because setGlobal sets globalInForce_ and the
  // fallback would then report global.
  const bool reportedGlobal = globalMode();
  if (connected()) (void)deps_.link->weatherSetObservation(handle(), 0, "");
  setGlobal();
  if (!reportedGlobal) {
    // Having been custom, the interface sends the clear METAR and returns to custom mode, so the
    // cleared weather replaces the stations' weather.
    if (connected()) (void)deps_.link->weatherSetObservation(handle(), 0, kClearMetar);
    setCustom();
  }
  // The pending bit is ignored from now on, until a command 0 carries it again.
  clearedIgnoresPending_ = true;
}

int WeatherInterface::elevationFor(const WeatherRecord& r) const {
  char requested[4];
  deps_.area.loadRead(kReadAreaOffset + field::kIcao, requested, 4);
  // For the station being read, the client's elevation word is used: a 16.16 value of 0x00640000
  // gives 100 metres. Otherwise the airport list's elevation is used, and 0 when neither applies.
  if (r.icao() == std::string_view(requested, 4)) {
    std::int32_t e = 0;
    deps_.area.loadRead(kReadAreaOffset + field::kElevation, &e, 4);
    return static_cast<int>(std::lround(e / 65536.0));
  }
  if (r.icao() != "GLOB" && deps_.airports)
    if (auto a = deps_.airports(r.icao())) return static_cast<int>(std::lround(a->elevationM));
  return 0;
}

void WeatherInterface::setRecord(const WeatherRecord& record, bool pending, int sentArea) {
  const auto now = deps_.clock.nowMs();
  // The mode is stale when it was never set or was last set more than kModeRepeatMs ago.
  const bool stale = !modeCalled_ || now - lastModeCallMs_ > kModeRepeatMs;
  // A GLOB record only re-asserts global mode when that is stale; any other station switches to
  // custom when global or stale.
  if (record.icao() == "GLOB") {
    if (globalInForce_ && stale) setGlobal();
  } else if (globalInForce_ || stale) {
    setCustom();
  }
  if (deps_.log->enabled(weather_log::kWeather)) logRecord(record);

  MetarTime time;
  std::uint8_t b = 0;
  deps_.area.loadRead(kDayOffset, &b, 1), time.day = b;
  deps_.area.loadRead(kHourOffset, &b, 1), time.hour = b;
  deps_.area.loadRead(kMinuteOffset, &b, 1), time.minute = b;
  const std::string text = buildMetar(record, elevationFor(record), time);
  if (deps_.log->enabled(weather_log::kWeather)) deps_.log->line(formatText(kSettingWeather, text.c_str()));
  std::uint32_t transition = 0;
  // Flag bit 0 takes the record's own transition; otherwise a pending command gets
  // kDefaultTransition, and anything else applies at once.
  if (record.get<std::uint16_t>(field::kFlags) & 1) transition = record.get<std::uint16_t>(field::kTransition);
  else if (pending) transition = kDefaultTransition;
  if (connected()) (void)deps_.link->weatherSetObservation(handle(), transition, text);

  const std::uint16_t zero = 0;
  const auto sentAt = static_cast<std::uint32_t>(now);
  const std::uint32_t sent = kAreasStart + static_cast<std::uint32_t>(sentArea) * kAreaSize;
  // After sending, the target block's sent flag is zeroed and the send time is stored.
  deps_.area.storeRead(sent + field::kSentFlag, &zero, 2);
  deps_.area.storeRead(sent + field::kSentTime, &sentAt, 4);
}

void WeatherInterface::logRecord(const WeatherRecord& r) {
  auto out = [&](const std::string& s) { deps_.log->line(s); };
  out(formatText("**** New Weather being set: ICAO=%.4s (Dyn=%d)", r.icao().data(), r.get<std::uint16_t>(field::kDynamics)));
  out(formatText("Pressure=%.1f, Drift=%.1f", r.get<std::uint16_t>(field::kPressure) / 16.0,
             r.get<std::int16_t>(field::kDrift) / 16.0));
  auto vis = [&](int n, const VisLayer& v) {
    char range[32];
    std::snprintf(range, sizeof range, "%.2fsm", v.range / 100.0);
    out(formatText("Visibility[%d]: range=%s, from=%dft, to=%dft", n, range, feet(v.lower), feet(v.upper)));
  };
  vis(0, r.surfaceVis());
  for (int i = 0; i < r.upperVisCount(); ++i) vis(i + 1, r.upperVis(i));
  for (int i = 0; i < r.tempCount(); ++i) {
    const auto t = r.temp(i);
    out(formatText("Temperature[%d]: alt=%dft, Day=%.0f C, NightVar=%.0f C, DewPt=%.0f C", i, feet(t.altitude),
               double(t.day), double(t.nightVariation), double(t.dewPoint)));
  }
  for (int i = 0; i < r.windCount(); ++i) {
    const auto w = r.wind(i);
    // Directions are in units of 65536 per turn: 16384 gives 90 degrees.
    const double dir = w.direction * 360.0 / 65536.0, var = w.variation * 360.0 / 65536.0;
    if (i == 0)
      out(formatText("Surface wind: to alt=%dft AMSL, dir=%.0fT, vel=%.2f, gust=%.1f, turb=%d, shear=%d, var=%.1f",
                 feet(w.upper), dir, w.speed + w.speedFraction / 65536.0, double(w.gust), w.turbulence, w.shear, var));
    else
      out(formatText("Wind layer %d: to alt=%dft AMSL, dir=%.0fT, vel=%.1f, gust=%.1f, turb=%d, shear=%d, var=%.1f", i,
                 feet(w.upper), dir, w.speed + w.speedFraction / 65536.0, double(w.gust), w.turbulence, w.shear, var));
  }
  for (int i = 0; i < r.cloudCount(); ++i) {
    const auto c = r.cloud(i);
    out(formatText("Cloud[%d]: type=%d, from %dft to %dft (+/- %dft), cover=%d, turb=%d, topshape=%d", i, c.type,
               feet(c.lower), feet(c.upper), feet(c.deviation), c.coverage & 0x0F, c.turbulence, c.topShape));
    out(formatText("                    Precip=%d, base=%dft, rate=%d, icing=%d", c.precipType,
               feet(static_cast<std::int16_t>(c.precipBase)), c.precipRate, c.icing));
  }
  out(formatText("**** End of New Weather details for ICAO=%.4s", r.icao().data()));
}

void WeatherInterface::metarText() {
  const std::uint8_t zero = 0;
  // The terminator is forced into the write image before copying, so the text read back always
  // ends within the area.
  deps_.area.storeWrite(kMetarEnd, &zero, 1);
  deps_.area.copyWriteToRead(kMetarOffset, kMetarEnd - kMetarOffset + 1);
  std::string text(kMetarEnd - kMetarOffset + 1, '\0');
  deps_.area.loadRead(kMetarOffset, text.data(), static_cast<std::uint32_t>(text.size()));
  // The text is cut at its first NUL.
  text.resize(::strnlen(text.data(), text.size()));
  if (deps_.log->enabled(weather_log::kWeather)) deps_.log->line(formatText(kSettingMetar, text.c_str()));
  std::uint16_t flags = 0, transition = 0;
  // The transition is taken from the write image's command area, which need not have been copied
  // to the read image.
  deps_.area.loadWrite(kWriteAreaOffset + field::kFlags, &flags, 2);
  deps_.area.loadWrite(kWriteAreaOffset + field::kTransition, &transition, 2);
  if (connected()) (void)deps_.link->weatherSetObservation(handle(), (flags & 1) ? transition : 0u, text);
  stamp(kWriteArea);
}

// ------------------------------------------------------------------ read requests

void WeatherInterface::signature() {
  std::uint32_t newSig = 0;
  // The new signature comes from the write image.
  deps_.area.loadWrite(kReadAreaOffset + field::kSignature, &newSig, 4);
  if (deps_.log->enabled(weather_log::kReadRequests))
    deps_.log->line(formatText(kReadReq, static_cast<int>(heldSig_), static_cast<int>(newSig)));
  // While a request is held, only the same signature may change it; any other signature is
  // rejected and nothing is copied.
  if (sigHeld_ && newSig != heldSig_) {
    if (deps_.log->enabled(weather_log::kWeather) || deps_.log->enabled(weather_log::kReadRequests)) {
      const auto held = static_cast<int>((deps_.clock.nowMs() - holdStartMs_) / 1000);
      deps_.log->line(formatText(kRejected, static_cast<int>(heldSig_), held, static_cast<int>(newSig)));
    }
    return;
  }
  char icao[4];
  deps_.area.loadWrite(kReadAreaOffset + field::kIcao, icao, 4);
  // An all-NUL ICAO releases the hold and clears the request.
  if (std::string_view(icao, 4) == std::string_view("\0\0\0\0", 4)) {
    if (deps_.log->enabled(weather_log::kReadRequests)) deps_.log->line(kReleased);
    release(false);
    return;
  }
  // The request's fields, up to the altitude, as the client wrote them.
  deps_.area.copyWriteToRead(kReadAreaOffset, field::kElevation + 4);
  sigHeld_ = true;
  heldSig_ = newSig;
  holdStartMs_ = deps_.clock.nowMs();
  readWaiting_ = true;
  firstAnswerLogged_ = false;
  // The ICAO, latitude and longitude are also mirrored at kMirror.
  deps_.area.copyWriteToRead(kReadAreaOffset + field::kIcao, kMirrorSize);
  std::uint8_t mirror[kMirrorSize];
  deps_.area.loadRead(kReadAreaOffset + field::kIcao, mirror, kMirrorSize);
  deps_.area.storeRead(kMirror, mirror, kMirrorSize);
}

void WeatherInterface::release(bool timeOut) {
  if (timeOut && deps_.log->enabled(weather_log::kReadRequests)) deps_.log->line(kTimeOut);
  sigHeld_ = false;
  heldSig_ = 0;
  readWaiting_ = false;
  // Clears the request from the ICAO through the elevation word; the mirror is cleared from the
  // same zero buffer.
  const std::uint8_t zeros[field::kElevation + 4 - field::kIcao] = {};
  deps_.area.storeRead(kReadAreaOffset + field::kIcao, zeros, sizeof zeros);
  deps_.area.storeRead(kMirror, zeros, kMirrorSize);
}

// ------------------------------------------------------------------ passes and requests

void WeatherInterface::aircraftPosition(double& lat, double& lon, double& alt) const {
  std::int64_t v = 0;
  deps_.area.loadRead(kLatitudeOffset, &v, 8);
  // Latitude units are 10001750 x 2^32 per 90 degrees, longitude units 2^64 per 360 degrees, and
  // altitude is the high 32 bits in whole metres.
  lat = static_cast<double>(v) * 90.0 / (10001750.0 * 65536.0 * 65536.0);
  deps_.area.loadRead(kLongitudeOffset, &v, 8);
  lon = static_cast<double>(v) * 360.0 / (65536.0 * 65536.0 * 65536.0 * 65536.0);
  deps_.area.loadRead(kAltitudeOffset, &v, 8);
  alt = static_cast<double>(v >> 32);
}

void WeatherInterface::pass() {
  if (settings_.noWeatherAtAll || !connected()) return;
  // A pending older-offset change is sent first, before any reads.
  if (olderPending_) sendOlderChange();
  const auto now = deps_.clock.nowMs();
  // A hold older than kHoldMs is released, so a client that never releases does not block others.
  if (sigHeld_ && now - holdStartMs_ >= kHoldMs) release(true);
  for (auto& slot : slots_) {
    // Slots unanswered for kAnswerTimeoutMs are freed; a failed nearest request is repeated on the
    // next cycle.
    if (!slot.waiting || now - slot.timeMs < kAnswerTimeoutMs) continue;
    slot.waiting = false;
    outstanding_[static_cast<std::size_t>(slot.kind)] = 0;
    if (slot.kind == RequestKind::NearestStation) nearestFailed_ = true;
    wxLine("WX Error: ", "timed out", slot);
    stationFailed(slot);
  }
  std::uint8_t notReady = 0;
  deps_.area.loadRead(kReadyOffset, &notReady, 1);
  // Nothing further is read while the ready byte is nonzero.
  if (notReady != 0) return;

  // Example: readSeconds 4 gives 2000 ms, or 1000 ms when the aircraft weather has many layers.
  const std::uint64_t period = static_cast<std::uint64_t>(settings_.readSeconds) * 500 / (manyLayers_ ? 2 : 1);
  // A cycle runs when asked for, or periodically when reads are enabled: at once the first time,
  // then once each period.
  const bool cycleDue = cycleAsked_ || (settings_.readSeconds > 0 && (!anyCycle_ || now - lastCycleMs_ >= period));
  if (cycleDue) {
    cycleAsked_ = false;
    anyCycle_ = true;
    lastCycleMs_ = now;
    cycle();
    ++cycleCount_;
    lastQuickMs_ = now;
  } else if ((readWaiting_ || !badStation_.empty()) && now - lastQuickMs_ >= kQuickPassMs) {
    lastQuickMs_ = now;
    serveReadArea();
  }
}

void WeatherInterface::cycle() {
  const auto c = cycleCount_;
  const bool global = globalMode();
  double lat, lon, alt;
  aircraftPosition(lat, lon, alt);
  if (settings_.readSeconds > 0) {
    // Over counts 0 to 7: 0 reads at the aircraft (not in global mode), 2 and 6 the nearest
    // station, and 4 the global weather, which in global mode is read on every cycle.
    if (c % 8 == 0 && !global) (void)request(RequestKind::AtAircraft, kAircraftArea, false, {}, lat, lon, alt);
    if (c % 8 == 4 || global) (void)request(RequestKind::GlobalSet, kGlobalArea, false, "GLOB", 0, 0, 0);
    if (c % 4 == 2 || nearestFailed_) {
      nearestFailed_ = false;
      (void)request(RequestKind::NearestStation, kGlobalArea, false, {}, lat, lon, alt);
    }
  }
  // The read area is also refreshed on count 3 while a request is held.
  if ((c % 8 == 3 && sigHeld_) || readWaiting_ || !badStation_.empty()) serveReadArea();
}

void WeatherInterface::stationFailed(const Slot& slot) {
  // Only a client's station request is remembered, so that it can be retried by position.
  if (slot.kind == RequestKind::AtStation && slot.client && !slot.station.empty()) badStation_ = slot.station;
}

void WeatherInterface::serveReadArea() {
  if (!badStation_.empty()) {
    // The simulator does not know the station: its weather is asked for at the station's
    // position from the airport list, when the list has it.
    const std::string station = std::exchange(badStation_, std::string());
    if (deps_.airports) {
      if (auto a = deps_.airports(station)) {
        // Longitudes above 180 are shifted into the -180 to 180 range: 350 becomes -10.
        const double lon = a->longitude > 180 ? a->longitude - 360 : a->longitude;
        (void)request(RequestKind::AtBadStation, kReadArea, true, {}, a->latitude, lon, a->elevationM);
        // When no client request is waiting, the position request is all that is done.
        if (!readWaiting_) return;
      }
    }
  }
  readWaiting_ = false;
  char icao[4];
  deps_.area.loadRead(kReadAreaOffset + field::kIcao, icao, 4);
  const std::string_view code(icao, 4);
  // An all-NUL ICAO means no request is standing.
  if (code == std::string_view("\0\0\0\0", 4)) return;
  double lat = 0, lon = 0;
  std::int32_t altRaw = 0;
  deps_.area.loadRead(kReadAreaOffset + field::kLatitude, &lat, 8);
  deps_.area.loadRead(kReadAreaOffset + field::kLongitude, &lon, 8);
  deps_.area.loadRead(kReadAreaOffset + field::kElevation, &altRaw, 4);
  // "<?\?>" asks for no simulator read: the client's write area is copied over the read area as is
  // and stamped.
  if (code == "<?\?>") {
    deps_.area.copyWriteToRead(kReadAreaOffset, kAreaSize);
    stamp(kReadArea);
    return;
  }
  if (code == "    ") {
    (void)request(RequestKind::AtLatLon, kReadArea, true, {}, lat, lon, altRaw);
  } else if (code == "????") {
    double alt;
    aircraftPosition(lat, lon, alt);
    (void)request(RequestKind::AtLatLon, kReadArea, true, {}, lat, lon, alt);
  } else {
    (void)request(RequestKind::AtStation, kReadArea, true, code, 0, 0, 0);
  }
}

bool WeatherInterface::request(RequestKind kind, int area, bool client, std::string_view station, double lat,
                               double lon, double alt) {
  auto& busy = outstanding_[static_cast<std::size_t>(kind)];
  // outstanding_ holds the send time per kind; periodic requests of a busy kind are skipped, but
  // client requests always go.
  if (busy != 0 && !client) return false;
  const int index = nextSlot_;
  // Slots are taken round-robin, so the oldest slot is reused even if it still waits; its late
  // answer then no longer matches.
  nextSlot_ = (nextSlot_ + 1) % kSlots;
  Slot& slot = slots_[static_cast<std::size_t>(index)];
  slot = Slot{};
  slot.requestId = prefixOf(kind, client) + static_cast<std::uint32_t>(index);
  slot.kind = kind;
  slot.area = area;
  slot.client = client;
  slot.station = std::string(station);
  // The station is cut at its first NUL, so "EG\0\0" is sent as "EG".
  slot.station.resize(::strnlen(slot.station.c_str(), slot.station.size()));
  slot.lat = lat, slot.lon = lon, slot.alt = alt;
  slot.timeMs = deps_.clock.nowMs();
  sim::LinkResult result;
  // Station kinds ask by station, nearest kinds ask by position, and all others ask for an
  // interpolated observation.
  switch (kind) {
    case RequestKind::AtStation:
    case RequestKind::GlobalSet:
      result = deps_.link->weatherRequestObservationAtStation(handle(), slot.requestId, slot.station);
      break;
    case RequestKind::NearestStation:
    case RequestKind::NearestLatLon:
    case RequestKind::NearestBadStation:
      result = deps_.link->weatherRequestObservationAtNearestStation(handle(), slot.requestId, static_cast<float>(lat),
                                                                     static_cast<float>(lon));
      break;
    default:
      result = deps_.link->weatherRequestInterpolatedObservation(handle(), slot.requestId, static_cast<float>(lat),
                                                                 static_cast<float>(lon), static_cast<float>(alt));
      break;
  }
  // When sending fails the slot is left cleared and not waiting, and the kind is not marked busy.
  if (!result.ok()) return false;
  // The packet id lets traceSendId link a refusal to this slot.
  slot.sendId = deps_.link->getLastSentPacketId(handle());
  slot.waiting = true;
  busy = slot.timeMs;
  if (deps_.log->enabled(weather_log::kWeather)) {
    std::string head = formatText("Weather Read request (%s) to area %d: ", std::string(requestKindName(kind)).c_str(), area);
    if (!slot.station.empty())
      head += formatText("ICAO=\"%s\", Req=%d", slot.station.c_str(), static_cast<int>(slot.requestId & 0xFFFF));
    else
      head += formatText("Lat=%.2f, Lon=%.2f, Alt=%.1f, Req=%d", lat, lon, alt, static_cast<int>(slot.requestId & 0xFFFF));
    deps_.log->line(head);
  }
  return true;
}

// Matches a refusal to the waiting slot with that packet id, frees the slot as a timeout does, and
// returns a description for the caller's log, or nothing when no slot matches.
std::optional<std::string> WeatherInterface::traceSendId(std::uint32_t sendId, std::uint32_t exception) {
  for (auto& slot : slots_) {
    if (!slot.waiting || slot.sendId != sendId) continue;
    // The simulator refused the request: it will not be answered.
    slot.waiting = false;
    outstanding_[static_cast<std::size_t>(slot.kind)] = 0;
    if (slot.kind == RequestKind::NearestStation) nearestFailed_ = true;
    wxLine("WX Error: ", formatText("Exception %d", static_cast<int>(exception)), slot);
    stationFailed(slot);
    return formatText("Weather Read request (%s)", std::string(requestKindName(slot.kind)).c_str());
  }
  return std::nullopt;
}

void WeatherInterface::wxLine(std::string_view head, std::string_view detail, const Slot& slot) {
  if (!deps_.log->enabled(weather_log::kWeather)) return;
  const std::string where = !slot.station.empty() ? formatText(", ICAO=%s", slot.station.c_str())
                                                  : formatText(", Lat=%.2f, Lon=%.2f", slot.lat, slot.lon);
  const std::string line = formatText("%s%s, WX request type %d%s", std::string(head).c_str(), std::string(detail).c_str(),
                                  static_cast<int>(slot.kind), where.c_str());
  // An identical line is not written twice in a row.
  if (line == lastWxLine_) return;
  lastWxLine_ = line;
  deps_.log->line(line);
}

void WeatherInterface::observation(const sim::RecvView& view) {
  if (settings_.noWeatherAtAll) return;
  const auto id = view.u32(sim::recv::weather::REQUEST_ID);
  if (!id) return;
  // The low bits of the id select the slot; the full id is checked below.
  const std::uint32_t index = *id & (kSlots - 1);
  Slot& slot = slots_[index];
  // Slots are recycled: only the exact id of a waiting slot is this slot's answer.
  if (!slot.waiting || slot.requestId != *id || (*id & kPrefixMask) != (slot.requestId & kPrefixMask) ||
      (*id & ~kPrefixMask) >= static_cast<std::uint32_t>(kSlots))
    return;
  slot.waiting = false;
  outstanding_[static_cast<std::size_t>(slot.kind)] = 0;
  // The METAR text is cut at kMetarDecodeMax characters.
  answered(slot, view.text(sim::recv::weather::METAR, static_cast<std::uint32_t>(kMetarDecodeMax)));
}

void WeatherInterface::answered(Slot& slot, std::string_view metar) {
  const auto elapsed = static_cast<int>(deps_.clock.nowMs() - slot.timeMs);
  // A METAR of only blanks and tabs counts as null.
  if (metar.find_first_not_of(" \t") == std::string_view::npos) {
    wxLine("WX Error: ", "null Metar", slot);
    if (slot.kind == RequestKind::NearestStation) nearestFailed_ = true;
    stationFailed(slot);
    return;
  }
  DecodeOptions options;
  options.random = &deps_.random;
  options.airports = deps_.airports;
  options.requestLatitude = slot.lat;
  options.requestLongitude = slot.lon;
  options.requestAltitudeM = slot.alt;
  options.keepSpurious = deps_.log->enabled(weather_log::kKeepSpurious);

  // The decoded record starts from the target block's present contents.
  WeatherRecord record;
  // At-aircraft and nearest-station answers always go to their fixed areas, whatever the slot
  // names.
  std::uint32_t block = kAreasStart + static_cast<std::uint32_t>(slot.area) * kAreaSize;
  if (slot.kind == RequestKind::AtAircraft) block = kAreasStart + kAircraftArea * kAreaSize;
  if (slot.kind == RequestKind::NearestStation) block = kAreasStart + kGlobalArea * kAreaSize;
  // Those two are decoded over the write image and stored back there; all others are decoded over
  // the read image.
  const bool writeImage = slot.kind == RequestKind::AtAircraft || slot.kind == RequestKind::NearestStation;
  if (writeImage) deps_.area.loadWrite(block, record.bytes.data(), kAreaSize);
  else deps_.area.loadRead(block, record.bytes.data(), kAreaSize);
  const auto result = decodeMetar(metar, record, options);
  // A text that cannot be decoded stores nothing; a nearest-station failure is retried on the next
  // cycle.
  if (!result.ok) {
    wxLine("WX Error: ", formatText("bad Metar at char #%d", result.errorAt), slot);
    if (slot.kind == RequestKind::NearestStation) nearestFailed_ = true;
    return;
  }
  wxLine("WX Received ", formatText("in (%d mSecs)", elapsed), slot);
  if ((result.spuriousWinds || result.spuriousTemps) && deps_.log->enabled(weather_log::kWeather))
    deps_.log->line(formatText(kSpurious, static_cast<int>(result.length), deps_.log->enabled(weather_log::kKeepSpurious) ? ": not" : "",
                           result.spuriousWinds, result.spuriousTemps));
  auto vis = record.surfaceVis();
  // Zero visibility is stored as 1.
  if (vis.range == 0) {
    vis.range = 1;
    record.setVis(field::kSurfaceVis, vis);
    if (deps_.log->enabled(weather_log::kWeather)) deps_.log->line(kZeroVis);
  }

  switch (slot.kind) {
    case RequestKind::AtAircraft:
      deps_.area.storeWrite(block, record.bytes.data(), kAreaSize);
      // More than 14 wind or temperature layers halves the read period.
      manyLayers_ = record.windCount() > 14 || record.tempCount() > 14;
      mergeAircraft(record);
      break;
    case RequestKind::NearestStation:
      deps_.area.storeWrite(block, record.bytes.data(), kAreaSize);
      // Only a real station name is kept for merging into the aircraft weather.
      if (record.icao() != "GLOB" && isStationName(record.icao())) lastNearest_ = record;
      break;
    case RequestKind::GlobalSet:
      storeArea(kGlobalArea, record);
      // In global mode no reads are made at the aircraft: the global weather is the weather there.
      if (globalMode()) {
        storeArea(kAircraftArea, record);
        fillOlderRows(record);
      }
      break;
    default: {
      // Answers to non-client requests of the other kinds are not stored.
      if (!slot.client) break;
      // The client's first 32 bytes stay as written; the rest is the decoded weather.
      WeatherRecord area = readArea(kReadArea);
      std::copy(record.bytes.begin() + field::kElevation, record.bytes.end(), area.bytes.begin() + field::kElevation);
      // A station pressure set through stationQnh overrides the decoded one.
      applyStationQnh(area);
      storeArea(kReadArea, area);
      // Only the first answer to each request is logged in full.
      if (!firstAnswerLogged_ && deps_.log->enabled(weather_log::kReadRequests)) {
        firstAnswerLogged_ = true;
        deps_.log->line(formatText("### NWIR ### Weather read%s", formatText(" ICAO=%.4s", area.icao().data()).c_str()));
        logRecord(area);
      }
      break;
    }
  }
}

void WeatherInterface::stationQnh(std::string_view station, std::uint16_t qnhSixteenths) {
  // The station is cut to 4 characters; the pressure is in sixteenths of a millibar.
  qnhStation_ = station.substr(0, 4);
  stationQnh_ = qnhSixteenths;
  // An answer already there for that station takes it at once.
  WeatherRecord area = readArea(kReadArea);
  if (applyStationQnh(area)) storeArea(kReadArea, area);
}

bool WeatherInterface::applyStationQnh(WeatherRecord& record) const {
  const auto icao = record.icao();
  // The ICAO is cut at its first NUL and compared without case, so "egll" matches "EGLL".
  const auto named = icao.substr(0, std::min(icao.find('\0'), icao.size()));
  if (qnhStation_.empty() || !platform::equalsIgnoreCase(named, qnhStation_)) return false;
  record.set<std::uint16_t>(field::kPressure, stationQnh_);
  return true;
}

void WeatherInterface::mergeAircraft(const WeatherRecord& interpolated) {
  WeatherRecord area0 = interpolated;
  // The surface visibility is taken from the last nearest station, and so is each non-empty
  // temperature, wind and upper-visibility table.
  if (lastNearest_) {
    const auto& n = *lastNearest_;
    area0.setVis(field::kSurfaceVis, n.surfaceVis());
    auto copyTable = [&](std::uint32_t countAt, std::uint32_t tableAt, std::uint32_t bytes, int count) {
      if (count == 0) return;
      area0.set<std::int32_t>(countAt, count);
      std::copy(n.bytes.begin() + tableAt, n.bytes.begin() + tableAt + bytes, area0.bytes.begin() + tableAt);
    };
    copyTable(field::kTempCount, field::kTemps, kTempSize * kMaxTemps, n.tempCount());
    copyTable(field::kWindCount, field::kWinds, kWindSize * kMaxWinds, n.windCount());
    copyTable(field::kUpperVisCount, field::kUpperVis, kVisSize * kMaxUpperVis, n.upperVisCount());
  }
  // At the aircraft's altitude the interpolated values hold.
  double lat, lon, alt;
  aircraftPosition(lat, lon, alt);
  // The altitude is truncated to whole metres.
  const int metres = static_cast<int>(alt);
  if (interpolated.tempCount() > 0 && area0.tempCount() > 0) {
    const int at = tempLayerAt(area0, metres);
    auto t = area0.temp(at);
    // The interpolated layer 0 holds the values at the aircraft, so they replace the layer at its
    // altitude.
    t.day = interpolated.temp(0).day;
    t.dewPoint = interpolated.temp(0).dewPoint;
    area0.setTemp(at, t);
  }
  if (interpolated.windCount() > 0 && area0.windCount() > 0) {
    const int at = windLayerAt(area0, metres);
    auto w = area0.wind(at);
    const auto s = interpolated.wind(0);
    w.speed = s.speed, w.gust = s.gust, w.direction = s.direction, w.turbulence = s.turbulence, w.shear = s.shear;
    w.variation = s.variation, w.speedFraction = s.speedFraction;
    area0.setWind(at, w);
  }
  {
    // The visibility layer that contains the altitude: the surface one or an upper one.
    const auto range = interpolated.surfaceVis().range;
    auto surface = area0.surfaceVis();
    bool done = false;
    for (int i = 0; i < area0.upperVisCount() && !done; ++i) {
      auto v = area0.upperVis(i);
      // The bounds are inclusive, and the first upper layer that holds the altitude gets the
      // range.
      if (v.lower <= metres && metres <= v.upper) {
        v.range = range;
        area0.setVis(field::kUpperVis + kVisSize * static_cast<std::uint32_t>(i), v);
        done = true;
      }
    }
    if (!done) {
      surface.range = range;
      area0.setVis(field::kSurfaceVis, surface);
    }
  }
  storeArea(kAircraftArea, area0);
  // The older offsets follow every change to the aircraft area.
  fillOlderRows(area0);
}

// ------------------------------------------------------------------ older weather offsets

void WeatherInterface::fillOlderRows(const WeatherRecord& aircraft) {
  double lat, lon, alt;
  aircraftPosition(lat, lon, alt);
  const auto rows = older::toOlderRows(aircraft, static_cast<int>(alt));
  // Around the pressure row, which the simulator's own value keeps (with its copy at 0x0F48).
  const auto* block = rows.block.data();
  // Example: the pressure row is bytes 50 and 51 of the 118-byte block, so the stores cover
  // 0x0E94-0x0EC5 and 0x0EC8-0x0F09, and the copy covers 0x0F1A-0x0F47 and 0x0F4A-0x0F8B.
  const std::uint32_t beforePressure = older::kPressure - older::kFirst;
  const std::uint32_t afterPressure = beforePressure + 2;
  const std::uint32_t blockSize = older::kEnd - older::kFirst;
  const std::uint32_t copyFrom = older::kTurbulence - older::kFirst;  // the copy starts at 0x0F1A
  deps_.area.storeRead(older::kFirst, block, beforePressure);
  deps_.area.storeRead(older::kFirst + afterPressure, block + afterPressure, blockSize - afterPressure);
  deps_.area.storeRead(older::kFirst + copyFrom + older::kCopyBy, block + copyFrom, beforePressure - copyFrom);
  deps_.area.storeRead(older::kFirst + afterPressure + older::kCopyBy, block + afterPressure, blockSize - afterPressure);
  deps_.area.storeRead(older::kPrecipRate, &rows.precipRate, 2);
  deps_.area.storeRead(older::kPrecipType, &rows.precipType, 2);
}

void WeatherInterface::olderWritten(std::uint32_t offset, std::uint32_t size) {
  const std::uint32_t end = offset + size;
  // The offsets as the client now sees them: what it read, with what it wrote over it. The block
  // is read from its write copy, where the client's writes land.
  older::OlderRows rows;
  // Read from the copy's location in the read image, where earlier writes were mirrored.
  deps_.area.loadRead(older::kFirst + older::kCopyBy, rows.block.data(), older::kEnd - older::kFirst);
  deps_.area.loadRead(older::kPrecipRate, &rows.precipRate, 2);
  deps_.area.loadRead(older::kPrecipType, &rows.precipType, 2);
  // A change not yet sent is built on, so several writes before the next pass accumulate.
  WeatherRecord record = olderPending_ ? olderRecord_ : globalBase();

  const std::uint32_t copyFirst = older::kWritable + older::kCopyBy, copyEnd = older::kEnd + older::kCopyBy;
  // Example: a client writing 2 bytes at 0x0F40 gives the range 0x0EBE-0x0EC0, which is the
  // visibility range.
  if (offset < copyEnd && copyFirst < end) {
    const std::uint32_t from = std::max(offset, copyFirst), to = std::min(end, copyEnd);
    auto* at = rows.block.data() + (from - older::kCopyBy - older::kFirst);
    deps_.area.loadWrite(from, at, to - from);
    // The copy is no simulator row: it shows what was written until the aircraft's weather is read again.
    deps_.area.storeRead(from, at, to - from);
    older::applyOlderRows(rows, from - older::kCopyBy, to - older::kCopyBy, record);
  }
  // Both precipitation words go through one 4-byte buffer, so a write into part of them merges
  // with the rest.
  if (offset < older::kPrecipEnd && older::kPrecipRate < end) {
    const std::uint32_t from = std::max(offset, older::kPrecipRate), to = std::min(end, older::kPrecipEnd);
    std::uint8_t words[4];
    std::memcpy(words, &rows.precipRate, 2), std::memcpy(words + 2, &rows.precipType, 2);
    deps_.area.loadWrite(from, words + (from - older::kPrecipRate), to - from);
    deps_.area.storeRead(from, words + (from - older::kPrecipRate), to - from);
    std::memcpy(&rows.precipRate, words, 2), std::memcpy(&rows.precipType, words + 2, 2);
    older::applyOlderRows(rows, from, to, record);
  }
  // Every older write becomes a global weather change.
  changeGlobal(record);
}

WeatherRecord WeatherInterface::globalBase() const {
  // The global area is used first, then the aircraft area, then a clear decoded without the
  // airport list.
  auto hasStation = [](const WeatherRecord& r) { return r.icao() != std::string_view("\0\0\0\0", 4); };
  WeatherRecord r = readArea(kGlobalArea);
  if (hasStation(r)) return r;
  r = readArea(kAircraftArea);
  if (hasStation(r)) return r;
  // Nothing read yet: the weather a clear leaves.
  r = WeatherRecord{};
  DecodeOptions options;
  options.random = &deps_.random;
  (void)decodeMetar(kClearMetar, r, options);
  return r;
}

void WeatherInterface::changeGlobal(const WeatherRecord& changed) {
  olderRecord_ = changed;
  olderRecord_.setIcao("GLOB");
  olderRecord_.set<std::uint16_t>(field::kCommand, 0);
  // The command is zeroed and flags are set to 0, so the change applies at once.
  olderRecord_.set<std::uint16_t>(field::kFlags, 0);  // at once: the older offsets carry no transition time
  storeArea(kGlobalArea, olderRecord_);
  // The next pass sends the change through sendOlderChange.
  olderPending_ = true;
}

void WeatherInterface::sendOlderChange() {
  olderPending_ = false;
  // Station weather would hide a global change: it is cleared once, unless global mode is in force
  // (as reported, or as set here moments ago, before the simulator could report it).
  const bool justSetGlobal = globalInForce_ && modeCalled_ && deps_.clock.nowMs() - lastModeCallMs_ <= kModeRepeatMs;
  if (!globalMode() && !justSetGlobal) {
    // This line is logged whether or not weather logging is enabled.
    deps_.log->line(kOlderCleared);
    (void)deps_.link->weatherSetObservation(handle(), 0, "");
    setGlobal();
  }
  // Sent as not pending, with the sent time stored in the global area.
  setRecord(olderRecord_, false, kGlobalArea);
}

}  // namespace vexlor::weather
