// libvexlor-client: builds request lists in a named mapping and sends them to the module's window.
#include "vexlor/client.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "client/net_transport.h"
#include "platform/atom_table.h"
#include "platform/message_endpoint.h"
#include "platform/shared_memory.h"

namespace {

namespace platform = vexlor::platform;

constexpr const char* kServerClasses[] = {"VXLRMAIN", "FS98MAIN"};
constexpr const char* kPrimaryMessageName = "ZorarAve:IPC";
constexpr std::uint32_t kMsgIdentify = 1152;
constexpr std::int64_t kModuleIdentification = 0x56584C35;
constexpr std::size_t kMappingSize = 0x10400;  // a whole-area read with its header fits
constexpr int kReplyTimeoutMs = 10000;
constexpr std::uint32_t kRecordWrite = 2;
constexpr std::uint32_t kRecordRead64 = 4;
constexpr std::size_t kReadHeader = 20;
constexpr std::size_t kWriteHeader = 12;
constexpr std::size_t kEndMarker = 4;

std::atomic<unsigned> mappingCounter{0};

vexlor_status statusForConnect(int error) {
  if (error == EACCES || error == EPERM) return VEXLOR_ERR_ACCESS;
  return VEXLOR_ERR_NO_SERVER;
}

}  // namespace

struct vexlor_client {
  platform::MessageConnection connection;
  platform::AtomTable atoms;
  platform::SharedMemory mapping;
  std::string mappingName;
  std::uint32_t requestMessage = 0;
  std::size_t used = 0;
  struct PendingRead {
    std::size_t at;
    std::uint32_t size;
    void* destination;
  };
  std::vector<PendingRead> reads;
  std::string lastError;
  std::unique_ptr<vexlor::client::NetTransport> net;  // set for a connection over the network

  explicit vexlor_client(platform::AtomTable table) : atoms(std::move(table)) {}

  void put32(std::uint32_t value) {
    std::memcpy(mapping.data() + used, &value, 4);
    used += 4;
  }
  vexlor_status fail(vexlor_status status, std::string detail) {
    lastError = std::move(detail);
    return status;
  }
};

