// The [LanvexServer] settings: read at each server start, some written back.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/lua_globals_link.h"

namespace vexlor::net {

inline constexpr std::string_view kServerSection = "LanvexServer";
inline constexpr std::string_view kClientNamesSection = "ClientNames";

/// Reads and writes settings lines; the module gives it its settings file.
class SettingsStore {
 public:
  virtual ~SettingsStore() = default;
  virtual std::optional<std::string> read(std::string_view section, std::string_view key) = 0;
  virtual void write(std::string_view section, std::string_view key, std::string_view value) = 0;
};

/// Log level bits.
inline constexpr int kLogErrors = 2;
inline constexpr int kLogSent = 4;
inline constexpr int kLogReads = 8;
inline constexpr int kLogReceived = 16;
inline constexpr int kLogBadSum = 32;

struct HotKey {
  int key = 0;     ///< virtual-key code; 0: none
  int shifts = 0;  ///< key-shift value
};

struct MonitorRange {
  std::uint32_t offset = 0;
  std::uint32_t size = 1;
};

struct ServerSettings {
  bool enabled = true;                ///< Lanvexenabled
  int port = 8002;
  int port2 = 9002;
  int protocolPreferred = 0;          ///< 1 TCP, 2 SPX/IPX, 3 UDP, 0 none
  std::string protocolName;           ///< as given, for the log
  int advertiseSeconds = 1;
  std::string advertiseText = "1";    ///< as written back
  bool broadcastMode = false;
  bool tcpCoalesce = false;
  bool threadForNetwork = false;
  int maximumBlock = 8192;            ///< half the target block size
  int sendTimeoutS = 15;
  bool autoUpdateTime = false;
  int restartTimeS = 0;
  int autoRestartS = 0;
  HotKey restartKey, stopKey, shutDownKey, closeAppsKey;
  int allowShutdown = 0;              ///< 0 no, 1 yes (power off), 2 close the simulator only
  int autoShutdown = 0;               ///< 0 no, 1 yes, 2 close programs
  std::vector<std::string> closeClasses;      ///< at most 3
  std::vector<std::string> shutdownComputers; ///< at most 10
  bool titleBarUpdate = true;
  bool ignoreSumcheck = false;
  bool showCounts = false;
  int logLevel = 3;
  bool debugSend = false;
  bool traceAnnouncements = false;
  std::string logPath;
  int logPerf = 0;                    ///< 0 no, 1 yes, 2 low
  bool reportErrors = false;
  std::vector<MonitorRange> monitor;  ///< at most 8
  bool monitorChangesOnly = false;
  bool logPMoffsets = false;
  std::string asWxSnapPath;
  // Where this system listens and announces; the defaults keep everything on this machine.
  std::string bindAddress = "127.0.0.1";            ///< BindAddress: "0.0.0.0" serves every interface
  std::vector<std::string> datagramTargets = {"127.0.0.1"};  ///< AnnounceTo: addresses for announcements
  int datagramPort = 8003;                          ///< AnnouncePort
  std::string broadcastTo = "127.0.0.1";            ///< BroadcastTo: where broadcast blocks go
  int broadcastPort = 0;                            ///< BroadcastPort: 0 is the served port
  bool allowPowerOff = false;                       ///< AllowPowerOff: the only way a request powers off
  LuaGlobalsSettings luaGlobals;                    ///< LuaGlobalsTo, LuaGlobalsPort (bound at BindAddress)

  /// The target block size: twice MaximumBlock, within 1024 to 32512.
  int blockSize() const;
};

/// "Yes"/"No" on their first 3 or 2 letters, any case; else `current`.
bool parseYesNoText(std::string_view text, bool current);
/// The `Log` value as level bits (and the tracing flags).
int parseLogLevel(std::string_view text, bool& debugSend, bool& traceAnnouncements);

/// Reads the section and writes back AdvertiseService, Port and Port2.
ServerSettings readServerSettings(SettingsStore& store);

}  // namespace vexlor::net
