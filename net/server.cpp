// LanvexServer: sockets driven by the dispatcher, the client table, receive and send passes.
#include "net/server.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <thread>

#include "ipc/offset_area.h"
#include "ipc/request_processor.h"
#include "net/client_records.h"
#include "net/codec.h"
#include "platform/text.h"

namespace vexlor::net {
namespace {

namespace platform = vexlor::platform;
using platform::formatText;

// The weather interface's read request: a write of its signature asks about the station.
constexpr std::uint32_t kWeatherSignature = 0xCC04;
// lookUpStationQnh reads up to four bytes of station name from the write side at this offset.
constexpr std::uint32_t kWeatherStation = 0xCC08;

// Fixed texts of the server log.
constexpr std::string_view kStarting = "Starting LanvexServer now ...";
constexpr std::string_view kLanThread = "Lan thread starting";
constexpr std::string_view kTableFull = "No room for incoming connection -- table is full!";
constexpr std::string_view kAccepted = "Incoming connection Accepted ok";
constexpr std::string_view kCloseSignalled = "Close signalled to clients";
constexpr std::string_view kAutoShutdownBroadcast = "Auto-shutdown broadcast!";
constexpr std::string_view kShutdownReceived = "Shutdown request received!";
constexpr std::string_view kClosingDown = "Closing down now ...";
constexpr std::string_view kLogClosed = "********* Log file closed *********\r\n";
constexpr std::string_view kRestartByHotKey = "Restart requested by hotkey!";
constexpr std::string_view kStopByHotKey = "Stop requested by hotkey!";
constexpr std::string_view kShutdownByHotKey = "Shutdown broadcast requested by hotkey!";
constexpr std::string_view kZeroReception = "Restarting service due to zero reception!";
constexpr const char* kRestartTexts[] = {"Auto restart due to low frame rates!", "Auto restart after serious error!",
                                         "Auto restart after delayed stoppage!", "Initialising service now"};
constexpr std::string_view kRestartOther = "Auto restart!";

// The read-side word where a shutdown or close-apps code appears. checkShutdownWord polls it,
// onHotKey stores into it, and closeNotice sends its value to clients as a record.
constexpr std::uint32_t kShutdownWord = 0x3320;
// kServingVersion is stored here each time the service opens.
constexpr std::uint32_t kVersionWord = 0x3322;
// updateStatusWord keeps this word at bit 0 for open plus bit 1 for clients connected.
// stopOnThread clears it to zero as its last step.
constexpr std::uint32_t kStatusWord = 0x333C;
constexpr std::uint32_t kNoticeKindWord = 0x330C;
// keySend writes its two bytes here, one after the other.
constexpr std::uint32_t kKeySendOffset = 0x320F;
constexpr std::uint16_t kNoticeClosing = 8;
constexpr std::uint16_t kNoticeBroadcast = 16;
// Each client gets at most this many notice blocks. The sixth marks it told, and stopOnThread runs
// at most this many rounds.
constexpr int kMaxNotices = 6;
// With clients connected and nothing good received for this long, the service restarts.
constexpr std::uint64_t kZeroReceptionMs = 10000;
// A partial TCP block blocked for longer than this is noted in the log once.
constexpr std::uint64_t kBlockedNoteMs = 5000;
// While a client has a blocked send, sendPass uses this interval in place of half the base
// interval.
constexpr std::uint64_t kBlockedRetryMs = 250;
// A partial block waits this long when SendTimeout is 0 (never remove) before the stream is given up.
constexpr std::uint64_t kStalePartialSendMs = 60000;
constexpr std::size_t kReadBurst = 4;         // receives per readiness event, so no client starves the rest
// Datagrams read per UDP readiness event, for the same reason as kReadBurst.
constexpr std::size_t kDatagramBurst = 64;
// One receive buffer for a whole datagram. Anything longer than kMaxBlock is dropped in
// onUdpReady.
constexpr std::size_t kMaxDatagram = 65536;
constexpr std::uint32_t kNetworkTag = ipc::kTagInProcess;
// Layout built by announce: ten zero bytes, up to fifteen name bytes starting at byte 10, a zero
// after them, the preferred protocol at byte 26 and zero at byte 27.
constexpr std::size_t kAnnouncementSize = 28;
// A UDP sender's address is unproven: once this much went to it unanswered, it waits to be heard.
constexpr std::uint64_t kUdpUnansweredBytes = 256 * 1024;
// Until an address shows that it receives our blocks it gets at most this many times the bytes
// it sent, so a forged sender address cannot turn the server into an amplifier.
constexpr std::uint64_t kUnprovenFactor = 3;
// UDP senders have a share of the table of their own, so they can never crowd out TCP clients;
// unproven ones a smaller share, and they leave when they do not prove themselves in time.
constexpr int kMaxUdpClients = 128;
constexpr int kMaxUnprovenUdp = 16;
// periodic frees an unproven UDP sender once this long has passed since it joined.
constexpr std::uint64_t kUnprovenLifeMs = 3000;
// Opening the service: attempts this far apart, this many in one series.
constexpr std::uint64_t kOpenRetryMs = 200;
// openAttempt_ starts at 1 and is raised on each EADDRINUSE while below 5. That gives at most five
// listen tries, 200 ms apart.
constexpr int kOpenAttempts = 5;
// The shutdown hotkey sends the CLOSE datagram this many times, at 1, 51, 101, 151 and 201 ms.
constexpr int kCloserRepeats = 5;
// A UDP client served by broadcasts still gets a block of its own this often.
constexpr std::uint64_t kOwnBlockEveryMs = 5000;
// A broadcastable client joins the broadcast slot only after this many blocks of its own have gone
// out.
constexpr std::uint64_t kOwnBlocksBeforeBroadcast = 2;
// Clients reporting an earlier version are marked old in identify and are never broadcast-served.
constexpr std::uint16_t kFirstBroadcastVersion = 0x6900;

// Client writes to these ranges are logged with LogPMoffsets, except at the listed offsets.
bool isPmWrite(std::uint32_t offset, std::size_t size) {
  // A skip entry matches only as the exact start offset. A write that merely covers one of these
  // offsets is still logged.
  for (std::uint32_t skip : {0x050Cu, 0x551Eu, 0x554Au, 0x55E0u, 0x55E2u})
    if (offset == skip) return false;
  // The end is computed in 64 bits so an offset near the top cannot wrap round and slip past the
  // range tests. For example, offset 0x0530 with size 16 ends at 0x0540: that is past 0x04E0 and
  // the offset is below 0x0538, so the write counts.
  const std::uint64_t end = std::uint64_t(offset) + size;
  return (end > 0x04E0 && offset < 0x0538) || (end > 0x5400 && offset < 0x5600);
}

// Only chooses the log wording in sendBlock. Any send error frees the slot either way.
bool isDisconnect(int error) {
  return error == ECONNRESET || error == EPIPE || error == ENETDOWN || error == ENETUNREACH ||
         error == ECONNABORTED || error == ENOTCONN || error == EHOSTUNREACH;
}

}  // namespace

// One per occupied table slot, for both TCP connections and UDP senders. It holds the client's
// read ranges, its identification, its send state and the counters that the periodic tallies read
// and reset.
struct Server::Client {
  platform::Socket socket;  // TCP only; UDP clients share the server's socket
  bool udp = false;
  platform::NetAddress address;
  // Dispatcher watch for a TCP socket. watchingWrite records whether that watch also asks for
  // writability, and watchWrite replaces it when that changes.
  platform::WatchId watch = 0;
  bool watchingWrite = false;
  std::unique_ptr<BlockAssembler> rx;  // TCP only
  bool rxHeld = false;                 // rx holds part of a block (a receive buffer in use)
  bool txHeld = false;                 // `pending` holds the rest of a block (a send buffer in use)
  std::string name;
  int nameNumber = 0;
  // Capability bits, OR-ed in from read requests and from identification. They choose the record
  // coding, and mask which extra-data kinds the client is sent.
  std::uint8_t caps = 0;
  std::uint16_t version = 0;
  // Set in identify for versions below 0x6900. It keeps a UDP client out of the broadcast slot.
  bool oldClient = false;
  bool identified = false;
  ClientReads reads;
  // Time of the last serve attempt, not of the last success. Zero makes sendPass serve the client
  // on its next pass regardless of interval.
  std::uint64_t lastSendMs = 0;
  // Time of the last complete send. The blocked-send watch measures its removal limit from here.
  std::uint64_t lastGoodSendMs = 0;
  std::uint64_t lastHeardMs = 0;
  // Nonzero only while a partial TCP block waits in `pending`.
  std::uint64_t blockedSinceMs = 0;
  bool blockedNoted = false;
  // Pre-incremented before each header, so a client's first block carries 1.
  std::uint32_t blockCounter = 0;
  // Running totals, with the values seen at the last two-second tally. Their differences give the
  // per-client rate.
  std::uint64_t blocks = 0, bytes = 0, blocksThen = 0, bytesThen = 0;
  // Reset on each good block received. A UDP client past kUdpUnansweredBytes is not served until
  // it is heard again.
  std::uint64_t sentSinceHeard = 0;
  // UDP: whether the address showed it receives our blocks (a further datagram after one went to
  // it); until then what it sent and what it was sent, for the allowance.
  bool proven = false;
  bool answerDue = false;  // a block went to it, or was held back for the allowance
  std::uint64_t joinedMs = 0;
  std::uint64_t receivedBytes = 0, sentBytes = 0;
  std::uint32_t busy = 0, noBuffer = 0;
  std::vector<std::uint8_t> pending;  // the rest of a block the peer could not take yet
  std::size_t pendingAt = 0;     // bytes of `pending` already sent
  // Full size of the blocked block. It is used for the progress note and is added to the
  // statistics when the last byte goes.
  std::size_t pendingTotal = 0;
  // notices counts notice blocks sent in the current closing or broadcast round. told is set at
  // kMaxNotices, and both are reset when a new round begins.
  int notices = 0;
  bool told = false;
  bool broadcastServed = false;  // its reads go to the broadcast slot too
  bool hasProgramId = false;
  std::uint32_t programId = 0;
  // Passed to the log's clientLine, which is given each client's own last line.
  std::string lastLine;
};

// The source buildDeltaRecords reads current values through. It loads from the offset area, then
// lets the display mirror overwrite any part of the request that overlaps its range.
class Server::AreaReader final : public AreaSource {
 public:
  AreaReader(ipc::OffsetArea& area, std::function<bool(std::uint32_t, std::uint8_t*, std::uint32_t)> mirror)
      : area_(area), mirror_(std::move(mirror)) {}
  void read(std::uint32_t offset, std::uint8_t* destination, std::uint32_t size) const override {
    area_.loadRead(offset, destination, size);
    // The display's texts that never were at 0x3380 reach the clients through its alternate copy.
    if (mirror_ && std::uint64_t(offset) + size > kMirrorFirst && offset < kMirrorEnd) (void)mirror_(offset, destination, size);
  }

