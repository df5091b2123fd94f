// The [LanvexServer] settings: parsing of each key and the lines written back.
#include "net/server_settings.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "platform/text.h"
#include "platform/text_scan.h"

namespace vexlor::net {
namespace {

using platform::startsWithIgnoreCase;

// Returns an owned copy so callers can keep or compare the trimmed text.
std::string trim(std::string_view s) { return std::string(platform::trim(s)); }

// Splits into trimmed comma-separated parts. Empty parts are dropped and not counted, and reading
// stops once max parts are kept, so "a,,b , c" with max 2 gives "a" and "b".
std::vector<std::string> splitCommas(std::string_view text, std::size_t max) {
  std::vector<std::string> parts;
  while (!text.empty() && parts.size() < max) {
    const auto comma = text.find(',');
    auto part = trim(text.substr(0, comma));
    if (!part.empty()) parts.push_back(std::move(part));
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return parts;
}

long number(std::string_view text, long fallback) {
  const std::string s = trim(text);
  if (s.empty()) return fallback;
  char* end = nullptr;
  // A leading x or X reads hex, so "x1F" gives 31. Otherwise the text is read as decimal with
  // trailing text ignored, so "12ab" gives 12. Text that starts with no digit gives the fallback.
  const long v = (s[0] == 'x' || s[0] == 'X') ? std::strtol(s.c_str() + 1, &end, 16) : std::strtol(s.c_str(), &end, 10);
  if (end == s.c_str()) return fallback;
  return v;
}

HotKey hotKey(const std::optional<std::string>& text) {
  HotKey k;
  if (!text) return k;
  const auto parts = splitCommas(*text, 2);
  if (parts.empty()) return k;
  // The key, then the shifts, each clamped to 0..255. A missing part stays 0.
  k.key = static_cast<int>(std::clamp(number(parts[0], 0), 0L, 255L));
  if (parts.size() > 1) k.shifts = static_cast<int>(std::clamp(number(parts[1], 0), 0L, 255L));
  return k;
}

}  // namespace

// MaximumBlock 8192 gives 16384, 300 gives 1024, and 20000 gives 32512 (0x7F00).
int ServerSettings::blockSize() const { return std::clamp(maximumBlock * 2, 1024, 0x7F00); }

bool parseYesNoText(std::string_view text, bool current) {
  const std::string t = trim(text);
  // A prefix test on the trimmed text, so "yes please" counts as Yes. Empty or other text keeps
  // current.
  if (startsWithIgnoreCase(t, "Yes")) return true;
  if (startsWithIgnoreCase(t, "No")) return false;
  return current;
}

int parseLogLevel(std::string_view text, bool& debugSend, bool& traceAnnouncements) {
  const std::string t = trim(text);
  struct Level {
    std::string_view name;
    int bits;
  };
  // In this order, so the longer names win over their prefixes.
  static constexpr Level kLevels[] = {{"Yes", 8},     {"RXERRORS", 34}, {"TXDATA", 4}, {"RXDATA", 16},
                                      {"RX", 8},      {"TX", 8},        {"No", 0},     {"ERRORS+", 3},
                                      {"ERRORS", 2},  {"ALL", 28}};
  // Returns the bits of the first prefix match. RXERRORS gives kLogBadSum|kLogErrors (34), and ALL
  // gives kLogReceived|kLogReads|kLogSent (28).
  for (const auto& level : kLevels)
    if (startsWithIgnoreCase(t, level.name)) return level.bits;
  // Checked after the table, and DEBUGSEND before DEBUG. So DEBUGSEND sets debugSend and keeps
  // level 3, while plain DEBUG also sets level 28.
  if (startsWithIgnoreCase(t, "DEBUGSEND")) {
    debugSend = true;
    return 3;
  }
  if (startsWithIgnoreCase(t, "MAILSLOT")) {
    traceAnnouncements = true;
    return 3;
  }
  if (startsWithIgnoreCase(t, "DEBUG")) {
    debugSend = true;
    return 28;
  }
  // Any other text, empty included, gives level 3.
  return 3;
}

ServerSettings readServerSettings(SettingsStore& store) {
  ServerSettings s;
  // Each key is optional, and a missing key leaves the struct's default. A present but unreadable
  // number takes the fallback passed to number.
  auto get = [&](std::string_view key) { return store.read(kServerSection, key); };
  if (auto v = get("Lanvexenabled")) s.enabled = parseYesNoText(*v, true);
  if (auto v = get("Port")) s.port = static_cast<int>(std::clamp(number(*v, 8002), 0L, 65535L));
  if (auto v = get("Port2")) s.port2 = static_cast<int>(std::clamp(number(*v, 9002), 0L, 65535L));
  if (auto v = get("ProtocolPreferred")) {
    s.protocolName = trim(*v);
    // Any other name leaves protocolPreferred at 0 but still keeps protocolName for the log.
    if (startsWithIgnoreCase(s.protocolName, "TCP")) s.protocolPreferred = 1;
    else if (startsWithIgnoreCase(s.protocolName, "UDP")) s.protocolPreferred = 3;
    else if (startsWithIgnoreCase(s.protocolName, "SPX") || startsWithIgnoreCase(s.protocolName, "IPX")) s.protocolPreferred = 2;
  }
  if (auto v = get("AdvertiseService")) {
    const std::string t = trim(*v);
    if (startsWithIgnoreCase(t, "Yes")) {
      s.advertiseSeconds = 1;
      s.advertiseText = "Yes";
    } else if (startsWithIgnoreCase(t, "No")) {
      s.advertiseSeconds = 0;
      s.advertiseText = "No";
    } else {
      // A number is clamped to 0..10 and written back as digits, so "25" becomes 10. Text such as
      // "abc" gives the fallback 1.
      s.advertiseSeconds = static_cast<int>(std::clamp(number(t, 1), 0L, 10L));
      s.advertiseText = std::to_string(s.advertiseSeconds);
    }
  }
  if (auto v = get("BroadcastMode")) s.broadcastMode = parseYesNoText(*v, false);
  if (auto v = get("TCPcoalesce")) s.tcpCoalesce = parseYesNoText(*v, false);
  if (auto v = get("ThreadForNetwork")) s.threadForNetwork = parseYesNoText(*v, false);
  if (auto v = get("MaximumBlock")) s.maximumBlock = static_cast<int>(std::clamp(number(*v, 8192), 0L, 0x7F00L));
  if (auto v = get("SendTimeout")) s.sendTimeoutS = static_cast<int>(std::clamp(number(*v, 15), 0L, 86400L));
  // Only the key's presence counts; its value is not looked at.
  s.autoUpdateTime = get("AutoUpdateTime").has_value();
  if (auto v = get("RestartTime")) s.restartTimeS = static_cast<int>(std::clamp(number(*v, 0), 0L, 86400L));
  if (auto v = get("AutoRestart")) {
    s.autoRestartS = static_cast<int>(std::clamp(number(*v, 0), 0L, 86400L));
    // Values 1 to 4 become 5, so a nonzero AutoRestart is at least five seconds. 0 stays 0.
    if (s.autoRestartS >= 1 && s.autoRestartS <= 4) s.autoRestartS = 5;
  }
  s.restartKey = hotKey(get("RestartHotKey"));
  s.stopKey = hotKey(get("StopHotKey"));
  s.shutDownKey = hotKey(get("ShutDownHotKey"));
  s.closeAppsKey = hotKey(get("CloseAppsHotKey"));
  if (auto v = get("AllowShutdown")) {
    const std::string t = trim(*v);
    // APP is a prefix of APPS, so both give 2 here, while AutoShutdown below needs APPS.
    s.allowShutdown = startsWithIgnoreCase(t, "APP") ? 2 : (parseYesNoText(t, false) ? 1 : 0);
  }
  if (auto v = get("AutoShutdown")) {
    const std::string t = trim(*v);
    s.autoShutdown = startsWithIgnoreCase(t, "APPS") ? 2 : (parseYesNoText(t, false) ? 1 : 0);
  }
  if (auto v = get("Close")) s.closeClasses = splitCommas(*v, 3);
  if (auto v = get("Shutdown")) s.shutdownComputers = splitCommas(*v, 10);
  if (auto v = get("TitleBarUpdate")) s.titleBarUpdate = parseYesNoText(*v, true);
  if (auto v = get("IgnoreSumcheck")) s.ignoreSumcheck = parseYesNoText(*v, false);
  if (auto v = get("ShowCounts")) s.showCounts = parseYesNoText(*v, false);
  if (auto v = get("Log")) s.logLevel = parseLogLevel(*v, s.debugSend, s.traceAnnouncements);
  if (auto v = get("LogPath")) s.logPath = trim(*v);
  if (auto v = get("LogPerf")) {
    const std::string t = trim(*v);
    // LOW gives 2; otherwise Yes gives 1 and anything else 0.
    s.logPerf = startsWithIgnoreCase(t, "LOW") ? 2 : (parseYesNoText(t, false) ? 1 : 0);
  }
  if (auto v = get("ReportErrors")) s.reportErrors = parseYesNoText(*v, false);
  if (auto v = get("Monitor")) {
    const auto parts = splitCommas(*v, 16);
    // Parts pair up as offset,size, giving at most 8 ranges from 16 parts. An odd last part is
    // dropped, so "12345,2,40" gives one range.
    for (std::size_t i = 0; i + 1 < parts.size() && s.monitor.size() < 8; i += 2) {
      MonitorRange r;
      // The offset is always read as hex, with or without 0x, and kept to 16 bits, so 12345
      // becomes 0x2345. The size is clamped to 1..65536.
      r.offset = static_cast<std::uint32_t>(std::strtoul(parts[i].c_str(), nullptr, 16)) & 0xFFFF;
      r.size = static_cast<std::uint32_t>(std::clamp(number(parts[i + 1], 1), 1L, 0x10000L));
      s.monitor.push_back(r);
    }
  }
  if (auto v = get("MonitorChangesOnly")) s.monitorChangesOnly = parseYesNoText(*v, false);
  if (auto v = get("LogPMoffsets")) s.logPMoffsets = parseYesNoText(*v, false);
  if (auto v = get("ASwxSnapPath")) s.asWxSnapPath = trim(*v);
  if (auto v = get("BindAddress")) s.bindAddress = trim(*v);
  if (auto v = get("AnnounceTo")) s.datagramTargets = splitCommas(*v, 8);
  if (auto v = get("AnnouncePort")) s.datagramPort = static_cast<int>(std::clamp(number(*v, 8003), 1L, 65535L));
  if (auto v = get("BroadcastTo")) s.broadcastTo = trim(*v);
  if (auto v = get("BroadcastPort")) s.broadcastPort = static_cast<int>(std::clamp(number(*v, 0), 0L, 65535L));
  (void)get("NoStoppedRestarts");  // read for compatibility; it changes nothing
  if (auto v = get("AllowPowerOff")) s.allowPowerOff = parseYesNoText(*v, false);
  // Copied after BindAddress is read, so luaGlobals gets that value, or the default when the key
  // is absent.
  s.luaGlobals.bindAddress = s.bindAddress;
  if (auto v = get("LuaGlobalsTo")) s.luaGlobals.to = splitCommas(*v, 8);
  if (auto v = get("LuaGlobalsPort")) s.luaGlobals.port = static_cast<int>(std::clamp(number(*v, 8004), 0L, 65535L));

  // Written back after clamping, so the file holds the values in use, such as Port 70000 stored as
  // 65535.
  store.write(kServerSection, "AdvertiseService", s.advertiseText);
  store.write(kServerSection, "Port", std::to_string(s.port));
  store.write(kServerSection, "Port2", std::to_string(s.port2));
  return s;
}

}  // namespace vexlor::net
