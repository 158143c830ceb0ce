"""The simulated NOR flash: image builder, flash simulator daemon control and the test handle.

For the sandbox (Appliance) this module offers:

    sim = FlashSim(profile["flash"], state_dir, build_dir)   # writes the image; state_dir is a
                                                             # host directory the harness owns
    sim.start(mount_dir, ns_pid=app_init_pid)   # mounts the FUSE file system at mount_dir inside
                                                # the mount namespace of ns_pid (None: ours); the
                                                # namespace needs no /dev/fuse of its own
    sim.devices()   # {"/dev/mtd0": "<mount_dir>/mtd0", ...}: bind-mount each file onto /dev/mtdN
    sim.stop()      # unmounts and ends the daemon (also on the way out of `with FlashSim(...)`)

and the handle that Appliance exposes as `app.flash`: image(), partition(name), fis_entries(),
set_fault(kind, partition, attempt=1, offset=0, after=0), clear_faults(), reset(image), ops_log(),
locked_blocks(), partitions(). Everything reads the daemon's state directory on the host, so it
works during and after a run.

Note for the sandbox helper: sim/profiles/flash.json was first written by the flash helper with
only its "flash" key (below); the other keys of that file are yours to add. A profile whose
"flash" is null has no flash (app.flash is None).

The profile's "flash" section (every key optional; DEFAULT_FLASH is what an absent key means):

    "flash": {
      "base": "0xF8000000",     # flash address of the first byte (int or "0x.." string)
      "erase_size": 65536,      # erase block size in bytes
      "size": null,             # whole flash in bytes; null: end of the last partition
      "locked": true,           # every erase block starts locked
      "erase_us": 0,            # time the part takes to erase one block, in microseconds
      "write_bps": 0,           # its programming rate in bytes per second (0: no time)
      "delay": false,           # true: the simulator spends those times for real
      "partitions": [           # exactly six, mtd0..mtd5 in this order
        {"name": "RedBoot", "size": 262144, "data_length": 131072,
         "content": "random",   # "random": data_length pseudo-random bytes (from "seed"),
                                #   the rest erased; "erased": all 0xFF; "fis": the FIS directory
         "seed": "RedBoot-flash",  # default "<name>-flash"
         "flash_base": null,    # default: right after the previous partition
         "mem_base": 0, "entry_point": 0,   # copied into the FIS record
         "in_fis": true},       # false: no FIS record for this partition
        ...
      ],
      "fis_extra": []           # extra FIS records after the six: {"name", "flash_base", "size",
                                #   "data_length"}
    }

Faults (set_fault): "erase" fails the attempt-th erase of the partition; "write" fails every write
of that attempt that reaches the partition offset `offset` or beyond (bytes before it are
written); "readback" flips bit 0 of the byte at `offset` in every read during that attempt;
"powercut" lets `after` more state-changing operations (erase, write, lock, unlock, extent, FIS
entry) succeed on the partition (None or "*": any partition), then fails every operation,
reads included, so that the image stays as the cut left it; "kill" is a power cut that also kills
(SIGKILL) the process whose request meets it, as a run killed right after operation `after`. Attempt n is the time after the n-th
erase request of the partition since the faults were last set (0: before any erase, e.g. the
backup reads). Setting or clearing faults restarts these counts and lifts a power cut.
"""

import json
import os
import random
import signal
import struct
import subprocess
import time

PARTITION_NAMES = ("RedBoot", "zImage", "rd.gz", "vendor", "RedBoot Config", "FIS Directory")
FIS_ENTRY_SIZE = 256
FIS_NAME_SIZE = 16

DEFAULT_FLASH = {
    "base": 0xF8000000,
    "erase_size": 65536,
    "size": None,
    "locked": True,
    "partitions": [
        {"name": "RedBoot", "size": 0x40000, "data_length": 0x20000},
        {"name": "zImage", "size": 0x100000, "data_length": 0x10000},
        {"name": "rd.gz", "size": 0x200000, "data_length": 0x18000},
        {"name": "vendor", "size": 0x20000, "data_length": 0x2000},
        {"name": "RedBoot Config", "size": 0x10000, "data_length": 0x1000},
        {"name": "FIS Directory", "size": 0x10000, "content": "fis"},
    ],
    "fis_extra": [],
}

