"""Update runs killed after every flash operation, then run again: the next run restores the
flash from the killed run's saved partitions before anything else, and ends either with the
new images verified or, when it fails itself, with the flash byte for byte as it was before
the killed run. The flash simulator kills the updater at the chosen operation and keeps the
flash as the kill left it (a power cut)."""

import pytest

from conftest import PKG, run
from velmsim import flash as flashsim

CHANGES = ("erase", "write", "lock", "unlock", "extent", "fisentry")
# A small flash and small images keep the sweeps short: one or two writes of 16 KiB per
# partition, and a zImage one erase block too large for a re-partitioning stays small too.
SMALL_FLASH = {"flash": {"partitions": flashsim.SMALL_PARTITIONS}}
SMALL = {"RedBoot.msys": 0x5000, "zImage": 0x6000, "rd.bin": 0x7000, "vendor": 0x1800,
         "RedBoot Config": 0x800}


def changes(app):
    return [op for op in app.flash.ops_log() if op["op"] in CHANGES]


def state(app):
    return app.flash.image(), app.flash.partitions()


def sweep(app, second_run, check):
    """For every k: fresh flash, a run killed after k flash changes, then second_run(); check
    gets k, the second run's result and the state before the first run."""
    before = state(app)
    r = run(app)
    assert r.returncode == 0, app.syslog_texts()[-20:]
    total = len(changes(app))
    assert total > 10
    done = state(app)
    for k in range(total):
        app.flash.reset(before[0])
        app.remove(PKG + "/b@ckup")
        app.flash.set_fault("kill", after=k)
        killed = run(app)
        assert killed.returncode != 0, k
        assert app.exists(PKG + "/b@ckup/journal"), k
        app.flash.clear_faults()
        app.clear_syslog()
        check(k, second_run(), before, done)
        assert not app.exists(PKG + "/b@ckup"), k
    return total


@pytest.mark.parametrize("options", [{}, {"too_large": ["zImage"]}], ids=["all-six", "repartition"])
def test_killed_run_is_finished_by_the_next_run(appliance, make_package, tools, options):
    app = appliance("flash", SMALL_FLASH)
    make_package(app, image_sizes=SMALL, **options)

    def check(k, r, before, done):
        assert r.returncode == 0, (k, app.syslog_texts()[-20:])
        assert any("restoring the flash" in t for t in app.syslog_texts()), k
        # New images verified, FIS entries and extents as an uninterrupted run leaves them.
        assert state(app) == done, k

    total = sweep(app, lambda: run(app), check)
    if options:
        assert any(op["op"] == "extent" for op in changes(app))
    assert total > 0


def test_killed_run_then_failing_run_leaves_the_flash_as_before(appliance, make_package, tools):
    app = appliance("flash", SMALL_FLASH)
    make_package(app, image_sizes=SMALL)
    good = app.read(PKG + "/hda1.tgz")

    def failing_run():
        # The payload cannot be unpacked: the run fails after rewriting the flash and rolls back.
        app.write(PKG + "/hda1.tgz", b"this is not an xz archive")
        r = run(app, "-x")
        app.write(PKG + "/hda1.tgz", good)
        return r

    def check(k, r, before, done):
        assert r.returncode == 26, (k, app.syslog_texts()[-20:])
        assert state(app) == before, k

    sweep(app, failing_run, check)


def test_erased_directory_with_a_journal_is_restored_not_refused(appliance, make_package, tools):
    # Killed right after the erase of the FIS directory's own partition: the next run reads no
    # entries there, and restores it from the saved copy instead of ending with 18, even with
    # a package that its analysis refuses.
    app = appliance("flash", SMALL_FLASH)
    before = state(app)
    make_package(app, image_sizes=SMALL)
    assert run(app).returncode == 0
    on_fis = [op["op"] for op in changes(app) if op["part"] == "FIS Directory"]
    app.flash.reset(before[0])
    app.flash.set_fault("kill", partition="FIS Directory", after=on_fis.index("erase") + 1)
    assert run(app).returncode != 0
    app.flash.clear_faults()
    assert app.flash.fis_entries() == []
    version = app.read_text(PKG + "/VERSION")
    app.write(PKG + "/VERSION", version.replace("buildnumber", "unknownkey"))
    r = run(app)
    assert r.returncode not in (0, 18), app.syslog_texts()[-20:]
    assert state(app) == before
    assert not app.exists(PKG + "/b@ckup/journal")


def test_recovery_killed_in_turn_is_taken_up_by_the_next_run(appliance, make_package, tools):
    app = appliance("flash", SMALL_FLASH)
    before = state(app)
    make_package(app, image_sizes=SMALL)
    assert run(app).returncode == 0
    done = state(app)
    total = len(changes(app))
    app.flash.reset(before[0])
    app.flash.set_fault("kill", after=total // 2)
    assert run(app).returncode != 0
    # The next run is killed while it restores: six extents, then the first partition's
    # unlock, erase and a write.
    app.flash.clear_faults()
    app.flash.set_fault("kill", after=9)
    app.clear_syslog()
    assert run(app).returncode != 0
    assert any("restoring the flash" in t for t in app.syslog_texts())
    assert app.exists(PKG + "/b@ckup/journal")
    app.flash.clear_faults()
    r = run(app)
    assert r.returncode == 0, app.syslog_texts()[-20:]
    assert state(app) == done
