#!/usr/bin/env python3
"""A panel loop: airspeed, heading and altitude in one request, four times a second.
     panel_loop.py [COUNT]"""
import sys
import time

import vexlor


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 0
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


if __name__ == "__main__":
    main()
