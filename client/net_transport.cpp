// libvexlor-client over the network: identification, read requests, writes and the receiver thread.
#include "client/net_transport.h"

#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "net/codec.h"
#include "net/framing.h"
#include "platform/net_socket.h"

namespace vexlor::client {
namespace {

namespace platform = vexlor::platform;
using namespace std::chrono_literals;

// The mirrored area is 64 KiB, and every read or write range must lie within it.
constexpr std::uint32_t kAreaSize = 0x10000;
constexpr auto kReplyTimeout = 10000ms;
// The receiver sends an empty block whenever nothing has been sent for this long over TCP.
constexpr auto kKeepAlive = 2000ms;
// Over UDP the server sends only so much before it hears from us again.
constexpr auto kUdpKeepAlive = 500ms;
// A UDP answer that has not come in this long is asked for again: a datagram may be lost.
constexpr auto kUdpRetry = 1000ms;
constexpr int kConnectTimeoutMs = 5000;
constexpr std::uint16_t kClientVersion = 0x6900;
constexpr std::uint32_t kShutdownWord = 0x3320;
// When the server writes exactly two bytes at this offset with the value kNoticeClosing, the
// client treats the connection as closed.
constexpr std::uint32_t kNoticeKindWord = 0x330C;
constexpr std::uint16_t kNoticeClosing = 8;
// Caps the records queued for one block, so that the header plus the records never exceeds
// net::kMaxBlock.
constexpr std::size_t kMaxRecords = net::kMaxBlock - net::kHeaderSize;

// Uses the steady clock, so keep-alive timing does not jump when the wall clock is changed.
std::uint64_t nowMs() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

// The caller's thread queues reads and writes, and process() sends them and waits. The receiver
// thread applies the server's records to mirror_ and sets arrived_ and closed_ under mutex_. Sends
// from both threads are serialized by sendMutex_.
class NetClient final : public NetTransport {
 public:
  // Buffers are sized once here, so neither thread reallocates them while the other may be using
  // them. incoming_ holds one whole datagram.
  NetClient(platform::Socket socket, platform::NetAddress server, bool udp, std::string where)
      : socket_(std::move(socket)), server_(server), udp_(udp), where_(std::move(where)) {
    mirror_.resize(kAreaSize);
    arrived_.resize(kAreaSize);
    records_.reserve(kMaxRecords);
    incoming_.resize(65536);
    decoded_.resize(kAreaSize);
  }
  // The receiver checks stop_ after each poll of at most 100 ms, so the join returns soon. Members
  // such as socket_ are destroyed only after this body has run.
  ~NetClient() override {
    stop_ = true;
    if (receiver_.joinable()) receiver_.join();
  }

  // Identification is sent before the receiver thread exists, so it is the first block on the
  // connection. If that send fails, no thread is started.
  vexlor_status start() {
    if (!sendBlock(identification())) return VEXLOR_ERR_SEND;
    receiver_ = std::thread([this] { receive(); });
    return VEXLOR_OK;
  }

  // Only queues the range. The destination must stay valid until process() returns. The sum is
  // taken in 64 bits: offset 0xFFF0 with size 0x20 gives 0x10010, which exceeds kAreaSize and is
  // rejected.
  vexlor_status read(std::uint32_t offset, std::uint32_t size, void* destination) override {
    if ((destination == nullptr && size > 0) || std::uint64_t(offset) + size > kAreaSize) return fail(VEXLOR_ERR_BAD_ARGUMENT, "range outside the area");
    try {
      reads_.push_back({offset, size, destination});
    } catch (const std::bad_alloc&) {
      return VEXLOR_ERR_NO_MEMORY;
    }
    return VEXLOR_OK;
  }

  // Copies the source bytes at once, so the caller may reuse its buffer before process() runs.
  vexlor_status write(std::uint32_t offset, std::uint32_t size, const void* source) override {
    if ((source == nullptr && size > 0) || std::uint64_t(offset) + size > kAreaSize || size > 8192)
      return fail(VEXLOR_ERR_BAD_ARGUMENT, "write outside the area or larger than 8192 bytes");
    try {
      Write w{offset, std::vector<std::uint8_t>(static_cast<const std::uint8_t*>(source),
                                                static_cast<const std::uint8_t*>(source) + size)};
      writes_.push_back(std::move(w));
    } catch (const std::bad_alloc&) {
      return VEXLOR_ERR_NO_MEMORY;
    }
    return VEXLOR_OK;
  }

