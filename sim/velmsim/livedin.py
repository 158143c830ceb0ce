"""The lived-in appliance: a simulated appliance whose stored configuration is what years of use
and firmware updates left on it, for the demo, the shell, the previews and the tests.

The configuration is kept per area in sim/profiles/lived-in/<area>.json, in the form the oldest
firmware (build OLDEST_BUILD) wrote:

    {
      "profile": { ...a profile override (velmsim.merge): "files", "dirs", "system"... },
      "setup":   [ argv run inside once the appliance is up, for state that only a program of
                   the appliance writes (a database); "@DRIVERS@" is the build dir's
                   tests/system/drivers ] (optional),
      "watch":   [ inside paths (files or directories) the area's steps write ]
    }

An appliance installed at a later build N holds that configuration as firmware N left it: the
program's own steps have brought it there (build/sim/config_history: the start-up events of a
firmware whose versioned table holds the rows below N), so there is one source of truth, the
oldest form, and every era follows from it as it did on the appliances in the field.

    prof = livedin.profile("flash", build=3150)     # a profile with "lived_in": {"build": 3150}
    with Appliance(prof, build_dir=...) as app:      # start() fills the configuration in
        ...
"""

import glob
import json
import os
import re

from .profile import PROFILE_DIR, load_profile, merge  # noqa: F401 (load_profile: used by callers)

AREA_DIR = os.path.join(PROFILE_DIR, "lived-in")

# The build whose firmware wrote the oldest form: older than every versioned row.
OLDEST_BUILD = 2000
VERSION_FILE = "/etc.defaults/VERSION"
STARTUP_EVENTS = ("before_network_start", "before_space_assemble", "before_scemd_start",
                  "before_service_start")

# Build-dir programs the filling-in needs: the share database writer and the history runner.
SHARE_DRIVER = "tests/system/drivers/share_driver"
HISTORY = "sim/config_history"
BUILD_TARGETS = ("share_driver", "config_history")


def areas():
    """{area name: {"profile": ..., "setup": [...], "watch": [...]}}, in name order."""
    out = {}
    for path in sorted(glob.glob(os.path.join(AREA_DIR, "*.json"))):
        with open(path, encoding="utf-8") as f:
            out[os.path.splitext(os.path.basename(path))[0]] = json.load(f)
    return out


def _chosen(only):
    return [(name, area) for name, area in areas().items() if only is None or name in only]


def profile(layout="flash", build=None, only=None, overrides=None):
    """The layout's profile (a name or a profile dict) holding the lived-in configuration of
    every area (or only the named ones) at the installed build (default: the oldest).

    The returned profile carries "lived_in": {"build": N, "only": [...] or None}; an Appliance
    started from it runs the setup and the history itself."""
    prof = load_profile(layout) if isinstance(layout, str) else merge(layout, {})
    build = OLDEST_BUILD if build is None else int(build)
    if build < OLDEST_BUILD:
        raise ValueError("the lived-in configuration starts at build %d, not %d" % (OLDEST_BUILD, build))
    for _name, area in _chosen(only):
        prof = merge(prof, area.get("profile", {}))
    prof["system"]["version"]["buildnumber"] = str(build)
    prof["lived_in"] = {"build": build, "only": list(only) if only is not None else None}
    return merge(prof, overrides) if overrides else prof


def watched_paths(only=None):
    """Every inside path that some area's steps write (sorted, without repeats)."""
    paths = set()
    for _name, area in _chosen(only):
        paths.update(area.get("watch", []))
    return sorted(paths)


def missing_programs(build_dir):
    """Build-relative programs the filling-in needs and the build dir lacks."""
    return [rel for rel in (SHARE_DRIVER, HISTORY) if not os.access(os.path.join(build_dir, rel), os.X_OK)]


def setup(app, only=None):
    """Runs the areas' "setup" commands inside (state only a program of the appliance writes)."""
    drivers = os.path.join(app.build_dir, "tests", "system", "drivers")
    for name, area in _chosen(only):
        for argv in area.get("setup", []):
            r = app.run([arg.replace("@DRIVERS@", drivers) for arg in argv])
            if r.returncode != 0:
                raise RuntimeError("lived-in setup of %s failed: %s: %s" % (name, " ".join(argv), r.stderr.strip()))


def history(app, build):
    """Brings the oldest form to the form firmware `build` left (nothing for the oldest)."""
    if int(build) <= OLDEST_BUILD:
        return
    program = os.path.join(app.build_dir, HISTORY)
    r = app.run([program, str(OLDEST_BUILD), str(int(build))])
    if r.returncode != 0:
        failed = [t for t in app.syslog_texts() if "failed" in t]
        raise RuntimeError("lived-in history up to build %s failed: %s" % (build, "; ".join(failed[-5:])))


def populate(app, build=None, only=None):
    """Fills the lived-in configuration in on a started appliance: setup, then the history up to
    the installed build; the appliance's syslog is cleared afterwards, so that what a caller
    reads is what it ran itself."""
    lived = app.profile.get("lived_in") or {}
    build = lived.get("build", OLDEST_BUILD) if build is None else build
    only = lived.get("only") if only is None else only
    missing = missing_programs(app.build_dir)
    if missing:
        raise RuntimeError("the lived-in appliance needs %s in %s (cmake --build ... --target %s)"
                           % (", ".join(missing), app.build_dir, " ".join(BUILD_TARGETS)))
    setup(app, only)
    history(app, build)
    app.clear_syslog()


