"""The flash simulator daemon, driven directly with the MTD ioctls (no appliance needed).

The daemon mounts its partitions in a private mount namespace held by a `sleep` process; the
test reaches the files through /proc/<pid>/root, as the sandbox harness does.
"""

import errno
import fcntl
import os
import struct
import subprocess
import time

import pytest

from velmsim import flash as flashmod

MEMGETINFO = 0x80204D01
MEMERASE = 0x40084D02
MEMLOCK = 0x40084D05
MEMUNLOCK = 0x40084D06
MTD_EXTENT = 0x40084D16
FIS_ENTRY_UPDATE = 0x401C4D17
EB = 65536
BASE = 0xF8000000

pytestmark = pytest.mark.skipif(os.geteuid() != 0, reason="needs root (mount namespace, FUSE)")


@pytest.fixture
def ns_pid():
    holder = subprocess.Popen(["unshare", "-m", "--propagation", "private", "sleep", "infinity"])
    own = os.readlink("/proc/self/ns/mnt")
    deadline = time.monotonic() + 10
    while os.readlink("/proc/%d/ns/mnt" % holder.pid) == own:
        assert time.monotonic() < deadline, "unshare did not enter a new mount namespace"
        time.sleep(0.01)
    yield holder.pid
    holder.kill()
    holder.wait()


@pytest.fixture
def sim(tmp_path, ns_pid, build_dir):
    mnt = tmp_path / "mnt"
    mnt.mkdir()
    fs = flashmod.FlashSim(flashmod.DEFAULT_FLASH, tmp_path / "state", build_dir)
    fs.start(str(mnt), ns_pid=ns_pid)
    yield fs
    fs.stop()


class Mtd:
    """A tiny client of one partition file, speaking the kernel's MTD interface."""

    def __init__(self, sim, n):
        self.fd = os.open(sim.host_path("mtd%d" % n), os.O_RDWR)

    def close(self):
        os.close(self.fd)

    def info(self):
        buf = bytearray(32)
        fcntl.ioctl(self.fd, MEMGETINFO, buf)
        mtd_type, flags, size, erasesize, writesize, oobsize = struct.unpack_from("<B3x5I", buf)
        return {"type": mtd_type, "size": size, "erasesize": erasesize, "writesize": writesize}

    def region(self, req, start, length):
        fcntl.ioctl(self.fd, req, struct.pack("<II", start, length))

    def erase_all(self):
        self.region(MEMERASE, 0, self.info()["size"])

    def unlock_all(self):
        self.region(MEMUNLOCK, 0, self.info()["size"])

    def extent(self, start, size):
        fcntl.ioctl(self.fd, MTD_EXTENT, struct.pack("<II", start, size))

    def fis_entry(self, name, flash_base, size, data_length):
        rec = name.encode().ljust(16, b"\0") + struct.pack("<3I", flash_base, size, data_length)
        fcntl.ioctl(self.fd, FIS_ENTRY_UPDATE, rec)

    def write(self, off, data):
        return os.pwrite(self.fd, data, off)

    def read(self, off, n):
        return os.pread(self.fd, n, off)


@pytest.fixture
def mtd(sim):
    opened = []

    def open_mtd(n):
        m = Mtd(sim, n)
        opened.append(m)
        return m

    yield open_mtd
    for m in opened:
        m.close()


def oserror(fn, *args):
    with pytest.raises(OSError) as exc:
        fn(*args)
    return exc.value.errno


