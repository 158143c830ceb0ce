"""Loop devices that back the appliance's disks.

Each device is configured with LO_FLAGS_AUTOCLEAR and kept open by the harness for the
appliance's lifetime: the kernel detaches it as soon as the last user closes it. So a harness
that dies (even by SIGKILL) leaves no loop device behind once the appliance's namespace is gone.
"""

import ctypes
import errno
import fcntl
import os
import struct
import time

LOOP_CLR_FD = 0x4C01
LOOP_CONFIGURE = 0x4C0A
LOOP_CTL_GET_FREE = 0x4C82
LO_FLAGS_READ_ONLY = 1
LO_FLAGS_AUTOCLEAR = 4
LO_FLAGS_PARTSCAN = 8
BLKPG = 0x1269
BLKPG_ADD_PARTITION = 1


class _BlkpgPartition(ctypes.Structure):
    _fields_ = [
        ("start", ctypes.c_longlong),
        ("length", ctypes.c_longlong),
        ("pno", ctypes.c_int),
        ("devname", ctypes.c_char * 64),
        ("volname", ctypes.c_char * 64),
    ]


class _BlkpgIoctlArg(ctypes.Structure):
    _fields_ = [
        ("op", ctypes.c_int),
        ("flags", ctypes.c_int),
        ("datalen", ctypes.c_int),
        ("data", ctypes.c_void_p),
    ]

# struct loop_info64: 5 x u64, 4 x u32 (number, encrypt type, key size, flags),
# file name[64], crypt name[64], key[32], 2 x u64.
_INFO64 = struct.Struct("=5Q4I64s64s32s2Q")
# struct loop_config: u32 fd, u32 block_size, loop_info64, 8 x u64 reserved.
_CONFIG = struct.Struct("=II%ds8Q" % _INFO64.size)


def _info64(flags, name):
    return _INFO64.pack(0, 0, 0, 0, 0, 0, 0, 0, flags, name.encode()[:63], b"", b"", 0, 0)


class LoopDevice:
    """One attached loop device: .number, .path ("/dev/loopN"), .dev (major, minor)."""

    def __init__(self, image, partscan=False, read_only=False):
        self.image = image
        self.fd = -1
        flags = LO_FLAGS_AUTOCLEAR | (LO_FLAGS_PARTSCAN if partscan else 0)
        open_mode = os.O_RDONLY if read_only else os.O_RDWR
        if read_only:
            flags |= LO_FLAGS_READ_ONLY
        backing = os.open(image, open_mode | os.O_CLOEXEC)
        try:
            self._attach(backing, open_mode, flags)
        finally:
            os.close(backing)

    def _attach(self, backing, open_mode, flags):
        # Other processes (other appliances, other test runs) grab free devices concurrently:
        # a device taken between GET_FREE and CONFIGURE answers EBUSY, so ask again.
        for _ in range(200):
            ctl = os.open("/dev/loop-control", os.O_RDWR | os.O_CLOEXEC)
            try:
                number = fcntl.ioctl(ctl, LOOP_CTL_GET_FREE)
            finally:
                os.close(ctl)
            path = "/dev/loop%d" % number
            fd = self._open_node(path, open_mode)
            if fd < 0:
                continue
            cfg = _CONFIG.pack(backing, 0, _info64(flags, self.image), *([0] * 8))
            try:
                fcntl.ioctl(fd, LOOP_CONFIGURE, cfg)  # Linux 5.8 and later
            except OSError as e:
                os.close(fd)
                if e.errno == errno.EBUSY:
                    continue
                raise
            self.fd, self.number, self.path = fd, number, path
            st = os.fstat(fd)
            self.dev = (os.major(st.st_rdev), os.minor(st.st_rdev))
            return
        raise OSError(errno.EBUSY, "no free loop device")

    @staticmethod
    def _open_node(path, open_mode):
        # The node appears in devtmpfs when the kernel adds the device; wait briefly for it.
        for _ in range(100):
            try:
                return os.open(path, open_mode | os.O_CLOEXEC)
            except FileNotFoundError:
                time.sleep(0.01)
        return -1

    def add_partition(self, number, start_sector, sectors):
        """Tells the kernel about one partition (BLKPG), so it gets its own block device.

        The kernel may have no partition-table parsers built in; the table on the disk is still
        the one sfdisk wrote, and the partitions added here follow it.
        """
        part = _BlkpgPartition(start_sector * 512, sectors * 512, number, b"", b"")
        arg = _BlkpgIoctlArg(BLKPG_ADD_PARTITION, 0, ctypes.sizeof(part), ctypes.addressof(part))
        fcntl.ioctl(self.fd, BLKPG, arg)

    def partitions(self):
        """[(number, (major, minor))] of the partitions the kernel found on the device."""
        name = "loop%d" % self.number
        sysdir = "/sys/block/" + name
        found = []
        for entry in sorted(os.listdir(sysdir)):
            if entry.startswith(name + "p") and entry[len(name) + 1 :].isdigit():
                with open(os.path.join(sysdir, entry, "dev")) as f:
                    major, minor = f.read().strip().split(":")
                found.append((int(entry[len(name) + 1 :]), (int(major), int(minor))))
        return sorted(found)

    def close(self):
        """Gives up the harness's hold; the kernel detaches the device once nobody uses it."""
        if self.fd >= 0:
            try:
                fcntl.ioctl(self.fd, LOOP_CLR_FD)
            except OSError:
                pass  # still in use (a mount going away): autoclear detaches it on last close
            os.close(self.fd)
            self.fd = -1

    def backing_file(self):
        """The backing file the kernel reports for this device number, or None when detached."""
        try:
            with open("/sys/block/loop%d/loop/backing_file" % self.number) as f:
                return f.read().strip()
        except OSError:
            return None

    def wait_detached(self, timeout=10.0):
        """True once the device no longer serves this appliance's image."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            backing = self.backing_file()
            if backing is None or backing.removesuffix(" (deleted)") != self.image:
                return True
            time.sleep(0.02)
        return False
