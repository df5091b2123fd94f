// Window messages between processes over Unix-domain SOCK_SEQPACKET sockets, peers checked with SO_PEERCRED.
#include "platform/message_endpoint.h"

#include <fcntl.h>
#include <sys/time.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "platform/fair_turns.h"

namespace vexlor::platform {
namespace {

// The bytes of one message and of one reply on the socket.
struct WireMessage {
  std::uint32_t message;
  // Always sent as 0.
  std::uint32_t reserved;
  std::uint64_t wParam;
  std::int64_t lParam;
};
// Both sides transfer exactly 24 bytes per message; any other received size ends the connection.
static_assert(sizeof(WireMessage) == 24);

// How many connections the kernel queues before a connecting client waits in connect.
constexpr int kBacklog = 64;
// Caps accepts per readiness callback, so a burst of connects cannot keep the loop from other
// watches and timers.
constexpr int kAcceptsPerTurn = 16;
constexpr std::uint64_t kAcceptPauseMs = 250;
// While clients wait for a slower one, how often the ones that stopped sending are dropped.
constexpr std::uint64_t kSweepMs = 1;
constexpr const char* kFolderName = "vexlor5";

std::string errorText(const char* what, int error) { return std::string(what) + ": " + std::strerror(error); }

// Builds "folder/className" in path and address. An empty name, a name with '/' or a path that
// leaves no room for the terminator in sun_path fails; on Linux sun_path is 108 bytes, so a
// 107-byte path fits and a 108-byte one is refused.
bool makeAddress(std::string_view folder, std::string_view className, sockaddr_un& address, std::string& path) {
  path.assign(folder);
  path += '/';
  path += className;
  if (className.empty() || className.find('/') != std::string_view::npos || path.size() >= sizeof address.sun_path) {
    return false;
  }
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// A private folder: ours, a directory, and closed to everyone else.
SysResult<std::string> privateFolder(const std::string& path) {
  // EEXIST is accepted; the type and owner checks below decide whether the existing entry can be
  // used.
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    return SysResult<std::string>::failure(errno, errorText("mkdir", errno));
  }
  struct stat info {};
  // lstat does not follow a symbolic link, so a link at the path is not a directory and is
  // refused.
  if (::lstat(path.c_str(), &info) != 0) return SysResult<std::string>::failure(errno, errorText("lstat", errno));
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) {
    return SysResult<std::string>::failure(EACCES, "endpoint folder " + path + " belongs to someone else");
  }
  // Any group or other bit is removed: a folder found at 0755 becomes 0700.
  if ((info.st_mode & 077) != 0 && ::chmod(path.c_str(), 0700) != 0) {
    return SysResult<std::string>::failure(errno, errorText("chmod", errno));
  }
  return SysResult<std::string>::success(path);
}

}  // namespace

SysResult<std::string> defaultEndpointFolder() {
  // XDG_RUNTIME_DIR is used only if it is absolute, a directory and owned by this user; otherwise
  // the folder is /tmp/vexlor5-<uid>, such as /tmp/vexlor5-1000 for uid 1000.
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') {
    struct stat info {};
    if (::stat(runtime, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid()) {
      return privateFolder(std::string(runtime) + "/" + kFolderName);
    }
  }
  return privateFolder("/tmp/" + std::string(kFolderName) + "-" + std::to_string(::getuid()));
}

// Every dispatcher callback holds only a weak_ptr to this state, so one that fires after the
// endpoint is gone finds nothing and returns.
struct MessageEndpoint::State : std::enable_shared_from_this<State> {
  struct Connection {
    WatchId watch = 0;
    PeerIdentity peer;
    // Until the connection has passed its one descriptor, messages are received with room for
    // it; after, without (the kernel drops anything passed then), which costs less per message.
    bool takesDescriptor = true;
    // This connection's position in the fair rotation; its key is the socket fd.
    FairTurns::Place place;
  };

  State(Dispatcher& d, Handler h, GoneHandler g) : dispatcher(d), handler(std::move(h)), onGone(std::move(g)) {}