def test_geometry_contents_and_fis_directory(sim, mtd):
    cfg = flashmod.normalize(flashmod.DEFAULT_FLASH)
    for i, p in enumerate(cfg["partitions"]):
        m = mtd(i)
        assert m.info() == {"type": 3, "size": p["size"], "erasesize": EB, "writesize": 1}
        assert os.stat(sim.host_path("mtd%d" % i)).st_size == p["size"]
        assert sim.partition(p["name"]) == m.read(0, p["size"])
    zimage = sim.partition("zImage")
    assert zimage[:0x10000] == flashmod.pseudo_random("zImage-flash", 0x10000)
    assert zimage[0x10000:] == b"\xff" * (0x100000 - 0x10000)
    entries = sim.fis_entries()
    assert [(e["name"], e["flash_base"], e["size"], e["data_length"]) for e in entries] == [
        ("RedBoot", BASE, 0x40000, 0x20000),
        ("zImage", BASE + 0x40000, 0x100000, 0x10000),
        ("rd.gz", BASE + 0x140000, 0x200000, 0x18000),
        ("vendor", BASE + 0x340000, 0x20000, 0x2000),
        ("RedBoot Config", BASE + 0x360000, 0x10000, 0x1000),
        ("FIS Directory", BASE + 0x370000, 0x10000, 0x10000),
    ]
    # The directory ends with an erased record, as the boot loader leaves it.
    assert sim.partition("FIS Directory")[6 * 256 : 7 * 256] == b"\xff" * 256
    assert all(sim.locked_blocks())


