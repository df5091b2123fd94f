/* A panel loop: airspeed, heading and altitude in one request, four times a second.
     panel_loop [COUNT]     COUNT lines, or for ever when left out */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <vexlor/client.h>
#include <vexlor/offsets.h>

int main(int argc, char** argv) {
  const long count = argc > 1 ? strtol(argv[1], NULL, 10) : 0;
  vexlor_client* sim = NULL;
  vexlor_status status = vexlor_open(&sim);
  if (status != VEXLOR_OK) {
    fprintf(stderr, "panel_loop: %s\n", vexlor_status_text(status));
    return 1;
  }
  for (long line = 0; count == 0 || line < count; ++line) {
    int32_t airspeed = 0, altitude = 0;
    uint32_t heading = 0;
    vexlor_read(sim, VEXLOR_OFFSET_AIRSPEED_INDICATED, VEXLOR_SIZE_AIRSPEED_INDICATED, &airspeed);
    vexlor_read(sim, VEXLOR_OFFSET_PLANE_HEADING_DEGREES_TRUE, VEXLOR_SIZE_PLANE_HEADING_DEGREES_TRUE, &heading);
    vexlor_read(sim, VEXLOR_OFFSET_INDICATED_ALTITUDE, VEXLOR_SIZE_INDICATED_ALTITUDE, &altitude);
    status = vexlor_process(sim);
    if (status != VEXLOR_OK) {
      fprintf(stderr, "panel_loop: %s: %s\n", vexlor_status_text(status), vexlor_last_error(sim));
      vexlor_close(sim);
      return 1;
    }
    printf("airspeed %.1f kt  heading %.1f deg  altitude %d ft\n", airspeed / 128.0,
           heading * 360.0 / 4294967296.0, (int)altitude);
    fflush(stdout);
    const struct timespec quarter = {0, 250 * 1000 * 1000};
    nanosleep(&quarter, NULL);
  }
  vexlor_close(sim);
  return 0;
}
