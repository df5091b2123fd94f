// What clients and controls do to the traffic: zapper, deletions, AI commands, the client entry,
// the AI-data request, the limiter offsets, and the periodic traffic list file.
#include "sim/traffic/ai_traffic.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "sim/traffic/geometry.h"

namespace vexlor::sim::traffic {
namespace {

constexpr const char* kDeleting = "### Deleting aircraft with Explorer Id=%d [x%08X]";
constexpr const char* kDeleteDone = "### Aircraft deletion reported done!";
constexpr const char* kDeleteFailed = "### Aircraft deletion failed! Error %d";
constexpr const char* kDeleteMissing = "### Aircraft deletion access is missing!";
constexpr const char* kAiCommand = "AI Command: Ref=%d [x%08X], Control=%d, Param=%d, %s%s";
constexpr const char* kZapperCount = "### Zapper: %d Aircraft meet criteria ...";
constexpr const char* kZapSound = "### Zapper: playing ZapSound ...";
constexpr const char* kLimiterChange = "Traffic limiter change: %s = %d";
constexpr const char* kListHeader = "N,Slot,Flags,Id,Range,Type,User,Dest,Flight,Number,Model,Title\r\n";
constexpr const char* kListLine = "%d,%d,%08X,%d,%.2f,%d,%d,%s,%s %s,%s,%s,%s\r\n";

// This control value means deleting the object, not sending an event.
constexpr std::uint32_t kDeleteControl = 0xFFFF;
// The client entry is a 48-byte block in the write image. Entries placed from it get
// kClientCountdown as their age.
constexpr std::uint32_t kClientEntry = 0x1F80;
constexpr std::uint32_t kClientEntryBytes = 48;
constexpr std::uint8_t kClientCountdown = 6;
// The short command block is 8 bytes (object, control). The long one is 12 bytes (object, control,
// parameter).
constexpr std::uint32_t kAiCommandShort = 0x28F8;  // object, control; parameter 0
constexpr std::uint32_t kAiCommandLong = 0x2900;   // object, control, parameter
constexpr std::uint32_t kLimiterFirst = 0x86E0, kLimiterLast = 0x86E6;
// A write touching the byte at 0xD000 puts an answer text of up to 48 bytes at 0xD010 of the read
// image.
constexpr std::uint32_t kDataRequest = 0xD000;
constexpr std::uint32_t kDataAnswer = 0xD010;
constexpr std::uint32_t kDataAnswerBytes = 48;
// The traffic list file is written at most every 3 minutes.
constexpr std::uint64_t kListIntervalMs = 180000;
// Feet per nautical mile, used to set the altitude difference against range in the elevation test.
constexpr double kFeetPerNm = 6076.1155;

// Controls.
constexpr std::uint32_t kZapper = 1079, kZapAll = 1085;
constexpr std::uint32_t kAutoDeleteToggle = 1089, kAutoDeleteOn = 1090, kAutoDeleteOff = 1091;
constexpr std::uint32_t kDensitySet = 1008, kDensityToggle = 1009;
constexpr std::uint32_t kFreezeToggle = 1148, kFreezeOff = 1149, kFreezeOn = 1150;
constexpr std::string_view kZapSoundFile = "sound\\firework.wav";

// This is an inclusive-range overlap test. For example, a 4-byte write at 0x28FC touches
// 0x28F8..0x28FF, but a write at 0x2900 does not.
bool touches(std::uint32_t offset, std::uint32_t size, std::uint32_t first, std::uint32_t last) {
  return offset <= last && offset + size > first;
}

// A reference to an object as clients give it: the table id (negated) or the object id itself.
std::uint32_t objectOf(std::uint32_t ref) {
  // A reference negative as int32 is negated, so 0xFFFFFFFE (-2) gives 2. Non-negative values pass
  // through unchanged.
  return static_cast<std::int32_t>(ref) < 0 ? 0u - ref : ref;
}

}  // namespace

// With no link or handle it returns false with error -1. On a link failure it returns false with
// the link's code. On success it marks any tracked slot as deleted and counts the deletion. The
// error pointer may be null.
bool AiTraffic::deleteAircraft(std::uint32_t objectId, int* error) {
  logf(kDeleting, static_cast<int>(objectId), objectId);
  const Handle h = handle();
  if (link_ == nullptr || h == kNoHandle) {
    log(kDeleteMissing);
    if (error) *error = -1;
    return false;
  }
  const LinkResult r = link_->aiRemoveObject(h, objectId, 0);
  if (!r.ok()) {
    logf(kDeleteFailed, r.code);
    if (error) *error = r.code;
    return false;
  }
  log(kDeleteDone);
  // An untracked object still counts in deleted_.
  if (AiSlot* slot = slotOf(objectId)) slot->flags |= slot_flags::kDeleted;
  ++deleted_;
  return true;
}

void AiTraffic::aiCommand(std::uint32_t ref, std::uint32_t control, std::int32_t parameter) {
  const std::uint32_t objectId = objectOf(ref);
  const AiSlot* slot = slotOf(objectId);
  // The ATC id is captured before any deletion, so both the log line and remember() still have it.
  const std::string atc = slot ? std::string(slot->text(tag::kAtcId)) : std::string();
  logf(kAiCommand, static_cast<int>(objectId), objectId, static_cast<int>(control), parameter, atc.c_str(),
       slot ? "" : " (not tracked)");
  if (control == kDeleteControl) {
    // Only a successful deletion remembers the ATC id, which is empty for an untracked object.
    if (deleteAircraft(objectId)) remember(atc);
    return;
  }
  // Controls go to the object through the main connection, where they are mapped.
  const Handle main = deps_.mainHandle ? deps_.mainHandle() : kNoHandle;
  if (link_ != nullptr && main != kNoHandle)
    (void)link_->transmitClientEvent(main, objectId, control, static_cast<std::uint32_t>(parameter),
                                     GroupPriority::HIGHEST, EventFlag::GROUPID_IS_PRIORITY);
}

// Aircraft from both tables are checked against the air or ground zap range. Normally only the
// nearest qualifying one is deleted. With all set, every qualifying one is deleted.
void AiTraffic::zap(bool all, std::int32_t parameter) {
  const User u = user();
  const ZapRange& z = u.onGround ? settings_.zapGround : settings_.zapAir;
  const std::int32_t p = std::max<std::int32_t>(parameter, 0);  // a negative parameter widens nothing
  // The parameter widens the heading window. 0 gives 1× halfWidthDeg and 4 gives 5×, while 5 or
  // more falls back to 1×.
  const double window = (p < 5 ? p + 1 : 1) * z.halfWidthDeg;
  struct Candidate {
    Table table;
    std::uint32_t index;
    double distance;
  };
  std::vector<Candidate> found;
  for (Table t : {Table::Air, Table::Ground}) {
    for (std::uint32_t i = 0; i < kEntries; ++i) {
      const TableEntry e = tables_.read(t, i);
      if (e.id == 0) continue;
      const double d = zapDistanceNm(u.lat, u.lon, e.latitude, e.longitude);
      if (d > z.rangeNm) continue;
      const double h = std::fabs(u.altFt - e.altitude);
      bool qualifies;
      // Zap-all takes anything within 500 ft of altitude, whatever its direction. Otherwise an
      // airborne user with zapCylinderAltDiff set uses a vertical cylinder. All other cases must
      // pass the elevation angle and the heading window.
      if (all && h <= 500) {
        qualifies = true;
      } else if (!u.onGround && settings_.zapCylinderAltDiff != 0) {
        qualifies = h <= settings_.zapCylinderAltDiff;
      } else {
        // Elevation example: a 1000 ft height difference at 1 nm gives atan(1000/6076.1) ≈ 9.3
        // degrees. An aircraft at zero distance skips this test.
        if (d != 0 && std::atan(h / (d * kFeetPerNm)) * 180 / std::numbers::pi > z.elevationDeg) continue;
        const double bearing = bearingDeg(u.lat, u.lon, e.latitude, e.longitude);
        qualifies = headingDifference(bearing, u.headingDeg) <= window;
      }
      if (qualifies) found.push_back({t, i, d});
    }
  }
  if (logOn(bits::kZapper)) logf(kZapperCount, static_cast<int>(found.size()));
  // Sorting by distance means that a single zap keeps the nearest candidate when the list is
  // trimmed.
  std::sort(found.begin(), found.end(), [](const Candidate& a, const Candidate& b) { return a.distance < b.distance; });
  if (!all && found.size() > 1) found.erase(found.begin() + 1, found.end());
  bool first = true;
  for (const auto& c : found) {
    // The sound plays at most once per zap, before the first deletion, and only when something
    // qualified.
    if (first && settings_.zapSound) {
      if (logOn(bits::kZapper)) log(kZapSound);
      if (deps_.playSound) deps_.playSound(kZapSoundFile);
    }
    first = false;
    // The entry is read again and its id is passed as the reference. The table slot is freed
    // whether or not the deletion succeeded.
    const TableEntry e = tables_.read(c.table, c.index);
    aiCommand(e.id, kDeleteControl, 0);
    tables_.free(c.table, c.index);
  }
}

// Returns true for each control number handled here and false for any other number.
bool AiTraffic::control(std::uint32_t number, std::int32_t parameter) {
  switch (number) {
    case kZapper: zap(false, parameter); return true;
    case kZapAll: zap(true, parameter); return true;
    case kAutoDeleteToggle: settings_.autoDelete = !settings_.autoDelete; return true;
    case kAutoDeleteOn: settings_.autoDelete = true; return true;
    case kAutoDeleteOff: settings_.autoDelete = false; return true;
    case kDensitySet:
      if (deps_.trafficDensity) (void)deps_.trafficDensity(std::clamp(parameter, 0, 100));
      return true;
    case kDensityToggle: {
      // Off, and back to what it was.
      const auto now = deps_.trafficDensity ? deps_.trafficDensity(-1) : std::nullopt;
      if (!now) return true;
      if (*now > 0) densityBeforeToggle_ = *now;
      (void)deps_.trafficDensity(*now > 0 ? 0 : densityBeforeToggle_);
      return true;
    }
    case kFreezeToggle: freeze(!frozen_); return true;
    case kFreezeOff: freeze(false); return true;
    case kFreezeOn: freeze(true); return true;
    default: return false;
  }
}

// Every write is checked against each watched range in turn. One wide write can trigger the client
// entry, both AI commands, the limiter and the data request, in that order.
void AiTraffic::written(std::uint32_t offset, std::uint32_t size) {
  if (size == 0) return;
  if (touches(offset, size, kClientEntry, kClientEntry + kClientEntryBytes - 1)) clientEntry();
  const std::uint8_t* w = writeImage();
  // Fields are read from the write image after the write, so a partial write combines with bytes
  // that were written earlier.
  if (touches(offset, size, kAiCommandShort, kAiCommandShort + 7)) {
    std::uint32_t object, control;
    std::memcpy(&object, w + kAiCommandShort, 4);
    std::memcpy(&control, w + kAiCommandShort + 4, 4);
    aiCommand(object, control, 0);
  }
  if (touches(offset, size, kAiCommandLong, kAiCommandLong + 11)) {
    std::uint32_t object, control;
    std::int32_t parameter;
    std::memcpy(&object, w + kAiCommandLong, 4);
    std::memcpy(&control, w + kAiCommandLong + 4, 4);
    std::memcpy(&parameter, w + kAiCommandLong + 8, 4);
    aiCommand(object, control, parameter);
  }
  if (touches(offset, size, kLimiterFirst, kLimiterLast)) limiterWritten(offset, size);
  if (touches(offset, size, kDataRequest, kDataRequest)) dataRequest();
}

void AiTraffic::clientEntry() {
  std::uint8_t bytes[kClientEntryBytes];
  std::memcpy(bytes, writeImage() + kClientEntry, kClientEntryBytes);
  TableEntry e;
  std::memcpy(&e.id, bytes + 0, 4);
  std::memcpy(&e.latitude, bytes + 4, 4);
  std::memcpy(&e.longitude, bytes + 8, 4);
  std::memcpy(&e.altitude, bytes + 12, 4);
  std::memcpy(&e.heading, bytes + 16, 2);
  std::memcpy(&e.groundSpeed, bytes + 18, 2);
  std::memcpy(&e.verticalSpeed, bytes + 20, 2);
  std::memcpy(e.ident.data(), bytes + 22, kIdentBytes);
  // The last ident byte is forced to 0.
  e.ident[kIdentBytes - 1] = 0;  // a client's text is terminated whatever it sent
  e.state = bytes[37];
  std::memcpy(&e.com1, bytes + 38, 2);

  // Client entries are aged on every write to the entry, before the new entry is placed.
  tables_.ageClientEntries();
  if (e.id != 0) {
    const User u = user();
    const double d = zapDistanceNm(u.lat, u.lon, e.latitude, e.longitude);
    const std::uint8_t limitNm = rangeLimit(Table::Air, false);
    // An entry beyond the air range limit (0 means no limit), or with an empty ident, removes that
    // id from the air table instead of being placed.
    if ((limitNm != 0 && d > limitNm) || e.identText().empty()) {
      tables_.freeId(Table::Air, e.id);
    } else {
      const int at = tables_.put(Table::Air, e, d);
      // A negative index from put means the entry was not placed. Only placed entries are marked
      // as client entries.
      if (at >= 0) tables_.markClient(Table::Air, static_cast<std::uint32_t>(at), kClientCountdown);
    }
  }
}

// Kinds 2-5 answer airline+flight, from+to, ATC model or title. An unknown kind or an untracked
// object writes 48 zero bytes.
void AiTraffic::dataRequest() {
  std::uint32_t ref, kind;
  std::memcpy(&ref, writeImage() + kDataRequest, 4);
  std::memcpy(&kind, writeImage() + kDataRequest + 4, 4);
  std::string answer;
  if (const AiSlot* slot = slotOf(objectOf(ref))) {
    auto join = [](std::string_view a, std::string_view b) {
      std::string s(a);
      // The separating space goes in only when both parts are non-empty, so an empty part leaves
      // no stray space.
      if (!a.empty() && !b.empty()) s += ' ';
      return s + std::string(b);
    };
    switch (kind) {
      case 2: answer = join(slot->text(tag::kAirline), slot->text(tag::kFlight)); break;
      case 3: answer = join(slot->text(tag::kFrom), slot->text(tag::kTo)); break;
      case 4: answer = std::string(slot->text(tag::kAtcModel)); break;
      case 5: answer = std::string(slot->text(tag::kTitle)); break;
      default: break;
    }
  }
  std::uint8_t out[kDataAnswerBytes] = {};
  // At most 47 bytes are copied, so the answer stays zero-terminated. Longer texts are cut.
  std::memcpy(out, answer.data(), std::min<std::size_t>(answer.size(), kDataAnswerBytes - 1));
  deps_.area->beginUpdate();
  std::memcpy(readImage() + kDataAnswer, out, kDataAnswerBytes);
  deps_.area->endUpdate();
}

void AiTraffic::limiterWritten(std::uint32_t offset, std::uint32_t size) {
  std::uint8_t* w = writeImage();
  struct Field {
    std::uint32_t at;
    const char* name;
  };
  const bool logIt = logOn(bits::kExtras);
  // Limit is a 16-bit word at 0x86E0-0x86E1. The five bytes at 0x86E2-0x86E6 map to targets by the
  // same index.
  if (touches(offset, size, kLimiterFirst, kLimiterFirst + 1)) {
    std::uint16_t v;
    std::memcpy(&v, w + kLimiterFirst, 2);
    if (v != settings_.limit && logIt) logf(kLimiterChange, "Limit", v);
    settings_.limit = v;
  }
  static constexpr Field kBytes[] = {{0x86E2, "Target fps"}, {0x86E3, "Ground pref"}, {0x86E4, "Planned A/P pref"},
                                     {0x86E5, "Airport pref"}, {0x86E6, "Nearer pref"}};
  std::uint8_t* targets[] = {&settings_.targetFrameRate, &settings_.groundPreference,
                             &settings_.plannedAirportsPreference, &settings_.airportPreference,
                             &settings_.nearerPreference};
  for (std::size_t i = 0; i < std::size(kBytes); ++i) {
    if (!touches(offset, size, kBytes[i].at, kBytes[i].at)) continue;
    std::uint8_t v = w[kBytes[i].at];
    // Index 0, the target frame rate, has no cap. A preference above 100 is stored back as 100 at
    // its offset before it is used.
    if (i > 0 && v > 100) {
      v = 100;  // preferences are percentages; what the read image shows is what is used
      deps_.area->beginUpdate();
      w[kBytes[i].at] = v;
      deps_.area->endUpdate();
    }
    // A change is logged with the value after capping.
    if (v != *targets[i] && logIt) logf(kLimiterChange, kBytes[i].name, v);
    *targets[i] = v;
  }
}

// The frame-rate check runs on every call. The list file is written only with the limiter log bit
// on: on the first call, then every 3 minutes.
void AiTraffic::bookkeeping() {
  frameRateCheck();
  const std::uint64_t now = deps_.clock->nowMs();
  if (!logOn(bits::kLimiter)) return;
  if (lastListMs_ != 0 && now - lastListMs_ < kListIntervalMs) return;
  lastListMs_ = now;
  writeList();
}

void AiTraffic::writeList() {
  // Without a file service nothing is written and listNumber_ stays the same.
  if (deps_.files == nullptr) return;
  std::string text = kListHeader;
  int n = 0;
  char line[512];
  // N counts used slots only, while Slot is the table index. An unknown state shows as -1.
  for (std::uint32_t i = 0; i < slots_.size(); ++i) {
    const AiSlot& s = slots_[i];
    if (!s.used) continue;
    std::snprintf(line, sizeof line, kListLine, n++, static_cast<int>(i), s.flags, static_cast<int>(s.objectId), s.range,
                  s.state == kUnknownState ? -1 : s.state, s.i32(tag::kUserSim), std::string(s.text(tag::kTo)).c_str(),
                  std::string(s.text(tag::kAirline)).c_str(), std::string(s.text(tag::kFlight)).c_str(),
                  std::string(s.text(tag::kAtcId)).c_str(), std::string(s.text(tag::kAtcModel)).c_str(),
                  std::string(s.text(tag::kTitle)).c_str());
    text += line;
  }
  // Each write creates a new numbered file, AIlist_<n>.csv, in the module folder rather than
  // reusing one name.
  const std::string path = deps_.moduleFolder + "AIlist_" + std::to_string(listNumber_++) + ".csv";
  (void)deps_.files->replaceFile(path, text);
}

}  // namespace vexlor::sim::traffic
