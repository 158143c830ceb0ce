"""A complete firmware update on both boot-media layouts of the simulated appliance.

For each layout (raw flash under the boot loader, and the boot device with a file system) it
builds an appliance, builds a real update package with the package builder, starts the
package's own updater from inside the package directory as the appliance does, shows the
progress records as they come, and ends with a short report: result key, what was rewritten
on the boot media, what was staged, and the log lines worth reading.

    /usr/bin/python3 sim/demo.py [--build-dir DIR] [--layout flash|bootdev ...]
"""

import argparse
import hashlib
import os
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "sim"))
sys.path.insert(0, os.path.join(ROOT, "tools"))

from velmsim import Appliance  # noqa: E402
import mkpackage  # noqa: E402

STAGES = {"A": "analysis", "P": "boot media", "C": "staging and configuration", "R": "complete"}
PACKAGE_DIR = "/volume1/upd@te"
BOOT_FILES = ("zImage", "rd.bin", "vendor", "checksum.velm")


def digest(data):
    return hashlib.sha1(data).hexdigest()[:12]


def bar(value, width=30):
    value = max(0, min(100, value))
    filled = width * value // 100
    return "[" + "#" * filled + "." * (width - filled) + "]"


def read_progress(app):
    try:
        text = app.read_text("/tmp/update.progress")
    except OSError:
        return None
    parts = text.split(":")
    if len(parts) < 2 or not parts[0]:
        return None
    try:
        return parts[0].strip(), int(parts[1])
    except ValueError:
        return None


def boot_device_files(app):
    """Digest of each boot image on the boot device (mounted read-only for the look)."""
    script = (
        "mkdir -p /run/demo-boot && mount -t ext2 -o ro /dev/velmboot2 /run/demo-boot && "
        "for f in %s; do if [ -f /run/demo-boot/$f ]; then sha1sum /run/demo-boot/$f; fi; done; "
        "umount /run/demo-boot" % " ".join(BOOT_FILES)
    )
    out = app.sh(script).stdout
    files = {}
    for line in out.splitlines():
        sha, path = line.split(None, 1)
        files[os.path.basename(path)] = sha[:12]
    return files


def boot_media_state(app, layout):
    if layout == "flash":
        return {name: digest(app.flash.partition(name)) for name in
                (e["name"] for e in app.flash.fis_entries())}
    return boot_device_files(app)


def run_update(app, build_dir):
    """Starts the package's updater and shows each new progress record. Returns the exit status."""
    program = PACKAGE_DIR + "/updater"
    proc = subprocess.Popen(app.command([program], cwd=PACKAGE_DIR), stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, env=app._env(None))
    last = None
    while True:
        done = proc.poll() is not None
        record = read_progress(app)
        if record and record != last:
            stage, value = record
            label = STAGES.get(stage, stage)
            if value >= 0:
                print("    %s %-26s %s %3d%%" % (stage, label, bar(value), value), flush=True)
            else:
                print("    %s %-26s failed with result %d" % (stage, label, -value), flush=True)
            last = record
        if done:
            return proc.returncode
        time.sleep(0.1)


def result_key(build_dir, status):
    tool = os.path.join(build_dir, "tools", "update_result_key")
    out = subprocess.run([tool, str(status)], capture_output=True, text=True)
    return out.stdout.strip() or "(no key)"


def demo(layout, build_dir):
    title = {"flash": "raw flash (RedBoot partitions /dev/mtd0-5)",
             "bootdev": "boot device (/dev/velmboot2, ext2)"}[layout]
    print("\n=== Update on the %s layout: %s" % (layout, title), flush=True)
    with Appliance(layout, build_dir=build_dir) as app:
        if layout == "flash" and app.flash is None:
            raise SystemExit("the flash simulator is not available: %s" % app.flash_error)
        before = boot_media_state(app, layout)
        sysver = app.read_text("/etc.defaults/VERSION")
        build = next((line.split("=", 1)[1].strip().strip('"') for line in sysver.splitlines()
                      if line.startswith("buildnumber")), "?")
        new_build = int(build) + 1 if build.isdigit() else 2001
        mkpackage.make_package(app.host_path(PACKAGE_DIR), profile=app.profile, build=new_build,
                               updater=os.path.join(build_dir, "updater", "updater"))
        print("  system build %s; package build %d in %s" % (build, new_build, PACKAGE_DIR))
        print("  running %s/updater ..." % PACKAGE_DIR, flush=True)
        status = run_update(app, build_dir)
        after = boot_media_state(app, layout)

        print("  --- report")
        print("  exit status %d: result key %s" % (status, result_key(build_dir, status)))
        changed = [name for name in after if before.get(name) != after[name]]
        kept = [name for name in after if before.get(name) == after[name]]
        what = "partitions" if layout == "flash" else "boot device files"
        print("  %s rewritten: %s" % (what, ", ".join(changed) or "none"))
        print("  %s unchanged: %s" % (what, ", ".join(kept) or "none"))
        staged = sorted(n for n in app.listdir("/volume1") if n.startswith("VelmUpgrade"))
        print("  staged on /volume1: %s" % (", ".join(staged) or "nothing"))
        message = app.read_text("/tmp/update.message") if app.exists("/tmp/update.message") else ""
        if message.strip():
            print("  message for the user: %s" % message.strip())
        print("  update log (/var/log/velmupdate.log):")
        for line in app.read_text("/var/log/velmupdate.log").splitlines():
            print("    " + line)
        worth = ("number of partitions", "PATCHINFO", "Skipping", "fail", "Fail", "Congratulation",
                 "Decompress", "Move hda1", "VelmBoot", "junior", "retry")
        lines = [t for t in app.syslog_texts() if any(w in t for w in worth)]
        print("  syslog lines worth reading:")
        for line in lines[:25]:
            print("    " + line.rstrip())
        return status


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build-dir", default=os.path.join(ROOT, "build"))
    parser.add_argument("--layout", action="append", choices=("flash", "bootdev"))
    args = parser.parse_args(argv)
    statuses = [demo(layout, os.path.abspath(args.build_dir)) for layout in (args.layout or ["flash", "bootdev"])]
    ok = all(s == 0 for s in statuses)
    print("\n%s" % ("Both updates completed." if ok else "An update did not complete (see above)."))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
