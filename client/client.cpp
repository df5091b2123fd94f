// libvexlor-client: builds request lists and has a transport carry them to the module.
#include "vexlor/client.h"

#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "client/net_transport.h"
#include "client/transport.h"

namespace {

constexpr std::uint32_t kRecordWrite = 2;
constexpr std::uint32_t kRecordRead64 = 4;
constexpr std::size_t kReadHeader = 20;
constexpr std::size_t kWriteHeader = 12;
constexpr std::size_t kEndMarker = 4;

// Most values read are of 1, 2, 4 or 8 bytes: one move each instead of a call.
inline void copyResult(void* to, const std::uint8_t* from, std::uint32_t size) {
  switch (size) {
    case 0: break;
    case 1: std::memcpy(to, from, 1); break;
    case 2: std::memcpy(to, from, 2); break;
    case 4: std::memcpy(to, from, 4); break;
    case 8: std::memcpy(to, from, 8); break;
    default: std::memcpy(to, from, size);
  }
}

// Why the last vexlor_open* call on this thread failed: there is no handle to ask then.
thread_local std::string openError;

vexlor_status openFailed(vexlor_status status, std::string detail) {
  openError = std::move(detail);
  return status;
}

}  // namespace

struct vexlor_client {
  // Exactly one of the two is set: the module on this machine, or a server over the network.
  std::unique_ptr<vexlor::client::Transport> transport;
  std::unique_ptr<vexlor::client::NetTransport> net;
  std::uint8_t* list = nullptr;  // the transport's buffer
  std::size_t capacity = 0;
  std::size_t used = 0;
  // Where each queued read's result goes. Every read record takes at least kReadHeader bytes
  // of the list, so room for as many as the list could hold is made once, at open.
  struct PendingRead {
    std::uint32_t at;
    std::uint32_t size;
    void* destination;
  };
  std::unique_ptr<PendingRead[]> reads;
  std::size_t readCount = 0;
  std::string lastError;

  explicit vexlor_client(std::unique_ptr<vexlor::client::Transport> t)
      : transport(std::move(t)), list(transport->buffer()), capacity(transport->capacity()) {}
  explicit vexlor_client(std::unique_ptr<vexlor::client::NetTransport> n) : net(std::move(n)) {}

  void put32(std::uint32_t value) {
    std::memcpy(list + used, &value, 4);
    used += 4;
  }
  // Out of line: the queueing calls stay small without the string's code.
  [[gnu::cold, gnu::noinline]] vexlor_status fail(vexlor_status status, const char* detail) {
    lastError = detail;
    return status;
  }
  vexlor_status fail(vexlor_status status, std::string detail) {
    lastError = std::move(detail);
    return status;
  }
};