  // Empties only the queues. asked_, the mirror and the arrival marks are kept for the
  // connection's whole life.
  void discard() override {
    reads_.clear();
    writes_.clear();
  }

  const char* lastError() const override { return error_.c_str(); }
  const char* description() const override { return where_.c_str(); }

  // Builds a block from new read requests and all the writes, sends it, then waits for every
  // queued read range to be marked as arrived and copies it out. The queues are emptied on every
  // path.
  vexlor_status process() override {
    if (closed_) {
      discard();
      return fail(VEXLOR_ERR_NO_SERVER, "the network server at " + where_ + " closed the connection");
    }
    records_.clear();
    bool ok = true;
    for (auto& r : reads_) {
      // A range that lies wholly inside one asked for earlier is not asked for again, because
      // asked_ is never cleared.
      if (r.size == 0 || requested(r.offset, r.size)) continue;
      // Once an append fails, the short-circuit stops any further appends for this call.
      ok = ok && appendRead(r.offset, r.size);
    }
    for (auto& w : writes_) {
      if (w.data.empty()) continue;
      // A write record is a type word, the offset and the length, each 32 bits, followed by the
      // bytes.
      std::uint8_t head[12];
      net::store32(head, net::kRecWrite);
      net::store32(head + 4, w.offset);
      net::store32(head + 8, static_cast<std::uint32_t>(w.data.size()));
      ok = ok && append(head, sizeof head) && append(w.data.data(), w.data.size());
      // The server does not echo a client's own writes at and above 0x4000: the mirror takes them now.
      std::lock_guard lock(mutex_);
      std::memcpy(mirror_.data() + w.offset, w.data.data(), w.data.size());
    }
    // Sends whatever append() has not already flushed. With no new reads and no writes, nothing is
    // sent and the wait starts at once.
    if (ok && !records_.empty()) ok = flush();
    if (!ok) {
      discard();
      // sendBlock sets closed_ on a hard socket error; any other failure is reported as a send
      // error.
      return fail(closed_ ? VEXLOR_ERR_NO_SERVER : VEXLOR_ERR_SEND,
                  closed_ ? "the network server at " + where_ + " closed the connection"
                          : "the request could not be sent to the network server at " + where_);
    }
    // arrived_ marks are never cleared, so a range received during an earlier call satisfies the
    // wait at once, and its bytes are the mirror's latest copy.
    std::unique_lock lock(mutex_);
    const auto deadline = std::chrono::steady_clock::now() + kReplyTimeout;
    auto nextRetry = std::chrono::steady_clock::now() + kUdpRetry;
    while (!allArrived() && !closed_) {
      const auto now = std::chrono::steady_clock::now();
      if (now >= deadline) {
        discard();
        return fail(VEXLOR_ERR_TIMEOUT, "the network server at " + where_ + " did not send every range within 10 s");
      }
      // The lock is released around the send, because sendBlock takes sendMutex_ and the receiver
      // needs mutex_ to deliver the answer being waited for.
      if (udp_ && now >= nextRetry) {
        lock.unlock();
        (void)sendBlock(identification());  // asks the server for everything afresh
        lock.lock();
        nextRetry = now + kUdpRetry;
      }
      // Wakes at least every 50 ms, so the deadline and the UDP retry are checked even when no
      // records arrive.
      changed_.wait_for(lock, 50ms);
    }
    if (closed_) {
      lock.unlock();
      discard();
      return fail(VEXLOR_ERR_NO_SERVER, "the network server at " + where_ + " closed the connection");
    }
    // The copy is made under the lock, so the receiver cannot change a range while it is being
    // copied.
    for (auto& r : reads_)
      if (r.size > 0) std::memcpy(r.destination, mirror_.data() + r.offset, r.size);
    lock.unlock();
    discard();
    return VEXLOR_OK;
  }

