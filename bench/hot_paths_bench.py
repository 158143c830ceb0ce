#!/usr/bin/python3
"""Hot paths of the program and its tools, side by side with what an engineer would use
instead (run as root; nothing outside a scratch directory and a simulated appliance is
touched).

    bench/hot_paths_bench.py [--build-dir DIR] [--old-build-dir DIR] [--runs N]

Each line is one pair of commands run alternately N times (paired runs, one machine), with
the median wall time of each and the ratio ours / theirs. With --old-build-dir (an older
build of the same programs) a second ratio column shows the older programs against the
same reference, from the same run.

  boot path   `updater -c before_scemd_start -p VERSION` and `updater -h` against
              /bin/true, inside the simulated appliance (the configuration upgrade
              writes the appliance's files)
  key read    get_key_value FILE KEY against grep -m1 '^KEY=' FILE, 10 to 1,000,000
              lines: the key at the top, in the middle, absent, and its text on every line
  key set     set_key_value_bench FILE KEY v against sh -c "sed -i 's/^KEY=.*/KEY=v/' FILE
              && sync FILE" at 100,000 lines (both durable: ours syncs the file and its
              directory)
  memory      peak resident size of get_key_value and set_key_value_bench on a file with
              one long line (1 and 1.9 MiB), less their peak on a small file, against
              the longest line; grep -m1 for comparison
  cksum       the POSIX CRC against the machine's cksum; -o 3 against one zlib crc32
              call per read (zlib_crc32_bench), on 64 MiB
  update      a complete update on the flash layout in the simulated appliance (a fresh
              appliance and package per run), the build's updater against the older one
              (with --old-build-dir; else the time alone)
"""

import argparse
import os
import shutil
import statistics
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def spawn(argv):
    """Seconds from spawn to exit of argv and its peak resident size in KiB, output
    discarded."""
    devnull = os.open(os.devnull, os.O_WRONLY)
    try:
        t0 = time.perf_counter()
        pid = os.posix_spawn(argv[0], argv, os.environ,
                             file_actions=[(os.POSIX_SPAWN_DUP2, devnull, 1),
                                           (os.POSIX_SPAWN_DUP2, devnull, 2)])
        _, _, usage = os.wait4(pid, 0)
        return time.perf_counter() - t0, usage.ru_maxrss
    finally:
        os.close(devnull)


def wall(argv):
    """Seconds from spawn to exit of argv, output discarded."""
    return spawn(argv)[0]


def paired(commands, runs):
    """Median wall time of each command, run round-robin `runs` times."""
    times = [[] for _ in commands]
    for _ in range(runs):
        for i, argv in enumerate(commands):
            times[i].append(wall(argv))
    return [statistics.median(t) for t in times]


def report(label, ours, theirs, old, runs):
    """One line: label, our median, theirs, ratio; the old programs' ratio when given."""
    cmds = [ours, theirs] + ([old] if old else [])
    med = paired(cmds, runs)
    line = "%-44s %10.3f %10.3f %7.2f" % (label, med[0] * 1e3, med[1] * 1e3, med[0] / med[1])
    if old:
        line += " %7.2f" % (med[2] / med[1])
    print(line, flush=True)


def header(title, old):
    print("\n" + title)
    print("%-44s %10s %10s %7s%s" % ("", "ours ms", "theirs ms", "ratio", "     old" if old else ""))


def boot_path(args, old):
    sys.path.insert(0, os.path.join(ROOT, "sim"))
    from velmsim import Appliance  # noqa: E402
    with Appliance("flash", build_dir=args.build_dir) as app:
        app.run(["/bin/sh", "-c", "printf 'buildnumber=\"3134\"\\n' > /tmp/bench.VERSION"], check=True)
        inner = ["/usr/bin/python3", os.path.abspath(__file__), "--inside-boot",
                 "--runs", str(args.runs), "--build-dir", args.build_dir]
        if old:
            inner += ["--old-build-dir", old]
        result = app.run(inner, timeout=1800, check=True)
        sys.stdout.write(result.stdout if isinstance(result.stdout, str) else result.stdout.decode())


