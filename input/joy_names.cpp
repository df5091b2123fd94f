// Joystick letters and the [JoyNames] section: the rewrite after each scan, and resolving a
// reference to a joystick number.
#include <cctype>
#include <cstdio>

#include "settings/settings_file.h"
#include "input/joysticks.h"
#include "platform/text.h"

namespace vexlor::input {
namespace {

// Rebuilds the [JoyNames] section after a scan, binds letters A-Z to joystick numbers, turns a
// letter or number reference into a joystick number, reacts to device arrivals and removals, and
// stores the console axis settings. rewriteJoyNames first writes numbered name and GUID entries
// for each joystick in use. It then matches every existing letter entry to a joystick by name and
// GUID, or by a plain number, and if AutoAssignLetters is on it hands out free letters.
// ResolveJoystickRef reads the letters_ table that this rewrite fills. The " << MISSING JOYSTICK
// >>" note it appends to an unbound letter is stripped again by the next rewrite. deviceChange can
// start a forced ScanDevices.
constexpr std::string_view kJoyNames = "JoyNames";
constexpr std::string_view kMissing = " << MISSING JOYSTICK >>";

// snprintf truncates the result to 511 characters.
std::string fmt(const char* format, auto... args) {
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, format, args...);
  return buffer;
}

// Strips leading spaces only, not tabs, so that names compare without their leading blanks.
std::string_view skipSpaces(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  return s;
}

}  // namespace

