"""Whole runs of the real updater in the simulated appliance, as its callers see them: exit
status, last progress record, update log, message key, and the state of flash, boot device
and staging volume."""

import os

import pytest

from conftest import PKG, driver_program, logged, run

INSTALLED = {"RedBoot", "zImage", "rd.gz", "vendor", "RedBoot Config", "FIS Directory"}
STAGED = {"VelmUpgrade.tar", "VelmUpgrade.tar.gz", "VelmUpgradePackages", "VelmUpgradeIndexdb.tgz"}
USAGE_LINES = 7


def progress(app):
    """The progress record as the front end reads it: (stage, value)."""
    stage, value = app.read_text("/tmp/update.progress").split(":")[:2]
    return stage, int(value)


def update_log(app):
    return [line.split("\t", 1)[1] for line in app.read_text("/var/log/velmupdate.log").splitlines()]


def message(app):
    return app.read_text("/tmp/update.message") if app.exists("/tmp/update.message") else ""


def staged(app):
    return STAGED & set(app.listdir("/volume1"))


def boot_files(app):
    """name -> bytes of the boot device's files (mounted read-only for the look)."""
    out = app.sh(
        "mkdir -p /run/t-boot && mount -t ext2 -o ro /dev/velmboot2 /run/t-boot && "
        "for f in /run/t-boot/*; do [ -f \"$f\" ] && echo \"$f\"; done").stdout.split()
    files = {os.path.basename(p): app.read(p) for p in out}
    app.sh("umount /run/t-boot")
    return files


# ---- command line -------------------------------------------------------------------------

def test_help_prints_banner_and_usage(appliance, tools, updater_path):
    app = appliance("flash")
    r = app.run([updater_path, "-h"])
    assert r.returncode == 0
    lines = r.stdout.splitlines()
    assert len(lines) == 1 + USAGE_LINES
    banner = lines[0]
    assert len(banner) == 19 + 4 + 36 and banner[19:23] == "2012"
    assert lines[1].startswith("updater [-h] [[-g][-v vol][-x]]")
    assert lines[4] == " -p: version file path for '-c' option "
    assert progress(app) == ("A", 0)
    assert update_log(app) == ["Start of the update..."]


@pytest.mark.parametrize("args", [["-q"], ["-v"], ["-r"], ["-c"], ["-p"], ["-d"], ["-g", "-z"]])
def test_bad_options_exit_255(appliance, tools, updater_path, args):
    app = appliance("flash")
    r = app.run([updater_path] + args)
    assert r.returncode == 255
    assert logged(app, "updater: invalid option [?]")
    assert progress(app) == ("A", 0)


@pytest.mark.parametrize("args,problem", [
    (["-v", "/volume1/share_for_updates_staging"], "too long"),  # would be cut to another path
    (["-v", "/volume1/../etc"], '".." in the path'),
    (["-r", "/volume1/upd@te"], "not a mounted volume"),
    (["-c", "e" * 64, "-p", "/tmp/v"], "too long"),
    (["-d", "/volume1/" + "d" * 40], "too long"),
])
def test_option_values_that_do_not_fit_are_refused(appliance, make_package, tools, args, problem):
    app = appliance("flash")
    image = app.flash.image()
    make_package(app)
    app.sh("mkdir -p /volume1/share_for_updates_staging /volume1/share_for_updates_stag", check=True)
    r = run(app, *args)
    assert r.returncode == 255
    assert logged(app, "updater: invalid value of option [%s]: %s" % (args[0], problem))
    assert progress(app) == ("A", 0)
    assert app.flash.image() == image
    assert app.listdir("/volume1/share_for_updates_stag") == []
    assert not app.exists("/etc/VelmUpgrade.tar") and not app.exists("/etc/VelmUpgradePackages")


def test_full_tmp_never_leaves_an_empty_progress_file(appliance, tools, updater_path):
    app = appliance("flash")
    app.remove("/tmp/update.progress")
    app.sh("dd if=/dev/zero of=/tmp/fill bs=1M 2>/dev/null; true")
    assert app.run([updater_path, "-h"]).returncode == 0
    # The front end reads the record at any moment: a file without one must not appear.
    assert not app.exists("/tmp/update.progress") or app.read_text("/tmp/update.progress") != ""


def test_configuration_upgrade_without_version_file_fails(appliance, tools, updater_path):
    app = appliance("flash")
    assert app.run([updater_path, "-c", "before_network_start"]).returncode == 255
    assert progress(app) == ("A", 0)


