// Shared Lua globals between PCs: records to the other PCs' plug-in hosts and from their clients, as UDP datagrams.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/net_socket.h"

namespace vexlor::net {

/// Where records go and where they arrive ([LanvexServer] `LuaGlobalsTo`, `LuaGlobalsPort`);
/// the defaults keep everything on this machine.
struct LuaGlobalsSettings {
  std::vector<std::string> to = {"127.0.0.1"};  ///< "address" or "address:port", at most 8
  int toPort = 8005;                            ///< port of entries without one
  std::string bindAddress = "127.0.0.1";        ///< where records from clients arrive
  int port = 8004;                              ///< LuaGlobalsPort: 0 picks a free port
};

/// Each record travels whole as one datagram. Every member may be called from any thread.
class LuaGlobalsLink {
 public:
  /// Largest record: 36-byte header and 384 bytes of value.
  static constexpr std::size_t kMaxRecord = 420;

  /// Opens the receiving socket and the sending one; false (and closed) when either fails.
  bool open(const LuaGlobalsSettings& settings);
  void close();
  bool isOpen() const;
  /// Sends one record to every target; false when the link is closed or a datagram did not go whole.
  bool send(std::span<const std::uint8_t> record);
  /// The next waiting datagram (cut at kMaxRecord + 1 bytes, so an oversize one never passes as
  /// a record), or nullopt when none waits.
  std::optional<std::vector<std::uint8_t>> receive();
  /// The bound receiving port (0 when closed).
  int port() const;

 private:
  mutable std::mutex lock_;
  platform::Socket in_, out_;
  std::vector<platform::NetAddress> targets_;
};

}  // namespace vexlor::net
