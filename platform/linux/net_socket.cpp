// Non-blocking IPv4 sockets over POSIX: MSG_NOSIGNAL on every send, close-on-exec everywhere.
#include "platform/net_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vexlor::platform {
namespace {

// Converts the host-order ip and port held in NetAddress to the network byte order that
// sockaddr_in expects; fromSockaddr below does the reverse.
sockaddr_in toSockaddr(const NetAddress& a) {
  sockaddr_in s{};
  s.sin_family = AF_INET;
  s.sin_port = htons(a.port);
  s.sin_addr.s_addr = htonl(a.ip);
  return s;
}

NetAddress fromSockaddr(const sockaddr_in& s) { return {ntohl(s.sin_addr.s_addr), ntohs(s.sin_port)}; }

template <class T>
SysResult<T> fail(const char* what) {
  // errno is read first, because building the std::string below can make calls that overwrite it.
  const int e = errno;
  return SysResult<T>::failure(e, std::string(what) + ": " + std::strerror(e));
}

IoResult ioOutcome(ssize_t n) {
  IoResult r;
  if (n >= 0) {
    r.bytes = static_cast<std::size_t>(n);
    return r;
  }
  // EINTR is folded into wouldBlock, so callers treat an interrupted call like a full buffer and
  // simply try again later. Any other errno is passed on in error.
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
    r.wouldBlock = true;
  } else {
    r.error = errno;
  }
  return r;
}

}  // namespace

std::string NetAddress::ipText() const {
  char text[20];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", ip >> 24, (ip >> 16) & 0xFF, (ip >> 8) & 0xFF, ip & 0xFF);
  return text;
}

SysResult<NetAddress> parseNetAddress(std::string_view host, std::uint16_t port) {
  // "localhost" is mapped by hand because inet_pton accepts only numeric text; no other name is
  // resolved.
  if (host == "localhost") return SysResult<NetAddress>::success({0x7F000001, port});
  // inet_pton needs a NUL-terminated string, which a string_view does not guarantee.
  std::string text(host);
  in_addr a{};
  if (::inet_pton(AF_INET, text.c_str(), &a) != 1)
    return SysResult<NetAddress>::failure(EINVAL, "not an IPv4 address: " + text);
  return SysResult<NetAddress>::success({ntohl(a.s_addr), port});
}

Socket::~Socket() { close(); }

Socket& Socket::operator=(Socket&& other) noexcept {
  if (this != &other) {
    // The socket's own descriptor is closed before it takes over other's. other is left at -1, so
    // its destructor closes nothing.
    close();
    fd_ = other.release();
  }
  return *this;
}

int Socket::release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

void Socket::close() {
  // Resetting to -1 makes close safe to call twice; the destructor and move assignment both rely
  // on this.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

IoResult Socket::send(const void* data, std::size_t size) {
  // MSG_NOSIGNAL turns a send on a broken connection into an EPIPE error instead of a SIGPIPE.
  // MSG_DONTWAIT keeps the call non-blocking even if the descriptor is not.
  return ioOutcome(::send(fd_, data, size, MSG_NOSIGNAL | MSG_DONTWAIT));
}

IoResult Socket::sendTo(const void* data, std::size_t size, const NetAddress& to) {
  const sockaddr_in s = toSockaddr(to);
  return ioOutcome(::sendto(fd_, data, size, MSG_NOSIGNAL | MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&s),
                            sizeof s));
}

IoResult Socket::receive(void* data, std::size_t capacity) {
  auto r = ioOutcome(::recv(fd_, data, capacity, MSG_DONTWAIT));
  // Zero bytes from recv means the peer closed the stream, but only when there was room to read.
  // With capacity 0 a zero result says nothing, so closed stays false.
  if (r.error == 0 && !r.wouldBlock && r.bytes == 0 && capacity > 0) r.closed = true;
  return r;
}

IoResult Socket::receiveFrom(void* data, std::size_t capacity, NetAddress& from) {
  sockaddr_in s{};
  socklen_t len = sizeof s;
  auto r = ioOutcome(::recvfrom(fd_, data, capacity, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&s), &len));
  // from is written only when a datagram arrives; on would-block or error it keeps the caller's
  // value. A zero-length datagram is not reported as closed.
  if (r.error == 0 && !r.wouldBlock) from = fromSockaddr(s);
  return r;
}