 private:
  static constexpr std::uint32_t kMirrorFirst = 0x3380, kMirrorEnd = 0x3400;
  ipc::OffsetArea& area_;
  std::function<bool(std::uint32_t, std::uint8_t*, std::uint32_t)> mirror_;
};

// Handles the records of one received block for one slot. It looks up the client through the slot
// each time rather than keeping a reference, and it reports through readsAdded whether any new
// range was taken.
class Server::Visitor final : public RecordVisitor {
 public:
  Visitor(Server& server, int slot) : s_(server), slot_(slot) {}
  void onRead(std::uint32_t offset, std::uint32_t size, std::uint8_t caps) override {
    Client& c = *s_.slots_[slot_];
    c.caps |= caps;
    // The largest piece handed to ClientReads::add: 27 bytes less than the block size. With a
    // block size of 4096 that is 4069.
    const auto pieceMax = static_cast<std::uint32_t>(s_.settings_.blockSize() - 27);
    const std::size_t before = c.reads.records().size();
    // recordsAllocated grows by the change in table size, whether the add was refused or not. A
    // refusal changes nothing, so it adds zero.
    if (c.reads.add(offset, size, pieceMax) == ClientReads::AddResult::Refused) {
      s_.clientLog(c, formatText("**** Read request refused (too many ranges): Offset=%04X, Size=%04X", offset, size));
    } else {
      readsAdded = true;
      // A broadcast-served client's new range also goes into the shared slot's table, so the
      // common block carries it.
      if (c.broadcastServed && s_.broadcast_) {
        const std::size_t shared = s_.broadcast_->reads.records().size();
        (void)s_.broadcast_->reads.add(offset, size, pieceMax);
        s_.memory_.recordsAllocated += s_.broadcast_->reads.records().size() - shared;
      }
    }
    s_.memory_.recordsAllocated += c.reads.records().size() - before;
    if (s_.settings_.logLevel & kLogReads) s_.log_.linef("Read: Offset=%04X, Size=%04X", offset, size);
  }
  void onWrite(std::uint32_t offset, std::span<const std::uint8_t> data) override {
    Client& c = *s_.slots_[slot_];
    if (data.empty()) return;
    const bool pm = s_.settings_.logPMoffsets && isPmWrite(offset, data.size());
    const bool watched = s_.deps_.monitorWatches && s_.deps_.monitorWatches(offset, static_cast<std::uint32_t>(data.size()));
    bool changed = true;
    // The comparison has to happen before the WriteOffsets call below; afterwards the area already
    // holds the new bytes and every write would look unchanged. Only writes that end within the
    // first 64 KiB are compared.
    if ((pm || watched) && s_.settings_.monitorChangesOnly && std::uint64_t(offset) + data.size() <= 0x10000) {
      std::vector<std::uint8_t> before(data.size());
      s_.deps_.area->loadRead(offset, before.data(), static_cast<std::uint32_t>(before.size()));
      changed = !std::equal(before.begin(), before.end(), data.begin());
    }
    if (pm || watched) s_.logClientWrite(c, offset, data, changed);
    (void)s_.deps_.area->WriteOffsets(offset, static_cast<std::uint32_t>(data.size()), data.data(), kNetworkTag, false,
                                      false);
    c.reads.noteOwnWrite(offset, data);
    // This fires for any write whose range covers the signature offset. For example, offset 0xCC00
    // with size 8 ends at 0xCC08, past 0xCC04, so the station lookup runs.
    if (offset <= kWeatherSignature && std::uint64_t(offset) + data.size() > kWeatherSignature) s_.lookUpStationQnh();
    // The write is logged once, under the first monitor entry it overlaps.
    for (const auto& m : s_.settings_.monitor) {
      if (std::uint64_t(offset) + data.size() > m.offset && offset < std::uint64_t(m.offset) + m.size) {
        s_.log_.line("Monitored LAN data received and written to FS:");
        s_.log_.raw(formatText("              Offset %05X:", offset));
        s_.log_.hexDump(data.data(), data.size());
        break;
      }
    }
  }
  void onExtendedWrite(std::uint32_t field, std::span<const std::uint8_t> data) override {
    if (s_.deps_.extended) s_.deps_.extended->write(field, static_cast<std::uint32_t>(data.size()), data.data());
  }
  void onRemoteButtons(std::span<const std::uint8_t> data) override {
    if (s_.deps_.input) s_.deps_.input->remoteButtons(s_.slots_[slot_]->nameNumber, data);
  }
  void onIdentify(const Identification& id) override { s_.identify(slot_, id); }
  void onExtraData(std::uint32_t kind, std::span<const std::uint8_t> data) override {
    // Only kind 2 is acted on; other kinds are ignored.
    if (kind == 2 && s_.deps_.input) s_.deps_.input->remoteLink(data);
  }
  void onSpecial(std::uint32_t number, std::span<const std::uint8_t> data) override {
    Client& c = *s_.slots_[slot_];
    // When the high half equals the complement of the low half, the number is only logged. For
    // example, 0x1234EDCB has low half 0xEDCB, whose complement is 0x1234, the high half. Any
    // other number is kept as the client's program Id.
    if ((number >> 16) == (~number & 0xFFFF)) {
      s_.log_.linef("Special Request: Number=%04X, Size=%04zX", number, data.size());
    } else {
      c.hasProgramId = true;
      c.programId = number;
    }
  }
  bool readsAdded = false;

