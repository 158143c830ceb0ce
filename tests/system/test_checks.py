"""The update run's checks and staging inside the simulated appliance: status files, version
rules, capacity of the system partition and of the volumes, and payload staging, driven one
operation at a time through tests/system/drivers/checks_driver."""

import re

import pytest

from conftest import PKG, driver_program, logged, run_driver

from velmsim import load_profile

SYS_VERSION = "/etc.defaults/VERSION"


@pytest.fixture
def driver(build_dir):
    return driver_program(build_dir, "checks_driver")


def driver_values(app, driver, *args):
    """Runs the driver; returns its "name=value" lines as a dict of str."""
    return dict(re.findall(r"^(\w+)=(.*)$", run_driver(app, driver, *args), re.M))


def kv(**pairs):
    return "".join('%s="%s"\n' % (k, v) for k, v in pairs.items())


def sys_version(major, minor, build, phase=0):
    return kv(majorversion=major, minorversion=minor, buildphase=phase, buildnumber=build)


def pkg_version(unique, major=4, minor=1, build=3000, extract=1000, package=1000, indexdb=10, **extra):
    pairs = dict(unique=unique, majorversion=major, minorversion=minor, buildphase=1, buildnumber=build,
                 extractsize=extract, packageextractsize=package, indexdbextractsize=indexdb)
    pairs.update(extra)
    return kv(**pairs)


def bootdev(**overrides):
    """The boot-device profile (no flash simulator needed): RAID, system 4.0 build 2000."""
    prof = load_profile("bootdev")
    prof.update(overrides)
    return prof


# ---- status files ----

def test_progress_record_overwrites_a_longer_one_with_blanks(appliance, driver):
    app = appliance(bootdev())
    app.remove("/tmp/update.progress")
    assert driver_values(app, driver, "progress", "P", "100") == {"result": "0", "stage": "P"}  # created
    assert app.read("/tmp/update.progress") == b"P:100:      "
    assert driver_values(app, driver, "progress", "A", "10") == {"result": "0", "stage": "A"}
    assert app.read("/tmp/update.progress") == b"A:10:       "
    driver_values(app, driver, "progress", "C", "-26")
    assert app.read("/tmp/update.progress") == b"C:-26:      "


def test_progress_file_locked_elsewhere_is_given_up_and_the_run_goes_on(appliance, driver):
    app = appliance(bootdev())
    driver_values(app, driver, "progress", "C", "40")
    # util-linux flock holds the lock on its own open of the file while the driver runs.
    r = app.run(["flock", "-x", "/tmp/update.progress", driver, "progress", "C", "50"])
    assert r.returncode == 0, r.stderr
    assert "result=-2" in r.stdout
    assert app.read("/tmp/update.progress") == b"C:40:      "
    assert driver_values(app, driver, "progress", "C", "50")["result"] == "0"
    assert app.read("/tmp/update.progress") == b"C:50:      "


def test_update_log_is_kept_at_10000_bytes_and_emptied_above(appliance, driver):
    app = appliance(bootdev())
    log = "/var/log/velmupdate.log"
    app.write(log, "x" * 10000)
    driver_values(app, driver, "logtrim")
    assert len(app.read(log)) == 10000
    app.write(log, "x" * 10001)
    driver_values(app, driver, "logtrim")
    assert app.read(log) == b""
    driver_values(app, driver, "log", "Start of the update...")
    assert re.fullmatch(r"\d{4}/\d\d/\d\d \d\d:\d\d:\d\d\tStart of the update\.\.\.\n", app.read_text(log))
    app.remove(log)
    driver_values(app, driver, "logtrim")
    assert not app.exists(log)


# ---- version rules ----