  Dispatcher& dispatcher;
  Handler handler;
  GoneHandler onGone;
  std::string path;
  int listenFd = -1;
  WatchId listenWatch = 0;
  TimerId resumeTimer = 0;  // accepting paused for want of descriptors
  // Keyed by socket fd, which serve and drop use to find a connection again.
  std::map<int, Connection> connections;
  // Connection numbers start at 1 and are never reused by this endpoint; onGone reports them.
  std::uint64_t nextConnection = 1;
  FairTurns turns;
  TimerId sweepTimer = 0;  // while connections are parked: drops the ones that stopped sending

  // A parked connection sleeps in its receive; its watch still reports a hangup.
  void park(Connection& connection) {
    // Interest 0 stops readability callbacks; the unread message stays queued in the socket until
    // the connection is woken.
    dispatcher.setWatchInterest(connection.watch, 0);
    // One timer serves all parked connections; it already runs if set.
    if (sweepTimer != 0) return;
    std::weak_ptr<State> weak = weak_from_this();
    // A repeating timer: each tick drops stale parked ones, wakes those now allowed, and kills
    // itself once nothing is parked.
    sweepTimer = dispatcher.startTimer(
        kSweepMs,
        [weak] {
          if (auto s = weak.lock()) {
            s->turns.sweep();
            s->wakeAllowed();
            if (!s->turns.anyParked()) {
              s->dispatcher.killTimer(s->sweepTimer);
              s->sweepTimer = 0;
            }
          }
        },
        true);
  }

  void wakeAllowed() {
    // Restores readable interest for each fd the rotation lets through; an fd no longer in the map
    // is skipped.
    turns.wakeAllowed([this](int fd) {
      auto found = connections.find(fd);
      if (found != connections.end()) dispatcher.setWatchInterest(found->second.watch, kReadable);
    });
  }

  bool watchListener() {
    std::weak_ptr<State> weak = weak_from_this();
    listenWatch = dispatcher.watchFd(listenFd, kReadable, [weak](unsigned) {
      if (auto s = weak.lock()) s->acceptSome();
    });
    // A watch id of 0 means the dispatcher could not watch the socket.
    return listenWatch != 0;
  }

  // Out of descriptors the listening socket stays readable: watching it would spin the loop.
  // Accepting resumes when one of our connections closes, or after a pause.
  void pauseAccepting() {
    // Already paused: returning here keeps a second resume timer from starting.
    if (listenWatch == 0) return;
    dispatcher.unwatchFd(listenWatch);
    listenWatch = 0;
    std::weak_ptr<State> weak = weak_from_this();
    // One-shot timer; a connection closing first resumes earlier through drop.
    resumeTimer = dispatcher.startTimer(
        kAcceptPauseMs,
        [weak] {
          if (auto s = weak.lock()) {
            s->resumeTimer = 0;
            s->resumeAccepting();
          }
        },
        false);
  }

  void resumeAccepting() {
    // Does nothing once the listener is closed or already watched; a pending resume timer is
    // killed so it does not fire after resuming.
    if (listenFd < 0 || listenWatch != 0) return;
    if (resumeTimer != 0) {
      dispatcher.killTimer(resumeTimer);
      resumeTimer = 0;
    }
    (void)watchListener();
  }