 private:
  struct Read {
    std::uint32_t offset, size;
    void* destination;
  };
  struct Write {
    std::uint32_t offset;
    std::vector<std::uint8_t> data;
  };
  struct Range {
    std::uint32_t offset, size;
  };

  // Keeps the text for lastError() and passes the status through, so callers can return in one
  // line.
  vexlor_status fail(vexlor_status status, std::string text) {
    error_ = std::move(text);
    return status;
  }

  // A range counts only if it lies inside a single earlier request. With 0x100 bytes asked at
  // 0x100, a request for 0x40 bytes at 0x180 matches, but one for 0x20 bytes at 0x1F0 does not and
  // is asked for separately.
  bool requested(std::uint32_t offset, std::uint32_t size) const {
    for (const auto& r : asked_)
      if (offset >= r.offset && std::uint64_t(offset) + size <= std::uint64_t(r.offset) + r.size) return true;
    return false;
  }

  // Checks byte by byte over every queued read, so each wake costs time in proportion to the total
  // bytes read.
  bool allArrived() const {
    for (const auto& r : reads_)
      for (std::uint32_t i = 0; i < r.size; ++i)
        if (!arrived_[r.offset + i]) return false;
    return true;
  }

  // Each read record is 16 bytes: the type, the offset, the size and a zero word.
  bool appendRead(std::uint32_t offset, std::uint32_t size) {
    // The first request also says this client takes run-length data; later ones, short headers.
    const std::uint32_t type = asked_.empty() ? net::kRecReadRunLength : net::kRecReadShortHeaders;
    std::uint8_t record[16];
    net::store32(record, type);
    net::store32(record + 4, offset);
    net::store32(record + 8, size);
    net::store32(record + 12, 0);
    asked_.push_back({offset, size});
    // Only the very first request is sent twice, with the same range under each of the two record
    // types.
    if (asked_.size() == 1) {
      // Both capabilities are announced before any data is asked for.
      std::uint8_t second[16];
      std::memcpy(second, record, 16);
      net::store32(second, net::kRecReadShortHeaders);
      return append(record, 16) && append(second, 16);
    }
    return append(record, 16);
  }

  // When the new bytes would overflow the block, the records already queued are sent first. A
  // single item larger than a whole block is refused.
  bool append(const void* data, std::size_t size) {
    if (records_.size() + size > kMaxRecords && !flush()) return false;
    if (size > kMaxRecords) return false;
    const auto* p = static_cast<const std::uint8_t*>(data);
    records_.insert(records_.end(), p, p + size);
    return true;
  }

  // The queued records are dropped whether or not the send succeeded.
  bool flush() {
    const bool ok = sendBlock(records_);
    records_.clear();
    return ok;
  }

  // The record is sized once and filled in place: the name, its NUL, a NUL, then a capability
  // byte and the version as the last four bytes.
  std::vector<std::uint8_t> identification() const {
    const std::string name = platform::computerName(31);
    const std::size_t bodySize = name.size() + 5;
    std::vector<std::uint8_t> record(8 + bodySize, 0);
    net::store32(record.data(), net::kRecIdentify);
    net::store32(record.data() + 4, static_cast<std::uint32_t>(bodySize));
    std::uint8_t* body = record.data() + 8;
    if (!name.empty()) std::memcpy(body, name.data(), name.size());
    body[bodySize - 2] = static_cast<std::uint8_t>(kClientVersion);
    body[bodySize - 1] = static_cast<std::uint8_t>(kClientVersion >> 8);
    return record;
  }

