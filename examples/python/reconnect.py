#!/usr/bin/env python3
"""A client that outlives the simulator: it reconnects every second until the module is back.
     reconnect.py [CONNECTIONS]"""
import sys
import time

import vexlor


def main():
    wanted = int(sys.argv[1]) if len(sys.argv) > 1 else 0
    connections = 0
    while wanted == 0 or connections < wanted:
        try:
            sim = vexlor.Client()
        except vexlor.VexlorError:
            time.sleep(1)
            continue
        connections += 1
        print("connected (%d)" % connections, flush=True)
        with sim:
            first = True
            while True:
                try:
                    airspeed = sim.read("airspeed")
                except vexlor.VexlorError as error:
                    print("lost the simulator: %s" % error, flush=True)
                    break
                if first:
                    print("airspeed %.1f kt" % airspeed, flush=True)
                    first = False
                if wanted and connections == wanted:
                    break
                time.sleep(0.2)


if __name__ == "__main__":
    main()
