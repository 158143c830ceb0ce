"""Preview of a configuration upgrade: what the upgrade does to a configuration archive (a tar
of "/etc", "/usr/velm/etc" and the other configuration paths, as an appliance's configuration
backup holds them), run inside a simulated appliance, never on the machine.

    scripts/preview-config ARCHIVE --from-build N [--event E] [--plan] [--json]
    scripts/preview-config --write-lived-in-archive OUT     # the lived-in appliance's archive

Without --event it runs what an update and the next start-up run: the versioned table at
"all", then the four start-up events. --plan lists the rows the dispatcher's rule selects and
runs nothing. Archives are checked before anything is extracted: members with absolute names,
"..", links that leave the tree, device files and paths outside the configuration are refused.
"""

import argparse
import base64
import io
import json
import os
import posixpath
import stat
import sys
import tarfile

from . import livedin, readers
from .appliance import DEFAULT_BUILD_DIR, Appliance

# The configuration paths an archive may hold (relative to the root).
CONFIG_PATHS = ("etc", "etc.defaults", "usr/velm/etc", "usr/velm/etc.defaults", "usr/local/etc",
                "usr/velm/apache/conf", "usr/velm/velmsdk/texts", "usr/velm/postharbor/etc",
                "var/log", "var/services/homes", "var/lib/dpkg", "var/packages")


class ArchiveError(ValueError):
    pass


def _under_config(name):
    return any(name == top or name.startswith(top + "/") for top in CONFIG_PATHS)


def checked_members(tar, what="the configuration", inside=None):
    """The members of an open tar that may be extracted: [(name, member)] with the name
    normalised (no "./"), and the refused ones: [text naming the member and the reason].
    Refused: absolute names, "..", device files and pipes, links whose target leaves the tree
    (or `inside`, a predicate on names), hard links, and names `inside` rejects. Nothing is
    read or extracted here."""
    refused, members = [], []
    for m in tar.getmembers():
        raw = m.name
        name = posixpath.normpath(raw.lstrip("./") if raw.startswith("./") else raw)
        if raw.startswith("/") or name.startswith("/"):
            refused.append("%s: absolute name" % raw)
            continue
        if ".." in raw.split("/"):
            refused.append("%s: '..' in the name" % raw)
            continue
        if name in (".", ""):
            continue
        if m.ischr() or m.isblk() or m.isfifo() or m.isdev():
            refused.append("%s: device or pipe" % raw)
            continue
        if inside is not None and not inside(name):
            refused.append("%s: outside the configuration paths" % raw)
            continue
        if m.issym() or m.islnk():
            target = m.linkname
            resolved = (posixpath.normpath(posixpath.join(posixpath.dirname(name), target)) if m.issym()
                        else posixpath.normpath(target))
            if (target.startswith("/") or resolved == ".." or resolved.startswith("../")
                    or (inside is not None and not inside(resolved))):
                refused.append("%s: link to %s leaves %s" % (raw, target, what))
                continue
            if m.islnk():
                refused.append("%s: hard link" % raw)
                continue
        elif not (m.isdir() or m.isfile()):
            refused.append("%s: unsupported member type" % raw)
            continue
        members.append((name, m))
    return members, refused


def open_tar(path):
    try:
        return tarfile.open(path, "r:*")
    except (tarfile.TarError, OSError) as e:
        raise ArchiveError("%s is not a tar archive (%s)" % (path, str(e).splitlines()[0].rstrip(":")))


def check_archive(path):
    """Reads the archive's members: {inside path: ("file", bytes, mode) | ("dir", None, mode) |
    ("link", target, 0)}. Raises ArchiveError naming every refused member."""
    members = {}
    with open_tar(path) as tar:
        checked, refused = checked_members(tar, inside=_under_config)
        if refused:
            raise ArchiveError("refused members (nothing was extracted):\n  " + "\n  ".join(refused))
        for name, m in checked:
            if m.issym():
                members["/" + name] = ("link", m.linkname, 0)
            elif m.isdir():
                members["/" + name] = ("dir", None, m.mode & 0o7777)
            else:
                members["/" + name] = ("file", tar.extractfile(m).read(), m.mode & 0o7777)
    if not any(kind == "file" for kind, _, _ in members.values()):
        raise ArchiveError("%s holds no configuration path (%s)" % (path, ", ".join("/" + p for p in CONFIG_PATHS[:4]) + ", ..."))
    return members


def profile_for(members, build, layout="flash"):
    prof = livedin.load_profile(layout)
    # The firmware's own defaults ("/etc.defaults/velminfo.conf") come with the system, not the
    # backup: those of the lived-in model.
    for area in livedin.areas().values():
        prof["system"]["defaults"].update(area.get("profile", {}).get("system", {}).get("defaults", {}))
    prof["system"]["version"]["buildnumber"] = str(build)
    files, dirs = {}, []
    for path, (kind, data, mode) in members.items():
        if kind == "file":
            files[path] = {"base64": base64.b64encode(data).decode(), "mode": mode or 0o644}
        elif kind == "dir":
            dirs.append(path)
    prof["files"] = dict(prof.get("files", {}), **files)
    prof["dirs"] = list(prof.get("dirs", [])) + dirs
    return prof


