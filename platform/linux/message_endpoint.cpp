// Window messages between processes over Unix-domain SOCK_SEQPACKET sockets, peers checked with SO_PEERCRED.
#include "platform/message_endpoint.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>

namespace vexlor::platform {
namespace {

// The bytes of one message and of one reply on the socket.
struct WireMessage {
  std::uint32_t message;
  std::uint32_t reserved;
  std::uint64_t wParam;
  std::int64_t lParam;
};
static_assert(sizeof(WireMessage) == 24);

constexpr int kBacklog = 64;
constexpr const char* kFolderName = "vexlor5";

std::string errorText(const char* what, int error) { return std::string(what) + ": " + std::strerror(error); }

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
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    return SysResult<std::string>::failure(errno, errorText("mkdir", errno));
  }
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return SysResult<std::string>::failure(errno, errorText("lstat", errno));
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) {
    return SysResult<std::string>::failure(EACCES, "endpoint folder " + path + " belongs to someone else");
  }
  if ((info.st_mode & 077) != 0 && ::chmod(path.c_str(), 0700) != 0) {
    return SysResult<std::string>::failure(errno, errorText("chmod", errno));
  }
  return SysResult<std::string>::success(path);
}

}  // namespace

SysResult<std::string> defaultEndpointFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') {
    struct stat info {};
    if (::stat(runtime, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid()) {
      return privateFolder(std::string(runtime) + "/" + kFolderName);
    }
  }
  return privateFolder("/tmp/" + std::string(kFolderName) + "-" + std::to_string(::getuid()));
}

struct MessageEndpoint::State : std::enable_shared_from_this<State> {
  struct Connection {
    WatchId watch = 0;
    PeerIdentity peer;
  };

  State(Dispatcher& d, Handler h, GoneHandler g) : dispatcher(d), handler(std::move(h)), onGone(std::move(g)) {}

  Dispatcher& dispatcher;
  Handler handler;
  GoneHandler onGone;
  std::string path;
  int listenFd = -1;
  WatchId listenWatch = 0;
  std::map<int, Connection> connections;
  std::uint64_t nextConnection = 1;

  void acceptAll() {
    for (;;) {
      const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) return;
      ucred credentials{};
      socklen_t length = sizeof credentials;
      if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || credentials.uid != ::getuid()) {
        ::close(fd);
        continue;
      }
      Connection connection;
      connection.peer = {credentials.uid, credentials.pid, nextConnection++};
      std::weak_ptr<State> weak = weak_from_this();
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

  void serve(int fd, unsigned bits) {
    auto found = connections.find(fd);
    if (found == connections.end()) return;
    const PeerIdentity peer = found->second.peer;
    for (;;) {
      WireMessage wire{};
      const ssize_t got = ::recv(fd, &wire, sizeof wire, MSG_DONTWAIT | MSG_TRUNC);
      if (got < 0 && (errno == EAGAIN || errno == EINTR)) {
        if (bits & kHangup) break;
        return;
      }
      // A closed peer, a socket error or a message of the wrong size ends the connection.
      if (got != static_cast<ssize_t>(sizeof wire)) break;
      const std::int64_t result = handler(WindowMessage{wire.message, wire.wParam, wire.lParam}, peer);
      // The handler may have closed the endpoint; the fd number could already belong to another file.
      if (connections.find(fd) == connections.end()) return;
      if (::send(fd, &result, sizeof result, MSG_DONTWAIT | MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof result)) {
        break;
      }
    }
    drop(fd);
  }

  void drop(int fd) {
    auto found = connections.find(fd);
    if (found == connections.end()) return;
    const std::uint64_t id = found->second.peer.connection;
    dispatcher.unwatchFd(found->second.watch);
    ::close(fd);
    connections.erase(found);
    if (onGone) onGone(id);
  }

  void closeAll() {
    for (auto& [fd, connection] : connections) {
      dispatcher.unwatchFd(connection.watch);
      ::close(fd);
    }
    connections.clear();
    if (listenFd >= 0) {
      dispatcher.unwatchFd(listenWatch);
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
  if (::lstat(state->path.c_str(), &info) == 0) {
    if (!S_ISSOCK(info.st_mode) || info.st_uid != ::getuid()) {
      return Result::failure(EEXIST, state->path + " exists and is not our socket");
    }
    auto probe = MessageConnection::connect(folder, className);
    if (probe) return Result::failure(EADDRINUSE, "a server already answers at " + state->path);
    ::unlink(state->path.c_str());
  }

  state->listenFd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (state->listenFd < 0) return Result::failure(errno, errorText("socket", errno));
  if (::bind(state->listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    const int error = errno;
    ::close(state->listenFd);
    state->listenFd = -1;
    return Result::failure(error, errorText("bind", error));
  }
  if (::chmod(state->path.c_str(), 0600) != 0 || ::listen(state->listenFd, kBacklog) != 0) {
    const int error = errno;
    state->closeAll();
    return Result::failure(error, errorText("listen", error));
  }
  std::weak_ptr<State> weak = state;
  state->listenWatch = dispatcher.watchFd(state->listenFd, kReadable, [weak](unsigned) {
    if (auto s = weak.lock()) s->acceptAll();
  });
  if (state->listenWatch == 0) {
    state->closeAll();
    return Result::failure(EIO, "cannot watch the endpoint socket");
  }
  return Result::success(std::unique_ptr<MessageEndpoint>(new MessageEndpoint(std::move(state))));
}

MessageEndpoint::MessageEndpoint(std::shared_ptr<State> state) : state_(std::move(state)) {}

MessageEndpoint::~MessageEndpoint() { state_->closeAll(); }

const std::string& MessageEndpoint::path() const { return state_->path; }

MessageConnection::~MessageConnection() {
  if (fd_ >= 0) ::close(fd_);
}

MessageConnection::MessageConnection(MessageConnection&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

MessageConnection& MessageConnection::operator=(MessageConnection&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

SysResult<MessageConnection> MessageConnection::connect(std::string_view folder, std::string_view className) {
  sockaddr_un address{};
  std::string path;
  if (!makeAddress(folder, className, address, path)) {
    return SysResult<MessageConnection>::failure(ENAMETOOLONG, "bad endpoint path");
  }
  MessageConnection connection;
  connection.fd_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (connection.fd_ < 0) return SysResult<MessageConnection>::failure(errno, errorText("socket", errno));
  if (::connect(connection.fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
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
  const WireMessage wire{message.message, 0, message.wParam, message.lParam};
  if (::send(fd_, &wire, sizeof wire, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof wire)) {
    return Result::failure(errno, errorText("send", errno));
  }
  pollfd waiting{fd_, POLLIN, 0};
  int ready;
  do {
    ready = ::poll(&waiting, 1, timeoutMs);
  } while (ready < 0 && errno == EINTR);
  if (ready == 0) {
    // A late reply would be taken for the next message's; this connection is done.
    ::close(fd_);
    fd_ = -1;
    return Result::failure(ETIMEDOUT, "no reply from the server");
  }
  if (ready < 0) return Result::failure(errno, errorText("poll", errno));
  std::int64_t result = 0;
  const ssize_t got = ::recv(fd_, &result, sizeof result, 0);
  if (got == 0) return Result::failure(EPIPE, "the server closed the connection");
  if (got != static_cast<ssize_t>(sizeof result)) return Result::failure(errno ? errno : EPROTO, "bad reply");
  return Result::success(result);
}

}  // namespace vexlor::platform
