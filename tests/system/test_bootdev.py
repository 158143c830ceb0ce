"""The boot device: images and checksum file on /dev/velmboot2, the boot lock around its mount.

Driven through tests/system/drivers/bootdev_driver inside a simulated appliance of the
"bootdev" profile, whose boot device holds the images and checksum file of the running build
(4.0 build 2000), made by the package builder like the packages installed here.
"""

import re
import subprocess
import time

import pytest

from conftest import PKG, driver_program, logged, logged_lines, run_driver

IMAGES = ("zImage", "rd.bin", "vendor")  # the boot-device layout, in table order


@pytest.fixture
def driver(build_dir):
    return driver_program(build_dir, "bootdev_driver")


def steps(app, driver, *names, pkg=PKG):
    """Runs the steps in one process (in the package directory, if any); {step: result}."""
    where = ["--dir", pkg] if pkg else []
    out = run_driver(app, driver, "steps", *where, *names)
    return {k: int(v) for k, v in re.findall(r"^([\w-]+)=(-?\d+)$", out, re.M)}


def semstat(app, driver):
    out = app.run([driver, "semstat"]).stdout.strip()
    return out if out == "none" else dict((k, int(v)) for k, v in re.findall(r"(\w+)=(-?\d+)", out))


def boot_files(app):
    """The boot device's files, read through a mount of its own: name -> bytes."""
    r = app.sh("mkdir -p /mnt/bd && mount -o ro /dev/velmboot2 /mnt/bd")
    assert r.returncode == 0, r.stderr
    try:
        return {n: app.read("/mnt/bd/" + n) for n in app.listdir("/mnt/bd") if n != "lost+found"}
    finally:
        app.sh("umount /mnt/bd")


def write_boot_file(app, name, data):
    app.sh("mkdir -p /mnt/bd && mount /dev/velmboot2 /mnt/bd", check=True)
    try:
        app.write("/mnt/bd/" + name, data)
    finally:
        app.sh("umount /mnt/bd")


def package_lines(app, pkg=PKG):
    """The package's checksum line of each image."""
    lines = app.read_text(pkg + "/checksum.velm").splitlines(keepends=True)
    return {name: next(l for l in lines if (" %s " % name) in l) for name in IMAGES}


def install_flag(app):
    return app.read_text("/proc/sys/kernel/velm_install_flag").strip()


# ---- image patching ----


def test_package_without_vendor_fails_at_once(appliance, make_package, driver):
    app = appliance("bootdev")
    make_package(app, omit=["vendor"])
    before = boot_files(app)
    assert steps(app, driver, "unlock", "init", "lock") == {"unlock": 0, "init": -1, "lock": 0}
    assert logged(app, "Lake of vendor for upgrade")
    assert boot_files(app) == before


def test_install_rebuilds_checksum_file_backup_and_restore(appliance, make_package, driver):
    app = appliance("bootdev")
    original = boot_files(app)
    make_package(app, build=2001)
    pkg_images = {n: app.read(PKG + "/" + n) for n in IMAGES}
    assert pkg_images["zImage"] != original["zImage"]

    result = steps(app, driver, "unlock", "init", "backup", "install", "verify", "lock")
    assert result == dict.fromkeys(["unlock", "init", "backup", "install", "verify", "lock"], 0)
    after = boot_files(app)
    for name in IMAGES:
        assert after[name] == pkg_images[name], name
    # Exactly the package's lines for the installed images, in table order (no summary).
    lines = package_lines(app)
    assert after["checksum.velm"].decode() == "".join(lines[n] for n in IMAGES)
    # The backup of the replaced images outlives the run; no scratch file stays in /tmp.
    assert app.listdir("/volume1/velmb@ckup") == sorted(IMAGES + ("checksum.velm",))
    for name in IMAGES + ("checksum.velm",):
        assert app.read("/volume1/velmb@ckup/" + name) == original[name], name
    assert [n for n in app.listdir("/tmp") if ".tmp" in n] == []
    assert install_flag(app) == "0" and semstat(app, driver) == {"semval": 1, "semncnt": 0}

    # An image that no longer matches its line fails the verification.
    write_boot_file(app, "zImage", after["zImage"][:-1] + bytes([after["zImage"][-1] ^ 1]))
    assert steps(app, driver, "unlock", "verify", "lock") == {"unlock": 0, "verify": -1, "lock": 0}
    assert logged(app, "fail to copy checksum file.")

    # A package checksum file without a line for an installed image fails the install; the
    # restore puts the saved images back and removes the one whose backup is gone.
    app.remove("/volume1/velmb@ckup/vendor")
    make_package(app, dest="/volume1/upd2", build=2002, checksum_omit=["rd.bin"])
    app.clear_syslog()
    result = steps(app, driver, "unlock", "init", "install", "restore", "lock", pkg="/volume1/upd2")
    assert result == {"unlock": 0, "init": 0, "install": -1, "restore": 0, "lock": 0}
    failed = logged_lines(app, "Fail to get checksum.")
    assert failed and "rd.bin" in failed[0]
    restored = boot_files(app)
    assert restored["zImage"] == original["zImage"]
    assert restored["rd.bin"] == original["rd.bin"]
    assert "vendor" not in restored
    # The checksum file was saved with the images and is put back last: the images on the
    # device match their lines again.
    assert restored["checksum.velm"] == original["checksum.velm"]
    assert app.read("/volume1/velmb@ckup/checksum.velm") == original["checksum.velm"]



