"""The kill sweep of the configuration upgrade: on the old-configuration fixture, the upgrade of
one firmware update is killed at its k-th file-changing system call, run again in full, and
its end state compared with that of one uninterrupted upgrade.

The upgrade is the sequence that oldconfig.startup_upgrade runs: `updater -c all -p VERSION`
(the end-of-update walk, in the form of the -c call: the versioned table and then the system
table with event "all"), then `-c EVENT -p VERSION` for the four start-up events in boot
order, all with the pre-upgrade version file. It runs under tests/system/drivers/syscall_kill,
which counts the file-changing calls of the five runs and of every program they start in one
counter (a seccomp supervisor: exact, also for calls the C library makes inside itself) and,
at call k, kills every process of the run before the call is made.

The state compared ("the configuration state"): every file, link and directory under the
fixture's watched paths, under /tmp and /var/log, and directly in every directory that a
counted call of any of the runs touched (so that a temporary file left beside its target is
seen wherever it is): type, mode, owner, bytes or link target; Berkeley DB files by their
records (db5.3_dump -p), SQLite files by their dump. What legitimately differs between two
uninterrupted upgrades, or between one and a killed one run again, is masked (MASKED).

    PYTHONPATH=sim python3 tests/system/kill_sweep.py [--every N | --points K,K,...] [--jobs J]

runs a sweep outside pytest and prints the points that do not converge, grouped by cause.
"""

import os
import re
import stat
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
for p in (HERE, os.path.join(ROOT, "sim")):
    if p not in sys.path:
        sys.path.insert(0, p)

import oldconfig  # noqa: E402
from velmsim import Appliance  # noqa: E402

EVENTS = ("all",) + tuple(oldconfig.STARTUP_EVENTS)

# Files whose content legitimately differs between upgrades (logs and status records that grow
# with every run, killed or not): compared by presence, type, mode and owner only.
MASKED = {
    "/var/log/velmupdate.log": "the update log: one more run appends its lines",
}

# Temporary names: a random six-character suffix (mkstemp, "FILE.XXXXXX", also one temporary
# file named after another: "FILE.XXXXXX.XXXXXX"), sed -i's "sedXXXXXX", an unnamed file's
# "/dir/#INODE (deleted)".
_TEMP_SUFFIX = re.compile(r"(\.|/sed)[A-Za-z0-9]{6}(?=$|\.[A-Za-z0-9]{6}$)")
_UNNAMED = re.compile(r"/#[0-9]+ \(deleted\)$")


def normalise(path):
    """A traced path with its random parts replaced, so that traces of two runs compare."""
    path = _UNNAMED.sub("/#unnamed", path)
    return _TEMP_SUFFIX.sub(lambda m: m.group(1) + "XXXXXX", path)


class Call:
    """One counted call of a trace line: k, run (1-5), program, call, path, path2, step and
    the bytes it asked to write."""

    def __init__(self, line):
        f = line.split("\t")
        self.k, self.run = int(f[0]), int(f[1])
        self.program, self.call, self.path = f[2], f[3], f[4]
        self.path2 = None if f[5] == "-" else f[5]
        self.step = None if f[6] == "-" else f[6]
        self.bytes = int(f[7])

    @property
    def event(self):
        return EVENTS[self.run - 1]

    def files(self):
        return [p for p in (self.path, self.path2) if p and p.startswith("/")]

    def describe(self):
        target = normalise(self.path) + (" -> " + normalise(self.path2) if self.path2 else "")
        return "%s %s %s" % (self.program, self.call, target)


class RunOutcome:
    def __init__(self, stdout):
        lines = stdout.splitlines()
        summary = dict(kv.split("=", 1) for kv in lines[-1].split())
        self.calls = [Call(line) for line in lines[:-1] if line]
        self.count = int(summary["calls"])
        self.killed = int(summary["killed"])
        self.status = summary["status"].split(",") if summary["status"] else []
        self.bytes = int(summary["bytes"])


def syscall_kill(build_dir):
    return os.path.join(build_dir, "tests", "system", "drivers", "syscall_kill")


def upgrade_argv(build_dir, kill_at=None, updater=None, events=EVENTS):
    """syscall_kill running `updater -c EVENT -p VERSION` for each event (by default the
    build dir's updater and the whole upgrade)."""
    updater = updater or os.path.join(build_dir, "updater", "updater")
    argv = [syscall_kill(build_dir), "--trace"]
    if kill_at:
        argv += ["--kill-at", str(kill_at)]
    argv.append("--")
    for i, event in enumerate(events):
        if i:
            argv.append(";;")
        argv += [updater, "-c", event, "-p", oldconfig.VERSION_FILE]
    return argv