def test_configuration_upgrade_runs(appliance, tools, updater_path):
    app = appliance("flash")
    app.write("/tmp/old.VERSION", 'buildnumber="1900"\nsmallfixnumber="3"\n')
    r = app.run([updater_path, "-c", "before_service_start", "-p", "/tmp/old.VERSION"])
    # This appliance holds none of the files that the steps migrate, so some steps fail (each
    # is logged, the walk goes on) and the result may be -1; the migrations themselves are
    # tested on the old-configuration fixture.
    assert r.returncode in (0, 255)
    assert logged(app, "vomversion: 1900, smallfixnumber: 3, event: before_service_start")
    assert logged(app, "update config for version: 2178")


# ---- disk version check -------------------------------------------------------------------

def test_disk_check_on_installed_system_is_refused(appliance, make_package, tools):
    app = appliance("flash")
    make_package(app, dest="/volume1/pkg")
    assert run(app, "-d", "/volume1/pkg", program=os.path.join(tools, "updater/updater"), cwd="/").returncode == 255
    assert logged(app, "Bad parameters: is network install: 0")


@pytest.mark.parametrize("installed,build,expected", [
    (False, 2001, 0),  # no readable system on the disk passes
    (True, 2000, 0),   # the disk variant accepts the same build
    (True, 2001, 0),
    (True, 1999, 10),  # an older package is refused
])
def test_disk_check_network_install(appliance, make_package, tools, installed, build, expected):
    app = appliance("flash", {"network_install": True, "disk_system": {"installed": installed}})
    make_package(app, dest="/volume1/pkg", build=build)
    r = run(app, "-d", "/volume1/pkg", program=os.path.join(tools, "updater/updater"), cwd="/")
    assert r.returncode == expected


# ---- complete updates ---------------------------------------------------------------------

def test_complete_update_on_flash(appliance, make_package, tools):
    app = appliance("flash")
    before = {e["name"]: e for e in app.flash.fis_entries()}
    make_package(app)
    # packages staged by an earlier run that never restarted are replaced, not nested into
    app.sh("mkdir -p /volume1/VelmUpgradePackages && echo old > /volume1/VelmUpgradePackages/old.spk",
           check=True)
    r = run(app)
    assert r.returncode == 0, app.syslog_texts()
    assert progress(app) == ("R", 0)
    assert update_log(app) == ["Start of the update...",
                               "Upgrade from version 4.0.0.2000 to version 4.0.0.2001",
                               "Congratulation!! The update has been completed!!"]
    assert message(app) == ""
    for name in ("zImage", "rd.bin", "vendor"):
        part = {"rd.bin": "rd.gz"}.get(name, name)
        data = app.read(PKG + "/" + name)
        assert app.flash.partition(part)[:len(data)] == data
    after = {e["name"]: e for e in app.flash.fis_entries()}
    assert set(after) == INSTALLED
    assert after["zImage"]["data_length"] == len(app.read(PKG + "/zImage")) != before["zImage"]["data_length"]
    assert staged(app) == {"VelmUpgrade.tar", "VelmUpgradePackages", "VelmUpgradeIndexdb.tgz"}
    assert "base.spk" in app.listdir("/volume1/VelmUpgradePackages")
    assert "old.spk" not in app.listdir("/volume1/VelmUpgradePackages")
    assert "packages" not in app.listdir("/volume1/VelmUpgradePackages")
    assert not app.exists(PKG + "/b@ckup")
    assert app.exists(PKG)  # the update directory itself stays


def test_complete_update_on_boot_device(appliance, make_package, tools):
    app = appliance("bootdev")
    make_package(app)
    r = run(app)
    assert r.returncode == 0, app.syslog_texts()
    assert progress(app) == ("R", 0)
    assert update_log(app)[-1] == "Congratulation!! The update has been completed!!"
    files = boot_files(app)
    for name in ("zImage", "rd.bin", "vendor"):
        assert files[name] == app.read(PKG + "/" + name)
    package_lines = app.read_text(PKG + "/checksum.velm").splitlines()
    assert files["checksum.velm"].decode().splitlines() == [line for line in package_lines if not line.startswith("#")]
    assert app.exists("/volume1/velmb@ckup/zImage")  # the image backup outlives the run
    assert staged(app)


def test_boot_device_mount_left_by_a_killed_run_is_taken_back(appliance, make_package, tools):
    # A run killed while the boot device was mounted: the kernel gave its lock back, but the
    # mount and the raised user count stayed. The next run takes them back and completes.
    app = appliance("bootdev")
    make_package(app)
    app.sh("mkdir -p /tmp/bootmnt && mount -t ext2 /dev/velmboot2 /tmp/bootmnt && "
           "echo 1 > /proc/sys/kernel/velm_install_flag", check=True)
    r = run(app)
    assert r.returncode == 0, app.syslog_texts()
    assert logged(app, "removing the mount of /tmp/bootmnt left by a holder that died")
    assert " /tmp/bootmnt " not in app.read_text("/proc/mounts")
    assert app.read_text("/proc/sys/kernel/velm_install_flag").strip() == "0"
    assert boot_files(app)["zImage"] == app.read(PKG + "/zImage")


