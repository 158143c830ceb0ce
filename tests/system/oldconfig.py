"""The old-configuration fixture of the configuration-upgrade tests: the simulated appliance's
lived-in configuration at its oldest build (sim/velmsim/livedin.py, areas in
sim/profiles/lived-in/<area>.json), one source of truth for the tests, the demo and the shell.

`old_profile()` merges every area's override into the flash profile; `prepare(app, build_dir)`
runs the areas' setup commands; `startup_upgrade(app, updater)` runs the configuration upgrade as
one firmware update runs it (the end-of-update call with event "all", then the start-up events);
`snapshot(app, paths)` records content, mode and owner of every file under the given paths, so a
second upgrade can be compared with the first.
"""

from velmsim import livedin
from velmsim.livedin import AREA_DIR, STARTUP_EVENTS, VERSION_FILE, areas, diff, snapshot, upgrade, watched_paths

# The build the fixture's system had before the upgrade: older than every versioned row.
OLD_BUILD = livedin.OLDEST_BUILD

__all__ = ["AREA_DIR", "OLD_BUILD", "STARTUP_EVENTS", "VERSION_FILE", "areas", "diff", "old_profile",
           "prepare", "snapshot", "startup_upgrade", "upgrade", "watched_paths"]


def old_profile(only=None, overrides=None):
    """The flash profile with the old configuration of every area (or only the named ones).
    The tests fill it in themselves (prepare), so the appliance does not."""
    prof = livedin.profile("flash", build=OLD_BUILD, only=only)
    prof["lived_in"] = None
    return livedin.merge(prof, overrides) if overrides else prof


def prepare(app, build_dir, only=None):
    """Runs the "setup" commands of every area (or only the named ones) inside the appliance."""
    livedin.setup(app, only)


def startup_upgrade(app, updater, version_file=VERSION_FILE):
    """The configuration upgrade of one firmware update: the end-of-update walk of the versioned
    table with "all", then the start-up events in boot order. Returns the RunResults."""
    results = [upgrade(app, updater, "all", version_file)]
    results += [r for _event, r in livedin.startup(app, updater, version_file)]
    return results
