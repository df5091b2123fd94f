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
  /// Connects over TCP (or sends from a UDP socket), identifies and starts the receiver. `host` is
  /// an IPv4 address or a name resolved to one. On failure `error` says what went wrong, in
  /// network terms.
  static vexlor_status open(const char* host, std::uint16_t port, bool udp, std::unique_ptr<NetTransport>& out,
                            std::string& error);

  virtual vexlor_status read(std::uint32_t offset, std::uint32_t size, void* destination) = 0;
  virtual vexlor_status write(std::uint32_t offset, std::uint32_t size, const void* source) = 0;
  /// Sends new read requests and the writes as one block, then waits (up to the time-out)
  /// until every queued range has arrived at least once, and copies the reads out.
  virtual vexlor_status process() = 0;
  virtual void discard() = 0;
  virtual const char* lastError() const = 0;
  /// "tcp://HOST:PORT" (with the address it resolved to when HOST is a name).
  virtual const char* description() const = 0;
};

/// A network server's address as a user writes it: tcp://HOST:PORT or udp://HOST:PORT.
struct ServerAddress {
  std::string host;
  std::uint16_t port = 0;
  bool udp = false;
};

/// Parses an address strictly: a scheme of tcp or udp, a host (an IPv4 address or a host name)
/// and a port from 1 to 65535, nothing else. On failure `reason` says what is wrong with it.
bool parseServerAddress(std::string_view text, ServerAddress& out, std::string& reason);

/// What VEXLOR_SERVER asks for: nothing when it is unset or empty, an address, or (false) a
/// malformed value, with `reason` naming the fault.
bool serverFromEnvironment(std::optional<ServerAddress>& out, std::string& reason);

}  // namespace vexlor::client
