"""The simulated appliance itself: isolation, teardown, volumes, syslog, disks, tools, flash."""

import glob
import json
import os
import subprocess
import sys
import textwrap
import time
import zlib

import pytest

from conftest import ROOT, require, sandbox_unavailable
from velmsim import load_profile
from velmsim.appliance import cleanup_stale


def host_mounts():
    with open("/proc/self/mountinfo") as f:
        return set(f.read().splitlines())


def loops_backed_by(prefix):
    """Loop devices whose backing file lies under prefix."""
    found = []
    for path in glob.glob("/sys/block/loop*/loop/backing_file"):
        try:
            with open(path) as f:
                if f.read().strip().startswith(prefix):
                    found.append(path.split("/")[3])
        except OSError:
            pass
    return found


def processes_mentioning(text):
    found = []
    for cmdline in glob.glob("/proc/[0-9]*/cmdline"):
        try:
            with open(cmdline, "rb") as f:
                if text.encode() in f.read():
                    found.append(cmdline.split("/")[2])
        except OSError:
            pass
    return found


def assert_gone(state):
    """Nothing of the appliance whose state dir was `state` is left on the host."""
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        if not loops_backed_by(state) and not processes_mentioning(state):
            break
        time.sleep(0.1)
    assert loops_backed_by(state) == []
    assert processes_mentioning(state) == []
    assert not [m for m in host_mounts() if state in m]


@pytest.mark.parametrize("name", ["flash", "bootdev"])
def test_host_is_untouched_while_running_and_after_teardown(appliance, name):
    before = host_mounts()
    app = appliance(name)
    state = app.state
    # The appliance's mounts exist only in its namespace.
    inside = app.read_text("/proc/mounts")
    assert " /volume1 tmpfs " in inside and " /proc/sys/kernel tmpfs " in inside
    new = host_mounts() - before
    assert not [m for m in new if state in m or " /volume" in m or any(s in m for s in ("velmroot", "velmkernel"))]
    # Its own pid namespace: its init is pid 1 and the machine's processes are not there.
    assert "velmsim.inside" in app.read_text("/proc/1/cmdline")
    assert str(os.getpid()) not in app.listdir("/proc")
    assert loops_backed_by(state)  # the disks are loop devices while it runs
    app.stop()
    assert_gone(state)
    assert not os.path.exists(state)


def test_build_and_source_trees_are_read_only_inside(appliance, build_dir):
    app = appliance("flash")
    probe = os.path.join(build_dir, "velmsim-write-probe")
    r = app.sh("touch %s; rm -rf %s/sim" % (probe, build_dir))
    assert r.returncode != 0 and "Read-only file system" in r.stderr
    assert not os.path.exists(probe) and os.path.isdir(os.path.join(build_dir, "sim"))


def test_host_name_and_interfaces_are_the_appliances_own(appliance):
    import socket

    host_name = socket.gethostname()
    app = appliance("flash")
    assert app.run(["/bin/hostname"]).stdout.strip() == "velmsim"
    app.run(["/bin/hostname", "renamed-inside"]).check()
    assert app.run(["/bin/hostname"]).stdout.strip() == "renamed-inside"
    assert socket.gethostname() == host_name
    names = set(app.listdir("/sys/class/net"))
    assert {"lo", "eth0", "eth1", "lbr0"} <= names
    assert not names & (set(os.listdir("/sys/class/net")) - {"lo", "eth0", "eth1", "lbr0"})


def test_teardown_after_a_killed_command(appliance):
    app = appliance("bootdev")
    state = app.state
    # A command that mounts the boot device and leaves a child behind, killed by the timeout.
    with pytest.raises(subprocess.TimeoutExpired):
        app.sh("mkdir -p /tmp/bootmnt && mount /dev/velmboot2 /tmp/bootmnt && (sleep 300 &) && sleep 300", timeout=2)
    assert "/tmp/bootmnt" in app.read_text("/proc/mounts")
    app.stop()
    assert_gone(state)