def test_program_without_slash_works_on_staging_volume(appliance, make_package, tools):
    app = appliance("flash")
    make_package(app)
    # started by name through PATH: argv[0] holds no "/", the run uses <staging volume>/upd@te
    r = app.run(["/usr/bin/env", "PATH=%s:/usr/bin:/bin" % PKG, "updater"], cwd="/", timeout=240)
    assert r.returncode == 0, app.syslog_texts()
    assert progress(app) == ("R", 0)


# ---- refusals of the analysis -------------------------------------------------------------

@pytest.mark.parametrize("options,code,text", [
    ({"model": "velm_other"}, 12, None),
    ({"build": 2000}, 10, None),
    ({"build": 1999}, 10, None),
    ({"major": 1}, 13, None),
    ({"version_omit": ["buildnumber"]}, 7, None),
    ({"version_omit": ["unique"]}, 9, None),
    # sizes that would overflow the room checks' sums, or are negative, are refused on reading
    ({"extractsize": "99999999999999999999999"}, 7, None),
    ({"packageextractsize": "9223372036854775807"}, 7, None),
    ({"indexdbextractsize": -5}, 7, None),
])
def test_analysis_refusals_leave_flash_untouched(appliance, make_package, tools, options, code, text):
    app = appliance("flash")
    image = app.flash.image()
    make_package(app, **options)
    r = run(app)
    assert r.returncode == code
    assert progress(app) == ("A", -code)
    assert update_log(app)[-1] == "Failed to accomplish the update! (errno = %d)" % code
    assert logged(app, "fail to analyze, error = %d" % code)
    assert app.flash.image() == image
    assert not staged(app)


def test_old_system_is_told_to_upgrade_first(appliance, make_package, tools):
    app = appliance("flash", {"system": {"version": {"majorversion": "2", "minorversion": "2"}}})
    image = app.flash.image()
    make_package(app, major=4, minor=0)
    assert run(app).returncode == 20
    assert "Please upgrade to VOM 2.2 first." in message(app) or "Please upgrade to VOM 4.0 first." in message(app)
    assert app.flash.image() == image


def test_too_small_volumes_are_refused(appliance, make_package, tools):
    app = appliance("flash")
    make_package(app, packageextractsize=400 * 1024)  # needs more than 800 MB free
    assert run(app).returncode == 16
    assert "Insufficient capacity for update." in message(app)


# ---- flash path failures ------------------------------------------------------------------

def test_failed_flash_rewrite_rolls_back(appliance, make_package, tools):
    app = appliance("flash")
    image, fis = app.flash.image(), app.flash.fis_entries()
    make_package(app)
    for attempt in (1, 2, 3):
        app.flash.set_fault("write", "rd.gz", attempt=attempt)
    r = run(app)
    assert r.returncode == 20
    assert progress(app) == ("P", -20)
    assert logged(app, "fail to patch new binaries!!")
    assert app.flash.image() == image
    assert app.flash.fis_entries() == fis
    assert not app.exists(PKG + "/b@ckup")
    assert not staged(app)


def test_rollback_that_cannot_read_back_keeps_the_saved_copies(appliance, make_package, tools):
    app = appliance("flash")
    image = app.flash.image()
    make_package(app)
    # rd.gz fails its three install writes, then every read-back of its rollback differs.
    for attempt in (1, 2, 3):
        app.flash.set_fault("write", "rd.gz", attempt=attempt)
    for attempt in (4, 5, 6):
        app.flash.set_fault("readback", "rd.gz", attempt=attempt, offset=5)
    r = run(app)
    assert r.returncode == 20
    assert progress(app) == ("P", -20)
    assert logged(app, "UPDTRollBack() fail")
    assert logged(app, "fail to restore [rd.gz] on /dev/mtd2")
    # The saved copies and their journal stay: the next run restores from them first.
    assert app.exists(PKG + "/b@ckup/journal")
    app.flash.clear_faults()
    app.clear_syslog()
    assert run(app).returncode == 0
    assert logged(app, "restoring the flash")
    assert not app.exists(PKG + "/b@ckup")
    assert app.flash.image() != image  # the new images are in


def test_staging_failure_after_rewrite_rolls_back(appliance, make_package, tools):
    app = appliance("flash")
    image = app.flash.image()
    make_package(app)
    app.write(PKG + "/hda1.tgz", b"this is not an xz archive")
    r = run(app, "-x")
    assert r.returncode == 26
    assert progress(app) == ("C", -26)
    assert logged(app, "Fail to move/extract hda1 and packages!!")
    assert app.flash.image() == image
    assert not app.exists("/volume1/VelmUpgrade.tar")