def update_run(args, old):
    """Median wall time of a complete update on the flash layout; new and old alternate."""
    sys.path.insert(0, os.path.join(ROOT, "sim"))
    sys.path.insert(0, os.path.join(ROOT, "tools"))
    from velmsim import Appliance  # noqa: E402
    import mkpackage  # noqa: E402
    programs = [os.path.join(args.build_dir, "updater", "updater")]
    if old:
        programs.append(os.path.join(old, "updater", "updater"))
    times = [[] for _ in programs]
    for _ in range(max(3, args.runs // 20)):
        for i, program in enumerate(programs):
            with Appliance("flash", build_dir=args.build_dir) as app:
                mkpackage.make_package(app.host_path("/volume1/upd@te"), profile=app.profile,
                                       updater=program)
                t0 = time.perf_counter()
                app.run(["/volume1/upd@te/updater"], cwd="/volume1/upd@te", timeout=240, check=True)
                times[i].append(time.perf_counter() - t0)
    med = [statistics.median(t) for t in times]
    line = "%-44s %10.3f" % ("complete update, flash layout (s)", med[0])
    if old:
        line += " %10.3f %7.2f" % (med[1], med[0] / med[1])
    print(line, flush=True)


def inside_boot(args, old):
    new = os.path.join(args.build_dir, "updater", "updater")
    prev = os.path.join(old, "updater", "updater") if old else None
    for label, tail in (("updater -c before_scemd_start -p VERSION",
                         ["-c", "before_scemd_start", "-p", "/tmp/bench.VERSION"]),
                        ("updater -h", ["-h"])):
        report(label + " vs /bin/true", [new] + tail, ["/bin/true"], [prev] + tail if prev else None,
               args.runs)


def key_files(workdir, lines):
    """Files of `lines` lines: the key near the top, in the middle, and a file where the
    key's text is on every line but no line is the key's."""
    plain = os.path.join(workdir, "plain%d" % lines)
    every = os.path.join(workdir, "every%d" % lines)
    with open(plain, "w") as f:
        for i in range(lines):
            f.write('setting_%07d="value number %d"\n' % (i, i))
    with open(every, "w") as f:
        for i in range(lines):
            f.write('wanted_%07d="wanted value %d"\n' % (i, i))
    return plain, every


def key_read(args, old, workdir):
    new = os.path.join(args.build_dir, "tools", "get_key_value")
    prev = os.path.join(old, "tools", "get_key_value") if old else None
    grep = shutil.which("grep")
    for lines in (10, 1000, 100000, 1000000):
        plain, every = key_files(workdir, lines)
        runs = args.runs if lines <= 100000 else max(5, args.runs // 10)
        for where, path, key in (("top", plain, "setting_0000001"),
                                 ("middle", plain, "setting_%07d" % (lines // 2)),
                                 ("absent", plain, "missing"),
                                 ("text on every line", every, "wanted")):
            report("%d lines, key %s" % (lines, where), [new, path, key],
                   [grep, "-m1", "^%s=" % key, path], [prev, path, key] if prev else None, runs)


def key_set(args, old, workdir):
    new = os.path.join(args.build_dir, "bench", "set_key_value_bench")
    prev = os.path.join(old, "bench", "set_key_value_bench") if old else None
    if prev and not os.path.exists(prev):
        prev = None
    lines = 100000
    plain, _ = key_files(workdir, lines)
    key = "setting_%07d" % (lines // 2)
    sed = "sed -i 's/^%s=.*/%s=v/' %s && sync %s" % (key, key, plain, plain)
    report("%d lines, key in the middle" % lines, [new, plain, key, "v"],
           ["/bin/sh", "-c", sed], [prev, plain, key, "v"] if prev else None, args.runs)


def peak_kib(argv):
    """Peak resident size of argv in KiB, measured by /usr/bin/time (a child of this
    interpreter would inherit its high-water mark through the spawn)."""
    with tempfile.NamedTemporaryFile("r") as out:
        wall(["/usr/bin/time", "-f", "%M", "-o", out.name] + argv)
        return int(out.read().split()[-1])


def memory(args, workdir):
    """Peak resident size over that on a small file, against the longest line."""
    get = os.path.join(args.build_dir, "tools", "get_key_value")
    setter = os.path.join(args.build_dir, "bench", "set_key_value_bench")
    grep = shutil.which("grep")
    small = os.path.join(workdir, "small")
    with open(small, "w") as f:
        f.write('setting_0000001="1"\nlong=x\n')
    print("%-44s %10s %10s %7s" % ("", "peak KiB", "over KiB", "x line"))
    for size in (1 << 20, 1900 << 10):
        path = os.path.join(workdir, "long%d" % size)
        with open(path, "w") as f:
            for i in range(1000):
                f.write('setting_%07d="value number %d"\n' % (i, i))
            f.write("long=" + "x" * (size - 6) + "\n")
            for i in range(1000):
                f.write('other_%07d="value number %d"\n' % (i, i))
        # The reader returns the long line's value; the rewrite carries the long line over.
        for label, argv in (("get_key_value long", [get, None, "long"]),
                            ("set_key_value_bench (another key)",
                             [setter, None, "setting_0000001", "v"]),
                            ("grep -m1 '^long='", [grep, "-m1", "^long=", None])):
            base = min(peak_kib([a or small for a in argv]) for _ in range(3))
            peak = max(peak_kib([a or path for a in argv]) for _ in range(3))
            print("%-44s %10d %10d %7.2f" % ("%s, line of %d KiB" % (label, size >> 10), peak,
                                             peak - base, (peak - base) * 1024.0 / size),
                  flush=True)


def checksums(args, old, workdir):
    data = os.path.join(workdir, "image")
    with open(data, "wb") as f:
        f.write(os.urandom(64 << 20))
    new = os.path.join(args.build_dir, "tools", "cksum")
    prev = os.path.join(old, "tools", "cksum") if old else None
    direct = os.path.join(args.build_dir, "bench", "zlib_crc32_bench")
    runs = max(5, args.runs // 10)
    report("cksum 64 MiB vs cksum", [new, data], [shutil.which("cksum"), data],
           [prev, data] if prev else None, runs)
    if os.path.exists(direct):
        report("cksum -o 3 64 MiB vs zlib crc32", [new, "-o", "3", data], [direct, data],
               [prev, "-o", "3", data] if prev else None, runs)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build-dir", default=os.environ.get("UPDATER_BUILD_DIR", os.path.join(ROOT, "build")))
    ap.add_argument("--old-build-dir")
    ap.add_argument("--runs", type=int, default=100)
    ap.add_argument("--inside-boot", action="store_true", help=argparse.SUPPRESS)
    ap.add_argument("--only", choices=["boot", "update", "key", "set", "memory", "cksum"])
    args = ap.parse_args()
    args.build_dir = os.path.abspath(args.build_dir)
    old = os.path.abspath(args.old_build_dir) if args.old_build_dir else None
    if args.inside_boot:
        inside_boot(args, old)
        return
    print("load average %.2f %.2f %.2f, %d cores" % (os.getloadavg() + (os.cpu_count(),)))
    if args.only in (None, "boot"):
        header("boot path (inside the simulated appliance)", old)
        boot_path(args, old)
    if args.only in (None, "update"):
        print("\nupdate in the simulated appliance")
        print("%-44s %10s %10s %7s" % ("", "ours", "old", "ratio"))
        update_run(args, old)
    with tempfile.TemporaryDirectory(prefix="hot_paths.") as workdir:
        if args.only in (None, "key"):
            header("key read: get_key_value vs grep -m1 '^KEY='", old)
            key_read(args, old, workdir)
        if args.only in (None, "set"):
            header("key set: set_key_value_bench vs sed -i && sync", old)
            key_set(args, old, workdir)
        if args.only in (None, "memory"):
            print("\nmemory: peak resident size on a file with one long line")
            memory(args, workdir)
        if args.only in (None, "cksum"):
            header("checksums", old)
            checksums(args, old, workdir)


if __name__ == "__main__":
    main()
