/* A client that outlives the simulator: when the module goes away it closes its connection and
   tries again every second, so it carries on when the simulator restarts.
     reconnect [CONNECTIONS]     stop after that many connections (for ever when left out) */
#define _POSIX_C_SOURCE 200809L /* nanosleep, also under -std=c11 */

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <vexlor/client.h>
#include <vexlor/offsets.h>

static void pause_ms(long ms) {
  const struct timespec wait = {ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&wait, NULL);
}

static const char usage[] =
    "usage: reconnect [CONNECTIONS]\n"
    "Reads the airspeed, and when the simulator goes away waits for it and connects again:\n"
    "CONNECTIONS times, or until Ctrl-C.\n";

int main(int argc, char** argv) {
  long wanted = 0;
  if (argc > 1 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
    fputs(usage, stdout);
    return 0;
  }
  if (argc > 1) {
    char* end = NULL;
    wanted = strtol(argv[1], &end, 10);
    if (argc > 2 || *argv[1] == '\0' || *end != '\0' || wanted <= 0) {
      fprintf(stderr, "reconnect: CONNECTIONS must be a number above 0\n%s", usage);
      return 2;
    }
  }
  long connections = 0;
  while (wanted == 0 || connections < wanted) {
    vexlor_client* sim = NULL;
    if (vexlor_open(&sim) != VEXLOR_OK) {
      pause_ms(1000);
      continue;
    }
    ++connections;
    printf("connected (%ld)\n", connections);
    fflush(stdout);
    for (int good = 0;; ++good) {
      int32_t airspeed = 0;
      vexlor_status status = vexlor_read(sim, VEXLOR_OFFSET_AIRSPEED_INDICATED, 4, &airspeed);
      if (status == VEXLOR_OK) status = vexlor_process(sim);
      if (status != VEXLOR_OK) {
        printf("lost the simulator: %s\n", vexlor_status_text(status));
        fflush(stdout);
        break;
      }
      if (good == 0) {
        printf("airspeed %.1f kt\n", vexlor_decode_airspeed_indicated(&airspeed));
        fflush(stdout);
      }
      if (wanted != 0 && connections == wanted) break;
      pause_ms(200);
    }
    vexlor_close(sim);
  }
  return 0;
}