 private:
  Server& s_;
  int slot_;
};

// The block, scratch and datagram buffers are sized once here and reused by every pass.
Server::Server(ServerDeps deps) : deps_(std::move(deps)), log_(*deps_.clock), snapshot_(*deps_.files, *deps_.clock) {
  block_.resize(kMaxBlock);
  scratch_.resize(kMaxBlock);
  datagram_.resize(kMaxDatagram);
  reader_ = std::make_unique<AreaReader>(*deps_.area, deps_.displayMirror);
}

// Stops a server that is still running. With its own thread it stops through that thread.
// Otherwise it stops directly only when called on the dispatcher's owner thread, or when there is
// no dispatcher.
Server::~Server() {
  if (started_ && !stopped_) {
    if (ownDispatcher_) {
      stop(false);
    } else if (deps_.dispatcher == nullptr || deps_.dispatcher->onOwnerThread()) {
      stopOnThread(false);
    }
  }
}

// Lua global records pass only between start and stop, while running_ is set.
bool Server::sendLuaGlobal(std::span<const std::uint8_t> record) { return running_.load() && luaGlobals_.send(record); }

std::optional<std::vector<std::uint8_t>> Server::receiveLuaGlobal() {
  if (!running_.load()) return std::nullopt;
  return luaGlobals_.receive();
}

// Every timer, watch and post goes to this loop: the server's own dispatcher when it has a thread,
// else the injected one.
platform::Dispatcher& Server::loop() { return ownDispatcher_ ? *ownDispatcher_ : *deps_.dispatcher; }

// Returns at once if already started. Settings are read once here. When a network thread is wanted
// and can be started, the rest of start-up is posted to that thread's dispatcher so all server
// state is touched on one loop. If the thread cannot be made, the shared loop is used instead.
void Server::start() {
  if (started_) return;
  started_ = true;
  settings_ = deps_.settings ? readServerSettings(*deps_.settings) : ServerSettings{};
  udpRx_ = BlockAssembler(settings_.ignoreSumcheck);
  if (settings_.threadForNetwork && deps_.startThread) {
    ownDispatcher_ = std::make_unique<platform::Dispatcher>(*deps_.clock);
    auto* own = ownDispatcher_.get();
    ownThread_ = deps_.startThread("LanvexServer", [own](const platform::StopToken&) { own->run(); });
    if (!ownThread_) ownDispatcher_.reset();
  }
  if (ownDispatcher_) {
    ownDispatcher_->post([this] { startOnThread(); });
  } else {
    startOnThread();
  }
}

// Sets up logging, hot keys, the datagram socket and the timers, but does not open the service.
// periodic opens it, and only after the ready-delay timer has cleared gettingReady_.
void Server::startOnThread() {
  startMs_ = deps_.clock->nowMs();
  deps_.moduleLog->line(kStarting);
  if (settings_.logLevel != 0) {
    LogOpenOptions o;
    o.moduleFolder = deps_.moduleFolder;
    o.logPath = settings_.logPath;
    o.computerName = deps_.computerName;
    o.version = deps_.version;
    o.blockSize = settings_.blockSize();
    // Builds the monitor list for the log header. For example, entries 0x0BC0/4 and 0x0BC4/2 give
    // " 0BC0,4,0BC4,2".
    for (std::size_t i = 0; i < settings_.monitor.size(); ++i)
      o.monitorText += formatText("%c%04X,%d", i == 0 ? ' ' : ',', settings_.monitor[i].offset,
                               static_cast<int>(settings_.monitor[i].size));
    // No pause between creation attempts: this is the simulator's thread.
    (void)log_.open(o);
  }
  log_.line(kStarting);
  if (ownDispatcher_) log_.line(kLanThread);
  if (deps_.hotKeys) {
    const std::pair<int, HotKey> keys[] = {{kHotKeyRestart, settings_.restartKey},
                                           {kHotKeyStop, settings_.stopKey},
                                           {kHotKeyShutdown, settings_.shutDownKey},
                                           {kHotKeyCloseApps, settings_.closeAppsKey}};
    for (const auto& [id, key] : keys)
      if (key.key != 0) (void)deps_.hotKeys->registerKey(id, key.key, key.shifts);
  }
  // Bound to any address on a port the system picks, and used only for outgoing announcements and
  // CLOSE datagrams. If binding fails, sendDatagram does nothing.
  if (auto d = platform::bindUdp({0, 0})) datagrams_ = d.take();
  if (deps_.luaGlobals && !luaGlobals_.open(settings_.luaGlobals))
    log_.line(formatText("Lua globals: cannot receive at %s:%d [Error=%d]", settings_.luaGlobals.bindAddress.c_str(),
                      settings_.luaGlobals.port, errno));
  auto& d = loop();
  // When the ready delay ends, the server leaves its getting-ready state and runs a periodic check
  // straight away, so the first open does not wait for the next one-second tick.
  timers_.push_back(d.startTimer(deps_.readyDelayMs, [this] {
    gettingReady_ = false;
    periodic();
  }, false));
  // The periodic check, the two-second tally and a send pass every 50 ms. The 50 ms pass runs
  // alongside the passes that onFrame and new read ranges post.
  timers_.push_back(d.startTimer(1000, [this] { periodic(); }));
  timers_.push_back(d.startTimer(2000, [this] { everyTwoSeconds(); }));
  timers_.push_back(d.startTimer(50, [this] { sendPass(false); }));
  // The removal limit is SendTimeout in seconds, for example 10 giving 10000 ms, or 60 s when
  // SendTimeout is 0.
  timers_.push_back(d.startTimer(165, [this] {
    // The blocked-send watch between passes.
    const auto now = deps_.clock->nowMs();
    for (int i = 1; i < kSlots; ++i) {
      auto& c = slots_[i];
      if (!c || c->pending.empty()) continue;
      const std::uint64_t limit = settings_.sendTimeoutS > 0 ? std::uint64_t(settings_.sendTimeoutS) * 1000
                                                             : kStalePartialSendMs;
      if (now - c->blockedSinceMs > kBlockedNoteMs && !c->blockedNoted) {
        c->blockedNoted = true;
        // The number sent is the total less what remains. For example, a 1000-byte block with 600
        // bytes held back and 200 of those since sent has 400 left, so 600 are reported sent.
        clientLog(*c, formatText("Retried %u times: sends blocked for over 5 secs! (%zu of %zu sent), Error=%d", c->busy,
                              c->pendingTotal - (c->pending.size() - c->pendingAt), c->pendingTotal, EAGAIN));
      }
      if (now - c->lastGoodSendMs > limit) {
        clientLog(*c, formatText("Error %d: sends blocked for too long! Removing client", EAGAIN));
        ++counts_.removedForBlocking;
        freeSlot(i);
      }
    }
  }));
  // Set only after the timers exist, so Lua globals and onFrame do nothing until start-up is
  // complete.
  running_ = true;
  updateTitle();
}

// With its own thread, the stop is run on that thread, then the loop is told to quit and the
// thread is given 5 s to end. A second call, or a call before start, does nothing.
void Server::stop(bool final) {
  if (!started_ || stopped_) return;
  if (ownDispatcher_) {
    (void)ownDispatcher_->send([this, final] { stopOnThread(final); });
    ownDispatcher_->quit();
    if (ownThread_) (void)ownThread_->stop(5000);
    // A loop that never ran leaves the stop undone.
    if (!stopped_) stopOnThread(final);
    return;
  }
  stopOnThread(final);
}

// Runs at most once. The timers die first so no pass can run in the middle of the close-down. The
// notices go out before the sockets close, and the status word is cleared last, after closeService
// has rewritten it.
void Server::stopOnThread(bool final) {
  if (stopped_) return;
  stopped_ = true;
  running_ = false;
  auto& d = loop();
  for (auto id : timers_) d.killTimer(id);
  timers_.clear();
  if (announceTimer_ != 0) d.killTimer(announceTimer_);
  announceTimer_ = 0;

  if (openTimer_ != 0) d.killTimer(openTimer_);
  openTimer_ = 0;
  openAttempt_ = 0;

  // Tell the clients, pumping the sends here: the loop that would run them is the caller's. The
  // notices go back to back; a client that cannot take them now is not waited for.
  closing_ = true;
  // Each round forces a serve of every client and pushes out any held-back part. A client that
  // takes every round is told after six rounds.
  for (int pass = 0; pass < kMaxNotices && !allTold(); ++pass) {
    sendPass(true);
    for (int i = 1; i < kSlots; ++i)
      if (slots_[i] && !slots_[i]->pending.empty()) flushPending(i);
  }
  log_.line(settings_.autoShutdown != 0 ? kAutoShutdownBroadcast : kCloseSignalled);

  if (deps_.power) {
    for (const auto& c : settings_.closeClasses) deps_.power->closeWindows(c);
    for (const auto& c : settings_.shutdownComputers) deps_.power->shutdownComputer(c);
  }
  closeService();
  for (int i = 0; i < kSlots; ++i) freeSlot(i);
  writeStatistics();
  if (deps_.hotKeys) deps_.hotKeys->unregisterAll();
  datagrams_.close();
  luaGlobals_.close();
  if (deps_.title && settings_.titleBarUpdate) deps_.title->set(deps_.title->original());
  // A final stop with a shutdown plan acts on it now. Plan 1 powers off where allowed, and every
  // non-zero plan closes the simulator.
  if (final && shutdownPlan_ != 0 && deps_.power) {
    if (shutdownPlan_ == 1 && settings_.allowPowerOff) deps_.power->powerOff();
    deps_.power->closeSimulator();
  }
  const std::uint16_t zero = 0;
  deps_.area->storeRead(kStatusWord, &zero, 2);
}

// Starts a series of open attempts unless one is already under way or the service is open.
void Server::beginOpen() {
  if (openAttempt_ != 0 || open_) return;
  openAttempt_ = 1;
  tryOpen();
}

// One open attempt. TCP listens first; UDP is then bound to the same port. If UDP fails, the
// listener is closed again, so the service is open with both or with neither.
void Server::tryOpen() {
  openTimer_ = 0;
  // A stop, an open service or a hotkey stop also ends the series, so a pending retry does
  // nothing.
  if (!running_ || open_ || stoppedByHotKey_) {
    openAttempt_ = 0;
    return;
  }
  ++counts_.openAttempts;
  auto at = platform::parseNetAddress(settings_.bindAddress, static_cast<std::uint16_t>(settings_.port));
  if (!at) {
    openFailed(true, "Server bind() failed", settings_.port, at.error(), at.message());
    return;
  }
  platform::SysResult<platform::Socket> tcp = platform::listenTcp(*at);
  if (!tcp) {
    // A port just released may still be held for a moment: a few more tries, on a timer.
    if (tcp.error() == EADDRINUSE && openAttempt_ < kOpenAttempts) {
      // The retry message is logged only while no open error has been reported.
      if (reportedError_ == 0) log_.line("listen failed: retrying now ...");
      ++openAttempt_;
      openTimer_ = loop().startTimer(kOpenRetryMs, [this] { tryOpen(); }, false);
      return;
    }
    openFailed(true, "Server listen() failed all attempts", settings_.port, tcp.error(), tcp.message());
    return;
  }
  openAttempt_ = 0;
  listener_ = tcp.take();
  // UDP on the same port as TCP, also when TCP's was chosen by the system.
  platform::NetAddress udpAt = *at;
  udpAt.port = listener_.localAddress().port;
  auto udp = platform::bindUdp(udpAt);
  if (!udp) {
    listener_.close();
    openFailed(false, "Server bind() failed", udpAt.port, udp.error(), udp.message());
    return;
  }
  udp_ = udp.take();
  udp_.setBuffers(static_cast<int>(kMaxBlock), static_cast<int>(kMaxBlock) * 4);
  broadcastOpen_ = false;
  if (settings_.broadcastMode) {
    // Broadcast blocks go only where a setting says; the default is this machine.
    const int port = settings_.broadcastPort != 0 ? settings_.broadcastPort : udpAt.port;
    auto to = platform::parseNetAddress(settings_.broadcastTo, static_cast<std::uint16_t>(port));
    if (to) {
      broadcastAt_ = *to;
      udp_.setBroadcast(true);
      broadcastOpen_ = true;
      broadcast_ = std::make_unique<Client>();
      broadcast_->udp = true;
      broadcast_->address = broadcastAt_;
    } else {
      logError(formatText("BroadcastTo address not usable: %s", settings_.broadcastTo.c_str()));
    }
  }
  listenWatch_ = loop().watchFd(listener_.fd(), platform::kReadable, [this](unsigned bits) { onListenReady(bits); });
  udpWatch_ = loop().watchFd(udp_.fd(), platform::kReadable, [this](unsigned bits) { onUdpReady(bits); });
  // Without both watches the service is closed again. openAttempt_ is already zero, so periodic
  // tries afresh on its next tick.
  if (listenWatch_ == 0 || udpWatch_ == 0) {
    logError(formatText("Error on server WSAAsyncSelect()%s [Error=%d]", "", EBADF), true);
    closeService();
    seriousError_ = true;
    return;
  }
  tcpPort_ = listener_.localAddress().port;
  udpPort_ = udp_.localAddress().port;
  open_ = true;
  seriousError_ = false;
  // The zero-reception watch measures from this open, not from before it. noClientsSinceMs_ is
  // kept if already counting, so the idle restart timing carries across reopenings.
  lastGoodRxMs_ = deps_.clock->nowMs();
  if (noClientsSinceMs_ == 0) noClientsSinceMs_ = lastGoodRxMs_;
  deps_.area->storeRead(kVersionWord, &kServingVersion, 2);
  updateStatusWord();
  if (reportedError_ != 0) {
    // The user was told the port could not be had: tell them it is served now.
    reportedError_ = 0;
    const std::string text = formatText("LanvexServer: serving on port %d now", tcpPort_.load());
    log_.line(text);
    deps_.moduleLog->line(text);
    if (deps_.notices) deps_.notices->notify({platform::NoticeKind::MessageBox, "LanvexServer", text});
  } else if (settings_.logLevel >= 3) {
    log_.linef("Service opened: TCP and UDP on %s port %d", settings_.bindAddress.c_str(), tcpPort_.load());
  }
  updateTitle();
}

// Ends the series and marks a serious error. Because the check compares the error number, a
// failure that keeps repeating, such as EADDRINUSE on every one-second retry, is logged only the
// first time. A different error is logged afresh.
void Server::openFailed(bool tcp, const char* what, int port, int error, const std::string& detail) {
  openAttempt_ = 0;
  seriousError_ = true;
  // Told once per cause: the periodic check retries every second, and that is not news.
  if (reportedError_ == error) return;
  reportedError_ = error;
  log_.line(formatText("%s (%s) [Error=%d]", what, detail.c_str(), error));
  log_.line(tcp ? "Failed to start TCP/IP Server" : "Failed to start UDP/IP Server");
  const char* reason = error == EADDRINUSE ? "another program is using it" : std::strerror(error);
  const std::string text = formatText(
      "LanvexServer cannot serve: %s port %d is not available (%s). Clients cannot connect; the server tries "
      "again every second. To use another port, set Port= in section [LanvexServer] of the settings file.",
      tcp ? "TCP" : "UDP", port, reason);
  log_.line(text);
  deps_.moduleLog->line(text);
  // The message box appears only while errorShown_ is unset. Both this and logError set it.
  if (deps_.notices && !errorShown_) {
    errorShown_ = true;
    deps_.notices->notify({platform::NoticeKind::MessageBox, "LanvexServer Error", text});
  }
  updateTitle();
}

// Closes the listener and the UDP socket and frees only the UDP clients. TCP clients stay in the
// table with their sockets. Announcements stop, and announcing_ is cleared so the next open starts
// them again.
void Server::closeService() {
  auto& d = loop();
  if (listenWatch_) d.unwatchFd(listenWatch_);
  if (udpWatch_) d.unwatchFd(udpWatch_);
  listenWatch_ = udpWatch_ = 0;
  listener_.close();
  // UDP clients go with the socket they were served on.
  for (int i = 1; i < kSlots; ++i)
    if (slots_[i] && slots_[i]->udp) freeSlot(i);
  udp_.close();
  if (broadcast_) freeRecords(*broadcast_);
  broadcast_.reset();
  broadcastOpen_ = false;
  open_ = false;
  tcpPort_ = udpPort_ = 0;
  if (announceTimer_ != 0) d.killTimer(announceTimer_);
  announceTimer_ = 0;
  announcing_ = false;
  updateStatusWord();
}

// Slot 0 is never handed out: the table is searched from 1, and -1 means it is full.
int Server::freeSlotIndex() const {
  for (int i = 1; i < kSlots; ++i)
    if (!slots_[i]) return i;
  return -1;
}

int Server::findUdp(const platform::NetAddress& from) const {
  for (int i = 1; i < kSlots; ++i)
    if (slots_[i] && slots_[i]->udp && slots_[i]->address == from) return i;
  return -1;
}

// Accepts until the listener would block, up to 16 per event.
void Server::onListenReady(unsigned) {
  // A bounded number per event, so a connection flood cannot hold the thread.
  for (int n = 0; n < 16; ++n) {
    platform::NetAddress peer;
    auto accepted = platform::acceptTcp(listener_, peer);
    if (!accepted) {
      if (accepted.error() != EAGAIN && accepted.error() != EWOULDBLOCK && settings_.logLevel >= 3)
        log_.linef("Accept failed [Error=%d]", accepted.error());
      return;
    }
    const int slot = freeSlotIndex();
    if (slot < 0) {
      ++counts_.refused;
      if (settings_.logLevel >= 3) log_.line(kTableFull);
      continue;  // the socket closes here
    }
    auto c = std::make_unique<Client>();
    c->socket = accepted.take();
    c->socket.setCoalesce(settings_.tcpCoalesce);
    c->socket.setBuffers(static_cast<int>(kMaxBlock), static_cast<int>(kMaxBlock));
    c->address = peer;
    c->rx = std::make_unique<BlockAssembler>(settings_.ignoreSumcheck);
    const auto now = deps_.clock->nowMs();
    c->lastHeardMs = c->lastGoodSendMs = now;
    c->pending.reserve(kMaxBlock);
    const int fd = c->socket.fd();
    // When the first client arrives, the zero-reception watch starts from its arrival rather than
    // from an earlier quiet spell.
    if (counts_.clients == 0) lastGoodRxMs_ = now;
    slots_[slot] = std::move(c);
    // The watch is installed only after the slot owns the client, and it captures the slot index,
    // not the client.
    slots_[slot]->watch = loop().watchFd(fd, platform::kReadable, [this, slot](unsigned bits) { onTcpReady(slot, bits); });
    ++counts_.clients;
    if (settings_.logLevel >= 3) clientLog(*slots_[slot], kAccepted);
    updateStatusWord();
  }
}

// The held-back part is written before reading, so a block already begun goes out before any reply
// to new requests. The flush may free the slot.
void Server::onTcpReady(int slot, unsigned bits) {
  if (!slots_[slot]) return;
  if (bits & platform::kWritable) {
    flushPending(slot);
    if (!slots_[slot]) return;
  }
  if (bits & (platform::kReadable | platform::kHangup)) receiveTcp(slot);
}

// Reads up to kReadBurst times, handing each chunk straight to processBlocks. The read-buffer
// count is taken when the assembler first holds bytes and released when it empties again.
void Server::receiveTcp(int slot) {
  Client& c = *slots_[slot];
  const auto now = deps_.clock->nowMs();
  if (c.rx->stale(now)) {
    // The rest never came: the part is dropped and what arrives now starts a fresh block.
    if (settings_.debugSend)
      log_.linef("WSA_READ: %lu bytes discarded -- rest not received in 500 mSecs!", static_cast<unsigned long>(c.rx->pending()));
    ++counts_.stalePartials;
    c.rx->clear();
    if (c.rxHeld) releaseReadBuffer();
    c.rxHeld = false;
  }
  for (std::size_t n = 0; n < kReadBurst; ++n) {
    auto room = c.rx->space();
    if (room.empty()) break;
    auto r = c.socket.receive(room.data(), room.size());
    if (r.wouldBlock) break;
    if (r.closed) {
      if (settings_.logLevel >= 3) clientLog(c, formatText("Received FD_CLOSE msg%s (Socket=%d]", "", c.socket.fd()));
      freeSlot(slot);
      return;
    }
    if (r.error != 0) {
      // A plain connection reset is logged only at log level 3 and above; other errors always are.
      if (r.error != ECONNRESET || settings_.logLevel >= 3)
        clientLog(c, formatText("Error on read msg%s [Error=%d]", "", r.error));
      freeSlot(slot);
      return;
    }
    if (!c.rxHeld) takeReadBuffer();
    c.rxHeld = true;
    c.rx->commit(r.bytes, now);
    counts_.bytesReceived += r.bytes;
    bytesReceivedTotal_ += r.bytes;
    processBlocks(slot, *c.rx);
    // processBlocks can free the slot, after which `c` no longer refers to a live client.
    if (!slots_[slot]) return;
    if (c.rx->pending() == 0) {
      releaseReadBuffer();
      c.rxHeld = false;
    }
  }
}

// Takes whole blocks from the assembler until it needs more data. An oversize length closes a TCP
// client but only ends the datagram for UDP. A bad sum stops processing of what is buffered. Each
// good block is walked with a fresh Visitor.
void Server::processBlocks(int slot, BlockAssembler& rx) {
  BlockAssembler::Block block;
  bool readsAdded = false;
  for (;;) {
    const auto outcome = rx.next(block);
    if (outcome == BlockAssembler::Outcome::NeedMore) break;
    // Looked up again for every block because the walk of the previous block may have replaced the
    // client's state.
    Client& c = *slots_[slot];
    if (outcome == BlockAssembler::Outcome::Oversize) {
      ++counts_.sumFailures;
      clientLog(c, "**** ERROR! Block length exceeds the maximum: closing client");
      if (!c.udp) {
        freeSlot(slot);
        return;
      }
      break;
    }
    if (outcome == BlockAssembler::Outcome::BadSum) {
      ++counts_.sumFailures;
      if (settings_.logLevel & kLogErrors) {
        clientLog(c, formatText("**** ERROR! Sumcheck or length fails on received block (%s), len=%d (time=%d)",
                             who(c).c_str(), static_cast<int>(block.header.size), static_cast<int>(block.header.time)));
        if (block.afterPartial) log_.line("****        (N.B. Previous block was only partial)");
      }
      break;
    }
    if (block.corrected) ++counts_.corrected;
    ++counts_.blocksReceived;
    c.lastHeardMs = deps_.clock->nowMs();
    lastGoodRxMs_ = c.lastHeardMs;

    c.sentSinceHeard = 0;
    if (settings_.logLevel & kLogReceived) {
      log_.linef("**** Received block from %s, len=%d", who(c).c_str(), static_cast<int>(block.records.size()));
      log_.hexDump(block.records.data(), block.records.size());
    }
    Visitor visitor(*this, slot);
    const auto fault = walkClientRecords(block.records, visitor);
    readsAdded |= visitor.readsAdded;
    if (!slots_[slot]) return;
    // Counted after the walk, so a client's first block (its identification) counts under its name.
    if (Client& named = *slots_[slot]; named.nameNumber >= 1 && named.nameNumber <= 32) {
      NamedRate& rate = rates_[static_cast<std::size_t>(named.nameNumber)];
      if (rate.blocks == 0) rate.firstMs = named.lastHeardMs;
      rate.name = named.name;
      rate.lastMs = named.lastHeardMs;
      ++rate.blocks;
      // The byte count includes the header, so it is the whole block as received.
      rate.bytes += block.records.size() + kHeaderSize;
    }
    // Unknown record types are not counted as faults.
    if (fault != RecordFault::None && fault != RecordFault::UnknownType) {
      ++counts_.recordFaults;
      if (settings_.logLevel & kLogErrors) clientLog(*slots_[slot], std::string("**** Record ignored: ") + faultText(fault));
    }
  }
  // lastSendMs = 0 makes the slot due at once. passPosted_ is shared with onFrame, so at most one
  // such pass waits in the loop at a time.
  if (readsAdded) {
    // New ranges go out at once rather than at the next due time.
    slots_[slot]->lastSendMs = 0;
    if (!passPosted_.exchange(true)) loop().post([this] {
      passPosted_ = false;
      sendPass(false);
    });
  }
}

// Each datagram is copied into the shared UDP assembler and processed on its own. A new sender
// gets a slot only after its first block passes, within the UDP share of the table.
void Server::onUdpReady(unsigned) {
  for (std::size_t n = 0; n < kDatagramBurst; ++n) {
    platform::NetAddress from;
    auto r = udp_.receiveFrom(datagram_.data(), datagram_.size(), from);
    if (r.wouldBlock || r.error != 0) return;
    counts_.bytesReceived += r.bytes;
    bytesReceivedTotal_ += r.bytes;
    // Datagrams shorter than a header or longer than a block are counted as received but never
    // processed.
    if (r.bytes < kHeaderSize || r.bytes > kMaxBlock) continue;
    // A datagram with the broadcast flag in byte 10 is never taken as a client's block.
    if (datagram_[10] & kBroadcastFlag) continue;
    // A datagram is read whole; its blocks stand alone, so nothing carries to the next.
    udpRx_.clear();
    auto room = udpRx_.space();
    std::memcpy(room.data(), datagram_.data(), r.bytes);
    udpRx_.commit(r.bytes, deps_.clock->nowMs());
    int slot = findUdp(from);
    if (slot < 0) {
      // Only a sender whose first block passes its sum gets a slot.
      BlockAssembler::Block probe;
      // The probe uses a separate assembler, so udpRx_ keeps the datagram for processBlocks. Only
      // the first block is checked.
      BlockAssembler check(settings_.ignoreSumcheck);
      auto space = check.space();
      std::memcpy(space.data(), datagram_.data(), r.bytes);
      check.commit(r.bytes, 0);
      if (check.next(probe) != BlockAssembler::Outcome::Block) continue;
      // UDP senders have their own share of the table, and unproven ones a smaller one.
      slot = udpClientCount(false) < kMaxUdpClients && udpClientCount(true) < kMaxUnprovenUdp ? freeSlotIndex() : -1;
      if (slot < 0) {
        ++counts_.refused;
        ++counts_.udpRefused;
        // Logged once until a slot frees; freeSlot clears the flag.
        if (!udpFullLogged_) log_.linef("Receive from new client but tables are full!%s [Skt=%d]", "", udp_.fd());
        udpFullLogged_ = true;
        continue;
      }
      const auto now = deps_.clock->nowMs();
      auto c = std::make_unique<Client>();
      c->udp = true;
      c->address = from;
      c->lastHeardMs = c->lastGoodSendMs = c->joinedMs = now;
      if (counts_.clients == 0) lastGoodRxMs_ = now;
      slots_[slot] = std::move(c);
      ++counts_.clients;
      if (settings_.logLevel >= 3) clientLog(*slots_[slot], kAccepted);
      updateStatusWord();
    } else if (slots_[slot]->answerDue) {
      // A further datagram after one of our blocks went (or was held back): the address receives.
      slots_[slot]->proven = true;
    }
    // Counted before the blocks are walked, so the reply they trigger already has this datagram's
    // allowance.
    slots_[slot]->receivedBytes += r.bytes;
    takeReadBuffer();
    processBlocks(slot, udpRx_);
    releaseReadBuffer();
    // A datagram's blocks stand alone: what is left after the last one is lost.
    if (udpRx_.pending() > 0 && (settings_.logLevel & kLogReceived))
      log_.linef("**** Block data wasted at end: %d bytes", static_cast<int>(udpRx_.pending()));
  }
}

// Unless AutoUpdateTime is set, the interval is 351 divided by the frame rate, kept between 5 and
// 50 ms and halved on the server's own thread. For example, 35.1 fps gives 10 ms, 20 fps gives
// 17.55 ms, and 5 fps gives 70.2, clamped to 50 (25 with its own thread). With AutoUpdateTime set,
// the last stored value is returned unchanged.
double Server::baseIntervalMs() {
  if (!settings_.autoUpdateTime) {
    const double fps = deps_.frameRate ? deps_.frameRate() : 0;
    // At 0 fps the division would be infinite: the slowest interval serves.
    double base = fps > 0 ? 351.0 / fps : 50.0;
    base = std::clamp(base, 5.0, 50.0);
    if (ownDispatcher_) base /= 2;
    baseMs_ = base;
  }
  return baseMs_;
}

// Queues one send pass per frame at most. If the post fails, the flag is cleared so a later frame
// can try again.
void Server::onFrame() {
  if (!running_ || passPosted_.exchange(true)) return;
  if (!loop().post([this] {
        passPosted_ = false;
        sendPass(false);
      }))
    passPosted_ = false;
}

// Each client is due once half the base interval has passed since its last attempt. For example, a
// 10 ms base makes each client due every 5 ms. A client with a blocked send is due every 250 ms
// instead. A forced pass ignores these intervals.
void Server::sendPass(bool force) {
  if (!open_ && !closing_) return;
  const auto now = deps_.clock->nowMs();
  const double half = baseIntervalMs() / 2;
  // The turn starts after the slot served last and goes once round the table.
  const int first = lastServed_;
  for (int n = 1; n <= kSlots; ++n) {
    // The turn starts after the slot served last and wraps round. For example, after slot 3 it
    // runs 4, 5, … to the end, then 1, 2, 3; slot 0 is skipped.
    const int slot = (first + n) % kSlots;
    if (slot == 0 || !slots_[slot]) continue;
    Client& c = *slots_[slot];
    if (!c.pending.empty()) continue;  // the rest of the last block goes first
    const double due = c.blockedSinceMs != 0 ? kBlockedRetryMs : half;
    if (!force && c.lastSendMs != 0 && double(now - c.lastSendMs) < due) continue;
    // A broadcast-served client gets its own block while a notice is due, after 5 s without a good
    // send of its own, or when one of its ranges is forced.
    if (c.broadcastServed && !closing_ && broadcastCode_ == 0 && now - c.lastGoodSendMs < kOwnBlockEveryMs &&
        std::none_of(c.reads.records().begin(), c.reads.records().end(), [](const OffsetRecord& r) { return r.force; }))
      continue;  // the broadcast slot serves it; a new range still comes at once in its own block
    serveClient(slot, now);
    lastServed_ = slot;
  }
  // The broadcast slot is due at a quarter of the per-client interval. For example, a 5 ms half
  // interval makes it due every 1.25 ms.
  if (broadcastOpen_ && broadcast_ && !closing_ && broadcastCode_ == 0 &&
      (force || broadcast_->lastSendMs == 0 || double(now - broadcast_->lastSendMs) >= half / 4))
    serveBroadcast(now);
}

// Walks the records just built and logs those overlapping a monitor entry. Run-length records are
// expanded into a 64 KiB buffer first, and a record that fails to decode (SIZE_MAX) is skipped.
void Server::logMonitoredSends(const Client&, const std::uint8_t* records, std::size_t size) {
  ServerRecordReader reader(std::span<const std::uint8_t>(records, size));
  ServerRecord r;
  std::vector<std::uint8_t> decoded;
  while (reader.next(r)) {
    std::span<const std::uint8_t> bytes = r.payload;
    if (r.type == kRecRunLength) {
      decoded.resize(0x10000);
      const auto n = runLengthDecode(r.payload, decoded);
      if (n == SIZE_MAX) continue;
      bytes = std::span<const std::uint8_t>(decoded.data(), n);
    }
    for (const auto& m : settings_.monitor) {
      if (std::uint64_t(r.offset) + bytes.size() > m.offset && r.offset < std::uint64_t(m.offset) + m.size) {
        log_.line("Monitored LAN data sent to client");
        log_.raw(formatText("              Offset %05X:", r.offset));
        log_.hexDump(bytes.data(), bytes.size());
        break;
      }
    }
  }
}

// Runs only when a snapshot path and a weather interface are set. The station name is up to four
// bytes, cut at the first zero byte. Lookups go through snapshot_, which decides whether one is
// due for that name.
void Server::lookUpStationQnh() {
  if (settings_.asWxSnapPath.empty() || deps_.weather == nullptr) return;
  char station[4];
  deps_.area->loadWrite(kWeatherStation, station, sizeof station);
  const std::string_view name(station, strnlen(station, sizeof station));
  // Station names are letters and digits; anything else from a client never reaches the log.
  const bool stationName = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
  });
  if (!stationName || !snapshot_.due(name)) return;
  const bool logging = deps_.weather->logging();
  if (logging) deps_.moduleLog->line(formatText("Finding AS weather for %.4s", station));
  const auto qnh = snapshot_.lookup(settings_.asWxSnapPath, name);
  if (!qnh) return;
  deps_.weather->stationQnh(name, *qnh);
  if (logging) deps_.moduleLog->line(formatText("Found AS weather for %.4s: QNH = %d", station, *qnh));
}