def test_group_update_rewrites_without_backup_or_rollback(appliance, make_package, tools):
    app = appliance("flash")
    image = app.flash.image()
    make_package(app, build=1000, model="velm_other")  # no version or model check
    for attempt in (1, 2, 3):  # the flash engine retries on a group update too
        app.flash.set_fault("write", "vendor", attempt=attempt)
    r = run(app, "-g")
    assert r.returncode == 20
    assert not logged(app, "UPDTRollBack")
    assert app.flash.partition("zImage")[:4096] == app.read(PKG + "/zImage")[:4096]  # not restored
    assert app.flash.image() != image
    assert not app.exists(PKG + "/b@ckup")  # no backup was made
    assert not staged(app)


def test_group_update_completes(appliance, make_package, tools):
    app = appliance("flash")
    make_package(app, build=1000)
    r = run(app, "-g")
    assert r.returncode == 0
    assert progress(app) == ("R", 0)
    assert not staged(app)
    assert not logged(app, "Original info before upgrade")  # no configuration upgrade


# ---- boot-device path failures ------------------------------------------------------------

def test_five_failed_verifications_end_with_21(appliance, make_package, tools):
    app = appliance("bootdev")
    make_package(app)
    corrupt_checksum_line(app)
    r = run(app)
    assert r.returncode == 21
    assert progress(app) == ("P", -21)
    for attempt in range(5):
        assert logged(app, "failed to verify images, retry %d" % attempt)
    assert not logged(app, "failed to verify images, retry 5")
    assert not staged(app)


def corrupt_checksum_line(app):
    text = app.read_text(PKG + "/checksum.velm").splitlines()
    crc, rest = text[0].split(None, 1)
    text[0] = "%d %s" % ((int(crc) + 1) % 2**32, rest)  # the zImage line no longer matches
    app.write(PKG + "/checksum.velm", "\n".join(text) + "\n")


def corrupt_archive(app):
    app.write(PKG + "/hda1.tgz", b"this is not an xz archive")


@pytest.mark.parametrize("fault,args,code,stage", [
    (corrupt_archive, ["-x"], 26, "C"),        # staging fails after the verified install
    (corrupt_checksum_line, [], 21, "P"),      # five failed verifications
    (lambda app: None, [], 16, "P"),           # the install itself fails (no line for rd.bin)
], ids=["staging", "verification", "install"])
def test_failure_after_boot_device_install_restores_images_and_checksum_file(
        appliance, make_package, tools, fault, args, code, stage):
    # New boot images must not stay in front of a system that was never staged: the boot
    # device ends byte for byte as before the run, its checksum file included, and the run
    # ends with its own failure.
    app = appliance("bootdev")
    before = boot_files(app)
    make_package(app, checksum_omit=["rd.bin"] if code == 16 else ())
    fault(app)
    r = run(app, *args)
    assert r.returncode == code, app.syslog_texts()[-20:]
    assert progress(app) == (stage, -code)
    assert update_log(app)[-1] == "Failed to accomplish the update! (errno = %d)" % code
    assert boot_files(app) == before
    assert app.read("/volume1/velmb@ckup/checksum.velm") == before["checksum.velm"]
    assert not logged(app, "fail to restore the boot images")
    assert " /tmp/bootmnt " not in app.read_text("/proc/mounts")


def test_boot_images_only_skips_analysis_staging_and_verification(appliance, make_package, tools):
    app = appliance("bootdev")
    make_package(app, build=1000, model="velm_other")
    r = run(app, "-r", "/volume1")
    assert r.returncode == 0
    assert boot_files(app)["zImage"] == app.read(PKG + "/zImage")
    assert not staged(app)
    assert not logged(app, "failed to verify images")


def test_configuration_upgrade_unreadable_version_ends_at_stage_c(appliance, make_package, tools):
    app = appliance("flash")
    make_package(app)
    app.remove("/etc.defaults/VERSION")
    r = run(app, "-r", "/volume1")  # boot images only: no analysis needs the file
    assert r.returncode == 0
    assert progress(app) == ("C", 0)
    assert not logged(app, "Congratulation")
    assert "Congratulation!! The update has been completed!!" not in update_log(app)


# ---- the kernel's flash-driver buffer -----------------------------------------------------

@pytest.mark.parametrize("arg,code,stage", [(1, 23, "A"), (0, 23, "R")])
def test_flash_driver_buffer_errors_give_23(appliance, make_package, tools, arg, code, stage):
    app = appliance("flash")
    make_package(app)
    fault = driver_program(tools, "syscall_fault")
    r = run(app, wrap=(fault, "405", str(arg), "1", "--"))
    assert r.returncode == code
    assert "Please reboot the system and upgrade immediately." in message(app)
    assert progress(app) == (stage, -code)