void Socket::setBuffers(int sendBytes, int receiveBytes) {
  (void)::setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &sendBytes, sizeof sendBytes);
  (void)::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBytes, sizeof receiveBytes);
}

void Socket::setCoalesce(bool coalesce) {
  // coalesce true clears TCP_NODELAY, which leaves Nagle's algorithm to merge small writes. false
  // sends each write at once.
  const int noDelay = coalesce ? 0 : 1;
  (void)::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
}

void Socket::setBroadcast(bool on) {
  const int value = on ? 1 : 0;
  (void)::setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &value, sizeof value);
}

NetAddress Socket::localAddress() const {
  sockaddr_in s{};
  socklen_t len = sizeof s;
  // A failed lookup yields a default NetAddress rather than an error.
  if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&s), &len) != 0) return {};
  return fromSockaddr(s);
}

SysResult<Socket> listenTcp(const NetAddress& at, int backlog) {
  Socket s(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!s.valid()) return fail<Socket>("socket");
  // SO_REUSEADDR lets the port be bound again while old connections still sit in TIME_WAIT.
  const int on = 1;
  (void)::setsockopt(s.fd(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  const sockaddr_in addr = toSockaddr(at);
  // On any failure here the Socket's destructor closes the new descriptor.
  if (::bind(s.fd(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) return fail<Socket>("bind");
  if (::listen(s.fd(), backlog) != 0) return fail<Socket>("listen");
  return SysResult<Socket>::success(std::move(s));
}

SysResult<Socket> acceptTcp(Socket& listener, NetAddress& peer) {
  sockaddr_in s{};
  socklen_t len = sizeof s;
  // With no pending connection, the non-blocking listener makes accept4 fail with EAGAIN, which
  // comes back as a failure result. peer is set only on success.
  const int fd = ::accept4(listener.fd(), reinterpret_cast<sockaddr*>(&s), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd < 0) return fail<Socket>("accept");
  peer = fromSockaddr(s);
  return SysResult<Socket>::success(Socket(fd));
}

SysResult<Socket> connectTcp(const NetAddress& to, int timeoutMs) {
  Socket s(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!s.valid()) return fail<Socket>("socket");
  const sockaddr_in addr = toSockaddr(to);
  // A non-blocking connect usually returns EINPROGRESS; an immediate success skips the wait.
  if (::connect(s.fd(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    if (errno != EINPROGRESS) return fail<Socket>("connect");
    pollfd p{s.fd(), POLLOUT, 0};
    // The socket becomes writable once the handshake finishes or fails. A negative timeoutMs waits
    // without limit, as poll does.
    const int n = ::poll(&p, 1, timeoutMs);
    if (n == 0) return SysResult<Socket>::failure(ETIMEDOUT, "connect: timed out");
    if (n < 0) return fail<Socket>("poll");
    // Writability alone does not mean success: SO_ERROR holds the handshake's outcome, for example
    // ECONNREFUSED.
    int error = 0;
    socklen_t len = sizeof error;
    (void)::getsockopt(s.fd(), SOL_SOCKET, SO_ERROR, &error, &len);
    if (error != 0) return SysResult<Socket>::failure(error, std::string("connect: ") + std::strerror(error));
  }
  return SysResult<Socket>::success(std::move(s));
}

SysResult<Socket> bindUdp(const NetAddress& at) {
  Socket s(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!s.valid()) return fail<Socket>("socket");
  // No address reuse: on Linux it would let any other program, another user's too, bind the
  // same address and port and be handed datagrams meant for this one.
  const sockaddr_in addr = toSockaddr(at);
  if (::bind(s.fd(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) return fail<Socket>("bind");
  return SysResult<Socket>::success(std::move(s));
}

std::string computerName(std::size_t max) {
  char name[256] = {};
  // Passing one byte less than the size of the zeroed buffer keeps a terminator even when the name
  // is cut off. On failure the name "localhost" is used.
  if (::gethostname(name, sizeof name - 1) != 0) return "localhost";
  std::string text(name);
  // Example: with max 15, a 20-character name keeps its first 15 characters.
  if (text.size() > max) text.resize(max);
  return text;
}

}  // namespace vexlor::platform