def test_teardown_when_the_harness_is_killed():
    reason = sandbox_unavailable()
    if reason:
        pytest.skip(reason)
    script = textwrap.dedent(
        """
        import json, sys, time
        sys.path.insert(0, %r)
        from velmsim import Appliance
        app = Appliance("bootdev").start()
        app.sh("mkdir -p /tmp/bootmnt && mount /dev/velmboot2 /tmp/bootmnt && (sleep 300 >/dev/null 2>&1 &)")
        print(json.dumps({"state": app.state, "pid": app.pid}), flush=True)
        time.sleep(300)
        """
        % os.path.join(ROOT, "sim")
    )
    harness = subprocess.Popen([sys.executable, "-c", script], stdout=subprocess.PIPE, text=True)
    try:
        info = json.loads(harness.stdout.readline())
    finally:
        harness.kill()
        harness.wait()
    assert_gone(info["state"])
    cleanup_stale()  # the next appliance removes what a dead harness left
    assert not os.path.exists(info["state"])


def test_volumes_answer_statfs_with_their_size_in_mount_table_order(appliance):
    prof = load_profile("flash")
    prof["volumes"] = {"/volumeUSB1": {"size_mb": 24}, "/volume1": {"size_mb": 300}, "/volume2": {"size_mb": 40}}
    app = appliance(prof)
    r = app.sh("stat -f -c '%S %b %a' /volume1 /volume2 /volumeUSB1; cat /proc/mounts")
    sizes = [int(a) * int(b) for a, b, _ in (line.split() for line in r.stdout.splitlines()[:3])]
    assert sizes == [300 << 20, 40 << 20, 24 << 20]
    mounts = [line.split() for line in r.stdout.splitlines()[3:]]
    volumes = [(m[0], m[1], m[2], m[3][:2]) for m in mounts if m[1].startswith("/volume")]
    assert volumes == [
        ("/dev/usb11", "/volumeUSB1", "tmpfs", "rw"),
        ("/dev/sda3", "/volume1", "tmpfs", "rw"),
        ("/dev/sda4", "/volume2", "tmpfs", "rw"),
    ]
    # Writing fills the volume as on the appliance: statfs sees the room shrink.
    app.run(["dd", "if=/dev/zero", "of=/volume2/fill", "bs=1M", "count=8"], check=True)
    assert os.statvfs(app.host_path("/volume2")).f_bavail * 4096 == 32 << 20


def test_syslog_lines_are_captured_with_priority_and_text(appliance):
    app = appliance("flash")
    program = textwrap.dedent(
        """
        import syslog
        syslog.syslog(syslog.LOG_ERR, "updater:123 fail to read [%s]\\n")
        syslog.syslog(syslog.LOG_DEBUG, "volume_path_parse.cpp:9 NOT supported volume path: /x")
        for i in range(3000):
            syslog.syslog(syslog.LOG_WARNING, "line %d" % i)
        """
    )
    app.run(["/usr/bin/python3", "-c", program], check=True)
    lines = app.syslog
    assert (lines[0].priority, lines[0].text) == (3, "updater:123 fail to read [%s]\n")
    assert (lines[1].priority, lines[1].text) == (7, "volume_path_parse.cpp:9 NOT supported volume path: /x")
    assert [line.text for line in lines[2:]] == ["line %d" % i for i in range(3000)]
    assert {line.priority for line in lines[2:]} == {4}
    app.clear_syslog()
    app.sh("logger -p user.err 'second: run'")
    assert app.syslog_texts() == ["second: run"]


def test_system_disk_has_the_profiles_partition_table(appliance):
    partitions = [
        {"start": 2048, "sectors": 530082, "type": "83"},
        {"sectors": 65536, "type": "82"},
        {"start": 1333332, "sectors": 20480, "type": "83"},
    ]
    app = appliance("flash", {"disk": {"partitions": partitions}})
    out = app.run(["/sbin/sfdisk", "-l", "-uS", "/dev/hda"], check=True).stdout
    rows = [line.split() for line in out.splitlines() if line.startswith("/dev/hda")]
    assert [(r[0], int(r[1]), int(r[3]), r[5]) for r in rows] == [
        ("/dev/hda1", 2048, 530082, "83"),
        ("/dev/hda2", 532480, 65536, "82"),  # aligned to 2048 sectors
        ("/dev/hda3", 1333332, 20480, "83"),
    ]
    sizes = app.sh("blockdev --getsize64 /dev/hda1 /dev/hda3 /dev/sda1").stdout.split()
    assert sizes == [str(530082 * 512), str(20480 * 512), str(530082 * 512)]