def test_version_rules(appliance, driver):
    app = appliance(bootdev())
    unique = "velm_vs414"
    cases = [
        # system (major, minor, build), package build, network, disk -> code, message
        (("2", "0", 1000), 3000, 0, 0, 20, "Please upgrade to VOM 2.2 first."),
        (("2", "2", 1000), 3000, 0, 0, 20, "Please upgrade to VOM 4.0 first."),
        (("3", "105", 1000), 3000, 0, 0, 20, "Please upgrade to VOM 4.0 first."),  # 3.105 is 305
        (("4", "0", 1000), 3000, 0, 0, 0, None),
        (("4", "0", 3000), 3000, 0, 0, 10, None),  # same build: refused by the run
        (("4", "0", 3000), 3000, 0, 1, 0, None),   # ... accepted by the disk check
        (("2", "0", 1000), 3000, 1, 0, 0, None),   # network install skips the version number
        (("1", "9", 1000), 3000, 1, 0, 13, None),
    ]
    for (major, minor, build), pbuild, net, disk, code, message in cases:
        app.remove("/tmp/update.message")
        app.write(SYS_VERSION, sys_version(major, minor, build))
        app.write(PKG + "/VERSION", pkg_version(unique, build=pbuild))
        out = driver_values(app, driver, "checkver", "/", PKG, str(net), str(disk))
        what = (major, minor, build, pbuild, net, disk)
        assert out == {"result": "0" if code == 0 else "-1", "code": str(code)}, what
        if message:
            assert app.read_text("/tmp/update.message") == 'extramsg="%s"\n' % message, what
        else:
            assert not app.exists("/tmp/update.message"), what
    log = app.read_text("/var/log/velmupdate.log")
    assert "\tUpgrade from version 4.0.0.1000 to version 4.1.1.3000\n" in log
    assert "\tUpgrade from version 2.0.0.1000 to version 4.1.1.3000\n" in log


def test_version_files_that_fail(appliance, driver):
    app = appliance(bootdev())
    # A value longer than its buffer fails like a missing one.
    app.write(SYS_VERSION, sys_version("12345", "0", 2000))
    assert driver_values(app, driver, "sysver", "/")["code"] == "6"
    assert logged(app, "fail to read major version in ///etc.defaults/VERSION")
    app.write(SYS_VERSION, sys_version("4", "0", 2000))
    assert driver_values(app, driver, "sysver", "/")["code"] == "0"

    app.write(PKG + "/VERSION", pkg_version("velm_vs414", major="40000"))
    assert driver_values(app, driver, "patchver", PKG)["code"] == "7"
    assert logged(app, "Fail to read new major version")
    app.write(PKG + "/VERSION", pkg_version("u" * 33))
    assert driver_values(app, driver, "patchver", PKG)["code"] == "9"

    for prepare in ("empty", "unreadable", "directory"):
        app.sh("rm -rf %s/VERSION" % PKG)
        if prepare == "empty":
            app.write(PKG + "/VERSION", "")
        elif prepare == "unreadable":
            app.write(PKG + "/VERSION", pkg_version("velm_vs414"), mode=0o200)
        else:
            app.sh("mkdir %s/VERSION" % PKG)
        app.clear_syslog()
        assert driver_values(app, driver, "patchver", PKG)["code"] == "7", prepare
        assert logged(app, "the file [%s/VERSION]" % PKG), prepare


# ---- capacity ----

def test_raid_system_partition_needs_10240_kb_spare(appliance, driver):
    size_kb = 2490368
    app = appliance(bootdev(md0={"size_kb": size_kb}))
    assert driver_values(app, driver, "syspart", str(size_kb - 10240)) == {"result": "1"}
    assert driver_values(app, driver, "syspart", str(size_kb - 10239)) == {"result": "0"}
    assert logged(app, "System Partition is not sufficient. (%d < %d)" % (size_kb, size_kb + 1))


@pytest.mark.parametrize("third_start,resizeable", [(1333332, True), (1333331, False)])
def test_resizeable_first_partition(appliance, driver, third_start, resizeable):
    disk = {"size_mb": None, "partitions": [
        {"start": 2048, "sectors": 530082, "type": "83"},
        {"start": 532130, "sectors": 500000, "type": "82"},
        {"start": third_start, "sectors": 409600, "type": "83"}]}
    app = appliance(bootdev(raid=False, disk=disk))
    assert driver_values(app, driver, "partition", "3", "/dev/hda") == {
        "sectors": "409600", "start": str(third_start), "type": "83"}
    # A resizeable partition counts as 361431 KB, else as half its sectors (265041 KB).
    extract = 361431 - 10240
    assert driver_values(app, driver, "syspart", str(extract)) == {"result": "1" if resizeable else "0"}
    assert logged(app, "System Partition is not resizeable. (1333331)") == (not resizeable)
    assert driver_values(app, driver, "syspart", str(265041 - 10240)) == {"result": "1"}


