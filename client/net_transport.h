// libvexlor-client over the network: a mirror of the served area kept current by a receiver thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "vexlor/client.h"

namespace vexlor::client {

/// One network connection to a server. read/write/process/discard from one thread at a time
/// (as for any handle); the receiver thread is its own.
class NetTransport {
 public:
  virtual ~NetTransport() = default;
  /// Connects over TCP (or sends from a UDP socket), identifies and starts the receiver.
  static vexlor_status open(const char* host, std::uint16_t port, bool udp, std::unique_ptr<NetTransport>& out,
                            std::string& error);
  /// Parses "tcp://host:port" or "udp://host:port"; false when malformed.
  static bool parseServer(std::string_view text, std::string& host, std::uint16_t& port, bool& udp);

  virtual vexlor_status read(std::uint32_t offset, std::uint32_t size, void* destination) = 0;
  virtual vexlor_status write(std::uint32_t offset, std::uint32_t size, const void* source) = 0;
  /// Sends new read requests and the writes as one block, then waits (up to the time-out)
  /// until every queued range has arrived at least once, and copies the reads out.
  virtual vexlor_status process() = 0;
  virtual void discard() = 0;
  virtual const char* lastError() const = 0;
};

/// Where VEXLOR_SERVER points, when it is set and well formed.
struct ServerAddress {
  std::string host;
  std::uint16_t port = 0;
  bool udp = false;
};
std::optional<ServerAddress> serverFromEnvironment();

}  // namespace vexlor::client
