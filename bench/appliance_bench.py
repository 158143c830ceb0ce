#!/usr/bin/python3
"""Start-up and teardown time of the simulated appliance (run as root).

    bench/appliance_bench.py [--runs N] [--build-dir DIR] [flash|bootdev ...]

Prints, per profile, the median and the slowest of N runs for: start (images, loop devices,
namespaces, mounts, flash simulator), one trivial command inside, and teardown. System tests
create an appliance per test, so these times bound how fast the suite can go.
"""

import argparse
import os
import statistics
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "sim"))

from velmsim import Appliance  # noqa: E402


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=10)
    ap.add_argument("--build-dir", default=os.environ.get("UPDATER_BUILD_DIR", os.path.join(ROOT, "build")))
    ap.add_argument("profiles", nargs="*", default=["flash", "bootdev"])
    args = ap.parse_args()
    for name in args.profiles:
        phases = {"start": [], "command": [], "teardown": []}
        for _ in range(args.runs):
            t0 = time.monotonic()
            app = Appliance(name, build_dir=args.build_dir).start()
            t1 = time.monotonic()
            app.run(["/bin/true"], check=True)
            t2 = time.monotonic()
            app.stop()
            t3 = time.monotonic()
            phases["start"].append(t1 - t0)
            phases["command"].append(t2 - t1)
            phases["teardown"].append(t3 - t2)
        for phase, times in phases.items():
            print("%-8s %-9s median %6.3f s  max %6.3f s  (%d runs)"
                  % (name, phase, statistics.median(times), max(times), len(times)))


if __name__ == "__main__":
    main()