// With changes-only monitoring, the written bytes are listed. For example, two bytes 01 02 give "
// [2 = 01 02]".
void Server::logClientWrite(const Client& c, std::uint32_t offset, std::span<const std::uint8_t> data, bool changed) {
  if (!changed) return;
  std::string detail;
  if (settings_.monitorChangesOnly) {
    detail = formatText(" [%zu =", data.size());
    for (auto b : data) detail += formatText(" %02X", b);
    detail += "]";
  }
  std::string line = formatText("Lanvex: write%s to %04X from %s (\"%s\")", detail.c_str(), offset,
                             c.address.ipText().c_str(), c.name.c_str());
  if (c.hasProgramId) line += formatText(", program Id=%u", c.programId);
  deps_.moduleLog->line(line);
}

// A client identified before has a version of 0 and is never broadcastable.
bool Server::broadcastable(const Client& c) const {
  return c.udp && !c.oldClient && c.version >= kFirstBroadcastVersion;
}

// Keeps one shared read table for all broadcast-served clients and sends one block to the
// broadcast address.
void Server::serveBroadcast(std::uint64_t now) {
  Client& b = *broadcast_;
  b.lastSendMs = now;
  const auto pieceMax = static_cast<std::uint32_t>(settings_.blockSize() - 27);
  // Rebuilt from scratch once a served client has gone, so the slot stops reading ranges only the
  // departed client wanted.
  if (broadcastRebuild_) {
    // A served client left: the slot reads only what the remaining ones read.
    freeRecords(b);
    b.reads.clear();
    for (int i = 1; i < kSlots; ++i)
      if (slots_[i] && slots_[i]->broadcastServed)
        for (const auto& r : slots_[i]->reads.records()) (void)b.reads.add(r.offset, r.length, pieceMax);
    memory_.recordsAllocated += b.reads.records().size();
    broadcastRebuild_ = false;
  }
  // Clients join once they have had two blocks of their own; the block is coded so every one can read it.
  std::uint8_t caps = kCapRunLength | kCapShortHeaders;
  bool any = false;
  for (int i = 1; i < kSlots; ++i) {
    if (!slots_[i] || !broadcastable(*slots_[i])) continue;
    Client& c = *slots_[i];
    if (!c.broadcastServed && c.blocks >= kOwnBlocksBeforeBroadcast) {
      c.broadcastServed = true;
      const std::size_t before = b.reads.records().size();
      for (const auto& r : c.reads.records()) (void)b.reads.add(r.offset, r.length, pieceMax);
      memory_.recordsAllocated += b.reads.records().size() - before;
    }
    if (c.broadcastServed) {
      caps &= c.caps;
      any = true;
    }
  }
  if (!any) return;
  b.caps = caps & (kCapRunLength | kCapShortHeaders);
  std::uint8_t* recordsAt = block_.data() + kHeaderSize;
  const std::size_t limit = static_cast<std::size_t>(settings_.blockSize()) - kHeaderSize;
  const std::size_t records =
      buildDeltaRecords(b.reads, *reader_, b.caps, std::span<std::uint8_t>(recordsAt, limit), scratch_);
  // When nothing changed, nothing is sent, but lastSendMs still moved, so the next try waits its
  // interval.
  if (records == 0) return;
  writeHeader(block_.data(), ++b.blockCounter, kBroadcastFlag, std::span<const std::uint8_t>(recordsAt, records));
  const std::size_t size = records + kHeaderSize;
  takeWriteBuffer();
  auto r = udp_.sendTo(block_.data(), size, broadcastAt_);
  releaseWriteBuffer();
  if (r.error != 0 || r.wouldBlock) {
    // Lost: what it carried goes again next time.
    ++b.busy;
    b.reads.forceAll();
    return;
  }
  ++b.blocks;
  b.bytes += size;
  ++counts_.blocksSent;
  ++counts_.broadcastBlocks;
  counts_.bytesSent += size;
  bytesSentTotal_ += size;
  if (settings_.logLevel & kLogSent) {
    log_.linef("Sent block to (IP=%s) UDP Broadcast, len=%zu", broadcastAt_.ipText().c_str(), records);
    log_.hexDump(recordsAt, records);
  }
}