def run_upgrade(app, build_dir, kill_at=None):
    r = app.run(upgrade_argv(build_dir, kill_at), timeout=600)
    if r.returncode != 0:
        raise RuntimeError("syscall_kill failed: %r" % r)
    return RunOutcome(r.stdout)


def start_fixture(build_dir):
    app = Appliance(oldconfig.old_profile(), build_dir=build_dir).start()
    try:
        oldconfig.prepare(app, build_dir)
    except BaseException:
        app.stop()
        raise
    return app


def _database_records(app, path, host):
    """The records of a Berkeley DB file (sorted key/value pairs of db5.3_dump -p) or the dump
    of an SQLite file, read inside the appliance; None when the file is neither."""
    with open(host, "rb") as f:
        head = f.read(16)
    if head.startswith(b"SQLite format 3\0"):
        r = app.run(["/usr/bin/sqlite3", "-readonly", path, ".dump"])
        return ("sqlite", r.returncode, r.stdout)
    if len(head) == 16 and head[12:16] in _DB_MAGIC:
        r = app.run(["/usr/bin/db5.3_dump", "-p", path])
        lines = r.stdout.split("\n")
        try:
            data = lines[lines.index("HEADER=END") + 1:lines.index("DATA=END")]
        except ValueError:
            return ("db", r.returncode, r.stdout)
        return ("db", r.returncode, sorted(zip(data[0::2], data[1::2])))
    return None


# Berkeley DB btree and hash magic numbers at offset 12, either byte order.
_DB_MAGIC = {bytes.fromhex(x) for x in ("62310500", "00053162", "61150600", "00061561")}


def snapshot(app, dirs, trees):
    """{path: (type, mode, uid, gid, content)} of every entry under `trees` (recursively) and
    directly in `dirs`, read through the appliance's root."""
    out = {}

    def record(path, host):
        try:
            st = os.lstat(host)
        except FileNotFoundError:
            out[path] = None
            return None
        mode = stat.S_IMODE(st.st_mode)
        if stat.S_ISLNK(st.st_mode):
            out[path] = ("l", mode, st.st_uid, st.st_gid, os.readlink(host))
        elif stat.S_ISREG(st.st_mode):
            if path in MASKED:
                content = "masked"
            else:
                content = _database_records(app, path, host)
                if content is None:
                    with open(host, "rb") as f:
                        content = f.read()
            out[path] = ("f", mode, st.st_uid, st.st_gid, content)
        elif stat.S_ISDIR(st.st_mode):
            out[path] = ("d", mode, st.st_uid, st.st_gid, None)
        else:
            out[path] = ("o", mode, st.st_uid, st.st_gid, st.st_rdev)
        return st

    def host_of(path):
        parent, name = os.path.split(path)
        return os.path.join(app.host_path(parent), name) if name else app.host_path(path) + "/."

    for top in sorted(trees):
        st = record(top, host_of(top))
        if st is None or not stat.S_ISDIR(st.st_mode):
            continue
        host_top = app.host_path(top)
        for host_dir, subdirs, files in os.walk(host_top):
            rel = os.path.relpath(host_dir, host_top)
            inside = top if rel == "." else os.path.join(top, rel)
            for name in subdirs + files:
                record(os.path.join(inside, name), os.path.join(host_dir, name))
    for d in sorted(dirs):
        st = record(d, host_of(d))
        if st is None or not stat.S_ISDIR(st.st_mode):
            continue
        host_dir = app.host_path(d)
        for name in os.listdir(host_dir):
            record(os.path.join(d, name), os.path.join(host_dir, name))
    return out


def touched_dirs(*outcomes):
    """The directories of every path a counted call of the given runs named."""
    dirs = set()
    for outcome in outcomes:
        for call in outcome.calls:
            for path in call.files():
                path = _UNNAMED.sub("/#", path)
                dirs.add(os.path.dirname(path.rstrip("/")) or "/")
    return dirs


def trees():
    return set(oldconfig.watched_paths()) | {"/tmp", "/var/log"}


def differences(reference, state):
    """Readable list of what differs between two snapshots (content differences shortened)."""
    out = []
    for path in sorted(set(reference) | set(state)):
        a, b = reference.get(path), state.get(path)
        if a == b:
            continue
        if a is None or b is None:
            out.append("%s: %s" % (path, "missing" if b is None else "stray (%s)" % b[0]))
        elif a[:4] != b[:4]:
            out.append("%s: type/mode/owner %r -> %r" % (path, a[:4], b[:4]))
        else:
            out.append("%s: content differs%s" % (path, _content_diff(a[4], b[4])))
    return out


