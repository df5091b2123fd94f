#!/usr/bin/env python3
"""A panel loop: airspeed, heading and altitude in one request, four times a second.
     panel_loop.py [COUNT]     COUNT lines, or until Ctrl-C
Reads the simulator on this machine, or the network server VEXLOR_SERVER names
(tcp://HOST:PORT or udp://HOST:PORT)."""
import sys
import time

import vexlor


def main():
    if len(sys.argv) > 1 and sys.argv[1] in ("--help", "-h"):
        print(__doc__)
        return 0
    count = 0
    if len(sys.argv) > 1:
        if len(sys.argv) > 2 or not sys.argv[1].isdigit() or int(sys.argv[1]) <= 0:
            print("panel_loop.py: COUNT must be a number above 0\n" + __doc__, file=sys.stderr)
            return 2
        count = int(sys.argv[1])
    with vexlor.Client() as sim:
        line = 0
        while count == 0 or line < count:
            with sim.batch() as b:
                airspeed = b.read("airspeed")
                heading = b.read("heading")
                altitude = b.read("altitude")
            print("airspeed %.1f kt  heading %.1f deg  altitude %d ft"
                  % (airspeed.value, heading.value, altitude.value), flush=True)
            line += 1
            time.sleep(0.25)
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except KeyboardInterrupt:  # Ctrl-C ends the loop; no traceback for that
        sys.exit(130)
    except vexlor.VexlorError as error:
        print("panel_loop.py: %s" % error, file=sys.stderr)
        sys.exit(1)
