"""Trying a real update package on a simulated appliance before it goes near hardware.

    scripts/try-update PACKAGE --layout flash|bootdev [--installed-build N] [--config ARCHIVE]
                       [--updater PROGRAM] [--json]
    scripts/try-update PACKAGE --matrix [--builds N,N,...] [--layout ...] [--json]

PACKAGE is an update package directory (what the appliance unpacks into "upd@te": the updater,
VERSION, the boot images, checksum.velm, hda1.tgz, packages/, indexdb.tgz) or a tar of one. It
is checked before any appliance starts: a tar member with an absolute name, "..", a link that
leaves the package, a hard link or a device file is refused before anything is extracted; a
missing member, a bad VERSION key or an image that does not fit the layout's partitions (the
flash profile's partitions, re-partitioned as the updater would, or the boot device's file
system) is named on one line. Then the package's own updater runs from "/volume1/upd@te" in an
appliance of the chosen layout holding the lived-in configuration as firmware N left it (or the
configuration of --config ARCHIVE), with the live progress; then the next start-up's four
configuration-upgrade calls; then the report: exit status and result key, the rows that ran at
the end of the update and at the start-up, the files changed and the readers' verdicts.
"""

import argparse
import json
import os
import platform
import shutil
import stat
import subprocess
import sys
import tempfile
import time

from . import livedin, preview, readers, session
from .appliance import DEFAULT_BUILD_DIR, SOURCE_DIR, STATE_PARENT, Appliance
from .profile import load_profile

sys.path.insert(0, os.path.join(SOURCE_DIR, "tools"))
import mkpackage  # noqa: E402

# The keys the update run reads from the package's VERSION, with the longest value it takes
# (its buffer less the terminator); a key that is missing or longer ends the run with 7 (9 for
# "unique").
VERSION_KEYS = (("unique", 32), ("majorversion", 4), ("minorversion", 4), ("buildphase", 16),
                ("buildnumber", 8), ("extractsize", 127), ("packageextractsize", 127),
                ("indexdbextractsize", 127))
NUMBER_KEYS = ("majorversion", "minorversion", "buildnumber", "extractsize", "packageextractsize",
               "indexdbextractsize")
# Images every layout's plan names; the boot-device layout requires each one.
BOOTDEV_REQUIRED = mkpackage.BOOTDEV_IMAGES
LAYOUTS = ("flash", "bootdev")
# The installed builds of --matrix: eras of the lived-in configuration (the package's build
# less one is added: the appliance one update behind).
MATRIX_BUILDS = (2100, 3150, 3700)
MACHINE_ARCH = {"x86_64": "amd64", "aarch64": "arm64", "armv7l": "armhf", "i686": "i386"}
REFUSED = 2


class PackageRefused(ValueError):
    """The package is not one: the message lists every error, one per line."""


# --- reading the package ---------------------------------------------------------------------

def _walk_checked(directory):
    """Refusals of a package directory's entries: links leaving it, device files, pipes."""
    refused = []
    top = os.path.realpath(directory)
    for root, dirs, files in os.walk(directory):
        for name in dirs + files:
            path = os.path.join(root, name)
            rel = os.path.relpath(path, directory)
            st = os.lstat(path)
            if stat.S_ISLNK(st.st_mode):
                target = os.path.realpath(path)
                if not (target == top or target.startswith(top + os.sep)):
                    refused.append("%s: link to %s leaves the package" % (rel, os.readlink(path)))
            elif not (stat.S_ISREG(st.st_mode) or stat.S_ISDIR(st.st_mode)):
                refused.append("%s: device, pipe or socket" % rel)
    return refused


def _top_dir(names):
    """The one directory a tar of a package directory holds everything under, or ""."""
    if "VERSION" in names or "updater" in names:
        return ""
    tops = {n.split("/", 1)[0] for n in names}
    return tops.pop() + "/" if len(tops) == 1 else ""


