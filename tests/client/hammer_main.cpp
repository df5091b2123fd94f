// A client process for the concurrency test: many requests that would show any interleaving of walks.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "vexlor/client.h"

int main(int argc, char** argv) {
  if (argc != 4) return 64;
  const char* folder = argv[1];
  const auto id = static_cast<std::uint32_t>(std::atoi(argv[2]));
  const int iterations = std::atoi(argv[3]);
  vexlor_client* client = nullptr;
  if (vexlor_open_in(folder, &client) != VEXLOR_OK) return 2;
  const std::uint32_t shared = 0x4000;
  const std::uint32_t own = 0x4100 + id * 4;
  for (int i = 0; i < iterations; ++i) {
    const std::uint32_t value = (id << 24) | static_cast<std::uint32_t>(i);
    std::uint32_t seenShared = 0, seenOwn = 0;
    // Within one walk our write to the shared offset must still be there when we read it.
    if (vexlor_write(client, shared, 4, &value) != VEXLOR_OK || vexlor_write(client, own, 4, &value) != VEXLOR_OK ||
        vexlor_read(client, shared, 4, &seenShared) != VEXLOR_OK || vexlor_read(client, own, 4, &seenOwn) != VEXLOR_OK) {
      return 3;
    }
    const vexlor_status status = vexlor_process(client);
    if (status != VEXLOR_OK) {
      std::fprintf(stderr, "client %u: %s\n", id, vexlor_status_text(status));
      return 4;
    }
    if (seenShared != value || seenOwn != value) {
      std::fprintf(stderr, "client %u: iteration %d saw %08X/%08X for %08X\n", id, i, seenShared, seenOwn, value);
      return 5;
    }
  }
  vexlor_close(client);
  return 0;
}
