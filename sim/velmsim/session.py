"""An update and the next start-up on a simulated appliance, as a person watches them: the
package's updater run from its directory with each progress record shown as it comes, then the
start-up's four configuration-upgrade calls in boot order with the pre-upgrade version file,
and a report of what changed in the configuration, area by area, with the readers' verdicts.
Used by sim/demo.py and scripts/try-update.
"""

import hashlib
import os
import subprocess
import time

from . import livedin, readers

STAGES = {"A": "analysis", "P": "boot media", "C": "staging and configuration", "R": "complete"}
PACKAGE_DIR = "/volume1/upd@te"
# Where the new system's updater is at the next start-up, and the version file the boot
# scripts keep of the system before the upgrade.
STARTUP_UPDATER = "/usr/velm/sbin/updater"
OLD_VERSION = "/.old_patch_info/VERSION"
# Interesting files of a report: shown whole (before and after) or as a diff.
SHOWN_WHOLE = ("/etc/crontab",)
DIFF_LINES = 12
BOOT_FILES = ("zImage", "rd.bin", "vendor", "checksum.velm")
# What the simulation lacks and the run reports on every appliance kernel without it.
EXPLAINED = {
    "fail to malloc mtd driver buffer": "the simulated kernel has no flash-driver buffer call (405); "
                                        "the run goes on without it, as on any stock kernel",
    "VLIBCFileGetKeyValue(enable) failed": "the guest network's DHCP state file does not exist before "
                                           "its step creates it (the step reads it as \"off\")",
    "failed to get share, assume share is external device": "the LUN backup task \"lun local\" names a "
                                                             "share that no longer exists: its destination "
                                                             "becomes an external device",
}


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


def result_key(build_dir, status):
    tool = os.path.join(build_dir, "tools", "update_result_key")
    if not os.access(tool, os.X_OK):
        return "(update_result_key not built)"
    out = subprocess.run([tool, str(status)], capture_output=True, text=True)
    return out.stdout.strip() or "(no key)"


def run_update(app, package_dir=PACKAGE_DIR, out=print, timeout=600):
    """Starts the package's updater from its directory, shows each new progress record.
    Returns (exit status, seconds, progress records)."""
    program = package_dir + "/updater"
    start = time.monotonic()
    proc = subprocess.Popen(app.command([program], cwd=package_dir), stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, env=app._env(None), start_new_session=True)
    last, records = None, []
    while True:
        done = proc.poll() is not None
        record = read_progress(app)
        if record and record != last:
            stage, value = record
            records.append(record)
            label = STAGES.get(stage, stage)
            if out:
                if value >= 0:
                    out("    %s %-26s %s %3d%%" % (stage, label, bar(value), value))
                else:
                    out("    %s %-26s failed with result %d" % (stage, label, -value))
            last = record
        if done:
            return proc.returncode, time.monotonic() - start, records
        if time.monotonic() - start > timeout:
            os.killpg(proc.pid, 9)
            proc.wait()
            return -9, time.monotonic() - start, records
        time.sleep(0.05)


def boot_device_files(app):
    """Digest of each boot image on the boot device (mounted read-only for the look)."""
    script = (
        "mkdir -p /run/demo-boot && mount -t ext2 -o ro /dev/velmboot2 /run/demo-boot && "
        "for f in %s; do if [ -f /run/demo-boot/$f ]; then sha1sum /run/demo-boot/$f; fi; done; "
        "umount /run/demo-boot" % " ".join(BOOT_FILES)
    )
    files = {}
    for line in app.sh(script).stdout.splitlines():
        sha, path = line.split(None, 1)
        files[os.path.basename(path)] = sha[:12]
    return files


def boot_media_state(app, layout):
    """{partition or boot-device file: digest}, to tell what an update rewrote."""
    if layout == "flash":
        return {name: hashlib.sha1(app.flash.partition(name)).hexdigest()[:12]
                for name in (e["name"] for e in app.flash.fis_entries())}
    return boot_device_files(app)


def install_startup_updater(app, package_dir=PACKAGE_DIR):
    """The new system brings the package's updater; the start-up runs that one."""
    app.write(STARTUP_UPDATER, app.read(package_dir + "/updater"), mode=0o755)
    return STARTUP_UPDATER


