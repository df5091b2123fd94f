// The update of one AI object: state fix-ups, table choice, range, counts, limiter and its entry.
#include "sim/traffic/ai_traffic.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "sim/traffic/geometry.h"

namespace vexlor::sim::traffic {
namespace {

constexpr const char* kUpdateLine =
    "UPDATEAI: Ref=%d [x%04X],State=\"%s\" [%d],OnGnd=%d,Alt=%d,Gnd=%d,GS=%d,AS=%d,VS=%d,Flags=%04X, Park=%d/%d/%d";
constexpr const char* kAfterLine = "   after: State=\"%s\" [%d],OnGnd=%d,GS=%d,VS=%d";
constexpr const char* kAdded = "### AI added: ID %d, Ground? %s, groundCount=%u, airCount=%u";
constexpr const char* kToGround = "### AI from Air to Ground: ID %d, Ground? %s, groundCount=%u, airCount=%u";
constexpr const char* kToAir = "### AI from Ground to Air: ID %d, Ground? %s, groundCount=%u, airCount=%u";
constexpr const char* kNoRoom = " (No room in tables)";
constexpr const char* kLimitLine = "### TRAFLIM: Ctr %d > Lim %d";
constexpr const char* kLimitDel = ", Del \"%s\" Id %d";
constexpr const char* kLimitNone = ", No suitable flight found to delete!";
constexpr const char* kAiDel = "###AIDEL ID %d, Range %02f, Ground? %s, Dest %s";
constexpr const char* kDelFailed = ", Failed error %d";
constexpr const char* kReservedParking = " (Reserved parking)";
constexpr const char* kStaggerSet = "### TRAFLIM: Stagger cut by %d aircraft";
constexpr const char* kStaggerDone = "### TRAFLIM: FRctr set to zero";
// Ground AI within this many nautical miles of the stored reserved position is deleted by
// reservedParking.
constexpr double kReservedNm = 0.0135;
constexpr double kLeftParkingNm = 0.1;           // the user has taxied away from it
// frameRateCheck reads a zero word here as no frame yet, and 0xFFFF as zero frames per second.
constexpr std::uint32_t kFramePeriodOffset = 0x0274;  // 32768 / frame rate
constexpr std::uint64_t kStaggerHoldMs = 10000;  // frame rates answer slowly to fewer aircraft

// user() divides the image's 64-bit latitude by this times 2^32 and then scales by 90 to get
// degrees.
constexpr double kLatitudeUnits = 10001750.0;
constexpr double kTwoTo32 = 4294967296.0;
constexpr double kTwoTo64 = 18446744073709551616.0;
constexpr double kFeetPerMetre = 1 / 0.3048;
// The shortest gap between two position samples before update recomputes the estimated speeds;
// shorter gaps keep the previous estimates.
constexpr std::uint32_t kSampleMs = 4500;
// update forces this state onto state-0 or state-1 objects that are 100 ft or more above ground;
// airborneState counts it as airborne.
constexpr std::uint8_t kStateEnroute = 12;

const char* yesNo(bool b) { return b ? "Yes" : "No"; }

// Objects in these states go to the air table whatever their height.
bool airborneState(std::uint8_t s) { return s == 11 || s == 12 || s == 13 || s == 16; }
// For these states, which include every value above 18, the table depends on height above ground
// and the on-ground flag.
bool borderState(std::uint8_t s) { return s == 10 || s == 14 || s == kUnknownState || s > 18; }

}  // namespace

// Reads the user's fixed-point values from the read image and scales them. Longitude uses 2^64
// units per 360 degrees and heading 2^32 per 360. Altitude divided by 2^32 is metres, which are
// then turned into feet. Any nonzero ground word means on the ground.
AiTraffic::User AiTraffic::user() const {
  const std::uint8_t* img = deps_.area->readImage().data();
  std::int64_t lat, lon, alt;
  std::uint32_t heading;
  std::uint16_t onGround;
  std::memcpy(&lat, img + 0x0560, 8);
  std::memcpy(&lon, img + 0x0568, 8);
  std::memcpy(&alt, img + 0x0570, 8);
  std::memcpy(&heading, img + 0x0580, 4);
  std::memcpy(&onGround, img + 0x0366, 2);
  return User{static_cast<double>(lat) * 90.0 / (kLatitudeUnits * kTwoTo32), static_cast<double>(lon) * 360.0 / kTwoTo64,
              static_cast<double>(alt) / kTwoTo32 * kFeetPerMetre, heading * 360.0 / kTwoTo32, onGround != 0};
}

bool AiTraffic::dialogOpen() const {
  std::uint16_t ready;
  std::memcpy(&ready, deps_.area->readImage().data() + 0x3364, 2);
  return (ready & 0x0200) != 0;
}

// The ground table has a separate byte that applies while the user is on the ground; the air table
// always uses the ordinary range byte. update treats zero as no range limit.
std::uint8_t AiTraffic::rangeLimit(Table t, bool userOnGround) const {
  if (t == Table::Ground && userOnGround) return tables_.headerByte(t, kGroundRangeOnGroundByte);
  return tables_.headerByte(t, kRangeLimitByte);
}

// Picks the text by the option byte, falls back to the ATC id when the chosen text is empty, and
// finally caps the result at 14 characters.
std::string AiTraffic::identification(const AiSlot& slot, std::uint8_t option) {
  // Adds one blank only when both parts are non-empty, so a missing part leaves no stray space.
  auto join = [](std::string_view a, std::string_view b) {
    std::string s(a);
    if (!a.empty() && !b.empty()) s += ' ';
    s += b;
    return s;
  };
  std::string text;
  switch (option) {
    case 2:
    case 4: text = join(slot.text(tag::kAtcType), slot.text(tag::kAtcModel)); break;
    case 3: text = std::string(slot.text(tag::kTitle)); break;
    case 5: text = std::string(slot.text(tag::kAtcModel)); break;
    // Option 1 and any unlisted value, including 0, use airline and flight.
    default: text = join(slot.text(tag::kAirline), slot.text(tag::kFlight)); break;
  }
  const std::string_view atc = slot.text(tag::kAtcId);
  // Option 4 always appends the tail number; the other options use the ATC id only when their own
  // text came out empty.
  if (option == 4 || text.empty()) {
    if (text.empty()) {
      text = std::string(atc);
    } else {
      // Ten characters, a blank and four would be fifteen: the text is cut further so the
      // tail number stays whole and the field keeps its terminator.
      const std::string_view tail = atc.substr(atc.size() > 4 ? atc.size() - 4 : 0);
      // Example: "Boeing 737-800" with ATC id "N12345" gives tail "2345", so the text is cut to
      // min(14, 10, 9) = 9 characters and becomes "Boeing 73 2345", which is 14 characters.
      text.resize(std::min<std::size_t>(text.size(), std::min<std::size_t>(10, 13 - tail.size())));
      text += ' ';
      text += tail;
    }
  }
  // This cap also trims an ATC id that was used on its own.
  if (text.size() > 14) text.resize(14);
  return text;
}

TableEntry AiTraffic::entryFor(const AiSlot& slot, Table t) const {
  TableEntry e;
  // The table id is the two's complement of the object id; for example, object 5 becomes
  // 0xFFFFFFFB. Only object 0 maps to zero, and zero marks a free entry.
  e.id = 0u - slot.objectId;
  e.latitude = slot.f32(tag::kLatitude);
  e.longitude = slot.f32(tag::kLongitude);
  e.altitude = slot.f32(tag::kAltitude);
  e.heading = headingWord(slot.f32(tag::kHeading));
  // While estimating, the speeds from update's position samples replace the reported ones.
  e.groundSpeed = unsignedWord(slot.estimating ? slot.estGroundSpeed : slot.f32(tag::kGroundSpeed));
  e.verticalSpeed = signedWord(slot.estimating ? slot.estVerticalSpeed : slot.f32(tag::kVerticalSpeed));
  e.setIdent(identification(slot, tables_.headerByte(t, kIdOptionByte)));
  // States up to 18 are stored with the top bit set; any larger value is stored as 0x81.
  e.state = slot.state <= 18 ? static_cast<std::uint8_t>(0x80 + slot.state) : 0x81;
  // Slewing objects get 0x9999 in place of their COM1 word.
  e.com1 = slot.i32(tag::kSlew) != 0 ? 0x9999 : static_cast<std::uint16_t>(slot.i32(tag::kCom1));
  return e;
}

void AiTraffic::update(AiSlot& slot) {
  const double alt = slot.f32(tag::kAltitude), ground = slot.f32(tag::kGroundAltitude);
  bool onGround = slot.i32(tag::kOnGround) != 0;
  if (logOn(bits::kUpdates))
    logf(kUpdateLine, static_cast<int>(slot.objectId), slot.objectId, std::string(slot.text(tag::kState)).c_str(),
         slot.state == kUnknownState ? -1 : slot.state, onGround, static_cast<int>(alt), static_cast<int>(ground),
         static_cast<int>(slot.f32(tag::kGroundSpeed)), static_cast<int>(slot.f32(tag::kAirspeed)),
         static_cast<int>(slot.f32(tag::kVerticalSpeed)), slot.flags & 0xFFFF, slot.parking.kind, slot.parking.size,
         slot.parking.number);

  // Sleeping or initialising objects that fly: treated as en route, speeds from their movement.
  const std::uint8_t reported = slot.stateCopy;
  if (reported == 0 || reported == 1) {
    // Objects below 100 ft above ground are treated as on the ground and lose their estimates.
    if (alt - ground >= 100) {
      slot.state = kStateEnroute;
      slot.estimating = true;
      const std::uint64_t now = deps_.clock->nowMs();
      const double lat = slot.f32(tag::kLatitude), lon = slot.f32(tag::kLongitude);
      // The first sample only records a position and time; speeds are computed once at least
      // kSampleMs have passed.
      if (slot.sampleMs == 0) {
        slot.sampleMs = now, slot.sampleLat = lat, slot.sampleLon = lon, slot.sampleAlt = alt;
      } else if (now - slot.sampleMs >= kSampleMs) {
        // Example: after 4500 ms, hours is 0.00125. Moving 0.5 nm then gives 400 kt, and climbing
        // 300 ft gives 300 / 0.075 min = 4000 ft/min.
        const double hours = (now - slot.sampleMs) / 3600000.0;
        slot.estGroundSpeed = rangeNm(slot.sampleLat, slot.sampleLon, lat, lon) / hours;
        double vs = (alt - slot.sampleAlt) / (hours * 60);
        // A climb or descent of 100 ft/min or less is reported as level.
        slot.estVerticalSpeed = std::fabs(vs) <= 100 ? 0 : vs;
        slot.sampleMs = now, slot.sampleLat = lat, slot.sampleLon = lon, slot.sampleAlt = alt;
      }
    } else {
      onGround = true;
      slot.estimating = false;
    }
    if (logOn(bits::kUpdates))
      logf(kAfterLine, std::string(stateName(slot.state)).c_str(), slot.state == kUnknownState ? -1 : slot.state,
           onGround, static_cast<int>(slot.estGroundSpeed), static_cast<int>(slot.estVerticalSpeed));
  }

  // Table choice.
  Table table = Table::Ground;
  // The state-0/1 objects that were forced onto the ground above are not airborne states, so they
  // land in the ground table.
  if (airborneState(slot.state)) table = Table::Air;
  else if (borderState(slot.state) && alt - ground >= 50 && !onGround) table = Table::Air;

  const User u = user();
  slot.range = rangeNm(u.lat, u.lon, slot.f32(tag::kLatitude), slot.f32(tag::kLongitude));
  // Counting happens before the reserved-parking check and limit(), so the limiter's total already
  // includes this object.
  count(slot, table == Table::Ground);
  // A reserved-parking intruder that was asked to be deleted gets no table entry.
  if (reservedParking(slot, u, onGround)) return;
  limit();
  // This check follows limit(), which may have chosen this very slot to delete.
  if (!slot.used || (slot.flags & slot_flags::kDeleted)) return;

  const Table other = table == Table::Air ? Table::Ground : Table::Air;
  const std::uint32_t id = 0u - slot.objectId;
  // Removes any entry in the other table, so an object switching between air and ground never
  // appears in both.
  tables_.freeId(other, id);
  const std::uint8_t limitNm = rangeLimit(table, u.onGround);
  // Beyond the range limit, the object is also removed from its own table.
  if (limitNm != 0 && slot.range > limitNm) {
    tables_.freeId(table, id);
    slot.table = -1;
    return;
  }
  // put can displace a farther entry, or fail when the table holds only nearer objects; slot.table
  // becomes -1 on failure.
  const int at = tables_.put(table, entryFor(slot, table), slot.range);
  slot.table = at >= 0 ? static_cast<int>(table) : -1;
  if (at < 0 && logOn(bits::kUpdates)) log(kNoRoom);
}

// A pending request is stored as the user's current position while the user is on the ground.
// Leaving the ground or moving more than kLeftParkingNm away clears both the request and the
// stored position. Returns true after requesting deletion of a ground AI object within kReservedNm
// of that position.
bool AiTraffic::reservedParking(AiSlot& slot, const User& u, bool onGround) {
  if (reservedPending_ || reservedKnown_) {
    const bool away = reservedKnown_ && rangeNm(reservedLat_, reservedLon_, u.lat, u.lon) > kLeftParkingNm;
    if (!u.onGround || away) {
      reservedKnown_ = false;
      reservedPending_ = false;
    } else if (reservedPending_) {
      reservedLat_ = u.lat, reservedLon_ = u.lon;
      reservedKnown_ = true;
      reservedPending_ = false;
    }
  }
  if (!onGround || !reservedKnown_ || (slot.flags & slot_flags::kDeleted)) return false;
  if (rangeNm(reservedLat_, reservedLon_, slot.f32(tag::kLatitude), slot.f32(tag::kLongitude)) > kReservedNm) return false;
  if (logOn(bits::kExtras)) log(kReservedParking);
  (void)deleteAircraft(slot.objectId);
  return true;
}

// Starts a staggered cut when the frame rate falls below the target. No new cut starts while one
// is running or within kStaggerHoldMs of the last one.
void AiTraffic::frameRateCheck() {
  if (settings_.targetFrameRate == 0 || stagger_ > 0) return;
  const std::uint64_t now = deps_.clock->nowMs();
  if (staggerSetMs_ != 0 && now - staggerSetMs_ < kStaggerHoldMs) return;
  std::uint16_t period = 0;
  std::memcpy(&period, deps_.area->readImage().data() + kFramePeriodOffset, 2);
  if (period == 0) return;  // no frame yet
  // Example: a period of 1092 gives 32768 / 1092, about 30 fps.
  const double fps = period == 0xFFFF ? 0 : 32768.0 / period;
  // Aircraft being deleted are not counted again.
  int live = 0;
  for (const auto& s : slots_) live += s.used && (s.flags & slot_flags::kCounted) && !(s.flags & slot_flags::kDeleted);
  if (fps >= settings_.targetFrameRate || live == 0) return;
  // A tenth of the traffic is taken as the excess, deleted one per update.
  stagger_ = std::max(1, live / 10);
  staggerSetMs_ = now;
  if (logOn(bits::kLimiter)) logf(kStaggerSet, stagger_);
}

// Each slot is counted once in total_ and maxCount_. Its kCountedOnGround bit records which of the
// ground and air counters holds it. A change of side moves it between those counters without
// touching total_.
void AiTraffic::count(AiSlot& slot, bool onGround) {
  const bool toLog = logOn(bits::kObjects);
  if (!(slot.flags & slot_flags::kCounted)) {
    slot.flags |= slot_flags::kCounted;
    if (onGround) slot.flags |= slot_flags::kCountedOnGround;
    ++total_;
    (onGround ? groundCount_ : airCount_)++;
    maxCount_ = std::max(maxCount_, total_);
    if (toLog) logf(kAdded, static_cast<int>(slot.objectId), yesNo(onGround), groundCount_, airCount_);
  } else if (((slot.flags & slot_flags::kCountedOnGround) != 0) != onGround) {
    if (onGround) {
      slot.flags |= slot_flags::kCountedOnGround;
      ++groundCount_, --airCount_;
      if (toLog) logf(kToGround, static_cast<int>(slot.objectId), yesNo(true), groundCount_, airCount_);
    } else {
      slot.flags &= ~slot_flags::kCountedOnGround;
      --groundCount_, ++airCount_;
      if (toLog) logf(kToAir, static_cast<int>(slot.objectId), yesNo(false), groundCount_, airCount_);
    }
  }
  slot.previousOnGround = onGround ? 1 : 0;
}

// Deletes at most one aircraft per call. The trigger is either total_ exceeding the configured
// limit or a running staggered cut.
void AiTraffic::limit() {
  const bool staggered = stagger_ > 0;
  if (!staggered) {
    if (settings_.limit == 0 || total_ <= settings_.limit) return;
    // Aircraft already being deleted still count until the simulator reports them gone: without
    // this every update before that report would delete one more.
    int pending = 0;
    for (const auto& s : slots_) pending += s.used && (s.flags & slot_flags::kDeleted) && (s.flags & slot_flags::kCounted);
    // Example: limit 100, total 102 with 2 deletions pending leaves 100, so nothing more is
    // deleted.
    if (total_ - pending <= settings_.limit) return;
  }
  std::string line;
  // Staggered calls build the "Ctr > Lim" header only when the hard limit is also exceeded.
  if (!staggered || (settings_.limit != 0 && total_ > settings_.limit)) {
    char text[96];
    std::snprintf(text, sizeof text, kLimitLine, total_, settings_.limit);
    line = text;
  }
  // Each candidate gets a deletion weight: preferences lower the weight of what they keep.
  std::vector<std::pair<AiSlot*, double>> candidates;
  double farthest = 0;
  // Candidates are used, have all kBasicMask flags set, are not the user's aircraft and are not
  // already being deleted; the farthest one scales the nearer preference.
  for (auto& s : slots_)
    if (s.used && (s.flags & kBasicMask) == kBasicMask && s.i32(tag::kUserSim) == 0 && !(s.flags & slot_flags::kDeleted))
      farthest = std::max(farthest, s.range);
  for (auto& s : slots_) {
    if (!s.used || (s.flags & kBasicMask) != kBasicMask || s.i32(tag::kUserSim) != 0 || (s.flags & slot_flags::kDeleted))
      continue;
    double w = 1;
    // A preference of 50 halves the weight, and 100 makes it zero.
    if (s.flags & slot_flags::kCountedOnGround) w *= 1 - settings_.groundPreference / 100.0;
    const auto from = s.text(tag::kFrom), to = s.text(tag::kTo);
    const bool nearAirport = std::any_of(airports_.begin(), airports_.end(),
                                         [&](const std::string& a) { return !a.empty() && (a == from || a == to); });
    if (nearAirport) w *= 1 - settings_.airportPreference / 100.0;
    auto planned = [&](std::string_view icao) { return !icao.empty() && (icao == plannedFrom_ || icao == plannedTo_); };
    if (planned(from) || planned(to)) w *= 1 - settings_.plannedAirportsPreference / 100.0;
    // Example: with nearerPreference 50, a range of 10 and a farthest of 40, the weight is
    // multiplied by 1 - 0.5 * 0.75 = 0.625; the farthest candidate keeps factor 1.
    if (farthest > 0) w *= 1 - settings_.nearerPreference / 100.0 * (1 - s.range / farthest);
    candidates.emplace_back(&s, std::max(w, 0.0));
  }
  AiSlot* chosen = nullptr;
  if (!candidates.empty()) {
    std::uniform_real_distribution<double> unit(0, 1);
    // One pick in four takes the farthest candidate outright, ignoring weights; the rest use a
    // weighted random draw.
    if (unit(random_) < 0.25) {
      chosen = std::max_element(candidates.begin(), candidates.end(),
                                [](const auto& a, const auto& b) { return a.first->range < b.first->range; })->first;
    } else {
      double sum = 0;
      for (const auto& c : candidates) sum += c.second;
      if (sum > 0) {
        double pick = unit(random_) * sum;
        for (const auto& c : candidates) {
          // Subtracting each weight walks the cumulative sum; zero-weight candidates cannot be
          // chosen inside this loop.
          if ((pick -= c.second) <= 0 && c.second > 0) {
            chosen = c.first;
            break;
          }
        }
        // Used when rounding leaves the pick above zero after the last subtraction.
        if (chosen == nullptr) chosen = candidates.back().first;
      }
    }
  }
  char text[160];
  // This is reached with no candidates, or when every weight is zero in the weighted branch.
  // Either way a running stagger ends.
  if (chosen == nullptr) {
    line += kLimitNone;
    if (logOn(bits::kLimiter)) log(line);
    if (staggered) {
      stagger_ = 0;  // nothing left to cut
      if (logOn(bits::kLimiter)) log(kStaggerDone);
    }
    return;
  }
  std::snprintf(text, sizeof text, kLimitDel, std::string(chosen->text(tag::kAtcId)).c_str(),
                static_cast<int>(chosen->objectId));
  // A staggered cut below the limit has no "Ctr > Lim" line to complete.
  if (!line.empty()) {
    line += text;
    if (logOn(bits::kLimiter)) log(line);
  }
  const std::uint32_t objectId = chosen->objectId;
  std::snprintf(text, sizeof text, kAiDel, static_cast<int>(objectId), chosen->range,
                yesNo(chosen->flags & slot_flags::kCountedOnGround), std::string(chosen->text(tag::kTo)).c_str());
  std::string aiDel = text;
  int error = 0;
  // A failed delete only adds the error to the log line; the stagger still counts down.
  if (!deleteAircraft(objectId, &error)) {
    std::snprintf(text, sizeof text, kDelFailed, error);
    aiDel += text;
  }
  if (logOn(bits::kLimiter)) log(aiDel);
  if (staggered && --stagger_ == 0 && logOn(bits::kLimiter)) log(kStaggerDone);
}

}  // namespace vexlor::sim::traffic