  // The header is written under sendMutex_, so block numbers rise in the order blocks go out from
  // either thread. Over UDP a block is a single datagram. Over TCP partial sends are resumed,
  // waiting in poll for up to 100 ms at a time. A hard error marks the connection closed; running
  // past 10 s only fails the send.
  bool sendBlock(const std::vector<std::uint8_t>& records) {
    std::vector<std::uint8_t> block(net::kHeaderSize + records.size());
    if (!records.empty()) std::memcpy(block.data() + net::kHeaderSize, records.data(), records.size());
    std::lock_guard lock(sendMutex_);
    // The counter is incremented before use, so the first block is numbered 1.
    net::writeHeader(block.data(), ++blockCounter_, 0, std::span<const std::uint8_t>(records));
    lastSend_ = nowMs();
    if (udp_) return !socket_.sendTo(block.data(), block.size(), server_).error;
    std::size_t at = 0;
    const auto deadline = std::chrono::steady_clock::now() + kReplyTimeout;
    while (at < block.size()) {
      auto r = socket_.send(block.data() + at, block.size() - at);
      if (r.error != 0) {
        closed_ = true;
        return false;
      }
      at += r.bytes;
      if (r.wouldBlock) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        pollfd p{socket_.fd(), POLLOUT, 0};
        (void)::poll(&p, 1, 100);
      }
    }
    return true;
  }

  // Runs on the receiver thread. Run-length payloads are expanded into decoded_, which is used
  // only under mutex_. A failed decode abandons the rest of the block without notifying. Records
  // that reach past the area are skipped.
  void apply(std::span<const std::uint8_t> records) {
    net::ServerRecordReader reader(records);
    net::ServerRecord r;
    std::lock_guard lock(mutex_);
    bool sawClosing = false;
    while (reader.next(r)) {
      std::span<const std::uint8_t> bytes = r.payload;
      if (r.type == net::kRecRunLength) {
        const std::size_t n = net::runLengthDecode(r.payload, decoded_);
        if (n == SIZE_MAX) return;
        bytes = std::span<const std::uint8_t>(decoded_.data(), n);
      }
      if (std::uint64_t(r.offset) + bytes.size() > kAreaSize) continue;  // an area this mirror does not hold
      std::memcpy(mirror_.data() + r.offset, bytes.data(), bytes.size());
      std::memset(arrived_.data() + r.offset, 1, bytes.size());
      // The two bytes are read as a little-endian 16-bit value.
      if (r.offset == kNoticeKindWord && bytes.size() == 2 && (bytes[0] | bytes[1] << 8) == kNoticeClosing)
        sawClosing = true;
    }
    (void)kShutdownWord;
    if (sawClosing) closed_ = true;
    changed_.notify_all();
  }

  // Each pass polls for up to 100 ms, then sends a keep-alive if nothing has gone out for the
  // interval, whether or not data came in.
  void receive() {
    net::BlockAssembler rx;
    while (!stop_) {
      pollfd p{socket_.fd(), POLLIN, 0};
      const int n = ::poll(&p, 1, 100);
      const auto keepAlive = udp_ ? kUdpKeepAlive : kKeepAlive;
      if (nowMs() - lastSend_ > static_cast<std::uint64_t>(keepAlive.count())) (void)sendBlock({});
      if (n <= 0) continue;
      // Each datagram carries one whole block, so the assembler is cleared before each one. Every
      // datagram waiting is read until the socket would block.
      if (udp_) {
        for (;;) {
          platform::NetAddress from;
          auto r = socket_.receiveFrom(incoming_.data(), incoming_.size(), from);
          if (r.wouldBlock || r.error != 0) break;
          // Datagrams from any other address, or larger than a block, are dropped.
          if (!(from == server_) || r.bytes > net::kMaxBlock) continue;  // only the server speaks here
          rx.clear();
          auto room = rx.space();
          std::memcpy(room.data(), incoming_.data(), r.bytes);
          rx.commit(r.bytes, nowMs());
          net::BlockAssembler::Block block;
          while (rx.next(block) == net::BlockAssembler::Outcome::Block) apply(block.records);
        }
        continue;
      }
      // TCP bytes build up in the assembler across reads, because a block may arrive split over
      // several receives.
      auto room = rx.space();
      auto r = socket_.receive(room.data(), room.size());
      if (r.wouldBlock) continue;
      // A close or an error ends the thread after marking the connection closed, which wakes a
      // process() call that is waiting.
      if (r.closed || r.error != 0) {
        std::lock_guard lock(mutex_);
        closed_ = true;
        changed_.notify_all();
        return;
      }
      rx.commit(r.bytes, nowMs());
      net::BlockAssembler::Block block;
      for (;;) {
        const auto outcome = rx.next(block);
        if (outcome == net::BlockAssembler::Outcome::Block) {
          apply(block.records);
          continue;
        }
        // An oversize block is treated as a closed connection, and the thread ends.
        if (outcome == net::BlockAssembler::Outcome::Oversize) {
          std::lock_guard lock(mutex_);
          closed_ = true;
          changed_.notify_all();
          return;
        }
        break;
      }
    }
  }