  void acceptSome() {
    for (int turn = 0; turn < kAcceptsPerTurn; ++turn) {
      // Non-blocking sockets keep a receive in serve from stalling the loop. When the queue is
      // empty accept4 fails with EAGAIN and the loop simply ends; only a shortage of descriptors
      // or memory pauses accepting.
      const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) pauseAccepting();
        return;
      }
      ucred credentials{};
      socklen_t length = sizeof credentials;
      // SO_PEERCRED gives the uid and pid of the process that connected; connections from other
      // users are closed without a reply.
      if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || credentials.uid != ::getuid()) {
        ::close(fd);
        continue;
      }
      Connection connection;
      connection.peer = {credentials.uid, credentials.pid, nextConnection++};
      connection.place.key = fd;
      std::weak_ptr<State> weak = weak_from_this();
      // The callback captures the fd, not the connection; serve looks it up again, so a callback
      // for a dropped fd does nothing.
      connection.watch = dispatcher.watchFd(fd, kReadable, [weak, fd](unsigned bits) {
        if (auto state = weak.lock()) state->serve(fd, bits);
      });
      if (connection.watch == 0) {
        ::close(fd);
        continue;
      }
      connections.emplace(fd, connection);
    }
  }

  // One message and at most one descriptor passed with it (any more are closed).
  static ssize_t receiveWithDescriptor(int fd, WireMessage& wire, int& passed) {
    iovec data{&wire, sizeof wire};
    // Room for one descriptor only.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    msghdr header{};
    header.msg_iov = &data;
    header.msg_iovlen = 1;
    header.msg_control = control;
    header.msg_controllen = sizeof control;
    // MSG_TRUNC makes recvmsg return the full length of a longer message, so it is seen as the
    // wrong size rather than silently cut to 24 bytes; MSG_CMSG_CLOEXEC marks received descriptors
    // close-on-exec.
    const ssize_t got = ::recvmsg(fd, &header, MSG_DONTWAIT | MSG_TRUNC | MSG_CMSG_CLOEXEC);
    if (got < 0) return got;
    for (cmsghdr* c = CMSG_FIRSTHDR(&header); c != nullptr; c = CMSG_NXTHDR(&header, c)) {
      if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
      // The number of ints in this control message, from its length minus the header.
      const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
      for (std::size_t i = 0; i < count; ++i) {
        int one;
        // Copied out because CMSG_DATA need not be aligned for int.
        std::memcpy(&one, CMSG_DATA(c) + i * sizeof(int), sizeof one);
        if (passed < 0) {
          passed = one;
        } else {
          ::close(one);  // one descriptor per message
        }
      }
    }
    return got;
  }

  // One message per call: the loop comes back while the peer has more, after the other ready
  // peers and the due timers have had their turn.
  void serve(int fd, unsigned bits) {
    auto found = connections.find(fd);
    if (found == connections.end()) return;
    // A hangup is always handled, so a closed peer is dropped even when it is not its turn;
    // otherwise a connection the rotation does not allow yet is parked.
    if ((bits & kHangup) == 0 && !turns.mayServe(found->second.place)) {
      park(found->second);
      return;
    }
    WireMessage wire{};
    int passed = -1;
    const ssize_t got = found->second.takesDescriptor ? receiveWithDescriptor(fd, wire, passed)
                                                      : ::recv(fd, &wire, sizeof wire, MSG_DONTWAIT | MSG_TRUNC);
    // Nothing queued: ordinarily the next readiness callback retries, but with a hangup nothing
    // more will come, so the connection is dropped.
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) {
      if (bits & kHangup) drop(fd);
      return;
    }
    // After the first descriptor, later messages are read with plain recv.
    if (passed >= 0) found->second.takesDescriptor = false;
    // A closed peer, a socket error or a message of the wrong size ends the connection.
    if (got != static_cast<ssize_t>(sizeof wire)) {
      // A descriptor that came with a bad message is closed, not handed on.
      if (passed >= 0) ::close(passed);
      drop(fd);
      return;
    }
    // The rotation is told before the handler runs, so other waiting connections can be woken
    // while it works.
    turns.served(found->second.place);
    wakeAllowed();
    // Copied because the handler may drop this connection and invalidate the iterator.
    const PeerIdentity peer = found->second.peer;
    const std::int64_t result = handler(WindowMessage{wire.message, wire.wParam, wire.lParam, passed}, peer);
    // The passed descriptor lives only for the handler call; a handler that keeps it must
    // duplicate it.
    if (passed >= 0) ::close(passed);
    // The handler may have closed the endpoint; the fd number could already belong to another file.
    if (connections.find(fd) == connections.end()) return;
    // The reply is the 8-byte handler result. MSG_NOSIGNAL turns a closed peer into an error
    // instead of SIGPIPE; MSG_DONTWAIT drops a peer whose buffer is full rather than blocking the
    // loop.
    if (::send(fd, &result, sizeof result, MSG_DONTWAIT | MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof result)) {
      drop(fd);
    }
  }

  // Leaves the rotation, stops the watch before closing so a reused fd number is never watched
  // under the old callback, then erases; onGone runs last, after the state is consistent.
  void drop(int fd) {
    auto found = connections.find(fd);
    if (found == connections.end()) return;
    const std::uint64_t id = found->second.peer.connection;
    turns.gone(found->second.place);
    dispatcher.unwatchFd(found->second.watch);
    ::close(fd);
    connections.erase(found);
    wakeAllowed();
    resumeAccepting();  // a descriptor is free again
    if (onGone) onGone(id);
  }

  // Tears down without calling onGone; also used to undo a half-finished listen.
  void closeAll() {
    for (auto& [fd, connection] : connections) {
      dispatcher.unwatchFd(connection.watch);
      ::close(fd);
    }
    turns.clear();
    connections.clear();
    if (sweepTimer != 0) {
      dispatcher.killTimer(sweepTimer);
      sweepTimer = 0;
    }
    if (resumeTimer != 0) {
      dispatcher.killTimer(resumeTimer);
      resumeTimer = 0;
    }
    if (listenFd >= 0) {
      if (listenWatch != 0) dispatcher.unwatchFd(listenWatch);
      listenWatch = 0;
      ::close(listenFd);
      ::unlink(path.c_str());
      listenFd = -1;
    }
  }
};