def test_package_needs_more_than_twice_its_size_free_on_an_internal_volume(appliance, driver):
    prof = bootdev()
    prof["volumes"] = {"/volumeUSB1": {"size_mb": 8}, "/volume1": {"size_mb": 300}}
    app = appliance(prof)
    upd = "/tmp/upd@te"  # keeps /volume1 empty: exactly 300 MB free
    app.sh("mkdir -p '%s'" % upd)
    app.write(upd + "/VERSION", pkg_version("velm_vs414", package=150 * 1024))
    assert driver_values(app, driver, "--dir", upd, "package", "0") == {"result": "16"}
    assert app.read_text("/tmp/update.message") == (
        'extramsg="Insufficient capacity for update. Please make sure the volume has at least 301.00 MB '
        'available."\n')
    assert logged(app, "[CheckPackageSize] Find [2] internal volume, external volume count= [1]")
    assert logged(app, "CheckPackageSize, err=-1")

    app.remove("/tmp/update.message")
    app.write(upd + "/VERSION", pkg_version("velm_vs414", package=150 * 1024 - 1))
    assert driver_values(app, driver, "--dir", upd, "package", "0") == {"result": "0"}
    assert not app.exists("/tmp/update.message")
    assert logged(app, "CheckPackageSize, err=0")


def test_only_external_volumes_pass_and_the_first_internal_with_room_ends_the_walk(appliance, driver):
    prof = bootdev()
    prof["volumes"] = {"/volumeUSB1": {"size_mb": 8}, "/volumeSATA1": {"size_mb": 8}}
    app = appliance(prof)
    app.write("/tmp/upd@te/VERSION", pkg_version("velm_vs414", package=10 ** 7))
    assert driver_values(app, driver, "--dir", "/tmp/upd@te", "package", "0") == {"result": "0"}
    assert not logged(app, "internal volume, external volume count")

    prof = bootdev()
    prof["volumes"] = {"/volume1": {"size_mb": 4}, "/volume2": {"size_mb": 64}, "/volumeUSB1": {"size_mb": 8},
                       "/volume3": {"size_mb": 4}}
    app = appliance(prof)
    app.write("/tmp/upd@te/VERSION", pkg_version("velm_vs414", package=10 * 1024))
    assert driver_values(app, driver, "--dir", "/tmp/upd@te", "package", "0") == {"result": "0"}
    # The walk stopped at /volume2: the USB volume after it was never counted.
    assert logged(app, "[CheckPackageSize] Find [4] internal volume, external volume count= [0]")


def test_package_analysis_refusals(appliance, driver):
    app = appliance(bootdev())
    upd = "/tmp/upd@te"
    cases = [
        (pkg_version("velm_other"), "12"),
        (pkg_version("velm_vs414", build=2000), "10"),
        (pkg_version("velm_vs414", extract=2490368), "16"),
        (pkg_version("velm_vs414"), "0"),
    ]
    for version, code in cases:
        app.write(upd + "/VERSION", version)
        assert driver_values(app, driver, "--dir", upd, "package", "0") == {"result": code}, version
    assert 'extramsg="System volume is insufficient' in app.read_text("/tmp/update.message")


# ---- staging ----

def make_archive(app, upd, size=3 * 1024 * 1024):
    """An xz archive of `size` random bytes as upd/hda1.tgz; returns the plain bytes."""
    app.sh("mkdir -p '%s' && head -c %d /dev/urandom > /tmp/plain && xz -c -0 /tmp/plain > '%s/hda1.tgz'"
           % (upd, size, upd), check=True)
    return app.read("/tmp/plain")


def test_unpack_reports_progress_up_to_70(appliance, driver):
    app = appliance(bootdev())
    plain = make_archive(app, PKG)
    # A link planted under the target's name on the shared volume is not followed.
    app.write("/tmp/victim", "precious")
    app.sh("ln -s /tmp/victim /volume1/VelmUpgrade.tar", check=True)
    # A slower xz, so that the run polls while the target grows.
    app.sh("cp /usr/bin/xz /usr/bin/xz.real", check=True)
    app.write("/usr/bin/xz", '#!/bin/sh\n/usr/bin/xz.real "$@" && sleep 2\n', mode=0o755)
    extract_kb = 2 * len(plain) // 1024  # twice the real size: the polled value is about 35
    app.write(PKG + "/VERSION", pkg_version("velm_vs414", extract=extract_kb, package=1, indexdb=1))
    r = app.sh("( while :; do cat /tmp/update.progress; echo; sleep 0.1; done ) > /tmp/seen & "
               "%s --dir '%s' stage 0; kill $!" % (driver, PKG))
    assert "result=0" in r.stdout
    assert app.read("/volume1/VelmUpgrade.tar") == plain
    assert app.read_text("/tmp/victim") == "precious"
    assert app.sh("test -L /volume1/VelmUpgrade.tar").returncode != 0
    assert logged(app, "Decompress hda1.tgz to VelmUpgrade.tar")
    seen = set(re.findall(r"C:(-?\d+):", app.read_text("/tmp/seen")))
    values = {int(v) for v in seen}
    assert values and all(0 <= v <= 70 for v in values), values
    assert any(30 <= v <= 36 for v in values), values  # written by the poll
    assert app.read("/tmp/update.progress").startswith(b"C:70:")