// Writes the notice as two records into `out` and returns their total length. While closing, the
// code follows AutoShutdown: 1 for shutdown, 2 for close-apps, otherwise the closing code. Outside
// closing, only a client's first notice carries broadcastCode_; later ones carry 0. Words are
// stored low byte first.
std::size_t Server::closeNotice(int slot, std::uint8_t* out) {
  Client& c = *slots_[slot];
  std::uint16_t code = 0;
  std::uint16_t kind = kNoticeBroadcast;
  if (closing_) {
    kind = kNoticeClosing;
    code = settings_.autoShutdown == 1 ? kShutdownCode : settings_.autoShutdown == 2 ? kCloseAppsCode : kClosingCode;
  } else if (c.notices == 0) {
    code = broadcastCode_;
  }
  std::uint8_t word[2] = {static_cast<std::uint8_t>(code), static_cast<std::uint8_t>(code >> 8)};
  std::uint8_t kindWord[2] = {static_cast<std::uint8_t>(kind), static_cast<std::uint8_t>(kind >> 8)};
  std::size_t n = writeServerRecord(std::span<std::uint8_t>(out, 64), kShutdownWord, word, c.caps);
  n += writeServerRecord(std::span<std::uint8_t>(out + n, 64), kNoticeKindWord, kindWord, c.caps);
  return n;
}