extern "C" {

vexlor_status vexlor_open(vexlor_client** client) { return vexlor_open_in(nullptr, client); }

vexlor_status vexlor_open_net(const char* host, uint16_t port, int udp, vexlor_client** client) {
  if (client == nullptr) return VEXLOR_ERR_BAD_ARGUMENT;
  *client = nullptr;
  std::unique_ptr<vexlor::client::NetTransport> net;
  std::string error;
  const auto status = vexlor::client::NetTransport::open(host, port, udp != 0, net, error);
  if (status != VEXLOR_OK) return status;
  auto* made = new (std::nothrow) vexlor_client(platform::AtomTable::unopened());
  if (made == nullptr) return VEXLOR_ERR_NO_MEMORY;
  made->net = std::move(net);
  *client = made;
  return VEXLOR_OK;
}

vexlor_status vexlor_open_in(const char* folder, vexlor_client** client) {
  if (client == nullptr) return VEXLOR_ERR_BAD_ARGUMENT;
  *client = nullptr;
  if (folder == nullptr) {
    if (auto server = vexlor::client::serverFromEnvironment()) return vexlor_open_net(server->host.c_str(), server->port, server->udp, client);
  }
  std::string where;
  if (folder != nullptr) {
    where = folder;
  } else {
    auto found = platform::defaultEndpointFolder();
    if (!found) return statusForConnect(found.error());
    where = found.take();
  }

  platform::MessageConnection connection;
  int connectError = ENOENT;
  for (const char* windowClass : kServerClasses) {
    auto connected = platform::MessageConnection::connect(where, windowClass);
    if (connected) {
      connection = connected.take();
      connectError = 0;
      break;
    }
    if (connected.error() == EACCES) connectError = EACCES;
  }
  if (connectError != 0) return statusForConnect(connectError);

  auto identity = connection.send({kMsgIdentify, 0, 0}, kReplyTimeoutMs);
  if (!identity) return identity.error() == ETIMEDOUT ? VEXLOR_ERR_TIMEOUT : VEXLOR_ERR_SEND;
  if (*identity != kModuleIdentification) return VEXLOR_ERR_NOT_SERVER;

  auto table = platform::AtomTable::openForUser();
  if (!table) return table.error() == EACCES ? VEXLOR_ERR_ACCESS : VEXLOR_ERR_ATOM;
  auto* made = new (std::nothrow) vexlor_client(table.take());
  if (made == nullptr) return VEXLOR_ERR_NO_MEMORY;
  made->connection = std::move(connection);
  made->requestMessage = made->atoms.registerMessage(kPrimaryMessageName);
  if (made->requestMessage == 0) {
    delete made;
    return VEXLOR_ERR_ATOM;
  }

  // The name carries our process id after "IPC:", as the server's log lines expect.
  for (int attempt = 0; attempt < 2; ++attempt) {
    char name[64];
    std::snprintf(name, sizeof name, "VXLRCLIENT:IPC:%X:%u", static_cast<unsigned>(::getpid()),
                  mappingCounter.fetch_add(1));
    auto mapping = platform::SharedMemory::create(name, kMappingSize);
    if (mapping) {
      made->mapping = mapping.take();
      made->mappingName = name;
      break;
    }
    // A name left by a dead process that had our pid.
    if (mapping.error() == EEXIST) (void)platform::SharedMemory::unlink(name);
  }
  if (made->mapping.data() == nullptr) {
    delete made;
    return VEXLOR_ERR_MAPPING;
  }
  made->reads.reserve(64);
  *client = made;
  return VEXLOR_OK;
}

vexlor_status vexlor_read(vexlor_client* client, uint32_t offset, uint32_t size, void* destination) {
  if (client == nullptr || (destination == nullptr && size > 0)) return VEXLOR_ERR_BAD_ARGUMENT;
  if (client->net) return client->net->read(offset, size, destination);
  if (client->used + kReadHeader + size + kEndMarker > client->mapping.size()) {
    return client->fail(VEXLOR_ERR_QUEUE_FULL, "read does not fit in the request mapping");
  }
  try {
    client->reads.push_back({client->used + kReadHeader, size, destination});
  } catch (const std::bad_alloc&) {
    return VEXLOR_ERR_NO_MEMORY;
  }
  client->put32(kRecordRead64);
  client->put32(offset);
  client->put32(size);
  const std::uint64_t address = reinterpret_cast<std::uintptr_t>(destination);
  std::memcpy(client->mapping.data() + client->used, &address, 8);
  client->used += 8 + size;
  return VEXLOR_OK;
}

vexlor_status vexlor_write(vexlor_client* client, uint32_t offset, uint32_t size, const void* source) {
  if (client == nullptr || (source == nullptr && size > 0)) return VEXLOR_ERR_BAD_ARGUMENT;
  if (client->net) return client->net->write(offset, size, source);
  if (client->used + kWriteHeader + size + kEndMarker > client->mapping.size()) {
    return client->fail(VEXLOR_ERR_QUEUE_FULL, "write does not fit in the request mapping");
  }
  client->put32(kRecordWrite);
  client->put32(offset);
  client->put32(size);
  if (size > 0) std::memcpy(client->mapping.data() + client->used, source, size);
  client->used += size;
  return VEXLOR_OK;
}

void vexlor_discard(vexlor_client* client) {
  if (client == nullptr) return;
  if (client->net) client->net->discard();
  client->used = 0;
  client->reads.clear();
}

vexlor_status vexlor_process(vexlor_client* client) {
  if (client == nullptr) return VEXLOR_ERR_BAD_ARGUMENT;
  if (client->net) return client->net->process();
  client->put32(0);  // room for the end marker is kept by every queued record
  const std::uint16_t atom = client->atoms.addAtom(client->mappingName);
  if (atom == 0) {
    vexlor_discard(client);
    return client->fail(VEXLOR_ERR_ATOM, "the atom table is full");
  }
  auto reply = client->connection.send({client->requestMessage, atom, 0}, kReplyTimeoutMs);
  (void)client->atoms.deleteAtom(atom);
  vexlor_status status = VEXLOR_OK;
  if (!reply) {
    status = client->fail(reply.error() == ETIMEDOUT ? VEXLOR_ERR_TIMEOUT : VEXLOR_ERR_SEND, reply.message());
  } else if (*reply != 1) {
    status = client->fail(VEXLOR_ERR_REFUSED, "the server refused the request list");
  } else {
    for (const auto& read : client->reads) {
      if (read.size > 0) std::memcpy(read.destination, client->mapping.data() + read.at, read.size);
    }
  }
  vexlor_discard(client);
  return status;
}

void vexlor_close(vexlor_client* client) {
  if (client == nullptr) return;
  if (!client->mappingName.empty()) (void)platform::SharedMemory::unlink(client->mappingName);
  delete client;
}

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
  if (client != nullptr && client->net) return client->net->lastError();
  return client != nullptr ? client->lastError.c_str() : "";
}

}  // extern "C"
