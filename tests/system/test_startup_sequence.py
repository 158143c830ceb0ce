"""What an appliance does around a firmware update, on the lived-in appliance at several installed
builds (sim/velmsim/livedin.py): the update run, which ends with the versioned table at event
"all", then the next start-up's four configuration-upgrade calls in boot order with the
pre-upgrade version file. Checked: exit statuses, which rows ran and in which order, every file
against its migrated form (the same whatever the installed build), every file accepted by its
real reader, no password in any log line; and a failing step that stops nothing."""

import os

import pytest

from conftest import require
from velmsim import Appliance, livedin, readers

# Installed builds: before every row, in four eras between rows, and newer than every row.
BUILDS = (2100, 2600, 3150, 3700, 3820, 3900)
REFERENCE = 2100
PACKAGE = "/volume1/upd@te"
# The version file of the system before the upgrade, as the boot scripts keep it.
OLD_VERSION = "/.old_patch_info/VERSION"
# Holds, per step, the build of the walk that ran it: the origin of that walk.
DONE_RECORD = "/usr/velm/etc/.configupdate_done"


def needs(build_dir):
    require(build_dir, "updater/updater", "sim/flashsim", livedin.HISTORY, livedin.SHARE_DRIVER)


def update_then_start(app, build_dir, build):
    """The update run from a package built for a newer build, then the start-up. Returns
    (update status, update log texts, [(event, RunResult, log texts)])."""
    import mkpackage

    updater = os.path.join(build_dir, "updater", "updater")
    mkpackage.make_package(app.host_path(PACKAGE), profile=app.profile, build=max(build + 1, 3900), updater=updater)
    app.write(OLD_VERSION, app.read(livedin.VERSION_FILE))
    r = app.run([PACKAGE + "/updater"], cwd=PACKAGE)
    update_log = app.syslog_texts()
    events = []
    for event in livedin.STARTUP_EVENTS:
        app.clear_syslog()
        res = livedin.upgrade(app, updater, event, OLD_VERSION)
        events.append((event, res, app.syslog_texts()))
    return r.returncode, update_log, events


def comparable(app, snap):
    """A snapshot with what legitimately differs between installed builds normalised: the
    share database's bytes (a Berkeley DB file with its own page stamps) become its records,
    and the completion records their step names."""
    out = dict(snap)
    if out.get("/usr/velm/etc/share.db"):
        listed = app.run([os.path.join(app.build_dir, livedin.SHARE_DRIVER), "list"]).stdout
        out["/usr/velm/etc/share.db"] = out["/usr/velm/etc/share.db"][:3] + (listed.encode(),)
    if out.get(DONE_RECORD):
        keys = sorted(line.split(b"=")[0] for line in out[DONE_RECORD][3].splitlines())
        out[DONE_RECORD] = out[DONE_RECORD][:3] + (b"\n".join(keys),)
    return out


@pytest.fixture(scope="module")
def reference(build_dir):
    """The files of the lived-in appliance installed at REFERENCE after update and start-up."""
    from conftest import sandbox_unavailable

    reason = sandbox_unavailable()
    if reason:
        pytest.skip(reason)
    needs(build_dir)
    with Appliance(livedin.profile("flash", build=REFERENCE), build_dir=build_dir) as app:
        update_then_start(app, build_dir, REFERENCE)
        return comparable(app, livedin.snapshot(app, livedin.watched_paths()))


@pytest.mark.parametrize("build", BUILDS)
def test_update_then_startup(appliance, build_dir, reference, build):
    needs(build_dir)
    app = appliance(livedin.profile("flash", build=build))
    status, update_log, events = update_then_start(app, build_dir, build)

    # The update succeeds and ends with the versioned rows the rule selects, at event "all".
    assert status == 0, [t for t in update_log if "fail" in t]
    expected = [row for table, row, _ in livedin.plan(build, "all", system=False) if row]
    assert livedin.rows_logged(update_log) == [(row, True) for row in expected]

    # Each start-up event exits 0 and runs exactly its rows, in table order.
    for event, result, texts in events:
        assert result.returncode == 0, (event, [t for t in texts if "fail" in t])
        rows = [row for table, row, _ in livedin.plan(build, event) if row]
        assert livedin.rows_logged(texts) == [(row, True) for row in rows], event

    # Whatever the installed build, the files end in one migrated form (the reference was
    # upgraded from before every row; the other builds had part of it done by their firmware).
    got = comparable(app, livedin.snapshot(app, livedin.watched_paths()))
    assert livedin.diff(reference, got) == []

    # Every file is read by its real reader, and every stored password is encrypted.
    files = [p for p, entry in got.items() if entry and isinstance(entry[3], bytes) and entry[3] not in (b"d",)]
    verdicts = readers.verdicts(app, sorted(files), passwords=True)
    kinds = {v.reader for v in verdicts}
    assert {"cron", "dnsmasq", "testparm", "configparser", "dash", "db5.3_dump", "sqlite3", "zdump",
            "base64"} <= kinds
    assert [v for v in verdicts if not v.ok] == []

    # No password in any log line: syslog of every run, and the update log.
    logged = update_log + [t for _, _, texts in events for t in texts] + [app.read_text("/var/log/velmupdate.log")]
    leaked = [(s, t) for s in livedin.secrets() for t in logged if s in t]
    assert leaked == []


def test_failing_step_stops_nothing(appliance, build_dir):
    """A file a step cannot read (the dynamic-DNS file made a directory): that row fails and is
    logged, every later row and the system table still run, and the result is -1."""
    needs(build_dir)
    app = appliance(livedin.profile("flash", build=3700))
    app.remove("/etc/ddns.conf")
    app.sh("mkdir /etc/ddns.conf")
    r = livedin.upgrade(app, os.path.join(build_dir, "updater", "updater"), "before_service_start")
    assert r.returncode == 255
    rows = [row for _, row, _ in livedin.plan(3700, "before_service_start") if row]
    assert livedin.rows_logged(app.syslog_texts()) == [(row, row != 3798) for row in rows]
    # The system table ran after it: its row re-checks the SMB configuration's NICs.
    assert any("failed to exec 3798" in t for t in app.syslog_texts())
    assert app.read_text("/etc/nfs/velm_nfs_conf").count("nfsv4_enable") == 1  # row 3792 ran
