// Connected peers of a named Unix socket, from the kernel's socket table in /proc/net/unix.
#include "platform/socket_peers.h"

#include <fstream>
#include <sstream>

namespace vexlor::platform {

std::size_t connectedPeers(const std::string& socketPath) {
  std::ifstream table("/proc/net/unix");
  std::string line;
  std::getline(table, line);  // heading
  std::size_t count = 0;
  // Num RefCount Protocol Flags Type St Inode Path: accepted sockets carry the listener's path
  // with state 03 (connected); the listener itself is unconnected.
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string num, refs, protocol, flags, type, state, inode, path;
    if (!(fields >> num >> refs >> protocol >> flags >> type >> state >> inode >> path)) continue;
    if (path == socketPath && state == "03") ++count;
  }
  return count;
}

}  // namespace vexlor::platform