SysResult<std::unique_ptr<MessageEndpoint>> MessageEndpoint::listen(Dispatcher& dispatcher, std::string_view folder,
                                                                    std::string_view className, Handler handler,
                                                                    GoneHandler onGone) {
  using Result = SysResult<std::unique_ptr<MessageEndpoint>>;
  auto state = std::make_shared<State>(dispatcher, std::move(handler), std::move(onGone));
  sockaddr_un address{};
  if (!makeAddress(folder, className, address, state->path)) return Result::failure(ENAMETOOLONG, "bad endpoint path");

  // A socket file that nobody answers on is left over from a server that died.
  struct stat info {};
  // An existing entry is accepted only if it is a socket owned by this user; if a connect succeeds
  // a live server holds it, otherwise it is stale and removed.
  if (::lstat(state->path.c_str(), &info) == 0) {
    if (!S_ISSOCK(info.st_mode) || info.st_uid != ::getuid()) {
      return Result::failure(EEXIST, state->path + " exists and is not our socket");
    }
    auto probe = MessageConnection::connect(folder, className);
    if (probe) return Result::failure(EADDRINUSE, "a server already answers at " + state->path);
    ::unlink(state->path.c_str());
  }

  // Non-blocking, so accept4 returns EAGAIN once the queue is empty instead of waiting.
  state->listenFd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (state->listenFd < 0) return Result::failure(errno, errorText("socket", errno));
  if (::bind(state->listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    const int error = errno;
    ::close(state->listenFd);
    state->listenFd = -1;
    return Result::failure(error, errorText("bind", error));
  }
  // The socket file is limited to its owner as well as its folder; on failure closeAll also
  // removes the bound file.
  if (::chmod(state->path.c_str(), 0600) != 0 || ::listen(state->listenFd, kBacklog) != 0) {
    const int error = errno;
    state->closeAll();
    return Result::failure(error, errorText("listen", error));
  }
  if (!state->watchListener()) {
    state->closeAll();
    return Result::failure(EIO, "cannot watch the endpoint socket");
  }
  return Result::success(std::unique_ptr<MessageEndpoint>(new MessageEndpoint(std::move(state))));
}

MessageEndpoint::MessageEndpoint(std::shared_ptr<State> state) : state_(std::move(state)) {}

// The state's only strong reference is held here, so after teardown queued callbacks find their
// weak_ptr expired.
MessageEndpoint::~MessageEndpoint() { state_->closeAll(); }

const std::string& MessageEndpoint::path() const { return state_->path; }

MessageConnection::~MessageConnection() {
  if (fd_ >= 0) ::close(fd_);
}

// The source keeps no descriptor and a timeout of -1.
MessageConnection::MessageConnection(MessageConnection&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), timeoutMs_(std::exchange(other.timeoutMs_, -1)) {}

MessageConnection& MessageConnection::operator=(MessageConnection&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    timeoutMs_ = std::exchange(other.timeoutMs_, -1);
  }
  return *this;
}