def _content_diff(a, b, context=4):
    """The first changed lines of two text contents (reference -> state), indented."""
    if not (isinstance(a, bytes) and isinstance(b, bytes)):
        return ""
    import difflib

    lines = difflib.unified_diff(a.decode("utf-8", "replace").splitlines(),
                                 b.decode("utf-8", "replace").splitlines(), lineterm="", n=0)
    changed = [line for line in lines if line[:1] in "+-" and line[:3] not in ("+++", "---")]
    more = " (+%d more)" % (len(changed) - context) if len(changed) > context else ""
    return "".join("\n        " + line for line in changed[:context]) + more


class Reference:
    """The uninterrupted upgrade on a fresh fixture: its trace, and its appliance kept running
    so that its state can be read for any set of directories (close() ends it)."""

    def __init__(self, build_dir):
        self.app = start_fixture(build_dir)
        self._states = {}
        try:
            self.outcome = run_upgrade(self.app, build_dir)
        except BaseException:
            self.close()
            raise
        self.dirs = touched_dirs(self.outcome)

    @property
    def count(self):
        return self.outcome.count

    def state(self, dirs):
        key = frozenset(dirs)
        if key not in self._states:
            self._states[key] = snapshot(self.app, dirs, trees())
        return self._states[key]

    def close(self):
        self.app.stop()


def run_point(build_dir, reference, k):
    """Kills the upgrade at call k on a fresh fixture, runs it again in full, and returns the
    list of differences from the reference (empty when the point converges)."""
    app = start_fixture(build_dir)
    try:
        killed = run_upgrade(app, build_dir, kill_at=k)
        if killed.killed != k:
            return ["the run was not killed at call %d (it made %d)" % (k, killed.count)]
        again = run_upgrade(app, build_dir)
        problems = []
        if again.status != ["0"] * len(EVENTS):
            problems.append("the run after the kill ended with %s" % ",".join(again.status))
        dirs = reference.dirs | touched_dirs(killed, again)
        return problems + differences(reference.state(dirs), snapshot(app, dirs, trees()))
    finally:
        app.stop()


def points(count, every):
    """The fixed kill points of a sweep: 1, 1+every, ... and always the last call."""
    chosen = list(range(1, count + 1, every))
    if count and chosen[-1] != count:
        chosen.append(count)
    return chosen


def cause(reference, k):
    """The call the kill stopped (calls 1 to k-1 were made, call k was not), as event, the last
    versioned row the run had logged, program, call and file."""
    call = reference.outcome.calls[k - 1]
    return "%s / %s / %s" % (call.event, call.step or "before the first versioned row",
                             call.describe())


def group(reference, failures):
    """{file and event: [(k, cause, differences)]} for a readable report."""
    groups = {}
    for k, diffs in failures:
        call = reference.outcome.calls[k - 1]
        key = "%s: %s" % (call.event, normalise(call.path2 or call.path))
        groups.setdefault(key, []).append((k, cause(reference, k), diffs))
    return groups


def report(reference, failures, total):
    lines = ["%d of %d kill points do not converge (N=%d file-changing calls)"
             % (len(failures), total, reference.count)]
    for key, items in sorted(group(reference, failures).items(), key=lambda kv: kv[1][0][0]):
        lines.append("  %s: k=%s" % (key, ",".join(str(k) for k, _, _ in items)))
        k, what, diffs = items[0]
        lines.append("    first: k=%d %s" % (k, what))
        for d in diffs[:6]:
            lines.append("      " + d)
        if len(diffs) > 6:
            lines.append("      ... %d more" % (len(diffs) - 6))
    return "\n".join(lines)


def main():
    import argparse
    import time
    from concurrent.futures import ThreadPoolExecutor

    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--build-dir", default=os.environ.get("UPDATER_BUILD_DIR",
                                                          os.path.join(ROOT, "build")))
    ap.add_argument("--every", type=int, default=1)
    ap.add_argument("--points", help="comma-separated kill points")
    ap.add_argument("--jobs", type=int, default=1)
    args = ap.parse_args()
    build_dir = os.path.abspath(args.build_dir)
    t0 = time.monotonic()
    reference = Reference(build_dir)
    try:
        if args.points:
            ks = [int(k) for k in args.points.split(",")]
        else:
            ks = points(reference.count, args.every)
        with ThreadPoolExecutor(args.jobs) as pool:
            results = list(pool.map(lambda k: (k, run_point(build_dir, reference, k)), ks))
        failures = [(k, d) for k, d in results if d]
        print(report(reference, failures, len(ks)))
    finally:
        reference.close()
    print("%d points in %.0f s" % (len(ks), time.monotonic() - t0))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