@pytest.mark.parametrize(
    "name, overrides, device, supportraid",
    [
        ("flash", {}, "/dev/sda1", "no"),
        ("bootdev", {}, "/dev/md0", "yes"),
        ("flash", {"raid": True, "md0": {"size_kb": 409600}}, "/dev/md0", "yes"),
    ],
)
def test_root_partition_holds_the_installed_system(appliance, build_dir, name, overrides, device, supportraid):
    overrides = dict(overrides, disk_system={"version": {"buildnumber": "1990"}, "unique": "velm_disk"})
    app = appliance(name, overrides)
    r = app.sh("mkdir -p /tmpRoot && mount %s /tmpRoot && cat /tmpRoot/etc.defaults/VERSION "
               "/tmpRoot/etc.defaults/velminfo.conf && umount /tmpRoot" % device)
    assert r.returncode == 0, r.stderr
    assert 'buildnumber="1990"' in r.stdout and 'unique="velm_disk"' in r.stdout
    assert 'buildnumber="2000"' in app.read_text("/etc.defaults/VERSION")
    assert ('supportraid="%s"' % supportraid) in app.read_text("/etc.defaults/velminfo.conf")
    if "md0" in overrides:
        assert app.sh("blockdev --getsize64 /dev/md0").stdout.strip() == str(409600 * 1024)


@pytest.mark.parametrize("name, module", [("flash", "0"), ("bootdev", "1")])
def test_kernel_flags_and_install_marker(appliance, name, module):
    app = appliance(name)
    assert app.read_text("/proc/sys/kernel/velm_dyn_module").strip() == module
    app.sh("printf 1 > /proc/sys/kernel/velm_install_flag", check=True)
    assert app.read_text("/proc/sys/kernel/velm_install_flag").startswith("1")
    assert app.read_text("/proc/sys/kernel/osrelease") == open("/proc/sys/kernel/osrelease").read()
    assert app.exists("/initrd")


def test_network_install_has_no_initrd(appliance):
    assert appliance("flash", {"network_install": True}).exists("/initrd") is False


def test_boot_device_holds_images_with_a_checksum_file_that_checks(appliance, build_dir):
    require(build_dir, "tools/cksum")
    app = appliance("bootdev", {"bootdev": {"images": {"zImage": 70000}}})
    r = app.sh("mkdir -p /tmp/bootmnt && mount -t ext2 /dev/velmboot2 /tmp/bootmnt && cd /tmp/bootmnt "
               "&& cat checksum.velm && /usr/bin/cksum -o 3 zImage rd.bin vendor && cd / && umount /tmp/bootmnt")
    assert r.returncode == 0, r.stderr
    lines = r.stdout.splitlines()
    data, summary, sums = lines[:3], lines[3], lines[4:]
    assert [line.split()[:3] for line in data] == [line.split() for line in sums]
    assert summary.startswith("#Velmcksum ")
    assert len(app.boot_images()["zImage"]) == 70000


def test_cksum_tool(appliance, build_dir):
    require(build_dir, "tools/cksum")
    app = appliance("flash")
    data = bytes(range(256)) * 300 + b"tail"
    app.write("/tmp/image", data)
    plain = app.run(["/usr/bin/cksum", "/tmp/image"], check=True).stdout
    iso = app.run(["/usr/bin/cksum", "-o", "3", "/tmp/image"], check=True).stdout
    # Without an option: the POSIX cksum, as coreutils prints it on the host.
    posix = subprocess.run(["/usr/bin/cksum"], input=data, capture_output=True, check=True).stdout.split()
    assert plain == "%s %s /tmp/image\n" % (posix[0].decode(), len(data))
    assert iso == "%d %d /tmp/image\n" % (zlib.crc32(data), len(data))
    assert app.run(["/usr/bin/cksum", "-o", "2", "/tmp/image"]).returncode != 0
    missing = app.run(["/usr/bin/cksum", "-o", "3", "/tmp/none"])
    assert missing.returncode == 1 and missing.stdout == ""
    # Lengths around the 16- and 64-byte blocks that the POSIX CRC folds at a time, and more
    # than one read, against coreutils.
    tool = os.path.join(build_dir, "tools", "cksum")
    for length in (0, 1, 15, 16, 63, 64, 65, 80, 127, 128, 129, 300007):
        piece = os.urandom(length)
        ours = subprocess.run([tool], input=piece, capture_output=True, check=True).stdout
        theirs = subprocess.run(["/usr/bin/cksum"], input=piece, capture_output=True, check=True).stdout
        assert (length, ours) == (length, theirs)


