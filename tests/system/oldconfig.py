"""The old-configuration fixture: an appliance whose stored configuration is in the form an old
firmware wrote, for the configuration-upgrade tests.

Each area of the migrations keeps its part in tests/system/oldconfig/<area>.json:

    {
      "profile": { ...a profile override (velmsim.merge): "files", "dirs", "system"... },
      "setup":   [ argv run inside once the appliance is up, for state that only a program of
                   the appliance writes (a database); "@DRIVERS@" is the build dir's
                   tests/system/drivers ] (optional),
      "watch":   [ inside paths (files or directories) the area's steps write ]
    }

`old_profile()` merges every area's override into the flash profile; `startup_upgrade(app)`
(with the build dir's updater, which the
appliance sees at the same path) runs the configuration upgrade as one firmware update runs it (the end-of-update call with
event "all", then the start-up events); `snapshot(app, paths)` records content, mode and
owner of every file under the given paths, so a second upgrade can be compared with the first.
"""

import glob
import json
import os

from velmsim import load_profile, merge

HERE = os.path.dirname(os.path.abspath(__file__))
AREA_DIR = os.path.join(HERE, "oldconfig")

# The build the fixture's system had before the upgrade: older than every versioned row.
OLD_BUILD = 2000
VERSION_FILE = "/etc.defaults/VERSION"
STARTUP_EVENTS = ("before_network_start", "before_space_assemble", "before_scemd_start",
                  "before_service_start")


def areas():
    """{area name: {"profile": ..., "watch": [...]}} for every area file present."""
    out = {}
    for path in sorted(glob.glob(os.path.join(AREA_DIR, "*.json"))):
        with open(path, encoding="utf-8") as f:
            out[os.path.splitext(os.path.basename(path))[0]] = json.load(f)
    return out


def old_profile(only=None, overrides=None):
    """The flash profile with the old configuration of every area (or only the named ones)."""
    prof = load_profile("flash")
    prof["system"]["version"]["buildnumber"] = str(OLD_BUILD)
    for name, area in areas().items():
        if only is None or name in only:
            prof = merge(prof, area.get("profile", {}))
    return merge(prof, overrides) if overrides else prof


def watched_paths(only=None):
    paths = []
    for name, area in areas().items():
        if only is None or name in only:
            paths.extend(area.get("watch", []))
    return sorted(set(paths))


def prepare(app, build_dir, only=None):
    """Runs the "setup" commands of every area (or only the named ones) inside the appliance."""
    drivers = os.path.join(build_dir, "tests", "system", "drivers")
    for name, area in areas().items():
        if only is not None and name not in only:
            continue
        for argv in area.get("setup", []):
            app.run([arg.replace("@DRIVERS@", drivers) for arg in argv]).check()


def upgrade(app, updater, event, version_file=VERSION_FILE):
    """One `updater -c EVENT -p VERSIONFILE` inside the appliance; returns the RunResult."""
    return app.run([updater, "-c", event, "-p", version_file], cwd="/")


def startup_upgrade(app, updater, version_file=VERSION_FILE):
    """The configuration upgrade of one firmware update: the end-of-update walk of the versioned
    table with "all", then the start-up events in boot order. Returns the RunResults."""
    results = [upgrade(app, updater, "all", version_file)]
    for event in STARTUP_EVENTS:
        results.append(upgrade(app, updater, event, version_file))
    return results


def snapshot(app, paths):
    """{path: (mode, uid, gid, bytes or link target)} of every file, link and directory under
    `paths` inside the appliance (missing paths are recorded as None)."""
    out = {}
    for top in paths:
        if not app.exists(top):
            out[top] = None
            continue
        r = app.run(["/usr/bin/find", top, "-xdev", "-printf", "%p\\0%m\\0%U\\0%G\\0%y\\0%l\\0"])
        fields = r.stdout.split("\0")
        for i in range(0, len(fields) - 5, 6):
            path, mode, uid, gid, kind, target = fields[i:i + 6]
            if kind == "f":
                content = app.read(path)
            elif kind == "l":
                content = target
            else:
                content = kind
            out[path] = (mode, uid, gid, content)
    return out


def diff(before, after):
    """Readable list of what differs between two snapshots."""
    lines = []
    for path in sorted(set(before) | set(after)):
        a, b = before.get(path), after.get(path)
        if a != b:
            lines.append("%s: %r -> %r" % (path, a and a[:3], b and b[:3]))
    return lines
