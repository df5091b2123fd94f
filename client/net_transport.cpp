// libvexlor-client over the network: identification, read requests, writes and the receiver thread.
#include "client/net_transport.h"

#include <poll.h>
#include <unistd.h>

#include <atomic>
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

constexpr std::uint32_t kAreaSize = 0x10000;
constexpr auto kReplyTimeout = 10000ms;
constexpr auto kKeepAlive = 2000ms;
// Over UDP the server sends only so much before it hears from us again.
constexpr auto kUdpKeepAlive = 500ms;
// A UDP answer that has not come in this long is asked for again: a datagram may be lost.
constexpr auto kUdpRetry = 1000ms;
constexpr int kConnectTimeoutMs = 5000;
constexpr std::uint16_t kClientVersion = 0x6900;
constexpr std::uint32_t kShutdownWord = 0x3320;
constexpr std::uint32_t kNoticeKindWord = 0x330C;
constexpr std::uint16_t kNoticeClosing = 8;
constexpr std::size_t kMaxRecords = net::kMaxBlock - net::kHeaderSize;

std::uint64_t nowMs() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

class NetClient final : public NetTransport {
 public:
  NetClient(platform::Socket socket, platform::NetAddress server, bool udp)
      : socket_(std::move(socket)), server_(server), udp_(udp) {
    mirror_.resize(kAreaSize);
    arrived_.resize(kAreaSize);
    records_.reserve(kMaxRecords);
    incoming_.resize(65536);
    decoded_.resize(kAreaSize);
  }
  ~NetClient() override {
    stop_ = true;
    if (receiver_.joinable()) receiver_.join();
  }

  vexlor_status start() {
    if (!sendBlock(identification())) return VEXLOR_ERR_SEND;
    receiver_ = std::thread([this] { receive(); });
    return VEXLOR_OK;
  }

  vexlor_status read(std::uint32_t offset, std::uint32_t size, void* destination) override {
    if ((destination == nullptr && size > 0) || std::uint64_t(offset) + size > kAreaSize) return fail(VEXLOR_ERR_BAD_ARGUMENT, "range outside the area");
    try {
      reads_.push_back({offset, size, destination});
    } catch (const std::bad_alloc&) {
      return VEXLOR_ERR_NO_MEMORY;
    }
    return VEXLOR_OK;
  }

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

  void discard() override {
    reads_.clear();
    writes_.clear();
  }

  const char* lastError() const override { return error_.c_str(); }

  vexlor_status process() override {
    if (closed_) {
      discard();
      return fail(VEXLOR_ERR_NO_SERVER, "the server closed the connection");
    }
    records_.clear();
    bool ok = true;
    for (auto& r : reads_) {
      if (r.size == 0 || requested(r.offset, r.size)) continue;
      ok = ok && appendRead(r.offset, r.size);
    }
    for (auto& w : writes_) {
      if (w.data.empty()) continue;
      std::uint8_t head[12];
      net::store32(head, net::kRecWrite);
      net::store32(head + 4, w.offset);
      net::store32(head + 8, static_cast<std::uint32_t>(w.data.size()));
      ok = ok && append(head, sizeof head) && append(w.data.data(), w.data.size());
      // The server does not echo a client's own writes at and above 0x4000: the mirror takes them now.
      std::lock_guard lock(mutex_);
      std::memcpy(mirror_.data() + w.offset, w.data.data(), w.data.size());
    }
    if (ok && !records_.empty()) ok = flush();
    if (!ok) {
      discard();
      return fail(closed_ ? VEXLOR_ERR_NO_SERVER : VEXLOR_ERR_SEND, "the block could not be sent");
    }
    std::unique_lock lock(mutex_);
    const auto deadline = std::chrono::steady_clock::now() + kReplyTimeout;
    auto nextRetry = std::chrono::steady_clock::now() + kUdpRetry;
    while (!allArrived() && !closed_) {
      const auto now = std::chrono::steady_clock::now();
      if (now >= deadline) {
        discard();
        return fail(VEXLOR_ERR_TIMEOUT, "the server did not send every range in time");
      }
      if (udp_ && now >= nextRetry) {
        lock.unlock();
        (void)sendBlock(identification());  // asks the server for everything afresh
        lock.lock();
        nextRetry = now + kUdpRetry;
      }
      changed_.wait_for(lock, 50ms);
    }
    if (closed_) {
      lock.unlock();
      discard();
      return fail(VEXLOR_ERR_NO_SERVER, "the server closed the connection");
    }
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

  vexlor_status fail(vexlor_status status, std::string text) {
    error_ = std::move(text);
    return status;
  }

  bool requested(std::uint32_t offset, std::uint32_t size) const {
    for (const auto& r : asked_)
      if (offset >= r.offset && std::uint64_t(offset) + size <= std::uint64_t(r.offset) + r.size) return true;
    return false;
  }

  bool allArrived() const {
    for (const auto& r : reads_)
      for (std::uint32_t i = 0; i < r.size; ++i)
        if (!arrived_[r.offset + i]) return false;
    return true;
  }

  bool appendRead(std::uint32_t offset, std::uint32_t size) {
    // The first request also says this client takes run-length data; later ones, short headers.
    const std::uint32_t type = asked_.empty() ? net::kRecReadRunLength : net::kRecReadShortHeaders;
    std::uint8_t record[16];
    net::store32(record, type);
    net::store32(record + 4, offset);
    net::store32(record + 8, size);
    net::store32(record + 12, 0);
    asked_.push_back({offset, size});
    if (asked_.size() == 1) {
      // Both capabilities are announced before any data is asked for.
      std::uint8_t second[16];
      std::memcpy(second, record, 16);
      net::store32(second, net::kRecReadShortHeaders);
      return append(record, 16) && append(second, 16);
    }
    return append(record, 16);
  }

  bool append(const void* data, std::size_t size) {
    if (records_.size() + size > kMaxRecords && !flush()) return false;
    if (size > kMaxRecords) return false;
    const auto* p = static_cast<const std::uint8_t*>(data);
    records_.insert(records_.end(), p, p + size);
    return true;
  }

  bool flush() {
    const bool ok = sendBlock(records_);
    records_.clear();
    return ok;
  }

  std::vector<std::uint8_t> identification() const {
    const std::string name = platform::computerName(31);
    std::vector<std::uint8_t> body(name.begin(), name.end());
    body.push_back(0);
    body.push_back(0);  // the fourth-last byte: a capability byte and a version follow
    body.push_back(0);
    body.push_back(static_cast<std::uint8_t>(kClientVersion));
    body.push_back(static_cast<std::uint8_t>(kClientVersion >> 8));
    std::vector<std::uint8_t> record(8);
    net::store32(record.data(), net::kRecIdentify);
    net::store32(record.data() + 4, static_cast<std::uint32_t>(body.size()));
    record.insert(record.end(), body.begin(), body.end());
    return record;
  }

  bool sendBlock(const std::vector<std::uint8_t>& records) {
    std::vector<std::uint8_t> block(net::kHeaderSize + records.size());
    if (!records.empty()) std::memcpy(block.data() + net::kHeaderSize, records.data(), records.size());
    std::lock_guard lock(sendMutex_);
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
      if (r.offset == kNoticeKindWord && bytes.size() == 2 && (bytes[0] | bytes[1] << 8) == kNoticeClosing)
        sawClosing = true;
    }
    (void)kShutdownWord;
    if (sawClosing) closed_ = true;
    changed_.notify_all();
  }

