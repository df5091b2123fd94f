// LanvexServer: serves the OffsetArea to clients on other machines over TCP and UDP.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "net/client_records.h"
#include "net/lua_globals_link.h"
#include "net/framing.h"
#include "net/offset_records.h"
#include "net/seams.h"
#include "net/server_log.h"
#include "net/server_settings.h"
#include "net/weather_snapshot.h"
#include "platform/clock.h"
#include "platform/dispatcher.h"
#include "platform/file_system.h"
#include "platform/log_sink.h"
#include "platform/net_socket.h"
#include "platform/notice.h"
#include "platform/thread.h"

namespace vexlor::ipc {
class OffsetArea;
class ExtendedRequestHandler;
}

namespace vexlor::net {

inline constexpr int kSlots = 256;
inline constexpr std::uint16_t kServingVersion = 0x7076;
/// Shutdown codes in the remote shutdown word (0x3320) and in close notices.
inline constexpr std::uint16_t kShutdownCode = 0xABCD;
inline constexpr std::uint16_t kCloseAppsCode = 0xDCBA;
inline constexpr std::uint16_t kClosingCode = 0xADBC;
/// Hot key and restart identifiers.
inline constexpr int kHotKeyRestart = 1455;
inline constexpr int kHotKeyStop = 1456;
inline constexpr int kHotKeyShutdown = 1458;
inline constexpr int kHotKeyCloseApps = 1459;

using ThreadStart = std::function<std::unique_ptr<platform::Thread>(const std::string&,
                                                                    std::function<void(const platform::StopToken&)>)>;

struct ServerDeps {
  /// The thread that runs the server unless ThreadForNetwork gives it one of its own.
  platform::Dispatcher* dispatcher = nullptr;
  ipc::OffsetArea* area = nullptr;
  platform::Clock* clock = &platform::systemClock();
  SettingsStore* settings = nullptr;
  std::string moduleFolder;
  /// The module's own log; never null.
  platform::LogSink* moduleLog = &platform::noLog();
  /// Where serious errors are shown to the user once per run (the "LanvexServer Error" box);
  /// null: only the logs.
  platform::NoticeSink* notices = nullptr;
  /// The simulator's frame rate, averaged; 0 when unknown.
  std::function<double()> frameRate;
  ThreadStart startThread;
  HotKeys* hotKeys = nullptr;
  TitleBar* title = nullptr;
  PowerControl* power = nullptr;
  ClientInput* input = nullptr;
  /// Gets the QNH of stations clients ask about, from the `ASwxSnapPath` file; null: none looked up.
  WeatherData* weather = nullptr;
  platform::FileSystem* files = &platform::localFileSystem();
  /// Takes client writes to extended offsets; null: they are dropped.
  ipc::ExtendedRequestHandler* extended = nullptr;
  /// Whether the module's offset monitor watches any of [offset, offset + size); client writes
  /// there get a "Lanvex: write" line in the module log. Called on the server's thread.
  std::function<bool(std::uint32_t offset, std::uint32_t size)> monitorWatches;
  std::string computerName;
  std::string version = "7.076";
  /// The message display's alternate copy of 0x3380-0x33FF: puts it over bytes read from the
  /// area and answers true while it is active. Null: the area's bytes are sent.
  std::function<bool(std::uint32_t offset, std::uint8_t* bytes, std::uint32_t size)> displayMirror;
  /// Shared Lua globals travel while the server runs ([General] LanvexLuaGlobals).
  bool luaGlobals = true;
  /// How long the server stays "getting ready" before it opens its sockets.
  std::uint64_t readyDelayMs = 15000;
};

/// Counters the statistics read; updated on the server thread.
struct ServerCounts {
  std::atomic<int> clients{0};
  std::atomic<std::uint64_t> blocksReceived{0};
  std::atomic<std::uint64_t> blocksSent{0};
  std::atomic<std::uint64_t> bytesSent{0};
  std::atomic<std::uint64_t> bytesReceived{0};
  std::atomic<std::uint32_t> sumFailures{0};
  std::atomic<std::uint32_t> corrected{0};
  std::atomic<std::uint32_t> recordFaults{0};
  std::atomic<std::uint32_t> refused{0};
  std::atomic<std::uint32_t> removedForSilence{0};
  std::atomic<std::uint32_t> removedForBlocking{0};
  std::atomic<std::uint64_t> broadcastBlocks{0};
  std::atomic<std::uint32_t> restarts{0};         ///< zero-reception and other restarts
  std::atomic<std::uint32_t> openAttempts{0};     ///< listen/bind attempts
  std::atomic<std::uint32_t> stalePartials{0};    ///< partial blocks discarded after 500 ms
  std::atomic<std::uint64_t> udpRefused{0};       ///< datagrams from new senders turned away
  std::atomic<std::uint64_t> udpWithheld{0};      ///< blocks not sent to unproven UDP addresses
};

/// Memory the closing statistics report: offset records and the receive and send buffers.
struct MemoryCounts {
  std::uint64_t recordsAllocated = 0, recordsFreed = 0;
  std::uint64_t readAllocated = 0, readFreed = 0, readInUse = 0, readMax = 0;
  std::uint64_t writeAllocated = 0, writeFreed = 0, writeInUse = 0, writeMax = 0;
};

class Server {
 public:
  explicit Server(ServerDeps deps);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  /// Reads the settings, opens the log and starts the timers; the sockets open when the
  /// "getting ready" time has passed. Call once, from the thread of deps.dispatcher.
  void start();
  /// Tells the clients, closes everything, writes the statistics. `final` at module stop.
  /// Call from the thread of deps.dispatcher; runs once.
  void stop(bool final);

