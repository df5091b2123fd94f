// The local transport: a sealed memory object passed once to the module's window, then one message per request.
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <new>
#include <string>

#include "client/transport.h"
#include "platform/atom_table.h"
#include "platform/message_endpoint.h"
#include "platform/shared_memory.h"

namespace vexlor::client {
namespace {

// Window classes are tried in this order, and the first one that connects is used; the second is
// tried only when the first fails.
constexpr const char* kServerClasses[] = {"VXLRMAIN", "FS98MAIN"};
constexpr const char* kPrimaryMessageName = "ZorarAve:IPC";
constexpr std::uint32_t kMsgIdentify = 1152;
constexpr std::uint32_t kMsgAttachMapping = 0x10001;
constexpr std::int64_t kModuleIdentification = 0x56584C35;
constexpr std::size_t kMappingSize = 0x10400;  // a whole-area read with its header fits
constexpr int kConnectTimeoutMs = 5000;
constexpr int kReplyTimeoutMs = 10000;

// Numbers the mappings within this process so that each label differs: two opens in one process
// give labels ending ":0" and ":1".
std::atomic<unsigned> mappingCounter{0};

// Any errno other than an access or time-out error, ENOENT included, is reported as no server.
vexlor_status statusForConnect(int error) {
  if (error == EACCES || error == EPERM) return VEXLOR_ERR_ACCESS;
  if (error == ETIMEDOUT) return VEXLOR_ERR_TIMEOUT;
  return VEXLOR_ERR_NO_SERVER;
}

// The mapping is unnamed and sealed: the module can rely on its size for as long as it maps
// it, and nothing of it outlives this process and the connection, however they end.
class LocalTransport final : public Transport {
 public:
  // Takes ownership of the connection and the mapping; `atom` is the nonzero reply the server gave
  // to the attach message.
  LocalTransport(platform::MessageConnection connection, platform::SharedMemory mapping, std::uint32_t message,
                 std::uint16_t atom, std::string where)
      : connection_(std::move(connection)), mapping_(std::move(mapping)), message_(message), atom_(atom),
        where_(std::move(where)) {}

  const char* description() const override { return where_.c_str(); }

  std::uint8_t* buffer() override { return mapping_.data(); }
  std::size_t capacity() const override { return mapping_.size(); }

  // The request list already sits in the shared mapping, so the message carries only the
  // registered number and the atom. Only a reply of exactly 1 counts as accepted; any other value
  // is a refusal.
  vexlor_status process(std::size_t, std::string& error) override {
    auto reply = connection_.send({message_, atom_, 0}, kReplyTimeoutMs);
    if (!reply) {
      error = reply.message() + " (" + where_ + ")";
      return reply.error() == ETIMEDOUT ? VEXLOR_ERR_TIMEOUT : VEXLOR_ERR_SEND;
    }
    if (*reply != 1) {
      error = "the server refused the request list (" + where_ + ")";
      return VEXLOR_ERR_REFUSED;
    }
    return VEXLOR_OK;
  }

 private:
  platform::MessageConnection connection_;
  platform::SharedMemory mapping_;
  std::uint32_t message_;
  std::uint16_t atom_;
  std::string where_;
};

// SO_PEERCRED gives the peer's process id on a local socket; when the call fails or the id is not
// positive, the text names only the folder.
std::string describe(const std::string& folder, int fd) {
  std::string text = "the module in " + folder;
  ucred peer{};
  socklen_t length = sizeof peer;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.pid > 0) {
    text += " (process " + std::to_string(peer.pid) + ")";
  }
  return text;
}

}  // namespace