def test_lock_and_nor_rules(sim, mtd):
    m = mtd(1)
    before = sim.partition("zImage")
    assert oserror(m.write, 0, b"\0" * 16) == errno.EIO  # blocks start locked
    assert oserror(m.erase_all) == errno.EIO
    assert sim.partition("zImage") == before
    m.unlock_all()
    m.erase_all()
    assert sim.partition("zImage") == b"\xff" * 0x100000
    # A write only clears bits: 0x0F then 0xF1 leaves 0x01.
    assert m.write(100, b"\x0f" * 4) == 4
    assert m.write(100, b"\xf1" * 4) == 4
    assert m.read(96, 12) == b"\xff" * 4 + b"\x01" * 4 + b"\xff" * 4
    # A locked block in the middle stops the erase there: the blocks before it are erased.
    m.write(0, b"\0" * 16)
    m.write(2 * EB, b"\0" * 16)
    m.region(MEMLOCK, EB, EB)
    assert oserror(m.erase_all) == errno.EIO
    assert m.read(0, 16) == b"\xff" * 16
    assert m.read(2 * EB, 16) == b"\0" * 16
    assert oserror(m.write, EB + 10, b"\0") == errno.EIO
    assert sim.locked_blocks()[(0x40000 + EB) // EB] is True
    # Requests that are not erase-block aligned or leave the partition are refused.
    assert oserror(m.region, MEMERASE, 100, EB) == errno.EINVAL
    assert oserror(m.region, MEMERASE, 0, 0x200000) == errno.EINVAL
    assert oserror(m.write, 0x100000, b"x") == errno.ENOSPC
    assert m.read(0x100000, 10) == b""
    ops = [(o["op"], o["dev"], o["result"]) for o in sim.ops_log()]
    assert ("unlock", "mtd1", "ok") in ops and ("lock", "mtd1", "ok") in ops
    assert ops[:3] == [("write", "mtd1", "EIO"), ("getinfo", "mtd1", "ok"), ("erase", "mtd1", "EIO")]


def test_open_with_truncate_is_ignored_like_a_device(sim, mtd):
    m = mtd(3)
    m.unlock_all()
    m.erase_all()
    fd = os.open(sim.host_path("mtd3"), os.O_WRONLY | os.O_TRUNC)  # as dd of=/dev/mtd3 does
    try:
        assert os.write(fd, b"\x12\x34") == 2
    finally:
        os.close(fd)
    assert os.stat(sim.host_path("mtd3")).st_size == 0x20000
    assert sim.partition("vendor")[:3] == b"\x12\x34\xff"


def test_extent_request_moves_and_resizes_the_window(sim, mtd):
    zimage, rd = mtd(1), mtd(2)
    old_rd = sim.partition("rd.gz")
    zimage.extent(BASE + 0x40000, 0x120000)  # grow by two blocks over the start of rd.gz
    assert zimage.info()["size"] == 0x120000
    assert os.stat(sim.host_path("mtd1")).st_size == 0x120000
    assert zimage.read(0x100000, 0x20000) == old_rd[:0x20000]
    rd.extent(BASE + 0x160000, 0x1E0000)  # and move rd.gz up by the same two blocks
    assert rd.read(0, 16) == old_rd[0x20000 : 0x20000 + 16]
    parts = {p["name"]: (p["flash_base"], p["size"]) for p in sim.partitions()}
    assert parts["zImage"] == (BASE + 0x40000, 0x120000)
    assert parts["rd.gz"] == (BASE + 0x160000, 0x1E0000)
    for bad in [(BASE + 100, EB), (BASE, 0), (BASE - EB, EB), (BASE + 0x370000, 2 * EB)]:
        assert oserror(rd.extent, *bad) == errno.EINVAL
    assert sim.partitions()[2]["size"] == 0x1E0000
    # The FIS directory is the driver's to rewrite; an extent change leaves it alone.
    assert sim.fis_entries()[1]["size"] == 0x100000


def test_fis_entry_request_rewrites_the_named_record(sim, mtd):
    fisdir = mtd(5)
    before = sim.fis_entries()
    fisdir.fis_entry("rd.gz", BASE + 0x160000, 0x1E0000, 12345)
    after = sim.fis_entries()
    assert after[2] == dict(before[2], flash_base=BASE + 0x160000, size=0x1E0000, data_length=12345)
    assert after[:2] + after[3:] == before[:2] + before[3:]
    fisdir.fis_entry("RedBoot Config", BASE + 0x360000, 0x10000, 7)
    assert sim.fis_entries()[4]["data_length"] == 7
    assert oserror(fisdir.fis_entry, "nosuch", BASE, EB, 1) == errno.ENOENT
    assert oserror(mtd(1).fis_entry, "zImage", BASE, EB, 1) == errno.ENOTTY
    assert oserror(fcntl.ioctl, fisdir.fd, 0x40044D7F, b"\0" * 4) == errno.ENOTTY
    log = [o for o in sim.ops_log() if o["op"] in ("fisentry", "ioctl")]
    assert [o["result"] for o in log] == ["ok", "ok", "ENOENT", "ENOTTY", "ENOTTY"]


def test_erase_fault_fails_only_its_attempt(sim, mtd):
    sim.set_fault("erase", "zImage", attempt=1)
    m = mtd(1)
    m.unlock_all()
    before = sim.partition("zImage")
    assert oserror(m.erase_all) == errno.EIO
    assert sim.partition("zImage") == before
    m.erase_all()  # attempt 2
    mtd(2).unlock_all()
    mtd(2).erase_all()  # other partitions are not affected
    assert [o["result"] for o in sim.ops_log() if o["op"] == "erase"] == ["EIO", "ok", "ok"]


def test_write_fault_fails_writes_from_its_offset_in_its_attempt(sim, mtd):
    sim.set_fault("write", "vendor", attempt=2, offset=8192)
    m = mtd(3)
    m.unlock_all()
    m.erase_all()
    assert m.write(8192, b"\0" * 16) == 16  # attempt 1
    m.erase_all()
    assert m.write(0, b"\xaa" * 8192) == 8192  # attempt 2, before the offset
    assert oserror(m.write, 8192, b"\0" * 16) == errno.EIO
    assert oserror(m.write, 8000, b"\0" * 400) == errno.EIO  # reaches the offset
    assert sim.partition("vendor")[:8200] == b"\xaa" * 8192 + b"\xff" * 8
    m.erase_all()
    assert m.write(8192, b"\0" * 16) == 16  # attempt 3


def test_readback_faults_on_two_attempts_then_clean(sim, mtd):
    sim.set_fault("readback", "zImage", attempt=1, offset=5000)
    sim.set_fault("readback", "zImage", attempt=2, offset=5000)
    m = mtd(1)
    m.unlock_all()
    data = flashmod.pseudo_random("image", 20000)
    for attempt in (1, 2, 3):
        m.erase_all()
        m.write(0, data)
        got = m.read(0, 8192) + m.read(8192, 20000 - 8192)
        if attempt < 3:
            assert got != data and got[5000] == data[5000] ^ 1
            assert got[:5000] == data[:5000] and got[5001:] == data[5001:]
        else:
            assert got == data
        # The flash itself holds the right data; only the read-back is disturbed.
        assert sim.partition("zImage")[:20000] == data
    assert [o["offset"] for o in sim.ops_log() if o["op"] == "readback-fault"] == [5000, 5000]


def test_power_cut_freezes_the_flash_until_faults_are_cleared(sim, mtd):
    m = mtd(1)
    m.unlock_all()
    sim.set_fault("powercut", after=2)
    m.erase_all()
    m.write(0, b"\x01" * 100)
    frozen = sim.image()
    assert oserror(m.write, 100, b"\x02" * 100) == errno.EIO
    assert oserror(m.erase_all) == errno.EIO
    assert oserror(m.read, 0, 10) == errno.EIO
    assert oserror(mtd(5).fis_entry, "zImage", BASE, EB, 1) == errno.EIO
    assert sim.image() == frozen
    tail = [(o["op"], o["result"]) for o in sim.ops_log()][-5:]
    assert tail == [
        ("write", "ok"),
        ("powercut", "EIO"),
        ("write", "EIO"),
        ("getinfo", "EIO"),  # erase_all asks the geometry first
        ("fisentry", "EIO"),
    ]
    sim.clear_faults()
    assert m.read(0, 101) == b"\x01" * 100 + b"\xff"


def test_power_cut_counts_only_its_partition(sim, mtd):
    sim.set_fault("powercut", "rd.gz", after=1)
    zimage, rd = mtd(1), mtd(2)
    zimage.unlock_all()
    zimage.erase_all()
    rd.unlock_all()
    assert oserror(rd.erase_all) == errno.EIO
    assert oserror(zimage.write, 0, b"\0") == errno.EIO  # the cut takes the whole flash


def test_stop_unmounts(tmp_path, ns_pid, build_dir):
    mnt = tmp_path / "mnt"
    mnt.mkdir()
    fs = flashmod.FlashSim({"locked": False}, tmp_path / "state", build_dir).start(
        str(mnt), ns_pid=ns_pid
    )
    assert sorted(os.listdir(fs.host_path(""))) == ["mtd%d" % i for i in range(6)]
    assert not any(fs.locked_blocks())
    fs.stop()
    assert os.listdir(fs.host_path("")) == []
    assert not os.path.exists(tmp_path / "state" / "ready")


def test_counters_and_the_time_of_a_slow_part(tmp_path, ns_pid, build_dir):
    # A part that erases a block in 0.7 s and programs 200000 bytes a second, modelled only.
    mnt = tmp_path / "mnt"
    mnt.mkdir()
    cfg = dict(flashmod.DEFAULT_FLASH, erase_us=700000, write_bps=200000)
    with flashmod.FlashSim(cfg, tmp_path / "state", build_dir) as fs:
        fs.start(str(mnt), ns_pid=ns_pid)
        assert fs.counters()["erases"] == 0
        m = Mtd(fs, 1)
        try:
            m.unlock_all()
            m.region(MEMERASE, EB, 2 * EB)
            m.write(EB, b"\x00" * 100000)
            m.read(0, 4096)
        finally:
            m.close()
        c = fs.counters()
    assert (c["erases"], c["erase_blocks"], c["write_bytes"]) == (1, 2, 100000)
    assert c["reads"] >= 1 and c["read_bytes"] >= 4096
    assert c["busy_us"] == 2 * 700000 + 500000