  // From any thread.
  /// A simulator frame passed: a send pass is due.
  void onFrame();
  bool running() const { return running_.load(); }
  /// Sends `data` in an extra-data record to every client whose capabilities have bit
  /// (kind + 1). Returns false when the server is not serving or the data is too long.
  bool sendExtraData(std::uint32_t kind, const void* data, std::uint32_t length);
  void postHotKey(int id);
  /// A restart request; `kind` selects the log text.
  void postRestart(int kind);
  /// Puts the special KEYSEND pair 0, n (n 1..16) into the KEYSEND ring.
  void postKeySend(int n);

  /// Shared Lua globals (from any thread): one record to the other PCs; false when not sent
  /// whole or not running. The next record from a client, or nullopt.
  bool sendLuaGlobal(std::span<const std::uint8_t> record);
  std::optional<std::vector<std::uint8_t>> receiveLuaGlobal();
  /// The port records from clients arrive at (0 when closed).
  int luaGlobalsPort() const { return luaGlobals_.port(); }

  /// The served ports once open (0 before); the bound TCP and UDP ports.
  int tcpPort() const { return tcpPort_.load(); }
  int udpPort() const { return udpPort_.load(); }
  bool serving() const { return open_.load(); }
  const ServerCounts& counts() const { return counts_; }
  const ServerSettings& settings() const { return settings_; }
  std::string logPath() const { return log_.path(); }

 private:
  struct Client;
  class Visitor;
  class AreaReader;

  platform::Dispatcher& loop();
  void startOnThread();
  void stopOnThread(bool final);
  // Opening is a series of attempts on timers, never a wait on the caller's thread.
  void beginOpen();
  void tryOpen();
  void openFailed(bool tcp, const char* what, int port, int error, const std::string& detail);
  bool finishOpen();
  void closeService();
  void restartService();
  void onListenReady(unsigned bits);
  void onTcpReady(int slot, unsigned bits);
  void onUdpReady(unsigned bits);
  void receiveTcp(int slot);
  void processBlocks(int slot, BlockAssembler& rx);
  void sendPass(bool force);
  void serveClient(int slot, std::uint64_t now);
  void serveBroadcast(std::uint64_t now);
  void logMonitoredSends(const Client& c, const std::uint8_t* records, std::size_t size);
  void lookUpStationQnh();
  void logClientWrite(const Client& c, std::uint32_t offset, std::span<const std::uint8_t> data, bool changed);
  bool broadcastable(const Client& c) const;
  void sendBlock(int slot, const std::uint8_t* data, std::size_t size);
  void flushPending(int slot);
  void watchWrite(int slot, bool on);
  void freeSlot(int slot);
  int freeSlotIndex() const;
  int findUdp(const platform::NetAddress& from) const;
  void periodic();
  void everyTwoSeconds();
  void announce();
  void sendDatagram(const void* data, std::size_t size);
  void restart(int kind);
  void onHotKey(int id);
  void keySend(int n);
  void checkShutdownWord();
  void identify(int slot, const Identification& id);
  int clientNumberFor(const std::string& name);
  void updateStatusWord();
  void updateTitle();
  double baseIntervalMs();
  std::size_t closeNotice(int slot, std::uint8_t* out);
  bool allTold() const;
  std::string who(const Client& c) const;
  void clientLog(Client& c, std::string_view text);
  void logError(std::string_view text, bool serious = false);
  void writeStatistics();
  void takeReadBuffer();
  void releaseReadBuffer();
  void takeWriteBuffer();
  void releaseWriteBuffer();
  void freeRecords(const Client& c);
  void logBufferUsage();
  int udpClientCount(bool unprovenOnly) const;
  std::size_t udpAllowance(const Client& c) const;