def test_unpack_or_move_at_the_room_boundary(appliance, driver):
    prof = bootdev()
    prof["volumes"] = {"/volume1": {"size_mb": 64}}
    app = appliance(prof)
    upd = "/tmp/upd@te"  # keeps /volume1 empty: exactly 65536 KB free
    free_kb = 64 * 1024
    for total, how in ((free_kb - 10239, "move"), (free_kb - 10240, "unpack")):
        app.sh("rm -f /volume1/VelmUpgrade.tar /volume1/VelmUpgrade.tar.gz")
        plain = make_archive(app, upd, size=4096)
        app.clear_syslog()
        out = driver_values(app, driver, "--dir", upd, "--sizes", "%d,0,0" % total, "stage", "0")
        assert out == {"result": "0"}
        if how == "move":
            assert logged(app, "Require %d KB > free space %d KB" % (total + 10240, free_kb))
            assert logged(app, "Move hda1.tgz to VelmUpgrade.tar.gz")
            assert app.exists("/volume1/VelmUpgrade.tar.gz") and not app.exists(upd + "/hda1.tgz")
        else:
            assert app.read("/volume1/VelmUpgrade.tar") == plain
            assert not app.exists("/volume1/VelmUpgrade.tar.gz")
    # Without sizes the archive is moved.
    app.sh("rm -f /volume1/VelmUpgrade.tar*")
    make_archive(app, upd, size=4096)
    app.clear_syslog()
    assert driver_values(app, driver, "--dir", upd, "--sizes", "0,0,0", "stage", "0") == {"result": "0"}
    assert logged(app, "Bad parameters 0")
    assert app.exists("/volume1/VelmUpgrade.tar.gz")


def test_forced_unpack_that_fails_removes_partial_files(appliance, driver):
    prof = bootdev()
    prof["volumes"] = {"/volume1": {"size_mb": 1}}
    app = appliance(prof)
    upd = "/tmp/upd@te"
    make_archive(app, upd, size=3 * 1024 * 1024)  # does not fit the volume
    app.sh("mkdir -p /volume1/VelmUpgradePackages/old && touch /volume1/VelmUpgrade.tar.gz", check=True)
    app.write(upd + "/VERSION", pkg_version("velm_vs414", extract=10 ** 7))
    out = driver_values(app, driver, "--dir", upd, "stage", "1")  # -x: unpacked although too small
    assert out == {"result": "26"}
    assert logged(app, "Decompress hda1.tgz to VelmUpgrade.tar")
    assert logged(app, "Fail to move/extract hda1 and packages!!")
    assert app.listdir("/volume1") == []
    assert not logged(app, "successfully backup image")  # nothing after the archive ran

    # A corrupt archive fails the same way on a volume with room.
    app.sh("head -c 4096 /dev/urandom > '%s/hda1.tgz'" % upd, check=True)
    assert driver_values(app, driver, "--dir", upd, "--sizes", "1,1,1", "stage", "1") == {"result": "26"}
    assert app.listdir("/volume1") == []


