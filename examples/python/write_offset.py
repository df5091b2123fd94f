#!/usr/bin/env python3
"""A write: puts the gear handle down (or up with "up") and reads the handle until it follows.
     write_offset.py [up|down]"""
import sys
import time

import vexlor


def main():
    if len(sys.argv) > 1 and sys.argv[1] in ("--help", "-h"):
        print(__doc__)
        return 0
    if len(sys.argv) > 2 or (len(sys.argv) == 2 and sys.argv[1] not in ("up", "down")):
        print("write_offset.py: say up or down\n" + __doc__, file=sys.stderr)
        return 2
    up = len(sys.argv) > 1 and sys.argv[1] == "up"
    with vexlor.Client() as sim:
        wanted = 0 if up else 16383
        sim.write(vexlor.offsets.GEAR_HANDLE_POSITION.offset, wanted, as_type="sd")
        # The simulator takes the new position in its next frames; read until it shows (3 s at most).
        for _ in range(30):
            now = sim.read(vexlor.offsets.GEAR_HANDLE_POSITION.offset, as_type="sd")
            if now == wanted:
                break
            time.sleep(0.1)
    print("gear handle %s (0x%04X)" % ("up" if now == 0 else "down", now))
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except KeyboardInterrupt:
        sys.exit(130)
    except vexlor.VexlorError as error:
        print("write_offset.py: %s" % error, file=sys.stderr)
        sys.exit(1)