def test_too_long_update_directory_is_refused(appliance, tools, updater_path):
    app = appliance("flash")
    deep = "/volume1/" + "/".join(["d" * 50] * 6)
    app.sh("mkdir -p '%s' && cp '%s' '%s/updater'" % (deep, updater_path, deep), check=True)
    r = app.run([deep + "/updater"], cwd="/")
    assert r.returncode == 3
    assert progress(app) == ("A", -3)
    assert logged(app, "update directory path too long")


def test_empty_partition_directory_gives_18(appliance, make_package, tools):
    from velmsim import load_profile

    prof = load_profile("flash")
    for part in prof["flash"]["partitions"]:
        part["in_fis"] = False  # the directory holds only its erased end record
    app = appliance(prof)
    assert app.flash.fis_entries() == []
    make_package(app)
    r = run(app)
    assert r.returncode == 18
    assert not logged(app, "number of partitions")
    assert progress(app) == ("P", -18)


# ---- the shared staging volume and the update directory -----------------------------------

def test_links_planted_on_the_staging_volume_are_not_followed(appliance, make_package, tools):
    app = appliance("flash")
    make_package(app)
    app.sh("mkdir -p /root/elsewhere && echo keep > /root/precious && "
           "ln -s /root/elsewhere /volume1/VelmUpgradePackages && "
           "ln -s /root/precious /volume1/VelmUpgradeIndexdb.tgz", check=True)
    r = run(app)
    assert r.returncode == 0, app.syslog_texts()
    assert app.listdir("/root/elsewhere") == []
    assert app.read_text("/root/precious") == "keep\n"
    assert app.sh("test -d /volume1/VelmUpgradePackages -a ! -L /volume1/VelmUpgradePackages").returncode == 0
    assert "base.spk" in app.listdir("/volume1/VelmUpgradePackages")


@pytest.mark.parametrize("plant", [
    "mkdir -p /volume1/velmb@ckup && ln -s /root/precious /volume1/velmb@ckup/zImage",
    "ln -s /root /volume1/velmb@ckup",
])
def test_links_in_the_boot_image_backup_are_not_followed(appliance, make_package, tools, plant):
    app = appliance("bootdev")
    make_package(app)
    app.sh("echo keep > /root/precious && " + plant, check=True)
    before = boot_files(app)
    r = run(app)
    assert r.returncode == 0, app.syslog_texts()
    assert app.read_text("/root/precious") == "keep\n"
    assert "zImage" not in app.listdir("/root")
    backup = "/volume1/velmb@ckup"
    assert app.sh("test -d %s -a ! -L %s -a ! -L %s/zImage" % (backup, backup, backup)).returncode == 0
    assert app.read(backup + "/zImage") == before["zImage"]


def test_boot_image_backup_directory_of_another_owner_is_refused(appliance, make_package, tools):
    app = appliance("bootdev")
    make_package(app)
    app.sh("mkdir -p /volume1/velmb@ckup && echo planted > /volume1/velmb@ckup/zImage && "
           "chown -R 1000:1000 /volume1/velmb@ckup", check=True)
    before = boot_files(app)
    r = run(app)
    assert r.returncode == 15
    assert logged(app, "failed to backup images")
    assert boot_files(app) == before
    assert app.read_text("/volume1/velmb@ckup/zImage") == "planted\n"


@pytest.mark.parametrize("plant", ["link to a directory elsewhere", "directory of a user"])
def test_flash_backup_planted_in_the_update_directory_is_neither_read_nor_written(
        appliance, make_package, tools, plant):
    # A user's journal with saved copies: were they trusted, the run would write the user's
    # "vendor" onto the flash (the package brings none) and discard the user's journal.
    app = appliance("flash")
    make_package(app, omit=["vendor"])
    count = len(app.flash.fis_entries())
    fis = app.flash.partition("FIS Directory")[:count * 256]
    vendor = app.flash.partition("vendor")
    decoy = "/volume1/decoy"
    app.sh("mkdir -p " + decoy, check=True)
    planted = {"journal": ("state=saved\ncount=%d\nfis=%s\n" % (count, fis.hex())).encode()}
    for part in app.flash.partitions():
        data = app.flash.partition(part["name"])
        planted["mtd_" + part["name"]] = b"U" * len(data) if part["name"] == "vendor" else data
    for name, data in planted.items():
        app.write(decoy + "/" + name, data)
    app.sh("chown -R 1000:1000 " + decoy, check=True)
    if plant.startswith("link"):
        app.sh("ln -s %s %s/b@ckup" % (decoy, PKG), check=True)
    else:
        app.sh("mv %s %s/b@ckup" % (decoy, PKG), check=True)
    r = run(app)
    assert r.returncode == 0, app.syslog_texts()
    assert not logged(app, "restoring the flash")
    assert app.flash.partition("vendor") == vendor
    assert not app.exists(PKG + "/b@ckup")
    if plant.startswith("link"):
        assert {name: app.read(decoy + "/" + name) for name in app.listdir(decoy)} == planted