extern "C" {

vexlor_status vexlor_open(vexlor_client** client) { return vexlor_open_in(nullptr, client); }

vexlor_status vexlor_open_net(const char* host, uint16_t port, int udp, vexlor_client** client) {
  if (client == nullptr) return openFailed(VEXLOR_ERR_BAD_ARGUMENT, "no place for the handle");
  *client = nullptr;
  std::unique_ptr<vexlor::client::NetTransport> net;
  std::string error;
  const auto status = vexlor::client::NetTransport::open(host, port, udp != 0, net, error);
  if (status != VEXLOR_OK) return openFailed(status, std::move(error));
  auto* made = new (std::nothrow) vexlor_client(std::move(net));
  if (made == nullptr) return openFailed(VEXLOR_ERR_NO_MEMORY, "");
  *client = made;
  openError.clear();
  return VEXLOR_OK;
}

vexlor_status vexlor_open_server(const char* address, vexlor_client** client) {
  if (client == nullptr) return openFailed(VEXLOR_ERR_BAD_ARGUMENT, "no place for the handle");
  *client = nullptr;
  if (address == nullptr) return openFailed(VEXLOR_ERR_BAD_ARGUMENT, "no server address given");
  vexlor::client::ServerAddress server;
  std::string reason;
  if (!vexlor::client::parseServerAddress(address, server, reason)) {
    return openFailed(VEXLOR_ERR_BAD_ARGUMENT, std::move(reason));
  }
  return vexlor_open_net(server.host.c_str(), server.port, server.udp, client);
}

vexlor_status vexlor_open_in(const char* folder, vexlor_client** client) {
  if (client == nullptr) return openFailed(VEXLOR_ERR_BAD_ARGUMENT, "no place for the handle");
  *client = nullptr;
  if (folder == nullptr) {
    // A malformed VEXLOR_SERVER is refused: reading the local simulator instead would show
    // another simulator's values as if they came from the one asked for.
    std::optional<vexlor::client::ServerAddress> server;
    std::string reason;
    if (!vexlor::client::serverFromEnvironment(server, reason)) {
      return openFailed(VEXLOR_ERR_BAD_ARGUMENT, std::move(reason));
    }
    if (server) return vexlor_open_net(server->host.c_str(), server->port, server->udp, client);
  }
  std::unique_ptr<vexlor::client::Transport> transport;
  std::string error;
  const vexlor_status opened = vexlor::client::openLocal(folder, transport, error);
  if (opened != VEXLOR_OK) return openFailed(opened, std::move(error));
  auto* made = new (std::nothrow) vexlor_client(std::move(transport));
  if (made == nullptr) return openFailed(VEXLOR_ERR_NO_MEMORY, "");
  made->reads.reset(new (std::nothrow) vexlor_client::PendingRead[made->capacity / kReadHeader]);
  if (made->reads == nullptr) {
    delete made;
    return openFailed(VEXLOR_ERR_NO_MEMORY, "");
  }
  *client = made;
  openError.clear();
  return VEXLOR_OK;
}

vexlor_status vexlor_read(vexlor_client* client, uint32_t offset, uint32_t size, void* destination) {
  if (client == nullptr || (destination == nullptr && size > 0)) return VEXLOR_ERR_BAD_ARGUMENT;
  if (client->net) return client->net->read(offset, size, destination);
  if (client->used + kReadHeader + size + kEndMarker > client->capacity) {
    return client->fail(VEXLOR_ERR_QUEUE_FULL, "read does not fit in the request mapping");
  }
  const std::size_t at = client->used;
  client->reads[client->readCount++] = {static_cast<std::uint32_t>(at + kReadHeader), size, destination};
  // Stored field by field through one pointer taken before: stores through the list's bytes
  // would otherwise make the compiler reload the client's fields after each one.
  const std::uint32_t id = kRecordRead64;
  const std::uint64_t address = reinterpret_cast<std::uintptr_t>(destination);
  std::uint8_t* record = client->list + at;
  std::memcpy(record, &id, 4);
  std::memcpy(record + 4, &offset, 4);
  std::memcpy(record + 8, &size, 4);
  std::memcpy(record + 12, &address, 8);
  client->used = at + kReadHeader + size;
  return VEXLOR_OK;
}

vexlor_status vexlor_write(vexlor_client* client, uint32_t offset, uint32_t size, const void* source) {
  if (client == nullptr || (source == nullptr && size > 0)) return VEXLOR_ERR_BAD_ARGUMENT;
  if (client->net) return client->net->write(offset, size, source);
  if (client->used + kWriteHeader + size + kEndMarker > client->capacity) {
    return client->fail(VEXLOR_ERR_QUEUE_FULL, "write does not fit in the request mapping");
  }
  client->put32(kRecordWrite);
  client->put32(offset);
  client->put32(size);
  if (size > 0) std::memcpy(client->list + client->used, source, size);
  client->used += size;
  return VEXLOR_OK;
}

void vexlor_discard(vexlor_client* client) {
  if (client == nullptr) return;
  if (client->net) client->net->discard();
  client->used = 0;
  client->readCount = 0;
}

vexlor_status vexlor_process(vexlor_client* client) {
  if (client == nullptr) return VEXLOR_ERR_BAD_ARGUMENT;
  if (client->net) return client->net->process();
  client->put32(0);  // room for the end marker is kept by every queued record
  std::string error;
  vexlor_status status = client->transport->process(client->used, error);
  if (status != VEXLOR_OK) {
    client->fail(status, std::move(error));
  } else {
    const std::uint8_t* list = client->list;
    const vexlor_client::PendingRead* reads = client->reads.get();
    for (std::size_t i = 0, n = client->readCount; i < n; ++i) {
      copyResult(reads[i].destination, list + reads[i].at, reads[i].size);
    }
  }
  vexlor_discard(client);
  return status;
}

void vexlor_close(vexlor_client* client) { delete client; }

const char* vexlor_status_text(vexlor_status status) {
  switch (status) {
    case VEXLOR_OK: return "ok";
    case VEXLOR_ERR_NO_SERVER: return "no VEXLOR5 server is running";
    case VEXLOR_ERR_ACCESS: return "the server belongs to another user";
    case VEXLOR_ERR_MAPPING: return "cannot create the request mapping";
    case VEXLOR_ERR_ATOM: return "cannot add the request atom";
    case VEXLOR_ERR_QUEUE_FULL: return "the request is too large";
    case VEXLOR_ERR_SEND: return "the request could not be delivered";
    case VEXLOR_ERR_TIMEOUT: return "the server did not answer in time";
    case VEXLOR_ERR_REFUSED: return "the server refused the request";
    case VEXLOR_ERR_BAD_ARGUMENT: return "bad argument";
    case VEXLOR_ERR_NO_MEMORY: return "out of memory";
    case VEXLOR_ERR_NOT_SERVER: return "the window does not belong to VEXLOR5";
  }
  return "unknown status";
}

const char* vexlor_last_error(const vexlor_client* client) {
  if (client == nullptr) return openError.c_str();
  if (client->net) return client->net->lastError();
  return client->lastError.c_str();
}

const char* vexlor_server(const vexlor_client* client) {
  if (client == nullptr) return "";
  return client->net ? client->net->description() : client->transport->description();
}

}  // extern "C"