  platform::Socket socket_;
  platform::NetAddress server_;
  bool udp_;
  std::string where_;
  // reads_, writes_, asked_ and records_ are touched only by the caller's thread.
  std::vector<Read> reads_;
  std::vector<Write> writes_;
  std::vector<Range> asked_;
  std::vector<std::uint8_t> records_;
  std::vector<std::uint8_t> incoming_;
  std::string error_;

  std::mutex mutex_;  // the mirror and the arrival marks
  std::condition_variable changed_;
  std::vector<std::uint8_t> mirror_;
  std::vector<std::uint8_t> arrived_;
  std::vector<std::uint8_t> decoded_;
  // Atomic because process() and sendBlock read it outside mutex_.
  std::atomic<bool> closed_{false};

  std::mutex sendMutex_;
  std::uint32_t blockCounter_ = 0;
  // Atomic because both threads send and compare against it.
  std::atomic<std::uint64_t> lastSend_{0};
  std::atomic<bool> stop_{false};
  std::thread receiver_;
};

}  // namespace

namespace {

// Allows only ASCII letters, digits, hyphen and dot, so an underscore or a space makes the host
// invalid.
bool isHostCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// Built from the host as given, before any lookup.
std::string addressText(const ServerAddress& a) {
  return std::string(a.udp ? "udp://" : "tcp://") + a.host + ":" + std::to_string(a.port);
}

// An IPv4 address as it stands, "localhost", else the first IPv4 address the name resolves to.
platform::SysResult<platform::NetAddress> resolve(const std::string& host, std::uint16_t port, bool udp) {
  // A literal address is returned without any lookup.
  if (auto literal = platform::parseNetAddress(host, port)) return literal;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = udp ? SOCK_DGRAM : SOCK_STREAM;
  addrinfo* found = nullptr;
  // Only IPv4 is asked for, and only the first result is used. EAI_SYSTEM means the reason is in
  // errno.
  const int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
  if (rc != 0 || found == nullptr) {
    const std::string why = rc == EAI_SYSTEM ? std::strerror(errno) : ::gai_strerror(rc);
    return platform::SysResult<platform::NetAddress>::failure(
        EHOSTUNREACH, "cannot find the host '" + host + "' (" + why + ")");
  }
  const auto* in = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
  // The address is kept in host byte order and is copied out before the list is freed.
  const platform::NetAddress address{ntohl(in->sin_addr.s_addr), port};
  ::freeaddrinfo(found);
  return platform::SysResult<platform::NetAddress>::success(address);
}

}  // namespace