def extract_tar(path, dest):
    """Extracts a package tar into the new directory dest after checking every member (the
    configuration archives' checks: absolute names, "..", links leaving the package, hard
    links and device files are refused, and then nothing is extracted). Files are created
    afresh, links last, so that no write goes through a link. Returns the package directory."""
    with preview.open_tar(path) as tar:
        members, refused = preview.checked_members(tar, what="the package")
        if refused:
            raise PackageRefused("%s: refused members (nothing was extracted):\n  %s"
                                 % (path, "\n  ".join(refused)))
        top = _top_dir([n for n, _ in members])
        os.makedirs(dest)
        links = []
        for name, m in members:
            rel = name[len(top):] if top and name.startswith(top) else name
            if not rel or rel == top.rstrip("/"):
                continue
            target = os.path.join(dest, rel)
            if m.isdir():
                os.makedirs(target, exist_ok=True)
            elif m.issym():
                links.append((m.linkname, target))
            else:
                os.makedirs(os.path.dirname(target), exist_ok=True)
                fd = os.open(target, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW, m.mode & 0o755)
                with os.fdopen(fd, "wb") as out, tar.extractfile(m) as data:
                    shutil.copyfileobj(data, out, 1 << 20)
        for linkname, target in links:
            os.makedirs(os.path.dirname(target), exist_ok=True)
            os.symlink(linkname, target)
    return dest


def open_package(path, workdir):
    """The package directory of PACKAGE (a tar is extracted into workdir)."""
    if os.path.isdir(path):
        refused = _walk_checked(path)
        if refused:
            raise PackageRefused("%s: refused entries:\n  %s" % (path, "\n  ".join(refused)))
        return os.path.abspath(path)
    if not os.path.exists(path):
        raise PackageRefused("%s: no such package (a directory or a tar of one)" % path)
    try:
        return extract_tar(path, os.path.join(workdir, "package"))
    except preview.ArchiveError as e:
        raise PackageRefused("%s (a package is a directory or a tar of one)" % e)


def read_version(directory):
    """The package's VERSION as {key: value} (quotes removed); None when it cannot be read."""
    path = os.path.join(directory, "VERSION")
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read()
    except OSError:
        return None
    out = {}
    for line in text.splitlines():
        key, sep, value = line.strip().partition("=")
        if sep:
            out.setdefault(key.strip(), value.strip().strip('"'))
    return out


# --- checking it ----------------------------------------------------------------------------

def _check_version(directory, version):
    errors, warnings = [], []
    path = os.path.join(directory, "VERSION")
    if not os.path.lexists(path):
        return ["VERSION: missing (the package's version file; the updater ends with 7)"], []
    if not os.path.isfile(path) or os.path.getsize(path) == 0:
        return ["VERSION: not a regular file with content (the updater ends with 7)"], []
    for key, longest in VERSION_KEYS:
        code = 9 if key == "unique" else 7
        if key not in version:
            errors.append("VERSION: no key %s (the updater ends with %d)" % (key, code))
        elif len(version[key]) > longest:
            errors.append("VERSION: %s=%r is longer than %d characters (the updater ends with %d)"
                          % (key, version[key], longest, code))
        elif key in NUMBER_KEYS and not version[key].isdigit():
            errors.append("VERSION: %s=%r is not a number" % (key, version[key]))
        elif key == "unique" and not version[key]:
            errors.append("VERSION: unique is empty (the model the package is built for)")
    if version.get("buildnumber", "").isdigit() and int(version["buildnumber"]) == 0:
        errors.append("VERSION: buildnumber=\"0\" is no build (the updater ends with 7)")
    if version.get("majorversion", "").isdigit() and int(version["majorversion"]) <= 1:
        errors.append("VERSION: majorversion=%r: the updater refuses a major version of 1 or less "
                      "(result 13)" % version["majorversion"])
    if "smallfixnumber" not in version:
        warnings.append("VERSION: no key smallfixnumber (the update run does not read it; the "
                        "start-up reads it from the installed system's version file)")
    return errors, warnings


def _check_program(directory, updater):
    """The program the appliance starts: the package's own, or --updater's."""
    program = updater or os.path.join(directory, "updater")
    name = "--updater %s" % updater if updater else "updater"
    if not updater and not os.path.lexists(program):
        return ["updater: missing (the package's own program, which the appliance runs)"], []
    if not os.path.isfile(program) or not os.access(program, os.X_OK):
        return ["%s: not an executable file" % name], []
    try:
        arch, _interp, needed = mkpackage.elf_info(program)
    except (mkpackage.PackageError, ValueError, IndexError) as e:
        return ["%s: %s" % (name, e)], []
    except Exception as e:  # a truncated header: struct.error
        return ["%s: not a readable ELF program (%s)" % (name, e)], []
    here = MACHINE_ARCH.get(platform.machine(), platform.machine())
    if arch != here:
        return ["%s: built for %s, and this machine runs %s programs: give --updater PATH (a "
                "program of a host build, e.g. build/updater/updater) to rehearse the package with it"
                % (name, arch, here)], []
    extra = [lib for lib in needed if lib != "libc.so.6" and not lib.startswith("ld-linux")]
    if extra:
        return [], ["%s needs %s: it runs here, but the boot path allows the C library and its "
                    "loader only" % (name, ", ".join(extra))]
    return [], []


