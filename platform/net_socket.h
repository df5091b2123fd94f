// Non-blocking IPv4 sockets for the network server and the client library: TCP and UDP, no SIGPIPE.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/sys_result.h"

namespace vexlor::platform {

/// An IPv4 address and port, both in host order.
struct NetAddress {
  std::uint32_t ip = 0;
  std::uint16_t port = 0;
  bool operator==(const NetAddress&) const = default;
  /// "a.b.c.d".
  std::string ipText() const;
};

/// Parses "a.b.c.d" or "localhost"; nullopt-like failure is an error result (no name lookups).
SysResult<NetAddress> parseNetAddress(std::string_view host, std::uint16_t port);

/// Outcome of one non-blocking transfer: bytes moved, 0 with `wouldBlock`, or an errno.
struct IoResult {
  std::size_t bytes = 0;
  bool wouldBlock = false;
  int error = 0;        ///< errno; 0 when fine
  bool closed = false;  ///< the peer closed the stream (receive only)
};

/// An owned, non-blocking socket descriptor. Closed on destruction.
class Socket {
 public:
  Socket() = default;
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket();
  Socket(Socket&& other) noexcept : fd_(other.release()) {}
  Socket& operator=(Socket&& other) noexcept;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  int fd() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release();
  void close();

  /// Sends without raising SIGPIPE; a stream that cannot take it all reports the part taken.
  IoResult send(const void* data, std::size_t size);
  IoResult sendTo(const void* data, std::size_t size, const NetAddress& to);
  IoResult receive(void* data, std::size_t capacity);
  /// A datagram; one longer than `capacity` is cut and reported with its true size clipped.
  IoResult receiveFrom(void* data, std::size_t capacity, NetAddress& from);
  /// Sets SO_SNDBUF / SO_RCVBUF (the kernel may round).
  void setBuffers(int sendBytes, int receiveBytes);
  /// TCP_NODELAY on (delay off) unless `coalesce`.
  void setCoalesce(bool coalesce);
  void setBroadcast(bool on);
  /// The bound local address (port 0 binds are resolved here).
  NetAddress localAddress() const;

 private:
  int fd_ = -1;
};

/// A listening TCP socket bound to `at` (port 0: any free port), address reuse on.
SysResult<Socket> listenTcp(const NetAddress& at, int backlog = 64);
/// Accepts one pending connection as a non-blocking socket; error EAGAIN when none.
SysResult<Socket> acceptTcp(Socket& listener, NetAddress& peer);
/// A non-blocking TCP connection to `to`, waited for up to timeoutMs.
SysResult<Socket> connectTcp(const NetAddress& to, int timeoutMs);
/// A UDP socket bound to `at` (port 0: any free port; ip 0 with port 0: ephemeral). Without
/// address reuse, so no other socket can share the address while it is bound.
SysResult<Socket> bindUdp(const NetAddress& at);

/// The computer's name (host name), cut to `max` characters.
std::string computerName(std::size_t max = 63);

}  // namespace vexlor::platform
