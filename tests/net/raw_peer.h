// A hand-driven network peer for the server tests: raw blocks out, whole blocks in.
#pragma once

#include <poll.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "net/codec.h"
#include "net/framing.h"
#include "platform/net_socket.h"

namespace vexlor::net::testing {

using Bytes = std::vector<std::uint8_t>;

inline void put32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

/// A whole block around `records`, with `flags` in its header.
inline Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

inline Bytes makeBlock(const Bytes& records, std::uint8_t flags = 0) {
  Bytes b(kHeaderSize);
  writeHeader(b.data(), 1, flags, records);
  b.insert(b.end(), records.begin(), records.end());
  return b;
}

inline Bytes identifyRecord(const std::string& name, std::uint8_t caps = 0, std::uint16_t version = 0x6900) {
  Bytes body(name.begin(), name.end());
  body.insert(body.end(), {0, 0, caps, static_cast<std::uint8_t>(version), static_cast<std::uint8_t>(version >> 8)});
  Bytes r;
  put32(r, kRecIdentify);
  put32(r, static_cast<std::uint32_t>(body.size()));
  r.insert(r.end(), body.begin(), body.end());
  return r;
}

inline Bytes writeRecord(std::uint32_t offset, const Bytes& data) {
  Bytes r;
  put32(r, kRecWrite);
  put32(r, offset);
  put32(r, static_cast<std::uint32_t>(data.size()));
  r.insert(r.end(), data.begin(), data.end());
  return r;
}

inline Bytes readRecord(std::uint32_t offset, std::uint32_t size, std::uint32_t type = kRecReadNoData) {
  Bytes r;
  put32(r, type);
  put32(r, offset);
  put32(r, size);
  put32(r, 0);
  return r;
}

/// One peer over TCP or UDP; blocks received are cut by a BlockAssembler.
class RawPeer {
 public:
  RawPeer(int port, bool udp, int receiveBuffer = 0) : udp_(udp), server_{0x7F000001, static_cast<std::uint16_t>(port)} {
    if (udp) {
      auto s = platform::bindUdp({0x7F000001, 0});
      if (s) socket_ = s.take();
    } else {
      // The receive buffer is set before connecting so the window starts small.
      int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      if (receiveBuffer > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(server_.port);
      a.sin_addr.s_addr = htonl(server_.ip);
      (void)::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
      pollfd p{fd, POLLOUT, 0};
      (void)::poll(&p, 1, 5000);
      socket_ = platform::Socket(fd);
    }
  }
  bool send(const Bytes& bytes) {
    auto r = udp_ ? socket_.sendTo(bytes.data(), bytes.size(), server_) : socket_.send(bytes.data(), bytes.size());
    return r.error == 0 && r.bytes == bytes.size();
  }
  /// Waits up to `ms` for the next whole block; false on time-out, end of stream or a bad block.
  bool nextBlock(Bytes& records, int ms = 5000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      BlockAssembler::Block block;
      const auto outcome = rx_.next(block);
      if (outcome == BlockAssembler::Outcome::Block) {
        records.assign(block.records.begin(), block.records.end());
        return true;
      }
      if (outcome != BlockAssembler::Outcome::NeedMore) {
        bad = true;
        return false;
      }
      if (std::chrono::steady_clock::now() > deadline) return false;
      pollfd p{socket_.fd(), POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      if (udp_) rx_.clear();
      auto room = rx_.space();
      platform::NetAddress from;
      auto r = udp_ ? socket_.receiveFrom(room.data(), room.size(), from) : socket_.receive(room.data(), room.size());
      if (r.closed || r.error != 0) {
        ended = true;
        return false;
      }
      rx_.commit(r.bytes, 0);
    }
  }
  platform::Socket& socket() { return socket_; }
  std::size_t partial() const { return rx_.pending(); }
  bool bad = false;
  bool ended = false;

 private:
  bool udp_;
  platform::NetAddress server_;
  platform::Socket socket_;
  BlockAssembler rx_;
};

/// The first record of a block at `offset` whose raw bytes are returned; empty when none.
inline Bytes recordAt(const Bytes& records, std::uint32_t offset) {
  ServerRecordReader reader(records);
  ServerRecord r;
  while (reader.next(r)) {
    if (r.offset != offset) continue;
    if (r.type == kRecRunLength) {
      Bytes out(0x10000);
      const auto n = runLengthDecode(r.payload, out);
      out.resize(n == SIZE_MAX ? 0 : n);
      return out;
    }
    return Bytes(r.payload.begin(), r.payload.end());
  }
  return {};
}

}  // namespace vexlor::net::testing