def _builder_checks(directory, layout):
    """The package builder's checks of the checksum file and the payloads, sorted into errors
    and warnings for this layout (its VERSION and program checks are made above)."""
    errors, warnings = [], []
    for problem in mkpackage.check_package(directory):
        if problem.startswith(("VERSION has no", "VERSION: ")) and "does not match" not in problem:
            continue  # the key checks above
        if problem.startswith(os.path.join(directory, "updater")):
            continue  # the program check above
        if problem.startswith("checksum.velm"):
            # The boot-device run verifies the installed images against these lines.
            (errors if layout == "bootdev" else warnings).append(
                problem + ("" if layout == "bootdev" else " (not read on the flash layout)"))
        elif "does not match" in problem:
            warnings.append(problem + " (the capacity check and the staging use the VERSION figures)")
        else:
            errors.append(problem)
    return errors, warnings


def _check_flash(directory, prof):
    """Images against the flash profile's partitions, re-partitioned as the updater plans."""
    errors, warnings = [], []
    flash = mkpackage.flashsim.normalize(prof.get("flash"))
    sizes = {}
    for (image, part), p in zip(mkpackage.FLASH_IMAGES, flash["partitions"]):
        path = os.path.join(directory, image)
        if os.path.isfile(path):
            sizes[image] = os.path.getsize(path)
        else:
            warnings.append("%s: not in the package: the flash partition %s keeps its image" % (image, part))
    plan = mkpackage.plan_layout(flash, sizes)
    eb = flash["erase_size"]
    for (image, part), p in zip(mkpackage.FLASH_IMAGES, flash["partitions"]):
        if image not in sizes or sizes[image] <= p["size"]:
            continue
        if plan is None:
            errors.append("%s: %d bytes do not fit the flash partition %s (%d bytes), and the other "
                          "partitions have too few spare erase blocks of %d bytes to give"
                          % (image, sizes[image], part, p["size"], eb))
        else:
            grown = next(r for r in plan if r["name"] == part)
            warnings.append("%s: %d bytes, larger than the flash partition %s (%d bytes): the run "
                            "re-partitions it to %d bytes" % (image, sizes[image], part, p["size"], grown["size"]))
    if plan is None and not errors:
        errors.append("the images need more erase blocks than the flash has (%s)"
                      % ", ".join("%s %d bytes" % (n, s) for n, s in sizes.items()))
    return errors, warnings


def bootdev_room(prof):
    """(bytes free on an empty boot file system of the profile, block size): made with the same
    mkfs as the appliance's boot device, in a private directory."""
    bd = prof["bootdev"]
    with tempfile.TemporaryDirectory(prefix="try-update-", dir=STATE_PARENT) as tmp:
        img = os.path.join(tmp, "boot.img")
        from . import images

        os.mkdir(os.path.join(tmp, "empty"))
        images.make_fs_from_dir(img, int(bd.get("size_kb", 8192)) * 1024, bd.get("fs", "ext2"),
                                os.path.join(tmp, "empty"))
        r = subprocess.run(["dumpe2fs", "-h", img], capture_output=True, text=True,
                           env={"PATH": "/usr/sbin:/usr/bin:/sbin:/bin"})
    fields = dict(l.split(":", 1) for l in r.stdout.splitlines() if ":" in l)
    block = int(fields["Block size"])
    return int(fields["Free blocks"]) * block, block


