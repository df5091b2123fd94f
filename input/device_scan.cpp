// The device scan: HID pass, registry pass, [JoyNames] import, the decision, and JoyScan.csv.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "settings/settings_file.h"
#include "input/joysticks.h"
#include "platform/text.h"

namespace vexlor::input {
namespace {

// Rebuilds the joystick table from scratch in four passes over a shared product/slot model. HID
// devices are grouped by vendor/product into products_, and each product owns a contiguous run of
// GuidSlot entries in slots_, seeded from matching device configurations. The registry pass then
// adds calibration-entry GUIDs and joystick IDs, the settings pass attaches [JoyNames] numbers,
// and decide scores every slot, assigns joystick numbers and acquires the chosen devices into
// table_. ScanDevices must run these passes in that order, because each one reads fields the one
// before it filled. It can also snapshot all slots to a CSV after each pass.
constexpr std::string_view kScanStart = "#### Initialising Dlrectinput Axis Scanning ...";
constexpr const char* kScanEntry = "   (Entry from %s)";
constexpr std::string_view kScanDone = "#### Completed Dlrectinput Axis Scanning";
constexpr std::string_view kHidHeading = "---------------------- Joystick Device Scan -----------------------";
constexpr std::string_view kTooManyDevices = "### ERROR: Too many devices! ###";
constexpr std::string_view kTooManySlots = "### ERROR: Too many joystick GUIDs! Registry entry skipped ###";
// Both registry patterns take the vendor id and then the product id as four-digit uppercase hex.
// The calibration pattern keeps its trailing backslash so an entry number can be appended
// directly.
constexpr std::string_view kCalibrationPattern =
    "SYSTEM\\CurrentControlSet\\Control\\MediaProperties\\PrivateProperties\\DirectInput\\VID_%04X&PID_%04X\\Calibration\\";
constexpr std::string_view kOemPattern =
    "SYSTEM\\CurrentControlSet\\Control\\MediaProperties\\PrivateProperties\\Joystick\\OEM\\VID_%04X&PID_%04X";
// The column order must match the format string in writeBlock.
constexpr std::string_view kCsvHeader =
    "Good?, flags, VID, PID, Name, INIid, REGid, RegEntry, INIguid, REGguid, HIDguid, ValsOK?, ReadsOk?\r\n";
constexpr std::string_view kJoyNames = "JoyNames";

// Formats into a fixed 1024-byte buffer, so snprintf silently truncates any result longer than
// 1023 characters.
std::string fmt(const char* format, auto... args) {
  char buffer[1024];
  std::snprintf(buffer, sizeof buffer, format, args...);
  return buffer;
}

// Removes only leading space characters; tabs and trailing spaces stay, so the name comparisons
// that use this are sensitive to them.
std::string_view skipSpaces(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  return s;
}

// True when the state is byte-for-byte identical to a default-constructed state or to one whose
// POV entries are all zero; acquire treats either as a device that opened but reported nothing.
bool allNeutral(const JoyState& s) {
  JoyState centred;  // all zero, POVs centred
  JoyState zero;
  for (auto& p : zero.rgdwPOV) p = 0;
  return std::memcmp(&s, &zero, sizeof s) == 0 || std::memcmp(&s, &centred, sizeof s) == 0;
}

}  // namespace

// Builds the braced registry-style text. The first four bytes form a little-endian 32-bit group
// and the next two pairs form little-endian 16-bit groups, while bytes 8 to 15 print in stored
// order. For example, leading bytes 78 56 34 12 print as 12345678.
std::string guidText(const Guid& g) {
  const std::uint32_t d1 = g[0] | g[1] << 8 | g[2] << 16 | static_cast<std::uint32_t>(g[3]) << 24;
  const unsigned d2 = g[4] | g[5] << 8, d3 = g[6] | g[7] << 8;
  return fmt("{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", d1, d2, d3, g[8], g[9], g[10], g[11], g[12],
             g[13], g[14], g[15]);
}

// Inverse of guidText. Leading spaces are skipped and a '{' is required. Each group accepts from
// one digit up to its maximum, so a group written as '1' reads as 1. Nothing after the twelfth
// byte pair is checked, so a missing closing brace still parses. Any missing dash or digit gives
// nullopt.
std::optional<Guid> parseGuid(std::string_view t) {
  t = skipSpaces(t);
  if (t.empty() || t.front() != '{') return std::nullopt;
  std::size_t p = 1;
  auto hex = [&](int maxDigits, std::uint32_t& out) {
    int n = 0;
    out = 0;
    while (n < maxDigits && p < t.size() && std::isxdigit(static_cast<unsigned char>(t[p]))) {
      const char c = platform::upperAscii(t[p++]);
      out = out * 16 + static_cast<std::uint32_t>(c <= '9' ? c - '0' : c - 'A' + 10);
      ++n;
    }
    return n > 0;
  };
  auto dash = [&] {
    if (p < t.size() && t[p] == '-') {
      ++p;
      return true;
    }
    return false;
  };
  std::uint32_t d1, d2, d3, b;
  Guid g{};
  if (!hex(8, d1) || !dash() || !hex(4, d2) || !dash() || !hex(4, d3) || !dash()) return std::nullopt;
  for (int i = 0; i < 4; ++i) g[i] = static_cast<std::uint8_t>(d1 >> (8 * i));
  g[4] = static_cast<std::uint8_t>(d2), g[5] = static_cast<std::uint8_t>(d2 >> 8);
  g[6] = static_cast<std::uint8_t>(d3), g[7] = static_cast<std::uint8_t>(d3 >> 8);
  if (!hex(2, b)) return std::nullopt;
  g[8] = static_cast<std::uint8_t>(b);
  if (!hex(2, b)) return std::nullopt;
  g[9] = static_cast<std::uint8_t>(b);
  if (!dash()) return std::nullopt;
  for (int i = 10; i < 16; ++i) {
    if (!hex(2, b)) return std::nullopt;
    g[i] = static_cast<std::uint8_t>(b);
  }
  return g;
}

// Owns the optional JoyScan.csv. When no file is held, write does nothing, and write results are
// ignored, so CSV problems never stop a scan.
struct Joysticks::Csv {
  std::unique_ptr<platform::WritableFile> file;
  void write(std::string_view text) {
    if (file) (void)file->write(text);
  }
};

// Every consoleResolution_ entry starts at 127 and every lastPov_ entry at all ones before any
// scan runs.
Joysticks::Joysticks(JoysticksDeps deps) : deps_(std::move(deps)) {
  for (auto& j : consoleResolution_)
    for (auto& r : j) r = 127;
  for (auto& p : lastPov_) p = 0xFFFFFFFF;
}

Joysticks::~Joysticks() { ReleaseJoysticks(); }

bool Joysticks::logging(std::uint64_t bit) const { return (deps_.log->options() & bit) != 0; }
void Joysticks::logLine(std::string_view text) const { deps_.log->line(text); }
void Joysticks::logIf(std::uint64_t bit, std::string_view text) const {
  if (logging(bit)) logLine(text);
}

// Takes cycleMutex_ so no axis cycle is reading a device while it is dropped. releaseLocked is the
// variant for callers that already hold that mutex, as ScanDevices does.
void Joysticks::ReleaseJoysticks() {
  std::lock_guard cycle(cycleMutex_);
  releaseLocked();
}

// The caller must hold cycleMutex_. Only the device handles are reset here; the other fields of
// each table_ entry are left as they are.
void Joysticks::releaseLocked() {
  for (auto& j : table_) j.device.reset();
}

// Uses the letter mapped to the joystick number, and falls back to the decimal number when
// letterOf returns zero.
std::string Joysticks::refText(int number) const {
  if (const char l = letterOf(number)) return std::string(1, l);
  return std::to_string(number);
}

std::string Joysticks::calibrationKey(const ProductEntry& p) const {
  return fmt(std::string(kCalibrationPattern).c_str(), p.vendor, p.product);
}

// Linear search over the product ranges. An empty product has last below first and can never
// match; a slot outside every range gives -1.
int Joysticks::productOfSlot(int slot) const {
  for (std::size_t i = 0; i < products_.size(); ++i)
    if (slot >= products_[i].first && slot <= products_[i].last) return static_cast<int>(i);
  return -1;
}

// slots_ is one flat vector in which each product owns the range first..last; an empty product has
// last = first - 1, with first marking where its slots would go. The new slot goes right after the
// product's last slot, and every later product's range shifts up by one. For example, with A at
// 0..1 and B at 2..2, inserting into A puts the slot at 2, A becomes 0..2 and B becomes 3..3. At
// kMaxSlots nothing is inserted and false is returned.
bool Joysticks::insertSlot(std::size_t product, const GuidSlot& slot) {
  if (slots_.size() >= kMaxSlots) {
    logLine(kTooManySlots);
    return false;
  }
  ProductEntry& p = products_[product];
  const int at = p.last < p.first ? p.first : p.last + 1;
  slots_.insert(slots_.begin() + at, slot);
  if (p.last < p.first) p.last = p.first = at;
  else p.last = at;
  for (std::size_t i = product + 1; i < products_.size(); ++i) {
    ++products_[i].first;
    ++products_[i].last;
  }
  return true;
}

// Opens the device and reads one state. Returns 0 when there is no system or the open fails, 2
// when the read gives a state that is not neutral, and 1 otherwise, including a failed read. The
// opened device is handed to keep when one is given; otherwise it is destroyed on return.
int Joysticks::acquire(const Guid& guid, std::unique_ptr<platform::JoystickDevice>* keep) {
  if (deps_.system == nullptr) return 0;
  auto device = deps_.system->open(guid);
  if (!device) {
    logIf(logbit::kDeviceScan, "   Acquire failed, return = 80040154");
    return 0;
  }
  logIf(logbit::kDeviceScan, "   Acquired device, GetDeviceState to check values");
  JoyState state;
  int result = 1;
  if (!device->read(state, false)) logLine("*** JOY ERROR: GetDeviceState returned 'Input Lost'");
  else if (!allNeutral(state)) result = 2;
  if (keep) *keep = std::move(device);
  return result;
}

// Writes a stage heading, then one row per slot in product order. Good? is N below 64, Y at 255
// and (Y) in between. The ID columns subtract one, so an unset ID prints -1, and a null GUID
// prints as {NULL}.
void Joysticks::writeBlock(Csv& csv, std::string_view stage) {
  csv.write(fmt("\r\n,,, %.*s\r\n\r\n", static_cast<int>(stage.size()), stage.data()));
  for (const auto& p : products_) {
    for (int s = p.first; s <= p.last; ++s) {
      const GuidSlot& g = slots_[static_cast<std::size_t>(s)];
      auto gt = [](const Guid& x) { return platform::isNullGuid(x) ? std::string("{NULL}") : guidText(x); };
      csv.write(fmt("%s, x%02X, x%04X, x%04X, %s, %d, %d, %d, %s, %s, %s, %c, %c\r\n",
                    g.score < 64 ? "N" : g.score == 255 ? "Y" : "(Y)", g.flags, p.vendor, p.product, p.name.c_str(),
                    g.settingsId1 - 1, g.registryId1 - 1, g.registryEntry, gt(g.settingsGuid).c_str(),
                    gt(g.registryGuid).c_str(), gt(g.configGuid).c_str(), g.valsOk ? 'Y' : 'N',
                    g.readsOk ? 'Y' : 'N'));
    }
  }
}

// The Resume guard is declared before the lock. On every exit, including the early return for an
// unforced repeat scan, the mutex is released first, then plugins resume and scanInProgress_ drops
// back.
void Joysticks::ScanDevices(bool forced, std::string_view reason) {
  ++scanInProgress_;
  if (deps_.suspendPlugins) deps_.suspendPlugins();
  struct Resume {
    Joysticks& j;
    ~Resume() {
      if (j.deps_.resumePlugins) j.deps_.resumePlugins();
      --j.scanInProgress_;
    }
  } resume{*this};
  // An unforced call does work only for the first scan; later rescans need forced.
  if (!forced && !firstScanPending_) return;
  // An axis cycle that got past its check may still be reading a device: wait for it.
  std::lock_guard cycle(cycleMutex_);
  // A forced scan drops every held device before the joystick table is reset below.
  if (forced) releaseLocked();
  firstScanPending_ = false;
  ++scans_;
  logLine(kScanStart);
  logLine(fmt(kScanEntry, std::string(reason).c_str()));
  // Every scan starts from empty state: products, slots, configurations, the joystick table and
  // all ID bitmasks are cleared.
  products_.clear();
  slots_.clear();
  configs_.clear();
  for (auto& j : table_) j = Joystick{};
  inUse_ = registryIds_ = duplicated_ = 0;
  clashWith_.fill(0);
  present_ = deps_.system ? deps_.system->devices() : std::vector<platform::JoystickInfo>{};
  if (deps_.installDevices && deps_.registry) platform::registerJoysticks(*deps_.registry, present_);

  Csv csv;
  // The CSV is produced only when a path is set and either the dedicated option or device-scan
  // logging is on. If no file comes back, every CSV write becomes a no-op.
  if (!deps_.joyScanPath.empty() && (deps_.joyScanFile || logging(logbit::kDeviceScan))) {
    auto opened = deps_.files->createForWrite(deps_.joyScanPath);
    csv.file = std::move(opened.file);
    csv.write(kCsvHeader);
  }
  // The order matters: each pass reads slot fields set by the one before, and decide needs both
  // the registry IDs and the settings IDs in place.
  hidPass(csv);
  writeBlock(csv, "HIDscanning completed");
  registryPass();
  writeBlock(csv, "REGscanning completed");
  settingsImport();
  writeBlock(csv, "User settings imported");
  decide();
  writeBlock(csv, "Values matched and decided");
  // Closing here means the CSV holds only the header and the four pass snapshots.
  csv.file.reset();
  rewriteJoyNames();
  if (deps_.afterScan) deps_.afterScan();
  logLine(kScanDone);
}

// Only joystick and gamepad usages are considered. Another device with a known vendor/product pair
// counts as an extra interface of that product, not a new product; decide later wants that many
// good slots.
void Joysticks::hidPass(Csv&) {
  logLine(kHidHeading);
  const bool detail = logging(logbit::kDeviceScan);
  for (const auto& d : present_) {
    if (d.usage != platform::kUsageJoystick && d.usage != platform::kUsageGamePad) continue;
    if (detail) {
      logLine("Checking: " + d.path);
      // The usage is logged split into its low byte and the byte above it.
      logLine(fmt("   Usage=%d, UsagePage=%d, =%s", d.usage & 0xFF, d.usage >> 8, "Game Controller"));
    }
    logLine(d.product.empty() ? std::string("Product= <not readable at this time: maybe device disconnected?>")
                              : "Product= " + d.product.substr(0, 255));
    logLine("   Manufacturer= " + d.manufacturer);
    logLine("   Serial Number= " + d.serial);
    logLine(fmt("   Vendor=%04X, Product=%04X (Version %d.%d)", d.vendor, d.productId, d.version >> 8, d.version & 0xFF));
    auto it = std::find_if(products_.begin(), products_.end(),
                           [&](const ProductEntry& p) { return p.vendor == d.vendor && p.product == d.productId; });
    if (it != products_.end()) {
      ++it->interfaces;
      continue;
    }
    // Past kMaxProducts, new vendor/product pairs are logged and dropped, while extra interfaces
    // of known products are still counted above.
    if (products_.size() >= kMaxProducts) {
      logLine(kTooManyDevices);
      continue;
    }
    ProductEntry p;
    p.vendor = d.vendor;
    p.product = d.productId;
    p.interfaces = 1;
    // A new product starts empty at the end of slots_; matchConfigurations fills it right away.
    p.first = static_cast<int>(slots_.size());
    p.last = p.first - 1;
    products_.push_back(p);
    matchConfigurations(products_.size() - 1);
  }
}

// configs_ is built on the first call of each scan from every present device, game controller or
// not, up to 64 entries. Each configuration with this product's vendor/product pair that no slot
// has taken yet gets its own new slot. given stops a configuration from being handed out twice,
// and valsOk is set when it reports any buttons. Filling stops once slots_ is full.
void Joysticks::matchConfigurations(std::size_t product) {
  // The joystick configurations: one per present controller, named by its vendor/product pair.
  if (configs_.empty()) {
    for (const auto& d : present_) {
      if (configs_.size() >= 64) break;
      configs_.push_back({d.guid, d.vendor, d.productId, d.buttons, false});
    }
  }
  ProductEntry& p = products_[product];
  bool logged = false;
  for (auto& c : configs_) {
    if (c.given || c.vendor != p.vendor || c.product != p.product) continue;
    GuidSlot slot;
    slot.configGuid = c.guid;
    slot.valsOk = c.buttons > 0 ? 255 : 0;
    if (!insertSlot(product, slot)) break;
    c.given = true;
    if (!logged) {
      logLine(fmt("   GUIDs returned for product: VID_%04X&PID_%04X:", p.vendor, p.product));
      logged = true;
    }
    logLine("GUID= " + guidText(c.guid));
    logLine(fmt("      Details: Btns=%d, POVs=(%d, %d, %d, %d), Cal=x%08X, Max=R%d,U%d,V%d,X%d,Y%d,Z%d", c.buttons, -1,
                -1, -1, -1, 0, 65535, 65535, 65535, 65535, 65535, 65535));
  }
}

void Joysticks::registryPass() {
  auto& reg = *deps_.registry;
  static constexpr const char* kOrdinal[] = {"st", "nd", "rd"};
  for (std::size_t pi = 0; pi < products_.size(); ++pi) {
    // Copied by value, since insertSlot changes this product's range; first and last are read
    // again through products_ below.
    const ProductEntry p = products_[pi];
    logLine(fmt("****** Registry scanning: VID=%04X, PID=%04X ******", p.vendor, p.product));
    std::string key = calibrationKey(p);
    // The existence check uses the key without its trailing backslash.
    const std::string bare = key.substr(0, key.size() - 1);
    if (!reg.keyExists(platform::Hive::LocalMachine, bare) && !reg.keyExists(platform::Hive::CurrentUser, bare)) {
      logLine(fmt("   Ignoring device!: no HKCU or HKLM key '%s'", key.c_str()));
      continue;
    }
    // Entries are probed as 0, 1, 2 and so on, up to 99.
    for (int n = 0; n < 100; ++n) {
      const std::string entry = key + std::to_string(n);
      // A missing entry switches the scan to HKCU once, and only if that hive has the entry.
      // currentUser_ then stays set for later entries and products, and ScanDevices does not clear
      // it. Otherwise the first gap ends this product's entries.
      if (!reg.keyExists(hive(), entry)) {
        if (!currentUser_ && !compatibilityTried_ && reg.keyExists(platform::Hive::CurrentUser, entry)) {
          compatibilityTried_ = true;
          logLine("   Missing key on HKLM? Trying HKCU (Vista or W7 in XP compatibility mode?) ...");
          logLine("Assuming running on Vista or later in compatibility mode!");
          currentUser_ = true;
        } else {
          break;
        }
      }
      logLine(fmt("Trying: \"%s%s\"", currentUser_ ? "HKCU\\" : "HKLM\\", entry.c_str()));
      auto guidBytes = reg.readBinary(hive(), entry, "GUID");
      // An entry whose GUID value is missing or not exactly 16 bytes is skipped without ending the
      // loop.
      if (!guidBytes || guidBytes->size() != 16) continue;
      Guid guid{};
      std::copy(guidBytes->begin(), guidBytes->end(), guid.begin());
      logLine("   ... and a \"GUID\" value");
      logLine(guidText(guid));
      ProductEntry& live = products_[pi];
      int slot = -1;
      // If several slots hold this configuration GUID, the last one wins.
      for (int s = live.first; s <= live.last; ++s)
        if (slots_[static_cast<std::size_t>(s)].configGuid == guid) slot = s;
      if (slot >= 0) {
        slots_[static_cast<std::size_t>(slot)].found = 255;
      } else {
        logLine("       NB: not valid for this device according to GetConfig!");
        // A registry GUID with no matching configuration gets a new empty slot at the end of the
        // product's range; if slots_ is full, the entry is skipped.
        if (!insertSlot(pi, GuidSlot{})) continue;
        slot = products_[pi].last;
      }
      GuidSlot& s = slots_[static_cast<std::size_t>(slot)];
      s.registryGuid = guid;
      s.registryEntry = n;
      auto idBytes = reg.readBinary(hive(), entry, "Joystick Id");
      int id = -1;
      // Joystick Id is read as a little-endian 32-bit value from the first four bytes; shorter
      // data leaves -1.
      if (idBytes && idBytes->size() >= 4)
        id = static_cast<int>((*idBytes)[0] | (*idBytes)[1] << 8 | (*idBytes)[2] << 16 |
                              static_cast<std::uint32_t>((*idBytes)[3]) << 24);
      logLine(fmt("   %d%s registry entry has Joystick ID=%d%s", n + 1, n < 3 ? kOrdinal[n] : "th", id,
                  id > 15 || id < 0 ? " (Ignored)" : ""));
      // Only IDs 0-15 count, and they are stored one higher so zero means no ID. registryIds_
      // keeps one bit per ID; a repeated ID is logged but still stored in this slot.
      if (id >= 0 && id <= 15) {
        s.registryId1 = id + 1;
        if (registryIds_ & (1u << id)) logLine(fmt("   WARNING: Joystick ID %d is duplicated in Registry", id));
        else registryIds_ |= static_cast<std::uint16_t>(1u << id);
      }
      logLine("   Attempting to acquire this device for checking ...");
      // The probe does not keep the device. found follows any successful open, and readsOk only a
      // non-neutral read.
      const int got = acquire(guid, nullptr);
      if (got > 0) s.found = 255;
      if (got == 2) s.readsOk = 255;
      logLine("   ... Okay so far");
    }
    const std::string oem = fmt(std::string(kOemPattern).c_str(), p.vendor, p.product);
    logLine(fmt("   Finding name in \"%s%s\"", currentUser_ ? "HKCU\\" : "HKLM\\", oem.c_str()));
    auto name = reg.readString(hive(), oem, "OEMName");
    if (!name && currentUser_) {
      logLine("   Not in HKCU, checking HKLM");
      name = reg.readString(platform::Hive::LocalMachine, oem, "OEMName");
    }
    if (name) {
      std::string n = name->substr(0, 255);
      while (!n.empty() && static_cast<unsigned char>(n.back()) < '!') n.pop_back();
      products_[pi].name = n;
    }
    logLine(fmt("   Joy Name = \"%s\"", products_[pi].name.c_str()));
  }
}

// For each joystick number n, reads n.GUID and n from [JoyNames] and tries to tie them to a slot.
// A parsed GUID is matched against registry GUIDs first, then configuration GUIDs. Failing that, a
// non-blank name is matched to a product name. Within that product it prefers a slot whose
// registry ID is n, then one with no registry ID, and takes only slots not yet claimed by
// settings. Entries that match nothing are removed from the file.
void Joysticks::settingsImport() {
  auto& ini = *deps_.settings;
  for (int n = 0; n < kJoysticks; ++n) {
    const std::string guidKey = fmt("%d.GUID", n), nameKey = std::to_string(n);
    const std::string guidValue = ini.readString(kJoyNames, guidKey).value_or("");
    logLine(fmt("UserDevices: %d.GUID=%s", n, guidValue.c_str()));
    const auto guid = parseGuid(guidValue);
    int slot = -1;
    if (guid) {
      bool duplicate = false;
      // If an earlier number already claimed this GUID, this number's keys are blanked and the
      // earlier claim stays.
      for (const auto& s : slots_)
        if (s.settingsGuid == *guid && s.settingsId1 != 0 && s.settingsId1 != n + 1) duplicate = true;
      if (duplicate) {
        (void)ini.writeString(kJoyNames, guidKey, "");
        (void)ini.writeString(kJoyNames, nameKey, "");
        logLine(fmt("... %d.GUID %s", n, "is duplicated: ignoring later oneboth!"));
        continue;
      }
      for (std::size_t s = 0; s < slots_.size() && slot < 0; ++s)
        if (slots_[s].registryGuid == *guid) slot = static_cast<int>(s);
      for (std::size_t s = 0; s < slots_.size() && slot < 0; ++s)
        if (slots_[s].configGuid == *guid) slot = static_cast<int>(s);
    }
    const auto name = ini.readString(kJoyNames, nameKey);
    if (slot < 0 && name && !skipSpaces(*name).empty()) {
      for (const auto& p : products_) {
        if (skipSpaces(p.name) != skipSpaces(*name)) continue;
        for (int s = p.first; s <= p.last && slot < 0; ++s)
          if (slots_[static_cast<std::size_t>(s)].registryId1 == n + 1 && slots_[static_cast<std::size_t>(s)].settingsId1 == 0) slot = s;
        for (int s = p.first; s <= p.last && slot < 0; ++s)
          if (slots_[static_cast<std::size_t>(s)].registryId1 == 0 && slots_[static_cast<std::size_t>(s)].settingsId1 == 0) slot = s;
        if (slot >= 0) break;
      }
    }
    // inUse_ here records only settings claims; decide clears it and rebuilds it.
    if (slot >= 0) {
      GuidSlot& s = slots_[static_cast<std::size_t>(slot)];
      s.settingsId1 = n + 1;
      if (guid) s.settingsGuid = *guid;
      inUse_ |= static_cast<std::uint16_t>(1u << n);
    } else if (!guidValue.empty() || (name && !name->empty())) {
      (void)ini.removeString(kJoyNames, guidKey);
      (void)ini.removeString(kJoyNames, nameKey);
      logLine(fmt("... %d.GUID and %d name have no match to a connected device: entry removed", n, n));
    }
  }
}

// Scores each slot, then gives joystick numbers to slots scoring above 63 in product and slot
// order, so earlier products win contested numbers.
void Joysticks::decide() {
  static constexpr std::uint8_t kScores[16] = {0, 0, 0, 0, 0, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63};
  inUse_ = 0;
  std::uint16_t taken = 0;
  for (std::size_t pi = 0; pi < products_.size(); ++pi) {
    ProductEntry& p = products_[pi];
    p.good = 0;
    for (int si = p.first; si <= p.last; ++si) {
      GuidSlot& s = slots_[static_cast<std::size_t>(si)];
      // Flag bits: 1 no configuration GUID, 2 registry GUID present and equal to the configuration
      // GUID, 4 valsOk, 8 readsOk, 16 found. A slot with all of 2, 4, 8 and 16 scores 255 and
      // counts as good.
      s.flags = static_cast<std::uint8_t>((platform::isNullGuid(s.configGuid) ? 1 : 0) |
                                          (!platform::isNullGuid(s.registryGuid) && s.registryGuid == s.configGuid ? 2 : 0) |
                                          (s.valsOk ? 4 : 0) | (s.readsOk ? 8 : 0) | (s.found ? 16 : 0));
      s.score = 0;
      if ((s.flags & 0x1E) == 0x1E) {
        s.score = 255;
        ++p.good;
      }
    }
    // When a product has fewer good slots than interfaces, found slots get a fallback score from
    // the low four flag bits: index 5 and up gives 63. So 0x1C (vals, reads, found) qualifies,
    // while 0x14 (vals, found) indexes 4 and gets 0. Each 63 then becomes 127 while the product is
    // still short and 126 after, and good counts it either way. Otherwise non-255 slots stay at 0.
    if (p.good < p.interfaces) {
      for (int si = p.first; si <= p.last; ++si) {
        GuidSlot& s = slots_[static_cast<std::size_t>(si)];
        if (s.score != 255 && s.found) s.score = kScores[s.flags & 0x0F];
      }
      for (int si = p.first; si <= p.last; ++si) {
        GuidSlot& s = slots_[static_cast<std::size_t>(si)];
        if (s.score != 63) continue;
        s.score = p.good < p.interfaces ? 127 : 126;
        ++p.good;
      }
    }
    for (int si = p.first; si <= p.last; ++si) {
      GuidSlot& s = slots_[static_cast<std::size_t>(si)];
      // Slots scoring 63 or less get no number. A score set to 0 below shows as N in the final CSV
      // block.
      if (s.score <= 63) continue;
      const std::string entry = calibrationKey(p) + std::to_string(s.registryEntry);
      auto writeId = [&](int id) {
        const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(id), 0, 0, 0};
        // Only slots with a registry entry can be written; the ID goes in the first byte of a
        // four-byte value.
        return s.registryEntry >= 0 && deps_.registry->writeBinary(hive(), entry, "Joystick Id", bytes);
      };
      int number = -1;
      const char* how = "okay";
      const int regId = s.registryId1 - 1, iniId = s.settingsId1 - 1;
      int clash = -1;
      // With no settings ID: the registry ID if it is still free, else the lowest number neither
      // in the registry nor taken, written back, or score 0 if none is left. With equal IDs: that
      // number. With a settings ID already held by the registry or an earlier slot, and a registry
      // ID present: the registry ID, with the settings ID recorded as a clash. Otherwise: the
      // settings ID, written to the registry when possible.
      if (iniId < 0) {
        if (regId >= 0 && !(taken & (1u << regId))) {
          number = regId;
        } else {
          for (int n = 0; n < kJoysticks && number < 0; ++n)
            if (!(registryIds_ & (1u << n)) && !(taken & (1u << n))) number = n;
          if (number < 0) s.score = 0;
          else {
            (void)writeId(number);
            how = "fixed";
          }
        }
      } else if (iniId == regId) {
        number = iniId;
      } else if (((registryIds_ | taken) & (1u << iniId)) && regId >= 0) {
        number = regId;
        how = "registry entry used";
        clash = iniId;
      } else {
        number = iniId;
        how = writeId(iniId) ? "fixed" : "registry entry used";
      }
      // A number already taken, for instance equal IDs claimed by an earlier slot, zeroes the
      // score; a negative number leaves the score as it was set above.
      if (number < 0 || number >= kJoysticks || (taken & (1u << number))) {
        if (number >= 0) s.score = 0;
        continue;
      }
      taken |= static_cast<std::uint16_t>(1u << number);
      // The registry GUID is preferred for opening; slots seen only through configurations use the
      // configuration GUID.
      const Guid& g = platform::isNullGuid(s.registryGuid) ? s.configGuid : s.registryGuid;
      Joystick& j = table_[static_cast<std::size_t>(number)];
      // The device stays in table_ even when its read failed; got is 0 only if it did not open.
      const int got = acquire(g, &j.device);
      logLine(fmt("Device %sacquired for use%s:", got ? "" : "NOT ",
                  got == 0 ? " (GetDevice failed!)" : (s.score % 2 == 0 ? " (as alternative possibility)" : "")));
      logLine(fmt("   Joystick ID = %d (Registry %s)", number, how));
      logLine(fmt("   %d=%s", number, p.name.c_str()));
      logLine(fmt("   %d.GUID=%s", number, guidText(g).c_str()));
      if (clash >= 0) clashWith_[static_cast<std::size_t>(number)] = clash;
      // duplicated_ limits the clash error to one log per joystick number per scan.
      if (clash >= 0 && !(duplicated_ & (1u << number))) {
        logLine(fmt("!!! ERROR: This device did have duplicated INI-set joy ID %d: assignments may need attention!", clash));
        duplicated_ |= static_cast<std::uint16_t>(1u << number);
      }
      j.product = static_cast<int>(pi);
      j.slot = si;
      inUse_ |= static_cast<std::uint16_t>(1u << number);
    }
  }
}

}  // namespace vexlor::input