bool MessageConnection::setTimeout(int timeoutMs) {
  // An unchanged value skips the two setsockopt calls.
  if (timeoutMs == timeoutMs_) return true;
  timeval limit{};
  // Zero or negative leaves the timeval zeroed, which means no limit; 2500 ms becomes 2 s and
  // 500000 µs.
  if (timeoutMs > 0) {
    limit.tv_sec = timeoutMs / 1000;
    limit.tv_usec = (timeoutMs % 1000) * 1000;
  }
  if (::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) != 0 ||
      ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) != 0) {
    return false;
  }
  timeoutMs_ = timeoutMs;
  return true;
}

SysResult<MessageConnection> MessageConnection::connect(std::string_view folder, std::string_view className,
                                                        int timeoutMs) {
  sockaddr_un address{};
  std::string path;
  if (!makeAddress(folder, className, address, path)) {
    return SysResult<MessageConnection>::failure(ENAMETOOLONG, "bad endpoint path");
  }
  MessageConnection connection;
  // Blocking socket: waits are bounded only by the send and receive timeouts set below.
  connection.fd_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (connection.fd_ < 0) return SysResult<MessageConnection>::failure(errno, errorText("socket", errno));
  // A server that stops accepting leaves us in its backlog; the send timeout bounds that wait.
  if (!connection.setTimeout(timeoutMs)) return SysResult<MessageConnection>::failure(errno, errorText("setsockopt", errno));
  int rc;
  // A connect interrupted by a signal is retried.
  do {
    rc = ::connect(connection.fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    // A connect that timed out while the server's backlog was full fails with EAGAIN and is
    // reported as ETIMEDOUT.
    if (errno == EAGAIN) return SysResult<MessageConnection>::failure(ETIMEDOUT, "the server does not accept connections");
    return SysResult<MessageConnection>::failure(errno, errorText("connect", errno));
  }
  // The server must be run by our own user, or it could feed us anything.
  ucred credentials{};
  socklen_t length = sizeof credentials;
  if (::getsockopt(connection.fd_, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
      credentials.uid != ::getuid()) {
    return SysResult<MessageConnection>::failure(EACCES, "server at " + path + " belongs to another user");
  }
  return SysResult<MessageConnection>::success(std::move(connection));
}

SysResult<std::int64_t> MessageConnection::send(const WindowMessage& message, int timeoutMs) {
  using Result = SysResult<std::int64_t>;
  if (fd_ < 0) return Result::failure(ENOTCONN, "not connected");
  if (!setTimeout(timeoutMs)) return Result::failure(errno, errorText("setsockopt", errno));
  // Reserved is always sent as 0.
  WireMessage wire{message.message, 0, message.wParam, message.lParam};
  iovec data{&wire, sizeof wire};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr header{};
  header.msg_iov = &data;
  header.msg_iovlen = 1;
  // A control message is attached only for a real descriptor, one per message.
  if (message.descriptor >= 0) {
    header.msg_control = control;
    header.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&header);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(c), &message.descriptor, sizeof(int));
  }
  ssize_t sent;
  do {
    // Without a descriptor the plain send: the kernel copies no message header for it.
    sent = message.descriptor >= 0 ? ::sendmsg(fd_, &header, MSG_NOSIGNAL)
                                    : ::send(fd_, &wire, sizeof wire, MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  if (sent != static_cast<ssize_t>(sizeof wire)) {
    // A send that timed out ends the connection; later calls fail with ENOTCONN.
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      ::close(fd_);
      fd_ = -1;
      return Result::failure(ETIMEDOUT, "the server does not take messages");
    }
    return Result::failure(errno, errorText("send", errno));
  }
  std::int64_t result = 0;
  ssize_t got;
  do {
    // Waits up to the receive timeout for the server's 8-byte result.
    got = ::recv(fd_, &result, sizeof result, 0);
  } while (got < 0 && errno == EINTR);
  if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
    // A late reply would be taken for the next message's; this connection is done.
    ::close(fd_);
    fd_ = -1;
    return Result::failure(ETIMEDOUT, "no reply from the server");
  }
  // The peer closed before replying.
  if (got == 0) return Result::failure(EPIPE, "the server closed the connection");
  // Any other reply length fails; the code is errno when set, else EPROTO.
  if (got != static_cast<ssize_t>(sizeof result)) return Result::failure(errno ? errno : EPROTO, "bad reply");
  return Result::success(result);
}

}  // namespace vexlor::platform