// True also when the table is empty, which ends both the closing rounds and a broadcast round.
bool Server::allTold() const {
  for (int i = 1; i < kSlots; ++i)
    if (slots_[i] && !slots_[i]->told) return false;
  return true;
}

// lastSendMs is set before any early return, so a client skipped here still waits its interval
// before the next try.
void Server::serveClient(int slot, std::uint64_t now) {
  Client& c = *slots_[slot];
  c.lastSendMs = now;
  if (c.udp && c.sentSinceHeard > kUdpUnansweredBytes) return;
  std::size_t records = 0;
  std::uint8_t* recordsAt = block_.data() + kHeaderSize;
  std::size_t limit = static_cast<std::size_t>(settings_.blockSize()) - kHeaderSize;
  // An unproven UDP address gets no more than its allowance; the rest waits until it answers.
  const std::size_t allowance = udpAllowance(c);
  // Limited only when the allowance cannot cover a full block. For example, an unproven sender
  // that sent 100 bytes is granted 300; once 280 have gone it has 20 left. That is no more than a
  // header, so the limit becomes 0 and nothing is built.
  const bool limited = allowance < limit + kHeaderSize;
  if (limited) limit = allowance > kHeaderSize ? allowance - kHeaderSize : 0;
  if (closing_ || broadcastCode_ != 0) {
    if (c.told) return;
    // A notice needs at least 64 bytes. An unproven client short of that is marked as owing an
    // answer and counted as withheld.
    if (limit < 64) {
      c.answerDue = true;
      ++counts_.udpWithheld;
      return;
    }
    records = closeNotice(slot, recordsAt);
    if (++c.notices >= kMaxNotices) c.told = true;
  } else {
    records = limit == 0 ? 0
                         : buildDeltaRecords(c.reads, *reader_, c.caps, std::span<std::uint8_t>(recordsAt, limit), scratch_);
    if (records == 0) {
      if (limited && std::any_of(c.reads.records().begin(), c.reads.records().end(),
                                 [](const OffsetRecord& r) { return r.force; })) {
        c.answerDue = true;
        ++counts_.udpWithheld;
      }
      return;
    }
  }
  writeHeader(block_.data(), ++c.blockCounter, 0, std::span<const std::uint8_t>(recordsAt, records));
  if (!settings_.monitor.empty()) logMonitoredSends(c, recordsAt, records);
  sendBlock(slot, block_.data(), records + kHeaderSize);
  if (slots_[slot] && (settings_.logLevel & kLogSent)) {
    log_.linef("Sent block to %s, len=%zu", who(*slots_[slot]).c_str(), records);
    log_.hexDump(recordsAt, records);
  }
}

// Sends one block. Any error frees the slot. A UDP send that would block loses the datagram and
// forces every range. A short TCP send keeps the rest in the client's `pending` and watches for
// writability. Only a complete send updates the counters.
void Server::sendBlock(int slot, const std::uint8_t* data, std::size_t size) {
  Client& c = *slots_[slot];
  const auto now = deps_.clock->nowMs();
  takeWriteBuffer();
  platform::IoResult r = c.udp ? udp_.sendTo(data, size, c.address) : c.socket.send(data, size);
  if (r.error != 0) {
    releaseWriteBuffer();
    if (isDisconnect(r.error)) {
      clientLog(c, formatText("Error %d: client socket disconnected at Client: removing", r.error));
    } else {
      clientLog(c, formatText("Auto send for %d stopped before sending all data (%zu of %zu sent), Error=%d", slot, r.bytes,
                           size, r.error));
    }
    freeSlot(slot);
    return;
  }
  if (c.udp) {
    if (r.wouldBlock) {
      // The datagram is lost; what it carried goes again next time.
      releaseWriteBuffer();
      ++c.busy;
      c.reads.forceAll();
      return;
    }
  } else if (r.bytes < size) {
    // Whole blocks only: the rest waits in this client's own buffer and goes before anything new.
    ++c.busy;
    c.pending.assign(data + r.bytes, data + size);
    c.pendingAt = 0;
    c.pendingTotal = size;
    c.blockedSinceMs = now;
    c.blockedNoted = false;
    // The write buffer stays counted in use until flushPending sends the last byte.
    c.txHeld = true;
    watchWrite(slot, true);
    return;
  }
  releaseWriteBuffer();
  c.blockedSinceMs = 0;
  c.lastGoodSendMs = now;
  ++c.blocks;
  c.bytes += size;
  c.sentSinceHeard += size;
  if (c.udp) {
    c.sentBytes += size;
    // Each UDP block sent counts against the allowance and makes the next datagram from this
    // address prove it.
    c.answerDue = true;
  }
  ++counts_.blocksSent;
  counts_.bytesSent += size;
  bytesSentTotal_ += size;
}

// Pushes the held-back part on. The block is counted as sent only when its last byte has gone,
// using its full size, and the write watch is dropped again.
void Server::flushPending(int slot) {
  Client& c = *slots_[slot];
  if (c.pending.empty()) {
    watchWrite(slot, false);
    return;
  }
  const std::size_t left = c.pending.size() - c.pendingAt;
  auto r = c.socket.send(c.pending.data() + c.pendingAt, left);
  if (r.error != 0) {
    clientLog(c, formatText("Error %d: client socket disconnected at Client: removing", r.error));
    freeSlot(slot);
    return;
  }
  c.pendingAt += r.bytes;
  if (c.pendingAt < c.pending.size()) return;
  c.pending.clear();
  c.pendingAt = 0;
  if (c.txHeld) releaseWriteBuffer();
  c.txHeld = false;
  c.blockedSinceMs = 0;
  c.lastGoodSendMs = deps_.clock->nowMs();
  ++c.blocks;
  c.bytes += c.pendingTotal;
  ++counts_.blocksSent;
  counts_.bytesSent += c.pendingTotal;
  bytesSentTotal_ += c.pendingTotal;
  watchWrite(slot, false);
}

// The watch is replaced rather than changed because the readiness mask is fixed when it is made.
// UDP clients have no watch of their own.
void Server::watchWrite(int slot, bool on) {
  Client& c = *slots_[slot];
  if (c.udp || c.watchingWrite == on) return;
  loop().unwatchFd(c.watch);
  c.watch = loop().watchFd(c.socket.fd(), unsigned{platform::kReadable} | (on ? unsigned{platform::kWritable} : 0u),
                           [this, slot](unsigned bits) { onTcpReady(slot, bits); });
  c.watchingWrite = on;
}

// Does nothing for an empty slot, so the close-down loops may sweep the whole table. Freeing a
// broadcast-served client marks the shared table for rebuild. Buffers the client still held are
// released in the counts.
void Server::freeSlot(int slot) {
  auto& c = slots_[slot];
  if (!c) return;
  if (c->watch) loop().unwatchFd(c->watch);
  if (c->broadcastServed) broadcastRebuild_ = true;
  if (c->rxHeld) releaseReadBuffer();
  if (c->txHeld) releaseWriteBuffer();
  freeRecords(*c);
  c.reset();
  udpFullLogged_ = false;
  --counts_.clients;
  if (counts_.clients == 0) noClientsSinceMs_ = deps_.clock->nowMs();
  updateStatusWord();
}