def _blocks(size, block):
    """Blocks an ext2 file of size bytes takes, with its indirect blocks."""
    data = -(-size // block)
    per = block // 4
    indirect = 0
    if data > 12:
        indirect += 1
    if data > 12 + per:
        indirect += 1 + -(-(data - 12 - per) // per)
    return data + indirect


def _check_bootdev(directory, prof):
    errors = []
    present = {}
    for image in BOOTDEV_REQUIRED:
        path = os.path.join(directory, image)
        if os.path.isfile(path):
            present[image] = os.path.getsize(path)
        else:
            errors.append("%s: missing: the boot-device layout needs zImage, rd.bin and vendor "
                          "(the updater ends with 19)" % image)
    checksum = os.path.join(directory, "checksum.velm")
    if not os.path.isfile(checksum):
        errors.append("checksum.velm: missing: the boot-device install copies its lines for "
                      "each image (the updater ends with 16)")
    else:
        with open(checksum, encoding="utf-8", errors="replace") as f:
            text = f.read().lower()
        for image in present:
            if image.lower() not in text:
                errors.append("checksum.velm: no line for %s (the updater ends with 16)" % image)
    room, block = bootdev_room(prof)
    files = dict(present)
    if os.path.isfile(checksum):
        files["checksum.velm"] = os.path.getsize(checksum)
    need = sum(_blocks(s, block) for s in files.values()) * block
    if need > room:
        biggest = max(present, key=present.get) if present else "checksum.velm"
        errors.append("%s: %d bytes; the images (%s) need %d bytes on the boot device and its "
                      "empty %s file system of %d KB has %d"
                      % (biggest, files[biggest], ", ".join("%s %d" % kv for kv in files.items()),
                         need, prof["bootdev"].get("fs", "ext2"), int(prof["bootdev"].get("size_kb", 8192)), room))
    return errors, []


def check(directory, layouts, updater=None):
    """(errors, warnings): one-line texts naming the member, the key or the partition. An
    error means the package cannot be run here as it is; a warning names what the run will
    do differently from a complete package."""
    version = read_version(directory) or {}
    errors, warnings = _check_version(directory, version)
    e, w = _check_program(directory, updater)
    errors += e
    warnings += w
    if not os.path.isfile(os.path.join(directory, "hda1.tgz")):
        warnings.append("hda1.tgz: not in the package: the run stages no root file system")
    for layout in layouts:
        prof = load_profile(layout)
        e, w = _builder_checks(directory, layout)
        e2, w2 = (_check_flash if layout == "flash" else _check_bootdev)(directory, prof)
        tag = "" if len(layouts) == 1 else "[%s] " % layout
        errors += [tag + t for t in e + e2 if tag + t not in errors]
        warnings += [tag + t for t in w + w2 if tag + t not in warnings]
    return errors, warnings


def package_build(version):
    value = (version or {}).get("buildnumber", "")
    return int(value) if value.isdigit() else None


def default_installed_build(version):
    """The installed build when none is given: the lived-in configuration's oldest form, so that
    the update and the start-up run every row of the configuration upgrade."""
    return livedin.OLDEST_BUILD


def matrix_builds(version, builds=None):
    """The installed builds of --matrix: the given ones or the eras of the lived-in
    configuration and the package's build less one, older than the package."""
    pkg = package_build(version)
    chosen = list(builds) if builds else list(MATRIX_BUILDS) + ([pkg - 1] if pkg else [])
    out = []
    for b in chosen:
        if b >= livedin.OLDEST_BUILD and (pkg is None or b < pkg) and b not in out:
            out.append(b)
    return out


# --- running it -----------------------------------------------------------------------------

def _tree_bytes(directory):
    total = 0
    for root, _dirs, files in os.walk(directory):
        total += sum(os.lstat(os.path.join(root, f)).st_size for f in files)
    return total


def appliance_profile(layout, installed, version, config=None, package_bytes=0):
    """The layout's appliance at the installed build, of the package's model, with the lived-in
    configuration (or the archive's), and a /volume1 that holds the package and what it stages."""
    if config is not None:
        prof = preview.profile_for(config, installed, layout)
    else:
        prof = livedin.profile(layout, build=installed)
    prof["system"]["unique"] = version.get("unique") or prof["system"]["unique"]
    staged_kb = sum(int(version.get(k, "0")) for k in ("extractsize", "packageextractsize", "indexdbextractsize")
                    if version.get(k, "").isdigit())
    need_mb = (package_bytes + staged_kb * 1024) // (1 << 20) + 10 + 32
    vol = prof["volumes"]["/volume1"]
    vol["size_mb"] = max(int(vol["size_mb"]), need_mb)
    return prof


def _rows(rows):
    return [{"table": t, "build": b, "step": s, "ok": ok} for t, b, s, ok in rows]


def _signed(status):
    return status - 256 if status > 127 else status


def run_one(directory, layout, installed, build_dir, version, config=None, updater=None,
            out=print, diffs=True):
    """One update and the next start-up on an appliance of the layout at the installed build.
    Returns the result as a dict (the --json form of one run)."""
    started = time.monotonic()
    prof = appliance_profile(layout, installed, version, config, _tree_bytes(directory))
    result = {"layout": layout, "installed_build": installed, "package_build": package_build(version),
              "configuration": "archive" if config is not None else "lived-in"}
    with Appliance(prof, build_dir=build_dir) as app:
        if layout == "flash" and app.flash is None:
            raise RuntimeError("the flash simulator is not available: %s" % app.flash_error)
        tops = list(livedin.watched_paths())
        if config is not None:
            for link, (kind, target, _) in config.items():
                if kind == "link":
                    app.run(["/bin/ln", "-sfn", target, link], check=True)
            tops = sorted({"/" + "/".join(p.lstrip("/").split("/")[:2]) for p in config} | set(tops))
            tops = [t for t in tops if not any(t != o and t.startswith(o + "/") for o in tops)]
        before = livedin.snapshot(app, tops)
        media_before = session.boot_media_state(app, layout)
        shutil.copytree(directory, app.host_path(session.PACKAGE_DIR), symlinks=True)
        if updater:
            app.write(session.PACKAGE_DIR + "/updater", open(updater, "rb").read(), mode=0o755)
        old_version = session.keep_old_version(app)
        app.clear_syslog()
        if out:
            out("  running %s/updater ..." % session.PACKAGE_DIR)
        status, seconds, records = session.run_update(app, out=out)
        status = _signed(status)
        update_log = app.syslog_texts()
        media_after = session.boot_media_state(app, layout)
        staged = sorted(n for n in app.listdir("/volume1") if n.startswith("VelmUpgrade"))
        message = app.read_text("/tmp/update.message").strip() if app.exists("/tmp/update.message") else ""
        log = app.read_text("/var/log/velmupdate.log").splitlines() if app.exists("/var/log/velmupdate.log") else []
        result["update"] = {
            "status": status, "result_key": session.result_key(build_dir, status & 0xFF),
            "seconds": round(seconds, 2), "progress": [list(r) for r in records],
            "rows": _rows(session.rows_of(installed, "all", update_log, system=False)),
            "boot_media": {"rewritten": [n for n in media_after if media_before.get(n) != media_after[n]],
                           "unchanged": [n for n in media_after if media_before.get(n) == media_after[n]]},
            "staged": staged, "message": message, "update_log": log,
            "failed_lines": [t.strip() for t in update_log if "fail" in t.lower()],
            "explained": [{"line": l, "why": w} for l, w in session.explain(update_log)],
        }
        events = []
        if status == 0:
            startup = session.run_startup(app, session.install_startup_updater(app), old_version)
            for ev in startup:
                events.append({"event": ev["event"], "status": _signed(ev["status"]),
                               "seconds": round(ev["seconds"], 2), "rows": _rows(ev["rows"]),
                               "failed_lines": [t.strip() for t in ev["log"] if "failed to" in t]})
            result["startup"] = {"run": True, "events": events}
        else:
            result["startup"] = {"run": False, "reason": "the update failed: the appliance stays at build %d" % installed}
        after = livedin.snapshot(app, tops)
        changed = readers.changes(before, after)
        verdicts = readers.verdicts(app, [p for p, k in changed if k in ("added", "changed")], passwords=True)
        files = []
        for path, kind in changed:
            entry = {"path": path, "change": kind}
            if diffs:
                a, b = before.get(path), after.get(path)
                ad = a[3] if a and isinstance(a[3], bytes) else None
                bd = b[3] if b and isinstance(b[3], bytes) else None
                entry["diff"] = readers.unified(path, ad, bd)
            files.append(entry)
        result["files"] = files
        result["verdicts"] = [v._asdict() for v in verdicts]
        if diffs and out:
            result["_report"] = session.report_lines(app, before, after, verdicts)[0]
        texts = update_log + [t for ev in (startup if status == 0 else []) for t in ev["log"]]
        secrets = livedin.secrets() if config is None else []
        result["passwords_in_logs"] = sum(1 for s in secrets for t in texts if s in t)
    result["seconds"] = round(time.monotonic() - started, 2)
    result["ok"] = (status == 0 and all(e["status"] == 0 for e in events)
                    and all(r["ok"] is not False for e in events for r in e["rows"])
                    and all(r["ok"] is not False for r in result["update"]["rows"])
                    and all(v["ok"] for v in result["verdicts"]) and not result["passwords_in_logs"])
    return result


# --- reporting ------------------------------------------------------------------------------

def _row_lines(rows):
    if not rows:
        return ["      no row (none carries this event, or every row is older than the system)"]
    return ["      %-9s %5s  %-30s %s" % (r["table"], r["build"] or "-", r["step"],
                                          {True: "ok", False: "FAILED", None: "see log"}[r["ok"]]) for r in rows]


def report(result, out=print):
    u = result["update"]
    out("  --- report of the update")
    out("  exit status %d: result key %s (%.1f s)" % (u["status"], u["result_key"], u["seconds"]))
    what = "partitions" if result["layout"] == "flash" else "boot device files"
    out("  %s rewritten: %s" % (what, ", ".join(u["boot_media"]["rewritten"]) or "none"))
    out("  %s unchanged: %s" % (what, ", ".join(u["boot_media"]["unchanged"]) or "none"))
    out("  staged on /volume1: %s" % (", ".join(u["staged"]) or "nothing"))
    if u["message"]:
        out("  message for the user: %s" % u["message"])
    out("  update log (/var/log/velmupdate.log):")
    for line in u["update_log"]:
        out("    " + line)
    ok = all(r["ok"] for r in u["rows"])
    out("  configuration upgrade at the end of the update (versioned rows, event \"all\"): %d rows, %s"
        % (len(u["rows"]), "all ok" if ok else "some FAILED"))
    if not ok:
        for line in _row_lines([r for r in u["rows"] if r["ok"] is not True]):
            out(line)
    explained = {e["line"]: e["why"] for e in u["explained"]}
    if u["failed_lines"]:
        out("  log lines of the run that name a failure:")
        for line in u["failed_lines"]:
            out("    " + line)
            if line in explained:
                out("      (expected here: %s)" % explained[line])
    s = result["startup"]
    out("  --- the next start-up: the configuration upgrade at each boot event")
    if not s["run"]:
        out("  not run: %s" % s["reason"])
    for ev in s.get("events", []):
        out("    %-22s exit %d, %d rows" % (ev["event"], ev["status"], len(ev["rows"])))
        for line in _row_lines(ev["rows"]):
            out(line)
        for line in ev["failed_lines"]:
            out("      log: " + line)
    out("  --- what the update and the start-up changed in the configuration")
    for line in result.get("_report", []):
        out(line)
    if result["configuration"] == "lived-in":
        n = result["passwords_in_logs"]
        out("  passwords in any log line: %s" % ("NONE" if not n else n))


def _count(rows):
    return "%d/%d" % (sum(1 for r in rows if r["ok"] is not False), len(rows))


def matrix_table(results):
    """One line per layout and installed build."""
    head = "%-8s %6s  %-34s %9s %9s %7s  %s" % ("layout", "build", "exit status: result key",
                                                "update", "start-up", "seconds", "readers")
    lines = [head, "-" * len(head)]
    for r in results:
        u = r["update"]
        startup = [row for e in r["startup"].get("events", []) for row in e["rows"]]
        bad = [v for v in r["verdicts"] if not v["ok"]]
        verdict = "%d ok" % len(r["verdicts"]) if not bad else "%d FAIL: %s" % (
            len(bad), ", ".join("%s (%s)" % (v["path"], v["reader"]) for v in bad))
        lines.append("%-8s %6d  %-34s %9s %9s %7.1f  %s" % (
            r["layout"], r["installed_build"], "%d: %s" % (u["status"], u["result_key"]),
            _count(u["rows"]), _count(startup) if r["startup"]["run"] else "not run",
            r["seconds"], verdict))
    lines.append("(update and start-up: rows that ran ok / rows that ran)")
    return lines


def main(argv=None):
    ap = argparse.ArgumentParser(prog="try-update", description=__doc__.splitlines()[0])
    ap.add_argument("package", help="an update package directory or a tar of one")
    ap.add_argument("--layout", action="append", choices=LAYOUTS)
    ap.add_argument("--installed-build", type=int, metavar="N",
                    help="the appliance's build (default: %d, the lived-in configuration's oldest "
                         "form, so that every row of the configuration upgrade runs)" % livedin.OLDEST_BUILD)
    ap.add_argument("--config", metavar="ARCHIVE",
                    help="a configuration archive (as preview-config takes it) instead of the lived-in configuration")
    ap.add_argument("--updater", metavar="PROGRAM",
                    help="run the package with this program instead of its own (e.g. a host build of an armhf package's)")
    ap.add_argument("--matrix", action="store_true", help="both layouts at several installed builds, one table")
    ap.add_argument("--builds", metavar="N,N,...", help="the installed builds of --matrix")
    ap.add_argument("--json", action="store_true", help="one JSON document on standard output")
    ap.add_argument("--build-dir", default=DEFAULT_BUILD_DIR)
    args = ap.parse_args(argv)
    build_dir = os.path.abspath(args.build_dir)
    if not args.matrix and not args.layout:
        ap.error("--layout flash|bootdev is needed (or --matrix)")
    if args.matrix and args.installed_build is not None:
        ap.error("--matrix chooses the installed builds: give --builds N,N,... instead")
    if args.installed_build is not None and args.installed_build < livedin.OLDEST_BUILD and args.config is None:
        ap.error("the lived-in configuration starts at build %d" % livedin.OLDEST_BUILD)
    try:
        builds = [int(b) for b in args.builds.split(",")] if args.builds else None
    except ValueError:
        ap.error("--builds takes build numbers: N,N,...")
    layouts = list(dict.fromkeys(args.layout or LAYOUTS))
    progress = (lambda t: print(t, file=sys.stderr, flush=True)) if args.json else (lambda t: print(t, flush=True))

    workdir = tempfile.mkdtemp(prefix="try-update-", dir=STATE_PARENT)
    try:
        try:
            directory = open_package(args.package, workdir)
            config = None
            if args.config:
                try:
                    config = preview.check_archive(args.config)
                except preview.ArchiveError as e:
                    raise PackageRefused("--config: %s" % e)
            if args.updater and not os.path.isfile(args.updater):
                raise PackageRefused("--updater %s: no such program" % args.updater)
            errors, warnings = check(directory, layouts, args.updater)
            if errors:
                raise PackageRefused("%s is not an update package this appliance can run "
                                     "(no appliance was started):\n  %s" % (args.package, "\n  ".join(errors)))
        except PackageRefused as e:
            if args.json:
                print(json.dumps({"package": args.package, "refused": str(e).splitlines()}, indent=2))
            print("try-update: %s" % e, file=sys.stderr)
            return REFUSED
        missing = livedin.missing_programs(build_dir) if config is None else []
        if missing or not os.access(os.path.join(build_dir, "updater", "updater"), os.X_OK):
            print("try-update: the build dir %s lacks %s (scripts/demo builds them)"
                  % (build_dir, ", ".join(missing) or "updater/updater"), file=sys.stderr)
            return 1
        version = read_version(directory)
        pkg = package_build(version)
        for w in warnings:
            progress("warning: %s" % w)
        if args.matrix:
            cells = [(layout, b) for layout in layouts for b in matrix_builds(version, builds)]
        else:
            installed = args.installed_build if args.installed_build is not None else default_installed_build(version)
            cells = [(layout, installed) for layout in layouts]
            if pkg is not None and installed >= pkg:
                progress("warning: the package's build %d is not newer than the installed build %d: the "
                         "updater refuses it (result 10)" % (pkg, installed))
        if not cells:
            print("try-update: no installed build older than the package's build %s to try" % pkg, file=sys.stderr)
            return 1
        results = []
        for layout, installed in cells:
            progress("\n=== %s on the %s layout: installed build %d (%s), package build %s"
                     % (args.package, layout, installed,
                        "configuration of %s" % args.config if config is not None else "lived-in configuration", pkg))
            r = run_one(directory, layout, installed, build_dir, version, config, args.updater,
                        out=progress if not args.matrix else None, diffs=not args.matrix)
            if args.matrix:
                progress("    exit status %d: %s, %.1f s" % (r["update"]["status"], r["update"]["result_key"], r["seconds"]))
            elif not args.json:
                report(r)
            r.pop("_report", None)
            results.append(r)
        ok = all(r["ok"] for r in results)
        if args.json:
            print(json.dumps({"package": args.package, "package_build": pkg, "warnings": warnings,
                              "runs": results, "ok": ok}, indent=2))
        elif args.matrix:
            print()
            for line in matrix_table(results):
                print(line)
        if not args.json:
            print("\n%s" % ("The update and the start-up completed; every file is read by its reader."
                            if ok else "Not clean: see the exit status, the rows marked FAILED or the readers' FAIL."))
        return 0 if ok else 1
    finally:
        shutil.rmtree(workdir, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
