/* A panel loop: airspeed, heading and altitude in one request, four times a second.
     panel_loop [COUNT]     COUNT lines, or for ever (until Ctrl-C) when left out
   The values are decoded with the helpers of vexlor/offsets.h, so no scale is written here. */
#define _POSIX_C_SOURCE 200809L /* nanosleep, also under -std=c11 */

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <vexlor/client.h>
#include <vexlor/offsets.h>

static const char usage[] =
    "usage: panel_loop [COUNT]\n"
    "Shows airspeed, heading and altitude four times a second: COUNT lines, or until Ctrl-C.\n"
    "Reads the simulator on this machine, or the network server VEXLOR_SERVER names\n"
    "(tcp://HOST:PORT or udp://HOST:PORT).\n";

int main(int argc, char** argv) {
  long count = 0;
  if (argc > 1 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
    fputs(usage, stdout);
    return 0;
  }
  if (argc > 1) {
    char* end = NULL;
    count = strtol(argv[1], &end, 10);
    if (argc > 2 || *argv[1] == '\0' || *end != '\0' || count <= 0) {
      fprintf(stderr, "panel_loop: COUNT must be a number above 0\n%s", usage);
      return 2;
    }
  }
  vexlor_client* sim = NULL;
  vexlor_status status = vexlor_open(&sim);
  if (status != VEXLOR_OK) {
    fprintf(stderr, "panel_loop: %s: %s\n", vexlor_status_text(status), vexlor_last_error(NULL));
    return 1;
  }
  for (long line = 0; count == 0 || line < count; ++line) {
    unsigned char airspeed[VEXLOR_SIZE_AIRSPEED_INDICATED];
    unsigned char heading[VEXLOR_SIZE_PLANE_HEADING_DEGREES_TRUE];
    unsigned char altitude[VEXLOR_SIZE_INDICATED_ALTITUDE];
    vexlor_read(sim, VEXLOR_OFFSET_AIRSPEED_INDICATED, sizeof airspeed, airspeed);
    vexlor_read(sim, VEXLOR_OFFSET_PLANE_HEADING_DEGREES_TRUE, sizeof heading, heading);
    vexlor_read(sim, VEXLOR_OFFSET_INDICATED_ALTITUDE, sizeof altitude, altitude);
    status = vexlor_process(sim);
    if (status != VEXLOR_OK) {
      fprintf(stderr, "panel_loop: %s: %s\n", vexlor_status_text(status), vexlor_last_error(sim));
      vexlor_close(sim);
      return 1;
    }
    printf("airspeed %.1f kt  heading %.1f deg  altitude %.0f ft\n", vexlor_decode_airspeed_indicated(airspeed),
           vexlor_decode_plane_heading_degrees_true(heading), vexlor_decode_indicated_altitude(altitude));
    fflush(stdout);
    const struct timespec quarter = {0, 250 * 1000 * 1000};
    nanosleep(&quarter, NULL);
  }
  vexlor_close(sim);
  return 0;
}
