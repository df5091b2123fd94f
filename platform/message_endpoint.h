// Cross-process window messages: a named server endpoint on a dispatcher, and the client's connection to it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/dispatcher.h"
#include "platform/sys_result.h"

namespace vexlor::platform {

/// One message as SendMessage carries it.
struct WindowMessage {
  std::uint32_t message = 0;
  std::uint64_t wParam = 0;
  std::int64_t lParam = 0;
  /// A descriptor the peer passed with the message: open only while the handler runs (the
  /// endpoint closes it afterwards); -1 when none came or none could be received. A connection
  /// passes one descriptor in its life: the kernel drops any it sends after that.
  int descriptor = -1;
};

/// Who sent a message, as the kernel reports it for the connection.
struct PeerIdentity {
  std::uint32_t uid = 0;
  std::int32_t pid = 0;
  std::uint64_t connection = 0;  ///< unique per accepted connection in this process
};

/// The current user's private folder for endpoints: $XDG_RUNTIME_DIR/vexlor5, else
/// /tmp/vexlor5-<uid>; created mode 0700, and refused when it belongs to someone else.
SysResult<std::string> defaultEndpointFolder();

/// A server window reachable from other processes of the same user: a SOCK_SEQPACKET socket
/// named after the window class, mode 0600. Peers of other users are dropped on accept.
/// Messages are handled on the dispatcher's thread, one at a time, and in turns: each ready
/// connection gets one message per pass of the loop, so no peer can starve another or the
/// loop's timers, and none runs far ahead of the others over time (FairTurns). Out of descriptors, the endpoint stops accepting until one frees (existing
/// connections keep being served, and the loop does not spin).
class MessageEndpoint {
 public:
  using Handler = std::function<std::int64_t(const WindowMessage&, const PeerIdentity&)>;
  using GoneHandler = std::function<void(std::uint64_t connection)>;

  /// Listens at folder/className. Fails with EADDRINUSE when a live server already answers
  /// there; a stale socket file is replaced. Must be created and destroyed on the dispatcher's
  /// thread or while its loop is not running.
  static SysResult<std::unique_ptr<MessageEndpoint>> listen(Dispatcher& dispatcher, std::string_view folder,
                                                            std::string_view className, Handler handler,
                                                            GoneHandler onGone = {});
  ~MessageEndpoint();
  MessageEndpoint(const MessageEndpoint&) = delete;
  MessageEndpoint& operator=(const MessageEndpoint&) = delete;

  [[nodiscard]] const std::string& path() const;

 private:
  struct State;
  explicit MessageEndpoint(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
};

/// A client's connection to a server window. Blocking; one message in flight at a time.
class MessageConnection {
 public:
  MessageConnection() = default;
  ~MessageConnection();
  MessageConnection(MessageConnection&& other) noexcept;
  MessageConnection& operator=(MessageConnection&& other) noexcept;
  MessageConnection(const MessageConnection&) = delete;
  MessageConnection& operator=(const MessageConnection&) = delete;

  /// Connects to folder/className, waiting at most timeoutMs for a server that does not
  /// accept (ETIMEDOUT). ENOENT or ECONNREFUSED when no server runs there.
  static SysResult<MessageConnection> connect(std::string_view folder, std::string_view className,
                                              int timeoutMs = 5000);

  /// Sends and waits up to timeoutMs for the result: one send and one receive. ETIMEDOUT (the
  /// connection is closed then: a late reply would pair with the next message), or EPIPE when
  /// the server went. `message.descriptor`, when not -1, travels with the message (SCM_RIGHTS).
  SysResult<std::int64_t> send(const WindowMessage& message, int timeoutMs);

  [[nodiscard]] int fd() const { return fd_; }

 private:
  bool setTimeout(int timeoutMs);

  int fd_ = -1;
  int timeoutMs_ = -1;  // what SO_RCVTIMEO/SO_SNDTIMEO hold now
};

}  // namespace vexlor::platform
