/* A client that outlives the simulator: when the module goes away it closes its connection and
   tries again every second, so it carries on when the simulator restarts.
     reconnect [CONNECTIONS]     stop after that many connections (for ever when left out) */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <vexlor/client.h>
#include <vexlor/offsets.h>

static void pause_ms(long ms) {
  const struct timespec wait = {ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&wait, NULL);
}

int main(int argc, char** argv) {
  const long wanted = argc > 1 ? strtol(argv[1], NULL, 10) : 0;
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
        printf("airspeed %.1f kt\n", airspeed / 128.0);
        fflush(stdout);
      }
      if (wanted != 0 && connections == wanted) break;
      pause_ms(200);
    }
    vexlor_close(sim);
  }
  return 0;
}
