/* A write: puts the gear handle down (or up with "up") and reads the handle until it follows.
     write_offset [up|down] */
#define _POSIX_C_SOURCE 200809L /* nanosleep, also under -std=c11 */

#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include <vexlor/client.h>
#include <vexlor/offsets.h>

static const char usage[] =
    "usage: write_offset [up|down]\n"
    "Puts the gear handle down (the default) or up and waits until the simulator shows it.\n"
    "Uses the simulator on this machine, or the network server VEXLOR_SERVER names.\n";

int main(int argc, char** argv) {
  if (argc > 1 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
    fputs(usage, stdout);
    return 0;
  }
  if (argc > 2 || (argc == 2 && strcmp(argv[1], "up") != 0 && strcmp(argv[1], "down") != 0)) {
    fprintf(stderr, "write_offset: say up or down\n%s", usage);
    return 2;
  }
  const int up = argc > 1 && strcmp(argv[1], "up") == 0;
  const int32_t handle = up ? 0 : 16383;
  vexlor_client* sim = NULL;
  vexlor_status status = vexlor_open(&sim);
  if (status == VEXLOR_OK) {
    status = vexlor_write(sim, VEXLOR_OFFSET_GEAR_HANDLE_POSITION, VEXLOR_SIZE_GEAR_HANDLE_POSITION, &handle);
  }
  if (status == VEXLOR_OK) status = vexlor_process(sim);
  /* The simulator takes the new position in its next frames; read until it shows (3 s at most). */
  int32_t now = -1;
  for (int tries = 0; status == VEXLOR_OK && now != handle && tries < 30; ++tries) {
    if (tries > 0) {
      const struct timespec tenth = {0, 100 * 1000 * 1000};
      nanosleep(&tenth, NULL);
    }
    status = vexlor_read(sim, VEXLOR_OFFSET_GEAR_HANDLE_POSITION, VEXLOR_SIZE_GEAR_HANDLE_POSITION, &now);
    if (status == VEXLOR_OK) status = vexlor_process(sim);
  }
  if (status != VEXLOR_OK) {
    fprintf(stderr, "write_offset: %s: %s\n", vexlor_status_text(status), vexlor_last_error(sim));
    vexlor_close(sim);
    return 1;
  }
  printf("gear handle %s (0x%04X)\n", now == 0 ? "up" : "down", (unsigned)now);
  vexlor_close(sim);
  return 0;
}