vexlor_status openLocal(const char* folder, std::unique_ptr<Transport>& out, std::string& error) {
  std::string where;
  // A null folder means the user's default endpoint folder, whose lookup can itself fail.
  if (folder != nullptr) {
    where = folder;
  } else {
    auto found = platform::defaultEndpointFolder();
    if (!found) {
      error = "no folder for the simulator's endpoints: " + found.message();
      return statusForConnect(found.error());
    }
    where = found.take();
  }

  platform::MessageConnection connection;
  // Starts as ENOENT so that, if every class fails with some other error, the result is "no
  // server". An EACCES or ETIMEDOUT from any attempt is kept, with a later one replacing an
  // earlier one, and `error` holds the last attempt's message.
  int connectError = ENOENT;
  for (const char* windowClass : kServerClasses) {
    auto connected = platform::MessageConnection::connect(where, windowClass, kConnectTimeoutMs);
    if (connected) {
      connection = connected.take();
      connectError = 0;
      break;
    }
    error = connected.message();
    if (connected.error() == EACCES || connected.error() == ETIMEDOUT) connectError = connected.error();
  }
  if (connectError != 0) {
    // The access message keeps the last connect message in brackets; the other two replace it.
    error = connectError == EACCES ? "the VEXLOR5 server in " + where + " belongs to another user (" + error + ")"
            : connectError == ETIMEDOUT ? "the VEXLOR5 server in " + where + " did not accept the connection within 5 s"
                                        : "no VEXLOR5 server is running in " + where;
    return statusForConnect(connectError);
  }

  // Whatever answers must reply to the identify message with exactly kModuleIdentification before
  // anything else is sent.
  auto identity = connection.send({kMsgIdentify, 0, 0}, kReplyTimeoutMs);
  if (!identity) {
    error = "the server in " + where + " did not answer: " + identity.message();
    return identity.error() == ETIMEDOUT ? VEXLOR_ERR_TIMEOUT : VEXLOR_ERR_SEND;
  }
  if (*identity != kModuleIdentification) {
    error = "what answers in " + where + " is not VEXLOR5";
    return VEXLOR_ERR_NOT_SERVER;
  }

  // The request message's number, registered once in the user's table (it never goes away).
  std::uint32_t message = 0;
  {
    // The table lives only inside this block, so it is released once the number is registered.
    auto table = platform::AtomTable::openForUser();
    if (!table) return table.error() == EACCES ? VEXLOR_ERR_ACCESS : VEXLOR_ERR_ATOM;
    message = table->registerMessage(kPrimaryMessageName);
  }
  // A zero number means registration failed, so the request message cannot be sent.
  if (message == 0) return VEXLOR_ERR_ATOM;

  // The label carries our process id after "IPC:", as a named mapping's would.
  char label[64];
  // For example, a process id of 0x1A2B with the counter at 0 gives "VXLRCLIENT:IPC:1A2B:0".
  std::snprintf(label, sizeof label, "VXLRCLIENT:IPC:%X:%u", static_cast<unsigned>(::getpid()),
                mappingCounter.fetch_add(1));
  auto mapping = platform::SharedMemory::createSealed(label, kMappingSize);
  if (!mapping) {
    error = mapping.message();
    return VEXLOR_ERR_MAPPING;
  }
  // The mapping's descriptor travels with the attach message. A reply of 0 is a refusal, and a
  // nonzero reply becomes the 16-bit atom sent with every request.
  auto attached = connection.send({kMsgAttachMapping, 0, 0, mapping->fd()}, kReplyTimeoutMs);
  if (!attached) {
    error = attached.message();
    return attached.error() == ETIMEDOUT ? VEXLOR_ERR_TIMEOUT : VEXLOR_ERR_SEND;
  }
  if (*attached == 0) {
    error = "the server did not take the request mapping";
    return VEXLOR_ERR_MAPPING;
  }
  // Built before `connection` is moved into the transport, because it needs the connection's
  // descriptor.
  std::string description = describe(where, connection.fd());
  // With the nothrow form a failed allocation gives null rather than an exception, and `out` is
  // set only on success.
  auto* made = new (std::nothrow) LocalTransport(std::move(connection), mapping.take(), message,
                                                 static_cast<std::uint16_t>(*attached), std::move(description));
  if (made == nullptr) return VEXLOR_ERR_NO_MEMORY;
  out.reset(made);
  return VEXLOR_OK;
}

}  // namespace vexlor::client