def test_payloads_and_patch_files(appliance, driver):
    app = appliance(bootdev())
    upd = PKG
    app.sh("mkdir -p '%s/packages' && echo p > '%s/packages/a.pkg' && echo i > '%s/indexdb.tgz'"
           % (upd, upd, upd), check=True)
    for name in ("zImage", "rd.bin", "updater"):
        app.write("%s/%s" % (upd, name), name * 100)
    app.write(upd + "/VERSION", pkg_version("velm_vs414"))
    assert driver_values(app, driver, "--dir", upd, "stage", "0") == {"result": "0"}  # no hda1.tgz
    assert app.read("/tmp/update.progress").startswith(b"C:70:")
    assert app.read_text("/volume1/VelmUpgradePackages/a.pkg") == "p\n"
    assert app.read_text("/volume1/VelmUpgradeIndexdb.tgz") == "i\n"
    assert logged(app, "successfully backup image for System Migration in path (/tmpRoot/.velm/patch).")
    driver_values(app, driver, "mountroot", "/dev/md0")
    assert sorted(app.listdir("/tmpRoot/.velm/patch")) == ["VERSION", "rd.bin", "updater", "zImage"]
    assert app.read_text("/tmpRoot/.velm/patch/zImage") == "zImage" * 100
    driver_values(app, driver, "umountroot")

    # Nothing to move: skipped silently. A missing patch file stops the copying; result 0.
    app.remove(upd + "/updater")
    app.clear_syslog()
    assert driver_values(app, driver, "--dir", upd, "stage", "0") == {"result": "0"}
    assert not logged(app, "mv packages") and not logged(app, "mv indexdb")
    assert logged(app, "can't stat file updater")
    assert logged(app, "fail to backup image files. file(updater), to path(/tmpRoot/.velm/patch)")
    assert logged(app, "fail to back up image to /tmpRoot/.velm/patch")
    driver_values(app, driver, "mountroot", "/dev/md0")
    assert sorted(app.listdir("/tmpRoot/.velm/patch")) == ["rd.bin", "zImage"]
    driver_values(app, driver, "umountroot")

    # A patch directory that cannot be made ends the step: no file is copied over a file of
    # the directory's name, and no success is logged.
    app.write(upd + "/updater", "updater" * 100)
    app.sh("cp /bin/mkdir /bin/mkdir.real", check=True)
    app.write("/bin/mkdir", '#!/bin/sh\ncase "$*" in *.velm*) exit 1;; esac\nexec /bin/mkdir.real "$@"\n',
              mode=0o755)
    app.clear_syslog()
    assert driver_values(app, driver, "--dir", upd, "stage", "0") == {"result": "0"}
    assert logged(app, "fail to create velm boot folder (/tmpRoot/.velm/patch). WEXITSTATUS()=1")
    assert logged(app, "fail to make velm boot folder (/tmpRoot/.velm/patch).")
    assert not logged(app, "fail to backup image files") and not logged(app, "successfully backup image")
    driver_values(app, driver, "mountroot", "/dev/md0")
    assert not app.exists("/tmpRoot/.velm/patch")
    driver_values(app, driver, "umountroot")


# ---- network install, the root partition, commands ----

def write_disk_version(app, driver, text):
    assert driver_values(app, driver, "mountroot", "/dev/md0") == {"result": "0"}
    app.write("/tmpRoot/etc.defaults/VERSION", text)
    driver_values(app, driver, "umountroot")


def mounted_at_tmproot(app):
    return any(line.split()[1] == "/tmpRoot" for line in app.read_text("/proc/mounts").splitlines())


def test_network_install_checks_the_system_on_the_disks(appliance, driver):
    app = appliance(bootdev())
    upd = "/tmp/upd@te"
    app.write(upd + "/VERSION", pkg_version("velm_vs414", build=3000))
    cases = [(sys_version("4", "0", 5000), "10"), (sys_version("4", "0", 3000), "0"),
             (sys_version("1", "0", 1000), "13"), ("", "0")]  # unreadable system: passes
    for version, code in cases:
        write_disk_version(app, driver, version)
        assert driver_values(app, driver, "--dir", upd, "package", "1") == {"result": code}, version
        assert not mounted_at_tmproot(app), version  # every way out unmounts


def test_network_install_without_a_root_file_system_gives_5(appliance, driver):
    app = appliance(bootdev(disk_system={"fs": "none"}))
    app.write("/tmp/upd@te/VERSION", pkg_version("velm_vs414"))
    assert driver_values(app, driver, "--dir", "/tmp/upd@te", "package", "1") == {"result": "5"}
    assert logged(app, "mount root partition failed. devPath=/dev/md0, path=/tmpRoot")
    assert logged(app, "fail to mount root partition at /tmpRoot")


def test_commands_and_checksum(appliance, driver):
    app = appliance(bootdev())
    assert driver_values(app, driver, "exec", "true") == {"result": "0"}
    assert driver_values(app, driver, "exec", "exit 3") == {"result": "-1"}
    assert any(re.search(r"^updater_lib:\d+ UPDTExecute\(\d+\): failed to execute cmd=\[exit 3\], ret = 3$", t)
               for t in app.syslog_texts())
    assert driver_values(app, driver, "exec", "kill -9 $$") == {"result": "-1"}  # a signal is no success

    path = "/tmp/a b'c;$(touch /tmp/pwned)"
    app.write(path, b"x" * 1000)
    out = driver_values(app, driver, "checksum", path)
    words = app.run(["/usr/bin/cksum", path]).stdout.split()
    assert out == {"result": "0", "sum": words[0], "size": "1000"}
    assert words[1] == "1000" and not app.exists("/tmp/pwned")
