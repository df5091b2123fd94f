// Tries to bind a UDP socket, with address reuse on, to 127.0.0.1 and to every address at a port:
// exit 0 when either bind succeeds, 1 when both are refused, 2 on bad use. Run as another user by
// the tests to show that no such program can share the server's UDP address.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace {

bool bindsAt(std::uint32_t ip, int port) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return false;
  const int on = 1;
  (void)::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(static_cast<std::uint16_t>(port));
  at.sin_addr.s_addr = htonl(ip);
  const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) == 0;
  ::close(fd);
  return bound;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const int port = std::atoi(argv[1]);
  if (port < 1 || port > 65535) return 2;
  return bindsAt(INADDR_LOOPBACK, port) || bindsAt(INADDR_ANY, port) ? 0 : 1;
}
