#!/usr/bin/env python3
"""A client that outlives the simulator: it reconnects every second until the module is back.
     reconnect.py [CONNECTIONS]     stop after that many connections, or run until Ctrl-C"""
import sys
import time

import vexlor


def main():
    if len(sys.argv) > 1 and sys.argv[1] in ("--help", "-h"):
        print(__doc__)
        return 0
    wanted = 0
    if len(sys.argv) > 1:
        if len(sys.argv) > 2 or not sys.argv[1].isdigit() or int(sys.argv[1]) <= 0:
            print("reconnect.py: CONNECTIONS must be a number above 0\n" + __doc__, file=sys.stderr)
            return 2
        wanted = int(sys.argv[1])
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
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except KeyboardInterrupt:
        sys.exit(130)