  ServerDeps deps_;
  ServerSettings settings_;
  ServerLog log_;
  ServerCounts counts_;
  std::unique_ptr<platform::Dispatcher> ownDispatcher_;
  std::unique_ptr<platform::Thread> ownThread_;
  std::unique_ptr<AreaReader> reader_;
  SnapshotQnhLookup snapshot_;

  std::array<std::unique_ptr<Client>, kSlots> slots_;
  platform::Socket listener_, udp_, datagrams_;
  LuaGlobalsLink luaGlobals_;
  platform::WatchId listenWatch_ = 0, udpWatch_ = 0;
  // The broadcast slot: UDP clients that take broadcasts read through its offset records.
  std::unique_ptr<Client> broadcast_;
  platform::NetAddress broadcastAt_;
  bool broadcastOpen_ = false;
  bool broadcastRebuild_ = false;
  std::vector<platform::TimerId> timers_;
  platform::TimerId announceTimer_ = 0;
  std::vector<std::uint8_t> block_;     // the block being built
  std::vector<std::uint8_t> scratch_;   // one record's current bytes
  std::vector<std::uint8_t> datagram_;  // one received datagram
  BlockAssembler udpRx_;

  std::atomic<bool> running_{false};
  std::atomic<bool> open_{false};
  std::atomic<int> tcpPort_{0}, udpPort_{0};
  std::atomic<bool> passPosted_{false};
  bool started_ = false, stopped_ = false;
  bool gettingReady_ = true;
  bool stoppedByHotKey_ = false;
  bool seriousError_ = false;
  bool errorShown_ = false;
  bool closing_ = false;
  bool announcing_ = false;
  std::uint16_t broadcastCode_ = 0;   // a pending shutdown broadcast
  bool shutdownSeen_ = false;
  std::uint64_t shutdownAtMs_ = 0;
  int shutdownPlan_ = 0;              // 1 power off, 2 close the simulator
  int lastServed_ = 0;
  int openAttempt_ = 0;                 // attempt number of the open in progress; 0: none
  platform::TimerId openTimer_ = 0;
  int reportedError_ = 0;               // the open failure last told to the user; 0: none
  std::uint64_t lastGoodRxMs_ = 0;      // the last whole good block from any client
  std::string titleShown_;
  bool udpFullLogged_ = false;
  MemoryCounts memory_;
  double baseMs_ = 50;
  std::uint64_t startMs_ = 0;
  std::uint64_t noClientsSinceMs_ = 0;
  std::uint64_t lowRateSinceMs_ = 0;
  std::uint64_t bytesReceivedTotal_ = 0, bytesSentTotal_ = 0;
  std::uint64_t lastBlocks_ = 0, lastBytes_ = 0;
  int maxFps_ = 0, maxBps_ = 0;
  std::string lastErrorLine_;
  // Receive rates of the clients named in [ClientNames] (1..32), for the closing statistics.
  struct NamedRate {
    std::string name;
    std::uint64_t blocks = 0, bytes = 0, firstMs = 0, lastMs = 0;
  };
  std::array<NamedRate, 33> rates_;
};

}  // namespace vexlor::net