def keep_old_version(app):
    """Keeps the system's version file as the boot scripts do before an upgrade."""
    app.write(OLD_VERSION, app.read(livedin.VERSION_FILE))
    return OLD_VERSION


def build_of(app, path=livedin.VERSION_FILE):
    for line in app.read_text(path).splitlines():
        key, _, value = line.partition("=")
        if key.strip() == "buildnumber":
            value = value.strip().strip('"')
            return int(value) if value.lstrip("-").isdigit() else None
    return None


def run_startup(app, updater, version_file=OLD_VERSION, events=livedin.STARTUP_EVENTS):
    """The start-up's configuration-upgrade calls. Returns one dict per event: event, status,
    seconds, rows ([(table, build, step, ok)] in the order run), log (the run's syslog)."""
    build = build_of(app, version_file)
    out = []
    for event in events:
        app.clear_syslog()
        start = time.monotonic()
        r = livedin.upgrade(app, updater, event, version_file)
        seconds = time.monotonic() - start
        texts = app.syslog_texts()
        out.append({"event": event, "status": r.returncode, "seconds": seconds,
                    "rows": rows_of(build, event, texts), "log": texts})
    return out


def rows_of(build, event, texts, system=True):
    """The rows that ran, with their results: versioned rows with a build from their log lines;
    build-0 rows, which log nothing of their own, by the dispatcher's rule (a failure of one
    is logged as "failed to update config for version")."""
    logged = livedin.rows_logged(texts)
    zero_failed = any("failed to update config for version" in t for t in texts)
    rows = []
    it = iter(logged)
    for table, row_build, step in (livedin.plan(build, event, system) if build is not None else []):
        if row_build:
            ran = next(it, None)
            rows.append((table, row_build, step, bool(ran and ran[1])))
        else:
            rows.append((table, row_build, step, None if zero_failed else True))
    return rows


def area_of(path, areas):
    for name, area in areas.items():
        for top in area.get("watch", []):
            if path == top or path.startswith(top.rstrip("/") + "/"):
                return name
    return "other"


def report_lines(app, before, after, verdicts=None):
    """The report of a configuration upgrade: per area the files changed, a compact diff of
    their interesting lines (passwords masked), then the readers' verdicts."""
    areas = livedin.areas()
    changed = readers.changes(before, after)
    lines = []
    by_area = {}
    for path, kind in changed:
        by_area.setdefault(area_of(path, areas), []).append((path, kind))
    for area in sorted(by_area):
        lines.append("  [%s]" % area)
        for path, kind in by_area[area]:
            a, b = before.get(path), after.get(path)
            a_data = a[3] if a and isinstance(a[3], bytes) and a[3] not in (b"d",) else None
            b_data = b[3] if b and isinstance(b[3], bytes) and b[3] not in (b"d",) else None
            if (a and a[3] == "d") or (b and b[3] == "d"):
                lines.append("    %-8s %s/" % (kind, path))
                continue
            lines.append("    %-8s %s" % (kind, path))
            if kind == "mode":
                continue
            if path in SHOWN_WHOLE and a_data is not None and b_data is not None:
                lines.append("      before:")
                lines += ["        " + l for l in readers.mask(a_data.decode("utf-8", "replace")).splitlines()
                          if l and not l.startswith("#")]
                lines.append("      after:")
                lines += ["        " + l for l in readers.mask(b_data.decode("utf-8", "replace")).splitlines()
                          if l and not l.startswith("#")]
                continue
            diff = [l for l in readers.unified(path, a_data if a else None, b_data if b else None)
                    if not l.startswith(("---", "+++", "@@"))]
            for l in diff[:DIFF_LINES]:
                lines.append("      " + l)
            if len(diff) > DIFF_LINES:
                lines.append("      ... %d more lines" % (len(diff) - DIFF_LINES))
    if verdicts is None:
        verdicts = readers.verdicts(app, [p for p, k in changed if k in ("added", "changed")], passwords=True)
    lines.append("  readers' verdicts:")
    for v in verdicts:
        lines.append("    %-4s %-12s %s (%s)" % ("ok" if v.ok else "FAIL", v.reader, v.path, v.detail))
    return lines, changed, verdicts


def explain(texts):
    """[(line, explanation)] for log lines of the run that read like failures but are what the
    simulation lacks."""
    out = []
    for t in texts:
        for key, why in EXPLAINED.items():
            if key in t:
                out.append((t.strip(), why))
    return out