void Joysticks::rewriteJoyNames() {
  auto& ini = *deps_.settings;
  // A missing entry counts as No. Any value starting with "yes", in any case, turns auto-assign
  // on, and the entry is then normalised to Yes or No.
  const std::string autoValue = ini.readString(kJoyNames, "AutoAssignLetters").value_or("");
  const bool autoAssign = platform::startsWithIgnoreCase(autoValue, "yes");
  (void)ini.writeString(kJoyNames, "AutoAssignLetters", autoAssign ? "Yes" : "No");
  logLine("---------- Making INI JoyNames Section ----------");
  // Bit settingsId1-1 is set for each slot that has a [JoyNames] id. For example, settingsId1 3
  // sets bit 2 (0x0004).
  std::uint16_t iniIds = 0;
  for (const auto& s : slots_)
    if (s.settingsId1) iniIds |= static_cast<std::uint16_t>(1u << (s.settingsId1 - 1));
  logLine(fmt("    JoyID Used= INI %04X, REG %04X", iniIds, registryIds_));
  std::array<std::string, kJoysticks> names, guids;
  for (int n = 0; n < kJoysticks; ++n) {
    const std::string nameKey = std::to_string(n), guidKey = fmt("%d.GUID", n), warnKey = fmt("%d.WARNING", n);
    if (inUse_ & (1u << n)) {
      const auto& j = table_[static_cast<std::size_t>(n)];
      const GuidSlot& s = slots_[static_cast<std::size_t>(j.slot)];
      names[n] = products_[static_cast<std::size_t>(j.product)].name;
      // The registry GUID is preferred; the configuration GUID is used only when the registry GUID
      // is null.
      guids[n] = guidText(platform::isNullGuid(s.registryGuid) ? s.configGuid : s.registryGuid);
      (void)ini.writeString(kJoyNames, nameKey, names[n]);
      (void)ini.writeString(kJoyNames, guidKey, guids[n]);
      // The warning is written only for a duplicated number and removed otherwise, so a warning
      // left from an earlier scan does not survive.
      if (duplicated_ & (1u << n))
        (void)ini.writeString(kJoyNames, warnKey,
                              fmt("This joystick was ID %d, but was duplicated: review and fix assignments, reload settings",
                                  clashWith_[static_cast<std::size_t>(n)]));
      else
        (void)ini.removeString(kJoyNames, warnKey);
      logLine(fmt("   Joy#%d: Name = %s", n, names[n].c_str()));
      logLine(fmt("   Joy#%d: GUID = %s", n, guids[n].c_str()));
    } else {
      (void)ini.removeString(kJoyNames, nameKey);
      (void)ini.removeString(kJoyNames, guidKey);
    }
  }

  // All bindings are rebuilt from the INI on each rewrite.
  letters_ = LetterTable{};
  logLine("  Checking and assigning Joy Letters as needed");
  for (int l = 0; l < 26; ++l) {
    const std::string key(1, static_cast<char>('A' + l));
    auto value = ini.readString(kJoyNames, key);
    if (!value) continue;
    std::string v = *value;
    bool cut = false;
    // Each annotation form is cut at its first occurrence together with everything after it. The
    // entry is written back only when something was cut, so that it ends at the device name.
    for (std::string_view mark : {" << MISS", "<!!! MISS"}) {
      if (auto at = v.find(mark); at != std::string::npos) {
        v.erase(at);
        cut = true;
      }
    }
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.pop_back();
    if (cut) {
      (void)ini.writeString(kJoyNames, key, v);
      logLine("   Rewriting this entry without the \"MISSING\" annotation");
    }
    // present is set even when the entry binds to nothing, which keeps auto-assign from reusing
    // the letter.
    letters_.present[static_cast<std::size_t>(l)] = true;
    const auto letterGuid = ini.readString(kJoyNames, key + ".GUID");
    int number = -1;
    // Takes the first joystick in use that has no letter yet and whose name matches. If a .GUID
    // entry exists, its text must equal exactly the GUID written above. Skipping joysticks that
    // already have a letter lets two letters with the same name bind to two different devices.
    for (int n = 0; n < kJoysticks && number < 0; ++n) {
      if (!(inUse_ & (1u << n)) || letters_.letter[static_cast<std::size_t>(n)] != 0) continue;
      if (skipSpaces(names[n]) != skipSpaces(v)) continue;
      if (letterGuid && *letterGuid != guids[n]) continue;
      number = n;
      logLine("   Found match okay for this GUID:");
    }
    // Fallback for an entry of one or two digits. For example, "7" binds to joystick 7, while "20"
    // is ignored because it is not below 16. This path does not require the joystick to be in use.
    if (number < 0 && !v.empty() && v.size() <= 2 && v.find_first_not_of("0123456789") == std::string::npos) {
      const int n = std::stoi(v);
      if (n < kJoysticks) {
        number = n;
        logLine(fmt("   Found numeric assignment for %c to %d", 'A' + l, n));
      }
    }
    if (number >= 0) {
      // joy1 holds number + 1, so that 0 means unbound.
      letters_.joy1[static_cast<std::size_t>(l)] = number + 1;
      letters_.letter[static_cast<std::size_t>(number)] = static_cast<char>('A' + l);
    }
  }
  // Without auto-assign, unmatched joysticks stay without a letter.
  if (!autoAssign) return;
  int next = 0;
  for (int n = 0; n < kJoysticks; ++n) {
    if (!(inUse_ & (1u << n)) || letters_.letter[static_cast<std::size_t>(n)] != 0) continue;
    logLine("   No letter found assigned to this GUID");
    for (int tries = 0; tries < 26; ++tries, next = (next + 1) % 26) {
      const char c = static_cast<char>('A' + next);
      if (c == 'I' || c == 'O' || letters_.present[static_cast<std::size_t>(next)] ||
          letters_.joy1[static_cast<std::size_t>(next)] != 0)
        continue;
      letters_.joy1[static_cast<std::size_t>(next)] = n + 1;
      letters_.present[static_cast<std::size_t>(next)] = true;
      letters_.letter[static_cast<std::size_t>(n)] = c;
      (void)ini.writeString(kJoyNames, std::string(1, c), names[n]);
      (void)ini.writeString(kJoyNames, std::string(1, c) + ".GUID", guids[n]);
      logLine(fmt("   Assigning letter '%c' to Joy#%d", c, n));
      // The break bypasses the loop's increment, so next is advanced past the letter just used
      // here.
      next = (next + 1) % 26;
      break;
    }
  }
}