// A repeat identification is treated as a fresh start: all ranges are forced and the client leaves
// the broadcast slot until it qualifies again.
void Server::identify(int slot, const Identification& id) {
  Client& c = *slots_[slot];
  if (c.identified) {
    // The same peer starting afresh: it has none of what was sent before.
    c.reads.forceAll();
    c.broadcastServed = false;
  }
  c.identified = true;
  c.name = id.name;
  std::string version;
  if (id.hasVersion) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    // Each nibble becomes one hex digit. For example, version 0x6902 reads "6.902".
    version = formatText(" running LanvexClient version %c.%c%c%c", kHex[(id.version >> 12) & 15],
                      kHex[(id.version >> 8) & 15], kHex[(id.version >> 4) & 15], kHex[id.version & 15]);
    c.version = id.version;
    // Capabilities from the identification count only from version 0x6476, and never in the two
    // lowest bits.
    if (id.version >= 0x6476) c.caps |= id.capabilities & 0xFC;
    c.oldClient = id.version < 0x6900;
  }
  clientLog(c, formatText("Connected to computer \"%s\"%s", c.name.c_str(), version.c_str()));
  // Logged only when a bit above the two lowest is set.
  if (c.caps > 3) {
    const bool gps = c.caps & kCapGpsOut, zid = c.caps & kCapRemoteZid, other = c.caps & 0xF0;
    clientLog(c, formatText("Client capabilities: %02X (%s%s%s)", c.caps, gps ? "GPSout" : "",
                         zid ? (gps ? ", remote ZID" : "remote ZID") : "", other ? ((gps || zid) ? ", other" : "other") : ""));
  }
  if (c.udp && settings_.broadcastMode) {
    log_.line(c.oldClient ? "   Note: No broadcasts for this UDP Client (LanvexClient is earlier than 6.90)"
                          : "   Broadcasts will be used for this UDP Client");
  }
  if (!c.name.empty()) c.nameNumber = clientNumberFor(c.name);
}

// Finds the name's key, from 1 to 32, in the client-names section, ignoring case. A new name is
// written under the first empty key. For example, with keys 1 and 3 taken by other names, key 2
// gets it and 2 is returned. With all 32 taken, or no settings, it returns 0.
int Server::clientNumberFor(const std::string& name) {
  if (!deps_.settings) return 0;
  int firstFree = 0;
  for (int key = 1; key <= 32; ++key) {
    const auto value = deps_.settings->read(kClientNamesSection, std::to_string(key));
    if (!value || value->empty()) {
      if (firstFree == 0) firstFree = key;
      continue;
    }
    if (platform::equalsIgnoreCase(*value, name)) return key;
  }
  if (firstFree != 0) deps_.settings->write(kClientNamesSection, std::to_string(firstFree), name);
  return firstFree;
}

// Runs every second, plus once when the ready delay ends. It polls the shutdown word, drops
// unproven UDP senders, restarts a service that has gone idle or deaf, and opens the service when
// it is closed and may open.
void Server::periodic() {
  if (!running_) return;
  const auto now = deps_.clock->nowMs();
  checkShutdownWord();
  if (open_) {
    // Unproven UDP senders that never answered leave, so forged ones do not keep their slots.
    for (int i = 1; i < kSlots; ++i) {
      auto& c = slots_[i];
      if (c && c->udp && !c->proven && now - c->joinedMs > kUnprovenLifeMs) freeSlot(i);
    }
    // The idle time is restarted before restarting the service, so the next idle restart again
    // waits the full RestartTime.
    if (counts_.clients == 0 && settings_.restartTimeS > 0 && noClientsSinceMs_ != 0 &&
        now - noClientsSinceMs_ > std::uint64_t(settings_.restartTimeS) * 1000) {
      log_.line(kZeroReception);
      noClientsSinceMs_ = now;
      restartService();
    } else if (counts_.clients > 0 && now - lastGoodRxMs_ > kZeroReceptionMs) {
      // Clients connected and none of them heard from: the service itself is suspect.
      log_.line(kZeroReception);
      restartService();
    }
  }
  // A hotkey stop, the ready delay or a series already under way holds off the open.
  if (!open_ && !stoppedByHotKey_ && !gettingReady_ && openAttempt_ == 0) {
    if (settings_.debugSend) log_.line("Starting service in 'MYTIMER' call");
    beginOpen();
  }
  updateTitle();
}

// freeSlot ignores empty slots, so the UDP clients freed by closeService are not freed twice.
void Server::restartService() {
  ++counts_.restarts;
  closeService();
  for (int i = 1; i < kSlots; ++i) freeSlot(i);
  beginOpen();
}

// Starts the announcements once per open service, at no less than 1000 ms. It then tallies two
// seconds of throughput for each client and in total, and triggers the low-rate restart.
void Server::everyTwoSeconds() {
  if (!running_) return;
  if (open_ && settings_.advertiseSeconds > 0 && !announcing_) {
    announcing_ = true;
    const int ms = std::max(settings_.advertiseSeconds * 1000, 1000);
    log_.linef("Broadcasting service every %d mSecs", ms);
    static constexpr const char* kProtocols[] = {"none", "TCP", "SPX", "UDP"};
    log_.linef("Preferred protocol = %s", kProtocols[settings_.protocolPreferred & 3]);
    announce();
    announceTimer_ = loop().startTimer(static_cast<std::uint64_t>(ms), [this] { announce(); });
  }
  // Throughput over the last two seconds.
  std::uint64_t blocks = 0, bytes = 0;
  int lastFps = -1;
  for (int i = 1; i < kSlots; ++i) {
    auto& c = slots_[i];
    if (!c) continue;
    // The rate is the change since the last tally divided by two. For example, 40 new blocks give
    // 20 fps.
    const auto fps = static_cast<int>((c->blocks - c->blocksThen) / 2), bps = static_cast<int>((c->bytes - c->bytesThen) / 2);
    if (settings_.logPerf) {
      std::string extra;
      if (c->busy || c->noBuffer) extra = formatText(" (Busy %u, No buffer %u)", c->busy, c->noBuffer);
      log_.linef("SKT % 4d, Fps % 3d, bps % 5d%s", i, fps, bps, extra.c_str());
    }
    blocks += c->blocks - c->blocksThen;
    bytes += c->bytes - c->bytesThen;
    c->blocksThen = c->blocks;
    c->bytesThen = c->bytes;
    c->busy = c->noBuffer = 0;
    // After the loop, lastFps holds the rate of the highest-numbered occupied slot, and -1 when
    // there are no clients.
    lastFps = fps;
  }
  const int fps = static_cast<int>(blocks / 2), bps = static_cast<int>(bytes / 2);
  maxFps_ = std::max(maxFps_, fps);
  maxBps_ = std::max(maxBps_, bps);
  if (settings_.logPerf && lastFps >= 0) {
    log_.linef("TOTALS     Fps % 3d, bps % 5d%s", fps, bps, "");
    logBufferUsage();
  }
  const auto now = deps_.clock->nowMs();
  // A rate below 6 fps, lasting longer than AutoRestart seconds, restarts with the low-frame-rate
  // text.
  if (settings_.autoRestartS > 0 && open_ && lastFps >= 0 && lastFps < 6) {
    if (lowRateSinceMs_ == 0) lowRateSinceMs_ = now;
    if (now - lowRateSinceMs_ > std::uint64_t(settings_.autoRestartS) * 1000) {
      lowRateSinceMs_ = 0;
      restart(0);
    }
  } else {
    lowRateSinceMs_ = 0;
  }
}

void Server::announce() {
  std::uint8_t message[kAnnouncementSize] = {};
  // At most 15 bytes are copied, so the byte before the protocol stays zero.
  const std::string name = deps_.computerName.substr(0, 15);
  std::memcpy(message + 10, name.data(), name.size());
  message[26] = static_cast<std::uint8_t>(settings_.protocolPreferred);
  message[27] = 0;
  sendDatagram(message, sizeof message);
}

// Targets are parsed on every send; one that does not parse is skipped.
void Server::sendDatagram(const void* data, std::size_t size) {
  if (!datagrams_.valid()) return;
  for (const auto& target : settings_.datagramTargets) {
    auto to = platform::parseNetAddress(target, static_cast<std::uint16_t>(settings_.datagramPort));
    if (to) (void)datagrams_.sendTo(data, size, *to);
  }
}

// Kinds 0 to 3 log their own text; any other kind logs the general one. A restart also lifts a
// hotkey stop. While the server is still getting ready, the open is left to periodic.
void Server::restart(int kind) {
  log_.line(kind >= 0 && kind < 4 ? std::string_view(kRestartTexts[kind]) : kRestartOther);
  stoppedByHotKey_ = false;
  ++counts_.restarts;
  if (open_) closeService();
  for (int i = 1; i < kSlots; ++i) freeSlot(i);
  // A series already under way carries on; its failure is reported as any other.
  if (!gettingReady_) beginOpen();
}

// The work runs on the loop and is dropped if the server has stopped by then.
void Server::postRestart(int kind) {
  loop().post([this, kind] {
    if (running_) restart(kind);
  });
}

void Server::postHotKey(int id) {
  loop().post([this, id] {
    if (running_) onHotKey(id);
  });
}

void Server::onHotKey(int id) {
  switch (id) {
    case kHotKeyRestart:
      log_.line(kRestartByHotKey);
      restart(-1);
      break;
    case kHotKeyStop:
      log_.line(kStopByHotKey);
      stoppedByHotKey_ = true;
      // Clients are freed before the service closes, and the service stays closed until a restart,
      // because periodic does not open it while stoppedByHotKey_ is set.
      for (int i = 1; i < kSlots; ++i) freeSlot(i);
      closeService();
      break;
    case kHotKeyShutdown:
    case kHotKeyCloseApps: {
      log_.line(kShutdownByHotKey);
      const std::uint16_t code = id == kHotKeyShutdown ? kShutdownCode : kCloseAppsCode;
      // The code is stored in the shutdown word as well, so checkShutdownWord sees it on its next
      // poll and plans the shutdown as for a code written from outside.
      deps_.area->storeRead(kShutdownWord, &code, 2);
      broadcastCode_ = code;
      for (auto& c : slots_)
        if (c) c->notices = 0, c->told = false;
      if (id == kHotKeyShutdown) {
        for (int n = 0; n < kCloserRepeats; ++n) {
          loop().startTimer(static_cast<std::uint64_t>(n) * 50 + 1, [this] {
            const char close[8] = {'C', 'L', 'O', 'S', 'E', 0, 0, 0};
            sendDatagram(close, sizeof close);
          }, false);
        }
      }
      break;
    }
    default: break;
  }
}