def test_update_directory_without_a_fitting_absolute_path_is_refused(appliance, make_package, tools):
    app = appliance("flash")
    deep = "/volume1/" + "/".join(["d" * 50] * 6)  # more than 255 characters
    app.sh("mkdir -p '%s' && mkdir -p /b@ckup && echo keep > /b@ckup/precious" % deep, check=True)
    make_package(app, dest=deep)
    image = app.flash.image()
    r = app.run(["./updater"], cwd=deep, timeout=240)  # relative: the directory is "."
    assert r.returncode == 3
    assert progress(app) == ("A", -3)
    assert app.read_text("/b@ckup/precious") == "keep\n"
    assert app.flash.image() == image


def test_second_update_run_is_refused_and_touches_nothing(appliance, make_package, tools):
    app = appliance("flash")
    make_package(app)
    # Another run holds the run lock for its whole length.
    holder = app.sh("mkdir -p /tmp/lock && (setsid flock -n /tmp/lock/lock_updater_run sleep 120 "
                    ">/dev/null 2>&1 &) && sleep 0.5", check=True)
    assert holder.returncode == 0
    app.write("/tmp/update.progress", "P:60:      ")
    log_before = app.read_text("/var/log/velmupdate.log") if app.exists("/var/log/velmupdate.log") else ""
    image = app.flash.image()
    r = run(app)
    assert r.returncode == 41
    assert progress(app) == ("P", 60)
    log_after = app.read_text("/var/log/velmupdate.log") if app.exists("/var/log/velmupdate.log") else ""
    assert log_after == log_before
    assert app.flash.image() == image
    assert not staged(app)
    assert logged(app, "another update is running")
    assert app.run([os.path.join(tools, "tools/update_result_key"), "41"]).stdout.strip() == "error_apply_lock"
    # Other modes do not take the lock.
    assert run(app, "-h").returncode == 0


def test_boot_loader_script_that_cannot_be_run_gives_19(appliance, make_package, tools):
    app = appliance("flash")
    make_package(app, build=1000, uboot_script="exit 0")
    image = app.flash.image()
    app.remove("/bin/sh")
    r = run(app, "-g")
    assert r.returncode == 19
    assert logged(app, "fail to check if the uboot update is needed")
    assert progress(app) == ("P", -19)
    assert app.flash.image() == image


# ---- what users and earlier runs leave on the staging volume ------------------------------

@pytest.mark.parametrize("name", sorted(STAGED))
def test_root_directory_at_a_staged_name_is_removed(appliance, make_package, tools, name):
    # An earlier run's directory (here with a file and a link to elsewhere inside) is taken
    # away without following the link, and the run stages as usual.
    app = appliance("bootdev")
    make_package(app)
    app.sh("echo keep > /root/precious && mkdir -p '/volume1/%s/sub' && "
           "ln -s /root/precious '/volume1/%s/sub/link' && echo old > '/volume1/%s/old'"
           % (name, name, name), check=True)
    r = run(app)
    assert r.returncode == 0, app.syslog_texts()[-20:]
    assert app.read_text("/root/precious") == "keep\n"
    assert staged(app) == {"VelmUpgrade.tar", "VelmUpgradePackages", "VelmUpgradeIndexdb.tgz"}
    for regular in ("VelmUpgrade.tar", "VelmUpgradeIndexdb.tgz"):
        assert app.sh("test -f /volume1/%s -a ! -L /volume1/%s" % (regular, regular)).returncode == 0
    packages = app.listdir("/volume1/VelmUpgradePackages")
    assert "base.spk" in packages and "old" not in packages and "sub" not in packages


@pytest.mark.parametrize("layout", ["bootdev", "flash"])
@pytest.mark.parametrize("name,kind", [
    ("VelmUpgrade.tar", "directory"), ("VelmUpgrade.tar.gz", "directory"),
    ("VelmUpgradePackages", "directory"), ("VelmUpgradeIndexdb.tgz", "file"),
])
def test_another_users_entry_at_a_staged_name_is_refused_at_analysis(
        appliance, make_package, tools, layout, name, kind):
    app = appliance(layout)
    make_package(app)
    path = "/volume1/" + name
    if kind == "directory":
        app.sh("mkdir -p %s && echo mine > %s/mine" % (path, path), check=True)
    else:
        app.write(path, "mine\n")
    app.sh("chown -R 1000:1000 " + path, check=True)
    before = boot_files(app) if layout == "bootdev" else app.flash.image()
    r = run(app)
    assert r.returncode == 26
    assert progress(app) == ("A", -26)
    assert logged(app, "%s belongs to another user (uid 1000)" % path)
    assert path in message(app) and "move or remove it" in message(app)
    assert (boot_files(app) if layout == "bootdev" else app.flash.image()) == before
    assert not app.exists("/volume1/velmb@ckup") and not app.exists(PKG + "/b@ckup")
    assert app.read_text(path + ("/mine" if kind == "directory" else "")) == "mine\n"
    assert staged(app) == {name}