int Joysticks::ResolveJoystickRef(std::string_view text, bool allowLarge, bool* hasLetter, std::size_t* consumed) {
  std::size_t p = 0;
  while (p < text.size() && static_cast<unsigned char>(text[p]) < '!') ++p;
  if (hasLetter) *hasLetter = false;
  // Letters are read case-insensitively, and consumed covers only the one letter.
  if (p < text.size() && std::isalpha(static_cast<unsigned char>(text[p]))) {
    const int l = platform::upperAscii(text[p]) - 'A';
    if (consumed) *consumed = p + 1;
    if (const int j1 = letters_.joy1[static_cast<std::size_t>(l)]) return j1 - 1;
    // The user should see which letter lost its device: annotate its entry, once.
    const std::string key(1, static_cast<char>('A' + l));
    if (deps_.settings) {
      if (auto value = deps_.settings->readString(kJoyNames, key)) {
        std::string v = *value;
        // An old "<!!! MISS" note is dropped. The missing note is appended only when no " << MISS"
        // is present, so repeated references annotate the entry only once.
        if (auto at = v.find("<!!! MISS"); at != std::string::npos) v.erase(at);
        if (v.find(" << MISS") == std::string::npos) {
          v += kMissing;
          (void)deps_.settings->writeString(kJoyNames, key, v);
        }
      }
    }
    return -1;
  }
  bool negative = false;
  if (p < text.size() && text[p] == '-') {
    negative = true;
    ++p;
  }
  // The accumulation stops once v reaches 100000000. For example, in "1234567890" nine digits are
  // read, and the final "0" is not consumed.
  long long v = 0;
  const std::size_t digits = p;
  while (p < text.size() && std::isdigit(static_cast<unsigned char>(text[p])) && v < 100000000) v = v * 10 + (text[p++] - '0');
  if (consumed) *consumed = p;
  // No digits or a leading '-' gives -1, although consumed still counts what was read. For
  // example, "255" gives -1 unless allowLarge is set, while "254" gives 254.
  if (p == digits || negative || (!allowLarge && v >= 255) || v > 0x7FFFFFFF) return -1;
  if (hasLetter && v < kJoysticks && letters_.letter[static_cast<std::size_t>(v)] != 0) *hasLetter = true;
  return static_cast<int>(v);
}

void Joysticks::deviceChange(const platform::DeviceChange& change, bool autoScan, std::uint64_t nowMs) {
  const bool detail = logging(logbit::kDeviceChange) || logging(logbit::kDeviceScan);
  // With neither auto-scan nor logging on, there is nothing to do.
  if (!autoScan && !detail) return;
  const auto& d = change.device;
  auto details = [&] {
    logLine(fmt("Device at \"%s\"", d.path.c_str()));
    logLine(fmt("HID: Vendor=%04X, Product=%04X (Version %d.%d)", d.vendor, d.productId, d.version >> 8, d.version & 0xFF));
    logLine("Manufacturer= " + d.manufacturer);
    logLine("Product= " + d.product);
    logLine("Serial Number= " + d.serial);
  };
  // A removal is only logged; no scan follows.
  if (!change.arrived) {
    if (detail) {
      logLine("***** This device has been removed:");
      logLine(fmt("Device at \"%s\"", d.path.c_str()));
    }
    return;
  }
  if (detail) {
    logLine("***** A device has been attached!");
    details();
  }
  // Scans are debounced. The first arrival always scans, but an arrival within 200 ms of the
  // previous change scan is skipped.
  if (!autoScan || (changeScanMade_ && nowMs - lastChangeScanMs_ < 200)) return;
  changeScanMade_ = true;
  lastChangeScanMs_ = nowMs;
  logLine("-------------------------------------------------------------------");
  logLine("***** HID USB device reconnected: re-initialising VEXLOR connections");
  // Writes the device details here when the detail logging above did not already.
  if (!detail) details();
  ScanDevices(true, "CheckDeviceChange");
}

void Joysticks::setConsoleAxis(int joystick, int axis, std::int32_t resolution, bool cookedAssigned) {
  // Numbers outside 16-18 and axes outside 0-5 are silently ignored. Joystick 16 maps to row 0.
  if (joystick < kConsoleFirst || joystick >= kAxisJoysticks || axis < 0 || axis >= 6) return;
  consoleResolution_[static_cast<std::size_t>(joystick - kConsoleFirst)][static_cast<std::size_t>(axis)] = resolution;
  consoleCooked_[static_cast<std::size_t>(joystick - kConsoleFirst)][static_cast<std::size_t>(axis)] = cookedAssigned;
}

}  // namespace vexlor::input
