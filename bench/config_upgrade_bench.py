#!/usr/bin/python3
"""The configuration upgrade's cost, in the simulated appliance (run as root).

    bench/config_upgrade_bench.py [--build-dir DIR] [--old-build-dir DIR] [--runs N]
                                  [--only startup|walk]

  startup  `updater -c before_service_start -p VERSION` on an up-to-date appliance: the
           old-configuration fixture (tests/system/oldconfig) after one whole upgrade, with a
           version file newer than every versioned row, so only the build-0 rows run. The
           build's updater, the older one (--old-build-dir) and /bin/true run alternately
           inside one appliance, N times each (paired runs, medians); the line shows both
           medians, their difference and the file-changing calls and bytes of one call.
  walk     the end-of-update walk, `updater -c all -p VERSION`, on a fresh fixture per run
           (N/10 runs, at least 5, the builds alternating): median wall time, and, from one
           run under tests/system/drivers/syscall_kill, the file-changing system calls and
           the bytes they asked to write, for the configuration (everything but /tmp and
           /var/log) and for /tmp and /var/log (locks, the task store's working copy, the
           progress record, logs); with --old-build-dir the older
           build's figures and the ratios. Built without and with the step journal, the two
           builds give the journal's cost.
"""

import argparse
import os
import statistics
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "sim"))
sys.path.insert(0, os.path.join(ROOT, "tests", "system"))

from hot_paths_bench import wall  # noqa: E402

# A build newer than every versioned row: only the build-0 rows run.
UP_TO_DATE_BUILD = 99999
VERSION = "/tmp/bench.VERSION"


def updater_of(build_dir):
    return os.path.join(build_dir, "updater", "updater")


def inside_startup(args):
    """Runs inside the appliance: the paired start-up calls, medians in ms on stdout."""
    commands = [[p, "-c", "before_service_start", "-p", VERSION] for p in args.programs]
    commands.append(["/bin/true"])
    times = [[] for _ in commands]
    for _ in range(args.runs):
        for i, argv in enumerate(commands):
            times[i].append(wall(argv))
    print(" ".join("%.4f" % (statistics.median(t) * 1e3) for t in times))


def inside_walk(args):
    print("%.6f" % wall([args.programs[0], "-c", "all", "-p", "/etc.defaults/VERSION"]))


def split_bytes(outcome):
    """[calls, bytes] for the configuration and for /tmp and /var/log."""
    conf, status = [0, 0], [0, 0]
    for call in outcome.calls:
        side = status if call.path.startswith(("/tmp/", "/var/log/")) else conf
        side[0] += 1
        side[1] += call.bytes
    return conf, status


def startup(args, builds):
    import kill_sweep
    import oldconfig

    app = kill_sweep.start_fixture(args.build_dir)
    try:
        oldconfig.startup_upgrade(app, updater_of(args.build_dir))
        app.write(VERSION, 'buildnumber="%d"\nsmallfixnumber="0"\n' % UP_TO_DATE_BUILD)
        counts = []
        for b in builds:
            argv = kill_sweep.upgrade_argv(args.build_dir, updater=updater_of(b),
                                           events=["before_service_start"])
            argv[argv.index("/etc.defaults/VERSION")] = VERSION
            out = kill_sweep.RunOutcome(app.run(argv, check=True).stdout)
            counts.append((out.count, out.bytes))
        inner = ["/usr/bin/python3", os.path.abspath(__file__), "--inside-startup",
                 "--runs", str(args.runs), "--programs"] + [updater_of(b) for b in builds]
        med = [float(x) for x in app.run(inner, timeout=3600, check=True).stdout.split()]
    finally:
        app.stop()
    print("\n`updater -c before_service_start` on an up-to-date appliance (%d runs each)" % args.runs)
    print("%-10s %10s %8s %8s" % ("", "median ms", "calls", "bytes"))
    names = ["ours", "old"][:len(builds)]
    for name, ms, (calls, written) in zip(names, med, counts):
        print("%-10s %10.3f %8d %8d" % (name, ms, calls, written))
    print("%-10s %10.3f" % ("/bin/true", med[-1]))
    if len(builds) > 1:
        print("ours - old: %+.3f ms (%+.1f%%)" % (med[0] - med[1], 100 * (med[0] / med[1] - 1)))


def walk(args, builds):
    import kill_sweep

    runs = max(5, args.runs // 10)
    times = [[] for _ in builds]
    for _ in range(runs):
        for i, b in enumerate(builds):
            app = kill_sweep.start_fixture(args.build_dir)
            try:
                inner = ["/usr/bin/python3", os.path.abspath(__file__), "--inside-walk",
                         "--programs", updater_of(b)]
                times[i].append(float(app.run(inner, timeout=600, check=True).stdout))
            finally:
                app.stop()
    figures = []
    for b in builds:
        app = kill_sweep.start_fixture(args.build_dir)
        try:
            argv = kill_sweep.upgrade_argv(args.build_dir, updater=updater_of(b), events=["all"])
            figures.append(split_bytes(kill_sweep.RunOutcome(app.run(argv, check=True).stdout)))
        finally:
            app.stop()
    print("\nend-of-update walk `updater -c all` on the old-configuration fixture (%d runs each)" % runs)
    print("%-10s %10s %14s %14s %14s %14s" % ("", "median ms", "config calls", "config bytes",
                                              "tmp/log calls", "tmp/log bytes"))
    names = ["ours", "old"][:len(builds)]
    for name, t, (conf, status) in zip(names, times, figures):
        print("%-10s %10.1f %14d %14d %14d %14d" % (name, statistics.median(t) * 1e3, conf[0],
                                                    conf[1], status[0], status[1]))
    if len(builds) > 1:
        (c0, _), (c1, _) = figures
        print("ours / old: time %.2f, config calls %.2f, config bytes %.2f" % (
            statistics.median(times[0]) / statistics.median(times[1]), c0[0] / max(1, c1[0]),
            c0[1] / max(1, c1[1])))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build-dir", default=os.environ.get("UPDATER_BUILD_DIR", os.path.join(ROOT, "build")))
    ap.add_argument("--old-build-dir")
    ap.add_argument("--runs", type=int, default=200)
    ap.add_argument("--only", choices=["startup", "walk"])
    ap.add_argument("--inside-startup", action="store_true", help=argparse.SUPPRESS)
    ap.add_argument("--inside-walk", action="store_true", help=argparse.SUPPRESS)
    ap.add_argument("--programs", nargs="+", help=argparse.SUPPRESS)
    args = ap.parse_args()
    if args.inside_startup:
        return inside_startup(args)
    if args.inside_walk:
        return inside_walk(args)
    args.build_dir = os.path.abspath(args.build_dir)
    builds = [args.build_dir] + ([os.path.abspath(args.old_build_dir)] if args.old_build_dir else [])
    print("load average %.2f %.2f %.2f, %d cores" % (os.getloadavg() + (os.cpu_count(),)))
    if args.only in (None, "startup"):
        startup(args, builds)
    if args.only in (None, "walk"):
        walk(args, builds)


if __name__ == "__main__":
    main()