@pytest.mark.parametrize("plant,staged_as,stale", [
    ("file", "VelmUpgrade.tar", "VelmUpgrade.tar.gz"),
    ("link", "VelmUpgrade.tar", "VelmUpgrade.tar.gz"),
    ("link", "VelmUpgrade.tar.gz", "VelmUpgrade.tar"),
    ("directory", "VelmUpgrade.tar.gz", "VelmUpgrade.tar"),
])
def test_stale_archive_beside_the_staged_one_is_removed(appliance, make_package, tools, plant,
                                                        staged_as, stale):
    # The start-up takes the staged archive under either of its names: an older one left
    # under the other name must not be there to be installed instead.
    app = appliance("flash")
    make_package(app)
    app.sh("echo keep > /root/precious", check=True)
    path = "/volume1/" + stale
    if plant == "link":
        app.sh("ln -s /root/precious " + path, check=True)
    elif plant == "directory":
        app.sh("mkdir -p %s && echo old > %s/old" % (path, path), check=True)
    else:
        app.write(path, b"an older archive")
    if staged_as == "VelmUpgrade.tar":
        r = run(app)
        assert r.returncode == 0, app.syslog_texts()[-20:]
        assert logged(app, "Decompress hda1.tgz to VelmUpgrade.tar")
    else:  # the staging step alone, without sizes: the archive is moved
        driver = driver_program(tools, "checks_driver")
        r = app.run([driver, "--dir", PKG, "--sizes", "0,0,0", "stage", "0"], cwd="/")
        assert "result=0" in r.stdout, app.syslog_texts()[-20:]
        assert logged(app, "Move hda1.tgz to VelmUpgrade.tar.gz")
    assert app.exists("/volume1/" + staged_as)
    assert not app.exists(path) and not app.sh("test -L " + path).returncode == 0
    assert app.read_text("/root/precious") == "keep\n"


def test_link_at_the_progress_file_is_told_once_and_the_run_goes_on(appliance, make_package, tools):
    app = appliance("bootdev")
    make_package(app)
    app.sh("echo keep > /root/precious && rm -f /tmp/update.progress && "
           "ln -s /root/precious /tmp/update.progress", check=True)
    r = run(app)
    assert r.returncode == 0, app.syslog_texts()[-20:]
    told = [t for t in app.syslog_texts() if "progress record cannot be written" in t]
    assert len(told) == 1 and "/tmp/update.progress" in told[0], told
    assert app.read_text("/root/precious") == "keep\n"
    assert update_log(app)[-1] == "Congratulation!! The update has been completed!!"


@pytest.mark.parametrize("owner,code", [(0, 0), (1000, 15)])
def test_file_at_the_boot_image_backup_name(appliance, make_package, tools, owner, code):
    # Root's own file there gives way to the backup directory; another user's is not ours to
    # delete: the run stops before the boot device is written.
    app = appliance("bootdev")
    make_package(app)
    app.write("/volume1/velmb@ckup", "mine\n")
    app.sh("chown %d:%d /volume1/velmb@ckup" % (owner, owner), check=True)
    before = boot_files(app)
    r = run(app)
    assert r.returncode == code, app.syslog_texts()[-20:]
    if code:
        assert logged(app, "velmb@ckup is a file of another user (uid 1000), not removed")
        assert logged(app, "failed to backup images")
        assert boot_files(app) == before
        assert app.read_text("/volume1/velmb@ckup") == "mine\n"
    else:
        assert app.read("/volume1/velmb@ckup/zImage") == before["zImage"]


# ---- boot-device runs killed while they write the boot device -----------------------------

# Stands in for /bin/cp: copies, and after the copy onto the boot device numbered in
# /run/cp.killat kills the updater that ran it (a power cut between two writes).
KILLING_CP = r"""#!/bin/sh
/bin/cp.real "$@" || exit $?
case "$*" in *bootmnt*) ;; *) exit 0 ;; esac
n=$(( $(cat /run/cp.count 2>/dev/null || echo 0) + 1 ))
echo $n > /run/cp.count
[ "$n" = "$(cat /run/cp.killat 2>/dev/null)" ] || exit 0
p=$PPID
while [ "$p" -gt 1 ] && [ "$(cat /proc/$p/comm)" != updater ]; do
    p=$(cut -d' ' -f4 /proc/$p/stat)
done
[ "$p" -gt 1 ] && kill -9 "$p"
exit 0
"""