def boot_inodes(app):
    r = app.sh("mkdir -p /mnt/bd && mount -o ro /dev/velmboot2 /mnt/bd && "
               "stat -c '%n %i' /mnt/bd/* /mnt/bd/.[!.]* 2>/dev/null; umount /mnt/bd")
    return {line.split()[0][len("/mnt/bd/"):]: int(line.split()[1])
            for line in r.stdout.splitlines()}


@pytest.mark.parametrize("room", [True, False], ids=["room", "full"])
def test_install_replaces_files_where_the_device_has_room(appliance, make_package, driver, room):
    app = appliance("bootdev")
    make_package(app, build=2001)
    pkg_images = {n: app.read(PKG + "/" + n) for n in IMAGES}
    if not room:
        # A device without room for a second copy of any of the files.
        app.sh("mkdir -p /mnt/bd && mount /dev/velmboot2 /mnt/bd && "
               "{ dd if=/dev/zero of=/mnt/bd/filler bs=1k 2>/dev/null; sync; umount /mnt/bd; }",
               check=True)
    before = boot_inodes(app)
    names = IMAGES + ("checksum.velm",)
    result = steps(app, driver, "unlock", "init", "backup", "install", "verify", "lock")
    assert result == dict.fromkeys(["unlock", "init", "backup", "install", "verify", "lock"], 0)
    after = boot_files(app)
    for name in IMAGES:
        assert after[name] == pkg_images[name], name
    lines = package_lines(app)
    assert after["checksum.velm"].decode() == "".join(lines[n] for n in IMAGES)
    inodes = boot_inodes(app)
    assert not [n for n in inodes if n.endswith(".new")]
    fallback = logged_lines(app, "no room on the boot device for a new")
    if room:
        # Each file is a new one, renamed over the old name.
        assert not fallback
        assert all(inodes[n] != before[n] for n in names)
    else:
        # Copied over the old files, as before, and said so.
        assert len(fallback) == len(names)
        assert all(inodes[n] == before[n] for n in names)