# A small flash whose images take one or two writes each, for the recovery sweeps
# (tests/system/test_flash_recovery.py) and their benchmark (bench/flash_window_bench.py).
SMALL_PARTITIONS = [
    {"name": "RedBoot", "size": 0x40000, "data_length": 0x5000},
    {"name": "zImage", "size": 0x20000, "data_length": 0x6000},
    {"name": "rd.gz", "size": 0x80000, "data_length": 0x7000},
    {"name": "vendor", "size": 0x20000, "data_length": 0x1800},
    {"name": "RedBoot Config", "size": 0x10000, "data_length": 0x800},
    {"name": "FIS Directory", "size": 0x10000, "content": "fis"},
]

FAULT_KINDS = ("erase", "write", "readback", "powercut", "kill")


def _num(value):
    if isinstance(value, str):
        return int(value, 0)
    return int(value)


def pseudo_random(seed, length):
    """Deterministic filler bytes: the same seed and length give the same bytes everywhere."""
    return random.Random(seed).randbytes(length)


def fis_record(name, flash_base, size, data_length, mem_base=0, entry_point=0):
    """One 256-byte RedBoot FIS descriptor (little-endian, as the ARM boot loader writes it)."""
    raw = name.encode()
    if len(raw) >= FIS_NAME_SIZE:
        raise ValueError("FIS name %r longer than 15 bytes" % name)
    rec = raw.ljust(FIS_NAME_SIZE, b"\0")
    rec += struct.pack("<5I", flash_base, mem_base, size, entry_point, data_length)
    return rec.ljust(FIS_ENTRY_SIZE, b"\0")


def parse_fis(data):
    """The records of a FIS directory up to the first erased (0xFF) record."""
    out = []
    for off in range(0, len(data) - FIS_ENTRY_SIZE + 1, FIS_ENTRY_SIZE):
        rec = data[off : off + FIS_ENTRY_SIZE]
        if rec[0] == 0xFF:
            break
        flash_base, mem_base, size, entry_point, data_length = struct.unpack_from("<5I", rec, 16)
        out.append(
            {
                "name": rec[:FIS_NAME_SIZE].split(b"\0", 1)[0].decode(errors="replace"),
                "flash_base": flash_base,
                "size": size,
                "data_length": data_length,
                "mem_base": mem_base,
                "entry_point": entry_point,
            }
        )
    return out