  void receive() {
    net::BlockAssembler rx;
    while (!stop_) {
      pollfd p{socket_.fd(), POLLIN, 0};
      const int n = ::poll(&p, 1, 100);
      const auto keepAlive = udp_ ? kUdpKeepAlive : kKeepAlive;
      if (nowMs() - lastSend_ > static_cast<std::uint64_t>(keepAlive.count())) (void)sendBlock({});
      if (n <= 0) continue;
      if (udp_) {
        for (;;) {
          platform::NetAddress from;
          auto r = socket_.receiveFrom(incoming_.data(), incoming_.size(), from);
          if (r.wouldBlock || r.error != 0) break;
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
      auto room = rx.space();
      auto r = socket_.receive(room.data(), room.size());
      if (r.wouldBlock) continue;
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
  std::atomic<bool> closed_{false};

  std::mutex sendMutex_;
  std::uint32_t blockCounter_ = 0;
  std::atomic<std::uint64_t> lastSend_{0};
  std::atomic<bool> stop_{false};
  std::thread receiver_;
};

}  // namespace

bool NetTransport::parseServer(std::string_view text, std::string& host, std::uint16_t& port, bool& udp) {
  if (text.rfind("tcp://", 0) == 0) {
    udp = false;
  } else if (text.rfind("udp://", 0) == 0) {
    udp = true;
  } else {
    return false;
  }
  text.remove_prefix(6);
  const auto colon = text.rfind(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  host = std::string(text.substr(0, colon));
  unsigned long value = 0;
  const auto digits = text.substr(colon + 1);
  if (digits.empty() || digits.size() > 5) return false;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned long>(c - '0');
  }
  if (value == 0 || value > 65535) return false;
  port = static_cast<std::uint16_t>(value);
  return true;
}

std::optional<ServerAddress> serverFromEnvironment() {
  const char* text = std::getenv("VEXLOR_SERVER");
  ServerAddress a;
  if (text == nullptr || !NetTransport::parseServer(text, a.host, a.port, a.udp)) return std::nullopt;
  return a;
}

vexlor_status NetTransport::open(const char* host, std::uint16_t port, bool udp, std::unique_ptr<NetTransport>& out,
                                 std::string& error) {
  if (host == nullptr || port == 0) return VEXLOR_ERR_BAD_ARGUMENT;
  auto server = platform::parseNetAddress(host, port);
  if (!server) {
    error = server.message();
    return VEXLOR_ERR_BAD_ARGUMENT;
  }
  platform::Socket socket;
  if (udp) {
    auto bound = platform::bindUdp({0, 0});
    if (!bound) {
      error = bound.message();
      return VEXLOR_ERR_SEND;
    }
    socket = bound.take();
  } else {
    auto connected = platform::connectTcp(*server, kConnectTimeoutMs);
    if (!connected) {
      error = connected.message();
      return connected.error() == ETIMEDOUT ? VEXLOR_ERR_TIMEOUT : VEXLOR_ERR_NO_SERVER;
    }
    socket = connected.take();
    socket.setCoalesce(false);
  }
  auto client = std::unique_ptr<NetClient>(new (std::nothrow) NetClient(std::move(socket), *server, udp));
  if (!client) return VEXLOR_ERR_NO_MEMORY;
  const auto status = client->start();
  if (status != VEXLOR_OK) return status;
  out = std::move(client);
  return VEXLOR_OK;
}

}  // namespace vexlor::client