bool parseServerAddress(std::string_view text, ServerAddress& out, std::string& reason) {
  const std::string whole(text);
  const std::string usage = " (write tcp://HOST:PORT or udp://HOST:PORT)";
  const auto schemeEnd = text.find("://");
  if (schemeEnd == std::string_view::npos) {
    reason = "'" + whole + "' has no tcp:// or udp:// in front" + usage;
    return false;
  }
  std::string scheme(text.substr(0, schemeEnd));
  // The scheme's case is ignored, but the error message repeats it as written.
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (scheme != "tcp" && scheme != "udp") {
    reason = "'" + whole + "': the scheme " + std::string(text.substr(0, schemeEnd)) + ":// is not supported" + usage;
    return false;
  }
  std::string_view rest = text.substr(schemeEnd + 3);
  if (!rest.empty() && rest.front() == '[') {
    reason = "'" + whole + "': IPv6 addresses are not supported; give an IPv4 address or a host name";
    return false;
  }
  const auto extra = rest.find_first_of("/?#@");
  if (extra != std::string_view::npos) {
    reason = "'" + whole + "': nothing may follow the port (found '" + std::string(rest.substr(extra)) + "')" + usage;
    return false;
  }
  // The first colon ends the host. In "a:1:2" the port text is "1:2", which fails the digit check.
  const auto colon = rest.find(':');
  if (colon == std::string_view::npos) {
    reason = "'" + whole + "' gives no port (the server's usual port is 8002)" + usage;
    return false;
  }
  const std::string_view host = rest.substr(0, colon);
  const std::string_view digits = rest.substr(colon + 1);
  if (host.empty()) {
    reason = "'" + whole + "' gives no host" + usage;
    return false;
  }
  if (host.size() > 253 || !std::all_of(host.begin(), host.end(), isHostCharacter) || host.front() == '-' ||
      host.front() == '.') {
    reason = "'" + whole + "': '" + std::string(host) + "' is not an IPv4 address or a host name";
    return false;
  }
  unsigned long value = 0;
  // At most five digits, so the value cannot overflow before the range check: "99999" is rejected
  // as above 65535, and "000080" for its length.
  bool digitsOnly = !digits.empty() && digits.size() <= 5;
  for (char c : digits) {
    if (c < '0' || c > '9') {
      digitsOnly = false;
      break;
    }
    value = value * 10 + static_cast<unsigned long>(c - '0');
  }
  if (!digitsOnly || value == 0 || value > 65535) {
    reason = "'" + whole + "': the port '" + std::string(digits) + "' is not a number from 1 to 65535";
    return false;
  }
  out.host = std::string(host);
  out.port = static_cast<std::uint16_t>(value);
  out.udp = scheme == "udp";
  return true;
}

// out is reset first, so on a malformed value the caller holds no address. An unset or empty
// variable is success with no address.
bool serverFromEnvironment(std::optional<ServerAddress>& out, std::string& reason) {
  out.reset();
  const char* text = std::getenv("VEXLOR_SERVER");
  if (text == nullptr || text[0] == '\0') return true;
  ServerAddress a;
  if (!parseServerAddress(text, a, reason)) {
    reason = "VEXLOR_SERVER " + reason;
    return false;
  }
  out = std::move(a);
  return true;
}

vexlor_status NetTransport::open(const char* host, std::uint16_t port, bool udp, std::unique_ptr<NetTransport>& out,
                                 std::string& error) {
  if (host == nullptr || host[0] == '\0' || port == 0) {
    error = "no host or no port given";
    return VEXLOR_ERR_BAD_ARGUMENT;
  }
  const ServerAddress given{host, port, udp};
  std::string where = addressText(given);
  auto server = resolve(host, port, udp);
  if (!server) {
    error = server.message();
    return VEXLOR_ERR_NO_SERVER;
  }
  if (server->ipText() != given.host) where += " (" + server->ipText() + ")";
  platform::Socket socket;
  if (udp) {
    // Over UDP no connection is made: a local socket is bound, and every datagram is addressed to
    // the resolved server.
    auto bound = platform::bindUdp({0, 0});
    if (!bound) {
      error = "cannot open a UDP socket: " + bound.message();
      return VEXLOR_ERR_SEND;
    }
    socket = bound.take();
  } else {
    auto connected = platform::connectTcp(*server, kConnectTimeoutMs);
    if (!connected) {
      if (connected.error() == ETIMEDOUT) {
        error = "the network server at " + where + " did not accept the connection within 5 s";
        return VEXLOR_ERR_TIMEOUT;
      }
      error = "no VEXLOR5 network server answers at " + where + ": " + connected.message();
      return VEXLOR_ERR_NO_SERVER;
    }
    socket = connected.take();
    socket.setCoalesce(false);
  }
  // If start() fails, the unique_ptr destroys the client, and `out` is left untouched.
  auto client = std::unique_ptr<NetClient>(new (std::nothrow) NetClient(std::move(socket), *server, udp, where));
  if (!client) return VEXLOR_ERR_NO_MEMORY;
  const auto status = client->start();
  if (status != VEXLOR_OK) {
    error = "cannot send to the network server at " + where;
    return status;
  }
  out = std::move(client);
  return VEXLOR_OK;
}

}  // namespace vexlor::client
