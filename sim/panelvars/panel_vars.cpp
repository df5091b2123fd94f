// Local panel variables: poll of the LVAR rows, writes, messages, listing and the aircraft name.
#include "sim/panelvars/panel_vars.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/text.h"
#include "sim/offsetmap/definitions.h"

namespace vexlor::panelvars {

namespace {

namespace f = sim::offset_flags;

// onFrame polls only after more than this many milliseconds have passed.
constexpr std::uint64_t kPollIntervalMs = 10;
// For this long after a rescan, missing names are looked up on every poll with no backoff.
constexpr std::uint64_t kSettleMs = 2000;
constexpr std::uint64_t kFirstRetryMs = 1000;
// Retry pauses double from kFirstRetryMs up to this cap: 1000, 2000, 4000, 8000, 8000.
constexpr std::uint64_t kLongestRetryMs = 8000;
constexpr std::uint64_t kListingBit = 1ull << 39;
constexpr std::uint64_t kLogRowWritesBit = 1ull << 36;
// The highest id tried by the listing and by nameOf.
constexpr int kMaxId = 65535;

constexpr const char* kListingHead = "   Panel includes these local variables:";
constexpr const char* kListingLine = "      L:%s = %f";
constexpr const char* kWrittenLine = "Offset %04X = %f written to \"L:%s\"";
constexpr const char* kAircraftLine = "Aircraft=\"%s\"";


}  // namespace

// Adds 0.5 and truncates, saturating at the 64-bit limits when bytes is 8 or more and at the
// 32-bit limits otherwise. NaN gives 0. For example, 2.5 gives 3 and 2.4 gives 2.
std::int64_t panelToInteger(double value, std::uint32_t bytes) {
  if (std::isnan(value)) return 0;
  const double x = value + 0.5;
  if (bytes >= 8) {
    if (x >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
    if (x <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(x);
  }
  if (x >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (x <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int64_t>(x);
}

PanelVars::PanelVars(PanelAccess* access, sim::OffsetMap& map, platform::LogSink& log, const platform::Clock& clock)
    : access_(access), map_(map), log_(log), clock_(clock) {}

// Drops any two-character prefix ending in ':', such as "L:", stops at an embedded zero, truncates
// to kMaxNameLength and terminates. The returned pointer is out's storage, so it is valid only
// while out lives.
const char* PanelVars::bare(std::string_view name, std::array<char, kMaxNameLength + 1>& out) {
  if (name.size() >= 2 && name[1] == ':') name.remove_prefix(2);
  // Stop at an embedded zero: the gauge linkage takes C texts.
  const std::size_t zero = name.find('\0');
  if (zero != std::string_view::npos) name = name.substr(0, zero);
  const std::size_t n = std::min(name.size(), kMaxNameLength);
  std::memcpy(out.data(), name.data(), n);
  out[n] = 0;
  return out.data();
}

int PanelVars::lookup(std::string_view name) {
  // Gives -1 when there is no panel access or while closing, so no caller reaches access_ in those
  // states.
  if (access_ == nullptr || closing_) return -1;
  std::array<char, kMaxNameLength + 1> text;
  return access_->find(bare(name, text));
}

void PanelVars::onFrame() {
  const std::uint64_t now = clock_.nowMs();
  // Returns early unless more than kPollIntervalMs has passed since the last poll.
  if (now - lastPollMs_ <= kPollIntervalMs) return;
  lastPollMs_ = now;
  poll();
}

void PanelVars::poll() {
  if (access_ == nullptr || closing_) return;
  // The LVAR rows are fixed by the table: found once, so a frame walks only them.
  if (!rowsFound_) {
    for (std::uint32_t i = sim::kFirstRow; i <= sim::kLastRow; ++i) {
      // Each entry starts with no backoff and a retry time of zero, so it is looked up on the
      // first poll.
      if (map_.isPanelVariable(i)) polled_.push_back({i, 0, 0});
    }
    rowsFound_ = true;
  }
  const std::uint64_t now = clock_.nowMs();
  // A rescan starts the settling window at this poll.
  if (rescan_) lastRescanMs_ = now;
  // Gauges register their variables while an aircraft loads: shortly after a rescan a missing
  // name is asked for on every poll.
  const bool settling = now - lastRescanMs_ < kSettleMs;
  for (PolledRow& polled : polled_) {
    const std::uint32_t i = polled.index;
    sim::OffsetEntry& row = map_.mutableRow(i);
    // The row keeps id + 1, so 0 means the name has not been found yet.
    int id = row.panelVarIndex - 1;
    if (rescan_ || row.panelVarIndex == 0) {
      // A name this aircraft does not have is asked for again only after a pause that grows,
      // or when the aircraft changes.
      if (!rescan_ && now < polled.retryAtMs) continue;
      id = lookup(row.simVarName);
      if (id < 0) {
        if (!settling) {
          polled.backoffMs = polled.backoffMs == 0 ? kFirstRetryMs : std::min(polled.backoffMs * 2, kLongestRetryMs);
          polled.retryAtMs = now + polled.backoffMs;
        }
        continue;
      }
      polled.backoffMs = 0;
    }
    const std::optional<double> value = access_->read(id);
    // If the read fails, the found id is not stored, so the next poll looks the name up again.
    if (!value) continue;
    row.panelVarIndex = id + 1;

    const sim::DefinitionInfo& def = sim::definitionInfo(row.definitionId);
    std::uint8_t datum[8] = {};
    switch (def.dataType) {
      case sim::DataType::FLOAT64: std::memcpy(datum, &*value, 8); break;
      case sim::DataType::FLOAT32: {
        // Clamping to float's range keeps the narrowing conversion within what a float can hold.
        const float narrow = static_cast<float>(std::clamp(*value, double(std::numeric_limits<float>::lowest()),
                                                           double(std::numeric_limits<float>::max())));
        std::memcpy(datum, &narrow, 4);
        break;
      }
      case sim::DataType::INT32: {
        const auto n = static_cast<std::int32_t>(panelToInteger(*value, 4));
        std::memcpy(datum, &n, 4);
        break;
      }
      case sim::DataType::INT64: {
        const std::int64_t n = panelToInteger(*value, 8);
        std::memcpy(datum, &n, 8);
        break;
      }
      // A type with no numeric datum is not stored.
      default: continue;
    }
    (void)map_.storeReceived(i, std::span<const std::uint8_t>(datum, def.datumSize), sim::ReceiptSource::PanelPoll);
  }
  // The rescan flag is cleared only after every row has been looked up again once.
  rescan_ = false;
}

// Uses the row's cached id unless it is unset or a rescan is pending, and refreshes the cache. It
// returns false when the name is not found or the write fails, and logs the offset the caller
// gives when logging applies.
bool PanelVars::writeRow(std::uint32_t index, double value, std::uint32_t offset, bool logIt) {
  if (access_ == nullptr || closing_ || !sim::isDatumId(index)) return false;
  sim::OffsetEntry& row = map_.mutableRow(index);
  int id = row.panelVarIndex - 1;
  if (row.panelVarIndex == 0 || rescan_) id = lookup(row.simVarName);
  if (id < 0) return false;
  row.panelVarIndex = id + 1;
  if (!access_->write(id, value)) return false;
  if (logIt || (row.flags & f::LOGROW) || (log_.options() & kLogRowWritesBit))
    log_.format(kWrittenLine, offset, value, row.simVarName);
  return true;
}

void PanelVars::aircraftLoaded(std::string_view fileName, StoreName storeName, void* context) {
  // The stored name is always terminated: it holds at most size - 1 characters.
  if (platform::equalsIgnoreCase(aircraft_.data(), fileName.substr(0, aircraft_.size() - 1))) return;
  aircraft_.fill(0);
  const std::size_t n = std::min(fileName.size(), aircraft_.size() - 1);
  std::memcpy(aircraft_.data(), fileName.data(), n);
  if (storeName != nullptr) storeName(context, aircraft_.data(), kAircraftNameSize);
  ++aircraftChanges_;
  log_.format(kAircraftLine, aircraft_.data());
  // The next poll looks up every LVAR row again for the new aircraft.
  rescan_ = true;
  if (log_.options() & kListingBit) listing();
}

void PanelVars::listing() {
  if (access_ == nullptr || closing_) return;
  bool headed = false;
  // Walks every id from 0 to kMaxId. The heading is printed only if at least one name exists, and
  // a value that cannot be read prints as 0.
  for (int id = 0; id <= kMaxId; ++id) {
    const std::optional<std::string> name = access_->name(id);
    if (!name) continue;
    if (!headed) {
      log_.line(kListingHead);
      headed = true;
    }
    log_.format(kListingLine, name->c_str(), access_->read(id).value_or(0.0));
  }
}

void PanelVars::listForControl() {
  log_.format(kAircraftLine, aircraft_.data());
  listing();
}

std::optional<double> PanelVars::read(std::string_view name) {
  const int id = lookup(name);
  if (id < 0) return std::nullopt;
  return access_->read(id);
}

bool PanelVars::write(std::string_view name, double value) {
  const int id = lookup(name);
  return id >= 0 && access_->write(id, value);
}

std::optional<std::string> PanelVars::nameOf(int id) {
  if (access_ == nullptr || closing_ || id < 0 || id > kMaxId) return std::nullopt;
  std::optional<std::string> name = access_->name(id);
  if (name && name->size() > kMaxNameLength) name->resize(kMaxNameLength);
  return name;
}

int PanelVars::idOf(std::string_view name) { return lookup(name); }

bool PanelVars::create(std::string_view name, double value) {
  if (access_ == nullptr || closing_) return false;
  std::array<char, kMaxNameLength + 1> text;
  const int id = access_->registerVar(bare(name, text));
  return id >= 0 && access_->write(id, value);
}

std::intptr_t PanelVars::onMessage(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
  switch (message) {
    case kMsgReadLvar: {
      auto* out = reinterpret_cast<double*>(lParam);
      const char* name = reinterpret_cast<const char*>(wParam);
      if (name == nullptr || out == nullptr) return 0;
      // The bound of kMaxNameLength + 2 lets a prefix such as "L:" through along with a
      // full-length name; bare then strips and truncates it.
      const std::optional<double> v = read(std::string_view(name, strnlen(name, kMaxNameLength + 2)));
      if (!v) return 0;
      *out = *v;
      return 1;
    }
    case kMsgWriteLvar:
    case kMsgCreateLvar: {
      const auto* in = reinterpret_cast<const double*>(lParam);
      const char* name = reinterpret_cast<const char*>(wParam);
      if (name == nullptr || in == nullptr) return 0;
      const std::string_view text(name, strnlen(name, kMaxNameLength + 2));
      return (message == kMsgWriteLvar ? write(text, *in) : create(text, *in)) ? 1 : 0;
    }
    case kMsgLvarName: {
      auto* out = reinterpret_cast<NameBuffer*>(wParam);
      if (out == nullptr) return 0;
      // The text is cleared first, so a failed lookup leaves an empty name.
      out->text[0] = 0;
      const std::optional<std::string> name = nameOf(static_cast<int>(lParam));
      if (!name) return 0;
      std::memcpy(out->text, name->data(), name->size());
      out->text[name->size()] = 0;
      return 1;
    }
    case kMsgLvarId: {
      auto* out = reinterpret_cast<std::int32_t*>(lParam);
      const char* name = reinterpret_cast<const char*>(wParam);
      if (name == nullptr || out == nullptr) return 0;
      const int id = lookup(std::string_view(name, strnlen(name, kMaxNameLength + 2)));
      *out = id < 0 ? 0 : id;
      return id < 0 ? 0 : 1;
    }
    default:
      return 0;
  }
}

}  // namespace vexlor::panelvars