// Only keys 1 to 16 are accepted; others are ignored.
void Server::postKeySend(int n) {
  if (n < 1 || n > 16) return;
  loop().post([this, n] { keySend(n); });
}

void Server::keySend(int n) {
  // Through the KEYSEND write, so the ring and its counter move as for any other key.
  const std::uint8_t first = 0, second = static_cast<std::uint8_t>(n);
  (void)deps_.area->WriteOffsets(kKeySendOffset, 1, &first, ipc::kTagInternal, false, false);
  (void)deps_.area->WriteOffsets(kKeySendOffset, 1, &second, ipc::kTagInternal, false, false);
}

// On the first sight of a shutdown or close-apps code it resets every client's notices and sets
// the plan to act 8 s later. With AllowShutdown 1, a shutdown code gives plan 1 and close-apps
// gives plan 2; with AllowShutdown 2, the plan is always 2. When the time comes, the word is
// cleared and the plan carried out.
void Server::checkShutdownWord() {
  const auto now = deps_.clock->nowMs();
  std::uint16_t word = 0;
  deps_.area->loadRead(kShutdownWord, &word, 2);
  if (!shutdownSeen_ && (word == kShutdownCode || word == kCloseAppsCode)) {
    shutdownSeen_ = true;
    log_.line(kShutdownReceived);
    if (settings_.allowShutdown && deps_.power) deps_.power->closeStartedPrograms();
    broadcastCode_ = word;
    for (auto& c : slots_)
      if (c) c->notices = 0, c->told = false;
    shutdownAtMs_ = now + 8000;
    shutdownPlan_ = 0;
    if (settings_.allowShutdown == 1) shutdownPlan_ = word == kShutdownCode ? 1 : 2;
    if (settings_.allowShutdown == 2) shutdownPlan_ = 2;
  }
  // The notice round ends once every client has been told, and serveClient goes back to normal
  // blocks.
  if (broadcastCode_ != 0 && allTold()) broadcastCode_ = 0;
  if (shutdownSeen_ && now >= shutdownAtMs_) {
    shutdownSeen_ = false;
    const std::uint16_t zero = 0;
    deps_.area->storeRead(kShutdownWord, &zero, 2);
    if (shutdownPlan_ != 0 && deps_.power) {
      if (shutdownPlan_ == 1 && settings_.allowPowerOff) deps_.power->powerOff();
      deps_.power->closeSimulator();
    }
  }
}

// For example, an open service with clients stores 3, and an open one without clients stores 1.
void Server::updateStatusWord() {
  std::uint16_t word = 0;
  if (open_) word |= 1;
  if (counts_.clients > 0) word |= 2;
  deps_.area->storeRead(kStatusWord, &word, 2);
}

void Server::updateTitle() {
  if (!deps_.title || !settings_.titleBarUpdate) return;
  // Within the first 15 s, a ready delay of 15 s or more leaves the title alone.
  if (deps_.clock->nowMs() - startMs_ < 15000 && deps_.readyDelayMs >= 15000) return;
  std::string text = deps_.title->original();
  // Only one state is shown: a serious error first, then getting ready, then the client count,
  // then waiting.
  if (seriousError_) {
    text += " with LanvexServer: not able to serve (see log)";
  } else if (gettingReady_) {
    text += " with LanvexServer: getting ready ...";
  } else if (counts_.clients > 0) {
    text += formatText(" with LanvexServer: %d connected", counts_.clients.load());
  } else {
    text += " with LanvexServer: waiting for clients";
  }
  if (settings_.showCounts)
    text += formatText(" - R=%lu,W=%lu", static_cast<unsigned long>(bytesReceivedTotal_),
                    static_cast<unsigned long>(bytesSentTotal_));
  // Only a change retitles the window: every retitle is a message to the simulator's window.
  if (text == titleShown_) return;
  titleShown_ = text;
  deps_.title->set(text);
}

// A TCP client with no address is named by its socket number instead of an address.
std::string Server::who(const Client& c) const {
  if (c.udp || c.address.ip != 0) return "IP=" + c.address.ipText();
  return formatText("skt=%d", c.socket.fd());
}

void Server::clientLog(Client& c, std::string_view text) {
  log_.clientLine(c.lastLine, text, who(c), c.udp ? "UDP" : "TCP", false);
}

// Always logs the text. The module log entry and the message box appear only while errorShown_ is
// unset, and only when ReportErrors is set or the error is serious.
void Server::logError(std::string_view text, bool serious) {
  log_.line(text);
  if (!errorShown_ && (settings_.reportErrors || serious)) {
    errorShown_ = true;
    deps_.moduleLog->line(std::string("LanvexServer Error: ") + std::string(text));
    if (deps_.notices) deps_.notices->notify({platform::NoticeKind::MessageBox, "LanvexServer Error", std::string(text)});
  }
}

// Bookkeeping only: these counters report buffers in use and the most in use at once, for the
// statistics. No memory is taken here.
void Server::takeReadBuffer() {
  ++memory_.readAllocated;
  memory_.readMax = std::max(memory_.readMax, ++memory_.readInUse);
}

void Server::releaseReadBuffer() {
  ++memory_.readFreed;
  --memory_.readInUse;
}

void Server::takeWriteBuffer() {
  ++memory_.writeAllocated;
  memory_.writeMax = std::max(memory_.writeMax, ++memory_.writeInUse);
}

void Server::releaseWriteBuffer() {
  ++memory_.writeFreed;
  --memory_.writeInUse;
}

// Counts a client's ranges as freed, to match recordsAllocated.
void Server::freeRecords(const Client& c) { memory_.recordsFreed += c.reads.records().size(); }

int Server::udpClientCount(bool unprovenOnly) const {
  int n = 0;
  for (int i = 1; i < kSlots; ++i)
    if (slots_[i] && slots_[i]->udp && (!unprovenOnly || !slots_[i]->proven)) ++n;
  return n;
}

// TCP and proven UDP clients have no limit. An unproven one may be sent three times what it has
// sent, less what it has already been sent, and never below zero.
std::size_t Server::udpAllowance(const Client& c) const {
  if (!c.udp || c.proven) return SIZE_MAX;
  const std::uint64_t granted = c.receivedBytes * kUnprovenFactor;
  return granted > c.sentBytes ? static_cast<std::size_t>(granted - c.sentBytes) : 0;
}

void Server::logBufferUsage() {
  log_.raw(formatText("Read buffer usage:  %llu alloc, %llu free, max in session: %llu\r\n",
                      static_cast<unsigned long long>(memory_.readAllocated),
                      static_cast<unsigned long long>(memory_.readFreed), static_cast<unsigned long long>(memory_.readMax)));
  log_.raw(formatText("Write buffer usage: %llu alloc, %llu free, max in session: %llu\r\n",
                      static_cast<unsigned long long>(memory_.writeAllocated),
                      static_cast<unsigned long long>(memory_.writeFreed),
                      static_cast<unsigned long long>(memory_.writeMax)));
}

void Server::writeStatistics() {
  log_.line(kClosingDown);
  log_.raw(formatText("Memory managed:  Offset records: %llu alloc, %llu free\r\n",
                      static_cast<unsigned long long>(memory_.recordsAllocated),
                      static_cast<unsigned long long>(memory_.recordsFreed)));
  logBufferUsage();
  if (counts_.sumFailures)
    log_.raw(formatText("   Total number of received blocks having sumcheck errors = %u\r\n", counts_.sumFailures.load()));
  if (counts_.corrected)
    log_.raw(formatText("   Total number of received blocks having bad counts corrected ok = %u\r\n", counts_.corrected.load()));
  log_.raw(formatText("Throughput maximum achieved:  %d frames/sec, %d bytes/sec\r\n", maxFps_, maxBps_));
  // Durations shorter than a second count as one, so the averages never divide by zero.
  const auto seconds = std::max<std::uint64_t>(1, (deps_.clock->nowMs() - startMs_) / 1000);
  log_.raw(formatText("Throughput average achieved for complete session:  %d frames/sec, %d bytes/sec\r\n",
                   static_cast<int>(counts_.blocksSent / seconds), static_cast<int>(counts_.bytesSent / seconds)));
  for (const auto& rate : rates_) {
    if (rate.blocks == 0) continue;
    const auto span = std::max<std::uint64_t>(1, (rate.lastMs - rate.firstMs) / 1000);
    log_.raw(formatText("Average receive rate from \"%s\":  %d frames/sec, %d bytes/sec\r\n", rate.name.c_str(),
                     static_cast<int>(rate.blocks / span), static_cast<int>(rate.bytes / span)));
  }
  log_.raw(kLogClosed);
  log_.close();
}

bool Server::sendExtraData(std::uint32_t kind, const void* data, std::uint32_t length) {
  // The length bound keeps the 16-byte record header and the data within one block after the block
  // header. Data may be null only when the length is zero.
  if (!running_ || kind > 6 || length > kMaxBlock - kHeaderSize - 16 || (data == nullptr && length > 0)) return false;
  std::vector<std::uint8_t> record(16 + length);
  store32(record.data(), kRecExtraData);
  store32(record.data() + 4, kind);
  store32(record.data() + 8, length);
  store32(record.data() + 12, 0);
  if (length) std::memcpy(record.data() + 16, data, length);
  return loop().post([this, kind, record = std::move(record)] {
    // Kind k is sent only to clients with capability bit k+1. For example, kind 2 needs bit 0x08.
    // Clients with a block held back are skipped, so the record is not queued behind it.
    const std::uint8_t mask = static_cast<std::uint8_t>(1u << (kind + 1));
    for (int i = 1; i < kSlots; ++i) {
      if (!slots_[i] || !(slots_[i]->caps & mask) || !slots_[i]->pending.empty()) continue;
      std::memcpy(block_.data() + kHeaderSize, record.data(), record.size());
      writeHeader(block_.data(), ++slots_[i]->blockCounter, 0,
                  std::span<const std::uint8_t>(block_.data() + kHeaderSize, record.size()));
      sendBlock(i, block_.data(), record.size() + kHeaderSize);
    }
  });
}

}  // namespace vexlor::net
