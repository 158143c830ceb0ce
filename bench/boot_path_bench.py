#!/usr/bin/python3
"""Boot-path cost of the configuration upgrade, measured inside the simulated appliance (root).

The boot scripts start `updater -c EVENT -p VERSIONFILE` four times at every start-up. This
measures, in one run inside one lived-in appliance newer than every row (only the build-0 rows
run, as on every start-up of an up-to-date appliance):

- each event against `/bin/true`, run alternately (paired runs, medians): the ratio, and the
  four events of one start-up in `/bin/true` units;
- the program's size and its shared-library dependencies;
- the first start-up after an upgrade from the oldest build (every row runs) on the lived-in
  appliance: its time and the bytes it writes to the configuration file systems (files created
  or replaced, and the bytes the processes wrote), then a second start-up: what it rewrites.
  A file counts as written when its inode, size or modification time changed.

    bench/boot_path_bench.py [--build-dir build] [--pairs 300]
"""

import argparse
import json
import os
import statistics
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "sim"))

from velmsim import Appliance, livedin  # noqa: E402

EVENTS = livedin.STARTUP_EVENTS
NEWEST = 3900
CONFIG_TREES = ("/etc", "/usr/velm", "/usr/local", "/var/log", "/var/services", "/volume1/backup")

# Runs inside the appliance: alternates the commands, times each fork-exec-wait, and prints
# the medians in microseconds; with "io", also the bytes each process wrote (read from /proc
# before the exited child is reaped).
TIMER = r"""
import json, os, sys, time
cmds = json.loads(sys.argv[1]); pairs = int(sys.argv[2])
times = [[] for _ in cmds]
def run(argv):
    t = time.perf_counter_ns()
    pid = os.fork()
    if pid == 0:
        fd = os.open("/dev/null", os.O_WRONLY); os.dup2(fd, 1); os.dup2(fd, 2)
        os.execv(argv[0], argv)
    os.waitpid(pid, 0)
    return (time.perf_counter_ns() - t) / 1000.0
for argv in cmds: run(argv)
for _ in range(pairs):
    for i, argv in enumerate(cmds):
        times[i].append(run(argv))
times = [sorted(t) for t in times]
print(json.dumps([t[len(t) // 2] for t in times]))
"""

STARTUP = r"""
import json, os, sys, time
updater, version = sys.argv[1], sys.argv[2]
out = []
for event in json.loads(sys.argv[3]):
    t = time.perf_counter_ns()
    pid = os.fork()
    if pid == 0:
        fd = os.open("/dev/null", os.O_WRONLY); os.dup2(fd, 1); os.dup2(fd, 2)
        os.execv(updater, [updater, "-c", event, "-p", version])
    os.waitid(os.P_PID, pid, os.WEXITED | os.WNOWAIT)
    io = dict(l.split(": ") for l in open("/proc/%d/io" % pid).read().split("\n") if l)
    _, status = os.waitpid(pid, 0)
    out.append({"event": event, "us": (time.perf_counter_ns() - t) / 1000.0, "status": os.waitstatus_to_exitcode(status),
                "wchar": int(io["wchar"]), "syscw": int(io["syscw"])})
print(json.dumps(out))
"""

FILES = r"""
import json, os, sys
out = {}
for top in sys.argv[1:]:
    for base, dirs, files in os.walk(top):
        for name in files:
            p = os.path.join(base, name)
            try:
                st = os.lstat(p)
            except OSError:
                continue
            out[p] = [st.st_ino, st.st_size, st.st_mtime_ns]
print(json.dumps(out))
"""


def files_state(app):
    return json.loads(app.run(["/usr/bin/python3", "-c", FILES] + list(CONFIG_TREES), check=True).stdout)


def written(before, after):
    """[(path, bytes)] of files created or replaced between two states."""
    out = []
    for path, st in sorted(after.items()):
        if before.get(path) != st:
            out.append((path, st[1]))
    return out


def startup(app, updater, events=EVENTS):
    r = app.run(["/usr/bin/python3", "-c", STARTUP, updater, livedin.VERSION_FILE, json.dumps(list(events))], check=True)
    return json.loads(r.stdout)


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--build-dir", default=os.path.join(ROOT, "build"))
    ap.add_argument("--pairs", type=int, default=300)
    args = ap.parse_args(argv)
    build_dir = os.path.abspath(args.build_dir)
    updater = os.path.join(build_dir, "updater", "updater")

    size = os.path.getsize(updater)
    stripped = subprocess.run(["sh", "-c", "t=$(mktemp) && strip -o \"$t\" \"$1\" && stat -c %s \"$t\"; rm -f \"$t\"",
                               "-", updater], capture_output=True, text=True).stdout.strip()
    ldd = subprocess.run(["ldd", updater], capture_output=True, text=True).stdout
    print("program %s: %d bytes (%s stripped)" % (updater, size, stripped or "?"))
    print("shared libraries: %s" % ", ".join(l.split()[0] for l in ldd.splitlines() if l.strip()))

    with Appliance(livedin.profile("flash", build=NEWEST), build_dir=build_dir) as app:
        cmds = [["/bin/true"]] + [[updater, "-c", e, "-p", livedin.VERSION_FILE] for e in EVENTS]
        r = app.run(["/usr/bin/python3", "-c", TIMER, json.dumps(cmds), str(args.pairs)], check=True, timeout=3600)
        medians = json.loads(r.stdout)
        true = medians[0]
        print("\nup-to-date appliance (build %d), %d alternating runs each, medians:" % (NEWEST, args.pairs))
        print("  %-24s %8.0f us" % ("/bin/true", true))
        for event, m in zip(EVENTS, medians[1:]):
            print("  %-24s %8.0f us  %.2fx /bin/true" % ("-c " + event, m, m / true))
        print("  four events of one start-up: %.2f /bin/true" % (sum(medians[1:]) / true))
        before = files_state(app)
        startup(app, updater)
        again = written(before, files_state(app))
        print("  files an up-to-date start-up writes: %s" % (", ".join("%s (%d B)" % w for w in again) or "none"))

    with Appliance(livedin.profile("flash", build=livedin.OLDEST_BUILD), build_dir=build_dir) as app:
        print("\nlived-in appliance upgraded from build %d (every row runs):" % livedin.OLDEST_BUILD)
        for label in ("first start-up", "second start-up"):
            before = files_state(app)
            runs = startup(app, updater)
            files = written(before, files_state(app))
            print("  %s: %.1f ms in total (%s), exit %s" % (
                label, sum(r["us"] for r in runs) / 1000.0,
                ", ".join("%s %.1f" % (r["event"], r["us"] / 1000.0) for r in runs),
                "/".join(str(r["status"]) for r in runs)))
            print("    bytes the processes wrote (wchar, logs included): %d in %d writes"
                  % (sum(r["wchar"] for r in runs), sum(r["syscw"] for r in runs)))
            print("    files created or replaced: %d, %d bytes" % (len(files), sum(b for _, b in files)))
            if label == "second start-up":
                for path, b in files:
                    print("      %s (%d B)" % (path, b))
    return 0


if __name__ == "__main__":
    sys.exit(main())