def upgrade(app, updater, event, version_file=VERSION_FILE):
    """One `updater -c EVENT -p VERSIONFILE` inside the appliance; returns the RunResult."""
    return app.run([updater, "-c", event, "-p", version_file], cwd="/")


def startup(app, updater, version_file=VERSION_FILE):
    """The start-up's four configuration-upgrade calls in boot order: [(event, RunResult)]."""
    return [(event, upgrade(app, updater, event, version_file)) for event in STARTUP_EVENTS]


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


# The versioned step table as the dispatcher holds it, row by row (build, step, event), for
# the plans of previews and the checks of which rows ran (only these rows log their build).
VERSIONED_ROWS = [
    (0, "UpdateUnlinkManUtil", 4), (0, "UpdateUnlinkOldPHPConf", 4), (0, "UpdateCrondConf", 4),
    (0, "UpdateZoneInfo", 4), (2170, "UpdateSSLInterCert", 4), (2173, "UpdateBkpConf", 4),
    (2177, "UpdateApacheAltPortConf", 4), (2178, "UpdateEventPassToCrypted", 4),
    (2198, "UpdateSmbPasswdFile", 4), (2201, "UpdateRcScripts", 4), (2205, "UpdateEventPassCrypt", 4),
    (2205, "UpdateSmsPasswdCrypt", 4), (2520, "UpdateNtpToNtpd", 4), (2532, "UpdateSnmpdConf", 4),
    (2534, "UpdateRecycleBinConf", 4), (2558, "UpdateMailConfBackup", 4), (2615, "UpdateNtpdToNtpClient", 4),
    (2615, "UpdateDomainDns", 4), (2636, "UpdateDDNSHeartbeat", 4), (3199, "UpdateNtpConf", 4),
    (3134, "UpdateSmartTestTasks", 4), (3142, "UpdateGuestNetConf", 4), (3157, "UpdateNsswitchConf", 4),
    (3174, "UpdatePoweroffTask", 4), (3174, "UpdateTftpFirewallService", 4),
    (3186, "MigrateRemoveSmbMaxProtocol", 4), (3187, "UpdateBkpScheduleToTask", 4),
    (3202, "UpdateBkpTaskCommand", 4), (3716, "UpdateLogConvert", 4), (3738, "UpdateHostnameFile", 1),
    (3736, "UpdateAutoUpdateSchedule", 4), (3744, "UpdateDDNSConfDNSPod", 4), (3763, "UpdateSmsProviders", 4),
    (3763, "UpdateFolderBkpMeta", 4), (3767, "UpdateWarningPercents", 4), (3768, "UpdateIpsecPaths", 4),
    (3790, "UpdateOpenvpnClientPlugin", 4), (3792, "UpdateNfsV4Enable", 4), (3798, "UpdateDDNSPasswd", 4),
    (3816, "UpdateLunBkpDestType", 4), (3827, "UpdateProfile", 4),
]
SYSTEM_ROWS = [
    (0, "MigrateSetConfigureToNo", 2), (0, "MigrateNoop", 4), (0, "MigrateCheckInfoMaxLanPort", 1),
    (0, "MigrateCheckDomainConf", 2), (0, "MigrateRemoveWirelessConf", 1), (0, "MigrateRemoveSataDeepSleep", 4),
    (0, "MigrateRemoveSmbMaxProtocol", 4), (0, "MigrateCheckRegisterNic", 4), (0, "MigrateTruncateDpkgStatus", 1),
]
EVENT_CODES = {"before_network_start": 1, "before_space_assemble": 2, "before_scemd_start": 3,
               "before_service_start": 4, "all": 5}
ROW_RAN = re.compile(r"update config for version: (\d+)")
ROW_FAILED = re.compile(r"failed to exec (\d+)")


def plan(build, event, system=True):
    """The rows the dispatcher's rule selects for a system at `build` and `event`, in the order
    they run: [(table, build, step)] with table "versioned" or "system" (the system table only
    on the -c path: system=False is the end-of-update walk)."""
    code = EVENT_CODES[event]
    origin = int(build) & 0xFFFFFFFF  # compared unsigned, as the dispatcher does
    out = []
    tables = [("versioned", VERSIONED_ROWS)] + ([("system", SYSTEM_ROWS)] if system else [])
    for name, rows in tables:
        for row_build, step, row_event in rows:
            if code != 5 and code != row_event:
                continue
            if row_build == 0 or row_build >= origin:
                out.append((name, row_build, step))
    return out


def rows_logged(texts):
    """[(build, ok)] of the versioned rows that a walk's log lines say ran, in order."""
    out = []
    for text in texts:
        m = ROW_RAN.search(text)
        if m:
            out.append([int(m.group(1)), True])
            continue
        m = ROW_FAILED.search(text)
        if m and out and out[-1][0] == int(m.group(1)):
            out[-1][1] = False
    return [tuple(r) for r in out]


def secrets(only=None):
    """The passwords the lived-in configuration holds in clear (they must never be logged)."""
    out = []
    for _name, area in _chosen(only):
        out += area.get("secrets", [])
    return out