def cp_sweep_setup(app, make_package, wrapper):
    """Saves the boot device, puts `wrapper` in place of /bin/cp and makes the package; the
    boot files before, and fresh() that puts the device, the volume and the package back."""
    before = boot_files(app)
    app.sh("dd if=/dev/velmboot2 of=/root/bootdev.img bs=64k 2>/dev/null && "
           "cp /bin/cp /bin/cp.real", check=True)
    app.write("/bin/cp", wrapper, mode=0o755)

    def fresh():
        app.sh("dd if=/root/bootdev.img of=/dev/velmboot2 bs=64k 2>/dev/null && "
               "rm -rf /volume1/VelmUpgrade* /volume1/velmb@ckup %s /run/cp.*" % PKG, check=True)
        make_package(app)

    fresh()
    return before, fresh


@pytest.mark.parametrize("then", ["completes", "fails"])
def test_boot_device_run_killed_at_each_write_is_undone_by_the_next_run(
        appliance, make_package, tools, then):
    # The next run puts the killed run's saved images back before anything else: it then
    # either completes (the new images verified) or, failing itself, leaves the boot device
    # byte for byte as before the killed run.
    app = appliance("bootdev")
    before, fresh = cp_sweep_setup(app, make_package, KILLING_CP)
    assert run(app).returncode == 0, app.syslog_texts()[-20:]
    writes = int(app.read_text("/run/cp.count"))
    assert writes == 4  # three images and the checksum file
    done = boot_files(app)
    for k in range(1, writes + 1):
        fresh()
        app.write("/run/cp.killat", "%d\n" % k)
        assert run(app).returncode != 0, k
        assert boot_files(app) != before or k == writes, k  # the device is half written
        app.remove("/run/cp.killat")
        app.clear_syslog()
        if then == "fails":
            corrupt_archive(app)
        r = run(app, *(["-x"] if then == "fails" else []))
        assert logged(app, "restoring the boot images left by an interrupted update"), k
        if then == "completes":
            assert r.returncode == 0, (k, app.syslog_texts()[-20:])
            assert boot_files(app) == done, k
        else:
            assert r.returncode == 26, (k, app.syslog_texts()[-20:])
            assert boot_files(app) == before, k
        assert not app.exists("/volume1/velmb@ckup/installing"), k


# Stands in for /bin/cp: the copy onto the boot device numbered in /run/cp.killat is cut in
# the middle (half its bytes reach the destination) and the updater that ran it is killed,
# as a power cut during that write.
TEARING_CP = r"""#!/bin/sh
case "$*" in *bootmnt*) ;; *) exec /bin/cp.real "$@" ;; esac
n=$(( $(cat /run/cp.count 2>/dev/null || echo 0) + 1 ))
echo $n > /run/cp.count
[ "$n" = "$(cat /run/cp.killat 2>/dev/null)" ] || exec /bin/cp.real "$@"
eval "src=\${$(($# - 1))}"
eval "dst=\${$#}"
[ -d "$dst" ] && dst="$dst/$(basename "$src")"
head -c $(( $(stat -c %s "$src") / 2 )) "$src" > "$dst"
sync
p=$PPID
while [ "$p" -gt 1 ] && [ "$(cat /proc/$p/comm)" != updater ]; do
    p=$(cut -d' ' -f4 /proc/$p/stat)
done
[ "$p" -gt 1 ] && kill -9 "$p"
exit 1
"""


def test_boot_device_write_cut_midway_leaves_the_old_file_or_the_new_one(
        appliance, make_package, tools):
    # Each image and the checksum file go to a new file beside the old one, renamed over it:
    # a cut in the middle of any of the four writes leaves every name whole, old or new.
    app = appliance("bootdev")
    before, fresh = cp_sweep_setup(app, make_package, TEARING_CP)
    assert run(app).returncode == 0, app.syslog_texts()[-20:]
    done = boot_files(app)
    names = [n for n in before if n != "lost+found"]
    assert sorted(done) == sorted(names)
    for k in range(1, int(app.read_text("/run/cp.count")) + 1):
        fresh()
        app.write("/run/cp.killat", "%d\n" % k)
        assert run(app).returncode != 0, k
        app.sh("umount /tmp/bootmnt", check=True)  # the power cut ends the mount too
        cut = boot_files(app)
        for name in names:
            assert cut[name] in (before[name], done[name]), (k, name)
        app.remove("/run/cp.killat")
        app.clear_syslog()
        assert run(app).returncode == 0, (k, app.syslog_texts()[-20:])
        assert boot_files(app) == done, k