def test_get_key_value_tool(appliance, build_dir):
    require(build_dir, "tools/get_key_value")
    app = appliance("flash")
    app.write("/tmp/kv.conf", 'a=1\n#supportraid=no\n  supportraid = "yes" \nempty=\n')
    cases = [("supportraid", 0, "yes\n"), ("a", 0, "1\n"), ("empty", 1, ""), ("none", 1, "")]
    for key, rc, out in cases:
        r = app.run(["/bin/get_key_value", "/tmp/kv.conf", key])
        assert (key, r.returncode, r.stdout) == (key, rc, out)
    assert app.run(["/bin/get_key_value", "/tmp/missing", "a"]).returncode == 2


FLASH_PROBE = textwrap.dedent(
    """
    import fcntl, json, os, struct, sys
    MEMGETINFO, MEMERASE, MEMLOCK, MEMUNLOCK = 0x80204D01, 0x40084D02, 0x40084D05, 0x40084D06
    fd = os.open("/dev/mtd1", os.O_RDWR)
    info = fcntl.ioctl(fd, MEMGETINFO, bytes(32))
    size, erasesize = struct.unpack_from("<II", info, 8)  # after type (u8) and flags (u32)
    region = struct.pack("<II", 0, size)
    out = {"size": size, "erasesize": erasesize}
    def attempt(name, fn):
        try:
            fn()
            out[name] = "ok"
        except OSError as e:
            out[name] = e.errno
    attempt("write_locked", lambda: os.pwrite(fd, b"\\0", 0))
    attempt("erase_locked", lambda: fcntl.ioctl(fd, MEMERASE, region))
    attempt("unlock", lambda: fcntl.ioctl(fd, MEMUNLOCK, region))
    attempt("erase", lambda: fcntl.ioctl(fd, MEMERASE, region))
    out["erased"] = os.pread(fd, 16, 0) == b"\\xff" * 16
    os.pwrite(fd, b"\\x0f\\xf0", 0)
    os.pwrite(fd, b"\\xf0\\xff", 0)
    out["nor"] = os.pread(fd, 2, 0).hex()
    attempt("erase_fault" if len(sys.argv) > 1 else "erase_again", lambda: fcntl.ioctl(fd, MEMERASE, region))
    print(json.dumps(out))
    """
)


def test_flash_follows_nor_and_lock_rules(appliance, build_dir):
    require(build_dir, "sim/flashsim")
    app = appliance("flash")
    out = json.loads(app.run(["/usr/bin/python3", "-c", FLASH_PROBE], check=True).stdout)
    assert out["size"] == 1048576 and out["erasesize"] == 65536
    assert out["write_locked"] != "ok" and out["erase_locked"] != "ok"
    assert (out["unlock"], out["erase"], out["erased"]) == ("ok", "ok", True)
    assert out["nor"] == "00f0"  # writes clear bits only
    assert out["erase_again"] == "ok"
    assert app.flash.partition("zImage")[:2] == b"\xff\xff"
    assert {"unlock", "erase", "write"} <= {op["op"] for op in app.flash.ops_log()}


def test_flash_fault_fires_when_asked(appliance, build_dir):
    require(build_dir, "sim/flashsim")
    app = appliance("flash")
    # The probe's third erase request fails (the first is refused by the lock, the second erases).
    app.flash.set_fault("erase", "zImage", attempt=3)
    out = json.loads(app.run(["/usr/bin/python3", "-c", FLASH_PROBE, "fault"], check=True).stdout)
    assert out["erase"] == "ok"
    assert out["erase_fault"] != "ok"
    app.flash.clear_faults()


def test_profile_files_stay_inside_through_absolute_links(appliance):
    # /var/run is a link to /run on the machine: the file lands in the appliance's /run.
    app = appliance("flash", {"files": {"/var/run/velmsim-probe.pid": "42\n",
                                        "/usr/velm/bin/probe": {"content": "#!/bin/sh\necho probe\n", "mode": "0755"}}})
    assert app.sh("cat /run/velmsim-probe.pid && /usr/velm/bin/probe").stdout == "42\nprobe\n"
    assert app.read_text("/var/run/velmsim-probe.pid") == "42\n"
    assert not os.path.exists("/run/velmsim-probe.pid")