def normalize(flash):
    """The "flash" section with every default filled in and addresses computed."""
    flash = dict(flash or {})
    cfg = {k: v for k, v in DEFAULT_FLASH.items() if k != "partitions"}
    cfg.update({k: v for k, v in flash.items() if k != "partitions" and v is not None})
    cfg["size"] = flash.get("size")
    cfg["base"] = _num(cfg["base"])
    cfg["erase_size"] = _num(cfg["erase_size"])
    given = flash.get("partitions") or DEFAULT_FLASH["partitions"]
    if len(given) != len(PARTITION_NAMES):
        raise ValueError("the flash needs exactly six partitions (mtd0..mtd5)")
    parts = []
    addr = cfg["base"]
    for p in given:
        p = dict(p)
        p["size"] = _num(p["size"])
        if p.get("flash_base") is not None:
            p["flash_base"] = _num(p["flash_base"])
        else:
            p["flash_base"] = addr
        p.setdefault("content", "random")
        p.setdefault("seed", "%s-flash" % p["name"])
        if p.get("data_length") is None:
            p["data_length"] = {"fis": p["size"], "erased": 0}.get(p["content"], p["size"] // 4)
        p["data_length"] = _num(p["data_length"])
        p.setdefault("mem_base", 0)
        p.setdefault("entry_point", 0)
        p.setdefault("in_fis", True)
        addr = p["flash_base"] + p["size"]
        parts.append(p)
    end = max(p["flash_base"] + p["size"] for p in parts)
    cfg["size"] = _num(cfg["size"]) if cfg["size"] is not None else end - cfg["base"]
    if end - cfg["base"] > cfg["size"] or any(p["flash_base"] < cfg["base"] for p in parts):
        raise ValueError("a partition lies outside the flash")
    for p in parts:
        if (p["flash_base"] - cfg["base"]) % cfg["erase_size"] or p["size"] % cfg["erase_size"]:
            raise ValueError("partition %r is not erase-block aligned" % p["name"])
    cfg["partitions"] = parts
    cfg["fis_extra"] = list(flash.get("fis_extra") or [])
    return cfg


def fis_directory(cfg):
    """The FIS directory bytes for a normalized flash section (without the 0xFF filler)."""
    out = b""
    for p in cfg["partitions"]:
        if p["in_fis"]:
            out += fis_record(
                p["name"], p["flash_base"], p["size"], p["data_length"], p["mem_base"], p["entry_point"]
            )
    for e in cfg["fis_extra"]:
        out += fis_record(
            e["name"], _num(e["flash_base"]), _num(e["size"]), _num(e.get("data_length", 0))
        )
    return out


def build_image(cfg):
    """The whole flash image for a normalized flash section."""
    image = bytearray(b"\xff" * cfg["size"])
    for p in cfg["partitions"]:
        off = p["flash_base"] - cfg["base"]
        if p["content"] == "fis":
            data = fis_directory(cfg)
        elif p["content"] == "erased":
            data = b""
        elif p["content"] == "random":
            data = pseudo_random(p["seed"], min(p["data_length"], p["size"]))
        else:
            raise ValueError("unknown content %r of partition %r" % (p["content"], p["name"]))
        if len(data) > p["size"]:
            raise ValueError("partition %r is too small for its content" % p["name"])
        image[off : off + len(data)] = data
    return bytes(image)


def _config_text(cfg):
    lines = [
        "erase_size %d" % cfg["erase_size"],
        "flash_base 0x%X" % cfg["base"],
        "locked %d" % (1 if cfg["locked"] else 0),
        "erase_us %d" % int(cfg.get("erase_us") or 0),
        "write_bps %d" % int(cfg.get("write_bps") or 0),
        "delay %d" % (1 if cfg.get("delay") else 0),
    ]
    for p in cfg["partitions"]:
        lines.append("part 0x%X 0x%X %s" % (p["flash_base"], p["size"], p["name"]))
    return "\n".join(lines) + "\n"


def _write_atomic(path, text):
    tmp = path + ".new"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(tmp, path)


class FlashSim:
    """One flash image and the daemon that serves it (see the module comment)."""

    def __init__(self, flash, state_dir, build_dir=None, binary=None):
        self.cfg = normalize(flash)
        self.state_dir = os.path.abspath(state_dir)
        os.makedirs(self.state_dir, exist_ok=True)
        if binary is None:
            build_dir = build_dir or os.environ.get("UPDATER_BUILD_DIR", "/work/main/build")
            binary = os.path.join(build_dir, "sim", "flashsim")
        self.binary = binary
        self.proc = None
        self.mount_dir = None
        self.ns_pid = None
        self._faults = []
        with open(self._path("image"), "wb") as f:
            f.write(build_image(self.cfg))
        _write_atomic(self._path("config"), _config_text(self.cfg))
        for name in ("faults", "ready", "ops.log", "parts", "locks", "counters"):
            try:
                os.unlink(self._path(name))
            except FileNotFoundError:
                pass

    def _path(self, name):
        return os.path.join(self.state_dir, name)

    # ---- daemon ----

    def start(self, mount_dir, ns_pid=None, timeout=20):
        """Mounts the partitions at mount_dir (a path in the namespace of ns_pid)."""
        if self.proc:
            raise RuntimeError("flash simulator already running")
        argv = [self.binary, "--state", self.state_dir]
        if ns_pid is not None:
            argv += ["--mount-ns", "/proc/%d/ns/mnt" % ns_pid]
        argv.append(mount_dir)
        self.mount_dir = mount_dir
        self.ns_pid = ns_pid
        with open(self._path("daemon.log"), "wb") as log:
            self.proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=log, stderr=log)
        deadline = time.monotonic() + timeout
        while not os.path.exists(self._path("ready")):
            if self.proc.poll() is not None or time.monotonic() > deadline:
                self.stop()
                with open(self._path("daemon.log"), encoding="utf-8", errors="replace") as f:
                    raise RuntimeError("flash simulator did not start: " + f.read().strip())
            time.sleep(0.02)
        return self

    def host_path(self, name):
        """Host path of a file in the mount (e.g. "mtd1")."""
        root = "/proc/%d/root" % self.ns_pid if self.ns_pid is not None else ""
        return root + os.path.join(self.mount_dir, name)

    def devices(self):
        """{"/dev/mtdN": file in the mount dir (path inside the namespace)}."""
        return {
            "/dev/mtd%d" % i: os.path.join(self.mount_dir, "mtd%d" % i)
            for i in range(len(PARTITION_NAMES))
        }

    def stop(self):
        proc, self.proc = self.proc, None
        if proc is None:
            return
        if proc.poll() is None:
            proc.send_signal(signal.SIGTERM)
            try:
                proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
                if self.ns_pid is None:
                    subprocess.run(["umount", "-l", self.mount_dir], check=False)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()

    # ---- what a test reads ----

    def image(self):
        """The whole flash as it is now."""
        with open(self._path("image"), "rb") as f:
            return f.read()

    def partitions(self):
        """The daemon's current partition windows: list of dicts(dev, name, flash_base, size)."""
        try:
            with open(self._path("parts"), encoding="utf-8") as f:
                text = f.read()
        except FileNotFoundError:
            return [
                {"dev": "mtd%d" % i, "name": p["name"], "flash_base": p["flash_base"], "size": p["size"]}
                for i, p in enumerate(self.cfg["partitions"])
            ]
        out = []
        for line in text.splitlines():
            dev, base, size, name = line.split("\t", 3)
            out.append({"dev": dev, "name": name, "flash_base": int(base, 16), "size": int(size, 16)})
        return out

    def partition(self, name):
        """The bytes of a partition's current window."""
        for p in self.partitions():
            if p["name"] == name or p["dev"] == name:
                off = p["flash_base"] - self.cfg["base"]
                with open(self._path("image"), "rb") as f:
                    f.seek(off)
                    return f.read(p["size"])
        raise KeyError(name)

    def fis_entries(self):
        """The on-flash FIS directory: list of dicts(name, flash_base, size, data_length, ...)."""
        return parse_fis(self.partition("FIS Directory"))

    def locked_blocks(self):
        """One bool per erase block of the flash."""
        try:
            with open(self._path("locks"), encoding="utf-8") as f:
                return [c == "1" for c in f.read().strip()]
        except FileNotFoundError:
            return [bool(self.cfg["locked"])] * (self.cfg["size"] // self.cfg["erase_size"])

    def counters(self):
        """What the flash has done since the daemon started: dict of erases, erase_blocks,
        writes, write_bytes, reads, read_bytes and busy_us (the time of the erases and writes
        at the profile's erase_us and write_bps)."""
        try:
            with open(self._path("counters"), encoding="utf-8") as f:
                return {k: int(v) for k, v in (line.split() for line in f if line.strip())}
        except FileNotFoundError:
            return {}

    def ops_log(self):
        """Operations so far: dicts(seq, op, dev, part, offset, length, result).

        op is one of getinfo, erase, lock, unlock, write, extent, fisentry, ioctl (unknown
        request; offset holds its number), readback-fault, powercut; result is "ok" or the errno
        name ("EIO", "EINVAL", ...). For extent and fisentry, offset/length are flash_base/size.
        """
        try:
            with open(self._path("ops.log"), encoding="utf-8") as f:
                lines = f.read().splitlines()
        except FileNotFoundError:
            return []
        out = []
        for line in lines:
            seq, op, dev, part, offset, length, result = line.split("\t")
            out.append(
                {
                    "seq": int(seq),
                    "op": op,
                    "dev": dev,
                    "part": part,
                    "offset": int(offset),
                    "length": int(length),
                    "result": result,
                }
            )
        return out

    # ---- faults ----

    def set_fault(self, kind, partition=None, attempt=1, offset=0, after=0):
        """Adds one fault (see the module comment); faults accumulate until clear_faults()."""
        if kind not in FAULT_KINDS:
            raise ValueError("fault kind must be one of %s" % (FAULT_KINDS,))
        if kind in ("powercut", "kill"):
            line = "%s %d %s" % (kind, after, partition or "*")
        else:
            if not partition:
                raise ValueError("a %s fault needs a partition name" % kind)
            if kind == "erase":
                line = "erase %d %s" % (attempt, partition)
            else:
                line = "%s %d %d %s" % (kind, attempt, offset, partition)
        self._faults.append(line)
        self._write_faults()

    def clear_faults(self):
        self._faults = []
        self._write_faults()

    def reset(self, image):
        """A fresh flash: writes `image` (as image() returned it) over the flash and takes the
        partition windows and lock bits back to the profile's. Clears the faults; the daemon
        applies the reset at its next request."""
        with open(self._path("image"), "r+b") as f:
            f.write(image)
        self._faults = ["reset"]
        self._write_faults()

    def _write_faults(self):
        _write_atomic(self._path("faults"), "".join(line + "\n" for line in self._faults))

