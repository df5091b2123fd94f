// The offset monitor: [Monitor] settings, the monitor pass and the range check.
#include "log/offset_monitor.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "ipc/offset_area.h"
#include "log/display_mirror.h"
#include "log/monitor_values.h"
#include "platform/text_scan.h"

namespace vexlor::log {
namespace {

constexpr std::string_view kSection = "Monitor";
constexpr std::string_view kDisplayKey = "Display";
constexpr const char* kNoMemory = "ERROR: could not get memory for Offsets Monitor!";
// Four float slots, one per value check, 4 bytes apart.
constexpr std::uint32_t kSlotsOffset = 0x03A0;
constexpr std::uint32_t kAreaTextOffset = DisplayMirror::kFirst;
constexpr std::uint32_t kAreaEnd = ipc::kAreaSize;
// A non-zero byte here withholds the window text on the normal path.
constexpr std::uint32_t kReadyOffset = 0x3364;
// When this log option is on, the window output takes the test path through the area's text.
constexpr unsigned kTestOptionBit = 32;
// An identical window text is not sent again within this many milliseconds.
constexpr std::uint64_t kWindowRepeatMs = 500;
constexpr std::size_t kTitleMax = 255;
constexpr std::size_t kLineBytes = 16;

std::string key(int n) { return "Monitor" + std::to_string(n); }

using platform::trim;

// Splits at every comma and trims each field. The result always has at least one element, so an
// empty value gives {""} and f[0] is always present.
std::vector<std::string_view> fields(std::string_view value) {
  std::vector<std::string_view> out;
  while (true) {
    const auto comma = value.find(',');
    out.push_back(trim(value.substr(0, comma)));
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  return out;
}

// Whole field as a number; wide so that no text can overflow it.
bool number(std::string_view s, int base, std::uint64_t& out) {
  // Only base 16 accepts an optional 0x prefix. from_chars must consume the whole field, so "12a"
  // in base 10 fails, and overflow fails through its error code.
  if (base == 16 && (s.starts_with("0x") || s.starts_with("0X"))) s.remove_prefix(2);
  if (s.empty()) return false;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out, base);
  return ec == std::errc() && end == s.data() + s.size();
}

}  // namespace

MonitorSettings readMonitorSettings(SettingsStore& store) {
  MonitorSettings s;
  if (auto d = store.read(kSection, kDisplayKey)) {
    std::uint64_t v = 0;
    // Keeps only the low four bits, which are the four display selection bits.
    if (number(trim(*d), 10, v)) s.display = static_cast<unsigned>(v & 0xF);
  }
  for (int i = 0; i < 4; ++i) {
    auto value = store.read(kSection, key(i));
    if (!value) continue;
    const auto f = fields(*value);
    std::uint64_t area, offset, type, hex;
    if (f.size() < 4 || !number(f[0], 10, area) || !number(f[1], 16, offset) || !number(f[2], 10, type) ||
        !number(f[3], 10, hex))
      continue;
    // Only area 0, type numbers below 19 and offsets up to 0xFFFF are accepted. A rejected entry
    // keeps its default and stays out of use.
    if (area != 0 || type >= kMonitorTypes || offset > 0xFFFF) continue;
    s.values[i] = {true, 0, static_cast<std::uint32_t>(offset), static_cast<int>(type), hex != 0};
  }
  for (int i = 0; i < 4; ++i) {
    auto value = store.read(kSection, key(4 + i));
    if (!value) continue;
    const auto f = fields(*value);
    std::uint64_t first = 0, last = 0;
    if (!number(f[0], 16, first)) continue;
    if (f.size() >= 2 && !f[1].empty() && !number(f[1], 16, last)) continue;
    if (first > 0xFFFF || last > 0xFFFF) continue;
    // Reversed bounds are put in order. The length counts both ends, so 0x10 to 0x1F gives 16.
    if (last < first) std::swap(first, last);
    s.ranges[i] = {static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(last - first + 1)};
  }
  return s;
}

void writeMonitorSettings(SettingsStore& store, const MonitorSettings& settings) {
  // A zero selection removes the key rather than writing "0".
  if (settings.display == 0) store.remove(kSection, kDisplayKey);
  else store.write(kSection, kDisplayKey, std::to_string(settings.display));
  for (int i = 0; i < 4; ++i) {
    const auto& v = settings.values[i];
    if (!v.inUse) {
      store.remove(kSection, key(i));
      continue;
    }
    char text[48];
    // The offset is written as four hex digits, matching the base-16 read, for example
    // "0,0BC8,3,0".
    std::snprintf(text, sizeof text, "%d,%04X,%d,%d", v.area, v.offset, v.type, v.hex ? 1 : 0);
    store.write(kSection, key(i), text);
  }
}

OffsetMonitor::OffsetMonitor(Deps deps) : deps_(std::move(deps)) {}

void OffsetMonitor::load(const MonitorSettings& settings) {
  settings_ = settings;
  // Clearing the entries makes the next pass read and format every check afresh. The
  // value-initialised snapshot is zero-filled, so the first range check logs every non-zero byte.
  // If allocation fails, the snapshot stays null and range checks are skipped.
  entries_ = {};
  snapshot_.reset();
  const bool anyRange = std::any_of(settings.ranges.begin(), settings.ranges.end(),
                                    [](const RangeCheck& r) { return r.length != 0; });
  if (anyRange) {
    snapshot_.reset(new (std::nothrow) std::uint8_t[kAreaEnd]());
    if (!snapshot_) deps_.log.line(kNoMemory);
  }
}

bool OffsetMonitor::loggedThisPass(std::uint32_t offset) const {
  for (int i = 0; i < 4; ++i)
    if (settings_.values[i].inUse && settings_.values[i].offset == offset && entries_[i].logged) return true;
  return false;
}

bool OffsetMonitor::readRaw(int index, std::array<std::uint8_t, 8>& raw, std::string& ascii) const {
  const auto& v = settings_.values[index];
  // Only the bytes inside the area are read; a value that runs past its end has zeros there.
  const std::uint32_t room = kAreaEnd - v.offset;
  raw.fill(0);
  if (v.type == kAsciiZType) {
    // Reads up to 4096 bytes or up to the area's end, then cuts at the first NUL. Text without a
    // NUL keeps the full length read.
    ascii.resize(std::min(room, kAsciiScanMax));
    deps_.area.loadRead(v.offset, ascii.data(), static_cast<std::uint32_t>(ascii.size()));
    ascii.resize(::strnlen(ascii.data(), ascii.size()));
    return true;
  }
  // A U32 starting two bytes before the area's end reads two bytes, and its upper two bytes stay
  // zero.
  const auto size = std::min<std::uint32_t>(static_cast<std::uint32_t>(monitorTypeSize(v.type)), room);
  deps_.area.loadRead(v.offset, raw.data(), size);
  return true;
}

void OffsetMonitor::pass(int force) {
  const unsigned display = settings_.display;
  // Bits set now but not in the previous pass, and the reverse. Going from 3 to 6 switches 4 on
  // and 1 off.
  const unsigned switchedOn = display & ~previousDisplay_;
  const unsigned switchedOff = previousDisplay_ & ~display;
  if (deps_.windows != nullptr) {
    // Turning the title bar off puts back the title saved when it was turned on. Turning it on
    // first lets the network server rewrite its title, except when the call came from that writer
    // (force -1).
    if (switchedOff & monitor_display::kTitleBar) deps_.windows->setMainTitle(savedTitle_);
    if (switchedOn & monitor_display::kTitleBar) {
      if (force != -1 && deps_.networkTitle) deps_.networkTitle();
      savedTitle_ = deps_.windows->mainTitle().substr(0, kTitleMax);
    }
  }
  // When the window bit goes off, the test path writes a blank CR LF to the area text and shows
  // it. Otherwise the display is cleared without suppression.
  if (switchedOff & monitor_display::kWindow) {
    if (deps_.log.enabled(kTestOptionBit)) {
      const char blank[] = "\r\n";
      deps_.area.storeRead(kAreaTextOffset, blank, sizeof blank);
      deps_.display.showFromSource(0, 0);
    } else {
      (void)deps_.display.clear(false);
    }
  }
  // With nothing selected, only the selection is remembered and no value is read.
  if (display == 0) {
    previousDisplay_ = display;
    return;
  }

  // The count picks the decimals. Comparing it with formattedFor_ makes every line be rebuilt when
  // the count changes.
  const int inUse = static_cast<int>(std::count_if(settings_.values.begin(), settings_.values.end(),
                                                   [](const ValueCheck& v) { return v.inUse; }));
  std::array<bool, 4> marked{};
  for (int i = 0; i < 4; ++i) {
    const auto& v = settings_.values[i];
    auto& e = entries_[i];
    if (!v.inUse) continue;
    e.logged = false;
    if (display & monitor_display::kWindow) marked[i] = true;
    // Raw bytes first: an unchanged value makes the same line, so nothing is formatted for it.
    std::array<std::uint8_t, 8> raw;
    std::string ascii;
    (void)readRaw(i, raw, ascii);
    // When the bytes and the count are unchanged and force is 0, the previous line and slot stand.
    // A non-zero force rebuilds the line and rewrites the slot and title, but log and debug output
    // still need a changed line.
    const bool same = e.haveRaw && raw == e.raw && ascii == e.asciiRaw && formattedFor_ == inUse;
    if (same && force == 0) continue;
    e.raw = raw;
    e.asciiRaw = ascii;
    e.haveRaw = true;

    const auto value = v.type == kAsciiZType
                           ? formatMonitorValue({reinterpret_cast<const std::uint8_t*>(ascii.data()), ascii.size()},
                                                v.type, v.hex, inUse)
                           : formatMonitorValue(raw, v.type, v.hex, inUse);
    const float slot = static_cast<float>(value.number);
    // Check 2's float goes to 0x03A8.
    deps_.area.storeRead(kSlotsOffset + 4 * static_cast<std::uint32_t>(i), &slot, 4);
    char line[256];
    // Gives lines such as "Monitor IPC:0BC8 (U16) = 42".
    std::snprintf(line, sizeof line, "Monitor %s:%04X (%s) = %s", "IPC", v.offset,
                  std::string(kMonitorTypeNames[v.type]).c_str(), value.text.c_str());
    const bool differs = e.line != line;
    if (!differs && force == 0) continue;
    e.line = line;
    if (differs) {
      if (display & monitor_display::kLog) {
        deps_.log.line(e.line);
        e.logged = true;
      }
      if ((display & monitor_display::kDebug) && deps_.windows) deps_.windows->debugString(e.line + "\r\n");
    }
    // The title takes every rebuilt line, so with several checks it ends up showing the last one
    // handled in the pass.
    if ((display & monitor_display::kTitleBar) && deps_.windows) deps_.windows->setMainTitle(e.line);
  }
  formattedFor_ = inUse;

  if (display & monitor_display::kWindow) windowText(marked);
  if ((display & monitor_display::kLog) && snapshot_) checkRanges();
  previousDisplay_ = display;
}

void OffsetMonitor::windowText(const std::array<bool, 4>& marked) {
  std::string parts[4];
  for (int i = 0; i < 4; ++i)
    if (marked[i] && entries_[i].line.size() > 8) parts[i] = entries_[i].line.substr(8, 31);
  const std::string text = parts[0] + "\n" + parts[1] + "\n" + parts[2] + "\n" + parts[3];
  const auto now = deps_.clock.nowMs();
  // The same text within 500 ms is dropped. A changed text, or the same one after 500 ms, is sent.
  if (windowSent_ && now - lastWindowMs_ < kWindowRepeatMs && text == lastWindowText_) return;
  windowSent_ = true;
  lastWindowText_ = text;
  lastWindowMs_ = now;
  if (deps_.log.enabled(kTestOptionBit)) {
    // The test path: through the area's text, as a white scrolling line of 16,384 seconds.
    char area[128] = {};
    // At most 127 bytes go into the zero-filled 128-byte buffer, so the area text always ends in a
    // NUL.
    std::memcpy(area, text.data(), std::min<std::size_t>(text.size(), 127));
    deps_.area.storeRead(kAreaTextOffset, area, sizeof area);
    // A Suppress-group prefix match stops the text here. The contains group is not consulted.
    if (deps_.display.filters().check(text, false) == 0) return;
    const std::string_view view = text;
    // 16384 s × 1000 / 55 gives 297890 ticks, made negative for a scrolling line.
    deps_.display.showText(&view, -static_cast<std::int32_t>(16384LL * 1000 / 55), true, 1, false);
    return;
  }
  std::uint8_t notReady = 0;
  deps_.area.loadRead(kReadyOffset, &notReady, 1);
  // Nothing is shown while the macro maker is active, the display is suppressed or the ready byte
  // is non-zero. Otherwise the text shows red, multi-line, until replaced.
  if ((deps_.macroMakerActive && deps_.macroMakerActive()) || deps_.display.suppressed() || notReady != 0) return;
  const std::string_view view = text;
  deps_.display.showText(&view, MessageDisplay::kUntilReplaced, false, 1, true);
}

void OffsetMonitor::checkRanges() {
  // Reused across passes and ranges, so its buffer only grows.
  auto& now = rangeBytes_;
  for (const auto& r : settings_.ranges) {
    if (r.length == 0) continue;
    // Clips a range that would run past the area's end.
    const std::uint32_t length = std::min(r.length, kAreaEnd - r.first);
    now.resize(length);
    deps_.area.loadRead(r.first, now.data(), length);
    std::uint8_t* old = snapshot_.get() + r.first;
    if (std::memcmp(now.data(), old, length) == 0) continue;
    std::string line;
    std::size_t onLine = 0;
    std::uint32_t next = 0;
    for (std::uint32_t i = 0; i < length; ++i) {
      if (now[i] == old[i]) continue;
      const std::uint32_t at = r.first + i;
      // A new log line starts at a gap in the changed bytes or after 16 bytes. Changes at 0x100,
      // 0x101 and 0x105 give "Offset 0100 = AA BB" and "Offset 0105 = CC".
      if (line.empty() || at != next || onLine == kLineBytes) {
        if (!line.empty()) deps_.log.line(line);
        char head[24];
        std::snprintf(head, sizeof head, "Offset %04X =", at);
        line = head;
        onLine = 0;
      }
      char byte[8];
      std::snprintf(byte, sizeof byte, " %02X", now[i]);
      line += byte;
      ++onLine;
      next = at + 1;
      // Updating the snapshot byte by byte makes the next pass report only newer changes.
      old[i] = now[i];
    }
    if (!line.empty()) deps_.log.line(line);
  }
}

}  // namespace vexlor::log