def test_boot_images_only_updates_checksum_lines_on_equal_builds(appliance, make_package, driver):
    app = appliance("bootdev")
    original = boot_files(app)
    device_sums = original["checksum.velm"].decode() + "7 7 extra 14 7\n"
    write_boot_file(app, "checksum.velm", device_sums)

    # Another build: the images are replaced, the checksum file is left as it is.
    make_package(app, dest="/volume1/newer", build=2001)
    result = steps(app, driver, "unlock", "init", "install-r", "lock", pkg="/volume1/newer")
    assert result == {"unlock": 0, "init": 0, "install-r": 0, "lock": 0}
    files = boot_files(app)
    assert files["zImage"] == app.read("/volume1/newer/zImage")
    assert files["checksum.velm"].decode() == device_sums

    # The same build: each installed image's line gives way to the package's line where it
    # stands (above the summary line); every other line stays.
    make_package(app, build=2000, seed=99)
    assert app.read(PKG + "/zImage") != original["zImage"]
    result = steps(app, driver, "unlock", "init", "install-r", "lock")
    assert result == {"unlock": 0, "init": 0, "install-r": 0, "lock": 0}
    files = boot_files(app)
    lines = package_lines(app)
    kept = [l for l in device_sums.splitlines(keepends=True) if not any(n in l for n in IMAGES)]
    assert len(kept) == 2 and kept[0].startswith("#Velmcksum ") and kept[1] == "7 7 extra 14 7\n"
    assert files["checksum.velm"].decode() == "".join(lines[n] for n in IMAGES) + "".join(kept)
    for name in IMAGES:
        assert files[name] == app.read(PKG + "/" + name), name


# ---- boot lock ----


def start_holder(app, driver):
    """A process that holds the boot device mounted until told to let go; (proc, inside pid)."""
    proc = subprocess.Popen(
        app.command([driver, "hold"]), stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True
    )
    line = proc.stdout.readline()
    m = re.match(r"held (\d+) rc=(-?\d+)", line)
    assert m, line
    assert m.group(2) == "0"
    return proc, int(m.group(1))


def wait_for(predicate, what):
    for _ in range(300):
        if predicate():
            return
        time.sleep(0.1)
    raise AssertionError("never happened: " + what)


def test_second_mounter_waits_for_the_holder(appliance, driver):
    app = appliance("bootdev")
    holder, _ = start_holder(app, driver)
    try:
        assert semstat(app, driver) == {"semval": 0, "semncnt": 0}
        assert install_flag(app) == "1"
        second = subprocess.Popen(
            app.command([driver, "steps", "unlock", "lock"]), stdout=subprocess.PIPE, text=True
        )
        wait_for(lambda: semstat(app, driver)["semncnt"] == 1, "the second mounter waits")
        assert second.poll() is None
    finally:
        holder.communicate("\n", timeout=60)
    out, _ = second.communicate(timeout=60)
    assert out.split() == ["unlock=0", "lock=0"]
    assert semstat(app, driver) == {"semval": 1, "semncnt": 0}
    assert install_flag(app) == "0"


def test_killed_holder_releases_the_lock_and_its_mount_is_taken_back(appliance, driver):
    app = appliance("bootdev")
    holder, pid = start_holder(app, driver)
    app.sh("kill -9 %d" % pid, check=True)
    holder.wait(timeout=60)
    assert semstat(app, driver) == {"semval": 1, "semncnt": 0}
    assert install_flag(app) == "1"  # the dead holder's count

    # The device is still mounted where the holder left it. The next mounter, once it holds
    # the lock, knows that mount has no living owner: it unmounts it, gives the dead holder's
    # count back and mounts.
    app.clear_syslog()
    assert steps(app, driver, "unlock", "lock", pkg=None) == {"unlock": 0, "lock": 0}
    assert logged(app, "removing the mount of /tmp/bootmnt left by a holder that died")
    assert not logged(app, "failed to mount boot device")
    assert semstat(app, driver) == {"semval": 1, "semncnt": 0}
    assert install_flag(app) == "0"
    assert " /tmp/bootmnt " not in app.read_text("/proc/mounts")


def test_mount_goes_on_when_the_lock_cannot_be_had(appliance, driver):
    app = appliance("bootdev")
    # A set under the key that a user other than root made and holds: not ours to wait on.
    assert app.run([driver, "semforeign", "65534"]).stdout.strip() == "foreign=0"
    assert steps(app, driver, "unlock", pkg=None) == {"unlock": 0}
    assert app.exists("/tmp/bootmnt/zImage")
    assert logged(app, "VELMBootSemGet fail") and logged(app, "Wait fail")
    assert install_flag(app) == "0"  # no user counted without the lock
    assert steps(app, driver, "lock", pkg=None) == {"lock": 0}
    assert not app.exists("/tmp/bootmnt/zImage")
    assert semstat(app, driver) == {"semval": 0, "semncnt": 0}  # the foreign set untouched