def write_lived_in_archive(out, build_dir):
    """The lived-in appliance's configuration (its oldest form, with its databases) as a tar."""
    with Appliance(livedin.profile("flash"), build_dir=build_dir) as app:
        paths = [p.lstrip("/") for p in livedin.watched_paths() if _under_config(p.lstrip("/")) and app.exists(p)]
        paths = [p for p in paths if not any(p != o and p.startswith(o + "/") for o in paths)]
        # Links are stored as what they point at (the zone file is a link to the system's zones).
        app.run(["/bin/tar", "-C", "/", "-h", "-cf", "/tmp/config.tar"] + paths, check=True)
        with open(out, "wb") as f:
            f.write(app.read("/tmp/config.tar"))


def run_preview(members, build, build_dir, events):
    prof = profile_for(members, build)
    with Appliance(prof, build_dir=build_dir) as app:
        for link, (kind, target, _) in members.items():
            if kind == "link":
                app.run(["/bin/ln", "-sfn", target, link], check=True)
        tops = sorted({"/" + "/".join(p.lstrip("/").split("/")[:2]) for p in members} | set(livedin.watched_paths()))
        tops = [t for t in tops if not any(t != o and t.startswith(o + "/") for o in tops)]
        before = livedin.snapshot(app, tops)
        updater = os.path.join(build_dir, "updater", "updater")
        runs = []
        for event in events:
            app.clear_syslog()
            r = livedin.upgrade(app, updater, event)
            texts = app.syslog_texts()
            from .session import rows_of

            rows = rows_of(build, event, texts)
            runs.append({"event": event, "status": r.returncode if r.returncode < 128 else r.returncode - 256,
                         "rows": [{"table": t, "build": b, "step": s, "ok": ok} for t, b, s, ok in rows],
                         "failed_lines": [t.strip() for t in texts if "failed to" in t]})
        after = livedin.snapshot(app, tops)
        changed = [(p, k) for p, k in readers.changes(before, after)]
        diffs = {}
        for path, kind in changed:
            a, b = before.get(path), after.get(path)
            ad = a[3] if a and isinstance(a[3], bytes) and a[3] != b"d" else None
            bd = b[3] if b and isinstance(b[3], bytes) and b[3] != b"d" else None
            diffs[path] = readers.unified(path, ad, bd, context=3)
        verdicts = readers.verdicts(app, [p for p, k in changed if k in ("added", "changed")], passwords=True)
        return {"from_build": build, "runs": runs,
                "files": [{"path": p, "change": k, "diff": diffs[p]} for p, k in changed],
                "verdicts": [v._asdict() for v in verdicts]}


def main(argv=None):
    ap = argparse.ArgumentParser(prog="preview-config", description=__doc__.splitlines()[0])
    ap.add_argument("archive", nargs="?")
    ap.add_argument("--from-build", type=int)
    ap.add_argument("--event", choices=list(livedin.EVENT_CODES))
    ap.add_argument("--plan", action="store_true", help="list the rows that would run, run nothing")
    ap.add_argument("--json", action="store_true")
    ap.add_argument("--build-dir", default=DEFAULT_BUILD_DIR)
    ap.add_argument("--write-lived-in-archive", metavar="OUT")
    args = ap.parse_args(argv)
    build_dir = os.path.abspath(args.build_dir)
    if args.write_lived_in_archive:
        write_lived_in_archive(args.write_lived_in_archive, build_dir)
        print("wrote %s (the lived-in configuration, build %d)" % (args.write_lived_in_archive, livedin.OLDEST_BUILD))
        return 0
    if args.from_build is None:
        ap.error("--from-build N is needed")
    events = [args.event] if args.event else ["all"] + list(livedin.STARTUP_EVENTS)
    if args.plan:
        plan = [{"event": e, "rows": [{"table": t, "build": b, "step": s}
                                      for t, b, s in livedin.plan(args.from_build, e, system=True)]} for e in events]
        if args.json:
            print(json.dumps({"from_build": args.from_build, "plan": plan}, indent=2))
        else:
            for p in plan:
                print("%s: %d rows" % (p["event"], len(p["rows"])))
                for r in p["rows"]:
                    print("  %-9s %5s  %s" % (r["table"], r["build"] or "-", r["step"]))
        return 0
    if not args.archive:
        ap.error("an ARCHIVE is needed")
    try:
        members = check_archive(args.archive)
    except ArchiveError as e:
        print("preview-config: %s" % e, file=sys.stderr)
        return 2
    result = run_preview(members, args.from_build, build_dir, events)
    if args.json:
        print(json.dumps(result, indent=2))
    else:
        for run in result["runs"]:
            print("%-22s exit %d, %d rows%s" % (run["event"], run["status"], len(run["rows"]),
                  "" if all(r["ok"] is not False for r in run["rows"]) else " (some FAILED)"))
            for r in run["rows"]:
                print("  %-9s %5s  %-30s %s" % (r["table"], r["build"] or "-", r["step"],
                                                 {True: "ok", False: "FAILED", None: "see log"}[r["ok"]]))
            for line in run["failed_lines"]:
                print("  log: " + line)
        print("\nfiles changed: %d" % len(result["files"]))
        for f in result["files"]:
            print("%s %s" % (f["change"], f["path"]))
            for line in f["diff"]:
                print("  " + line)
        print("\nreaders' verdicts:")
        for v in result["verdicts"]:
            print("  %-4s %-12s %s (%s)" % ("ok" if v["ok"] else "FAIL", v["reader"], v["path"], v["detail"]))
    failed = any(r["status"] != 0 for r in result["runs"]) or any(not v["ok"] for v in result["verdicts"])
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
