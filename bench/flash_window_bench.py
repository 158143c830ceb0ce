#!/usr/bin/python3
"""Flash update windows: erases and writes of an update run on the flash simulator.

For each package the bench starts a fresh simulated appliance whose flash part takes the
time of a real NOR part (64 KiB erased in 0.7 s, 0.2 MB/s programmed: the simulator's
erase_us and write_bps, modelled, not slept), runs the updater of the package and reports:

- erase requests, blocks erased, write requests and bytes written, and the modelled busy time
  of the flash (erases and writes; reads are not counted);
- the dangerous window of each boot-critical partition (RedBoot, zImage, rd.gz): from its first
  erase (or write) to the end of its last write before its read-back, in operations and in
  modelled seconds;
- with --sweep, the power-cut sweep: the run killed after each of its flash changes, and how
  many of those kill points leave a bootable flash (every boot-critical partition holds, where
  its FIS entry says, the whole old image or the whole new one).

Packages: "one block" (zImage changed in one erase block), "grown" (zImage one block longer),
"all" (every image changed: the case before block-level writing), "identical" (the images
the flash holds), and "after recovery" (the "all" run killed halfway, then run again: the
recovery and the install together).

    bench/flash_window_bench.py [--build-dir build] [--updater PATH] [--sweep] [--small]

--updater names the program the packages carry (e.g. one built from an older commit, to
compare); the simulator and the tools come from the build directory.
"""

import argparse
import json
import os
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "sim"))
sys.path.insert(0, os.path.join(ROOT, "tools"))

import mkpackage  # noqa: E402
from velmsim import Appliance  # noqa: E402
from velmsim import flash as flashsim  # noqa: E402

PKG = "/volume1/upd@te"
EB = 0x10000
ERASE_US = 700000  # one 64 KiB block
WRITE_BPS = 200000
# A flash with images of realistic proportions: a 1.5 MiB kernel, a 3 MiB ramdisk.
FLASH = {
    "erase_us": ERASE_US,
    "write_bps": WRITE_BPS,
    "partitions": [
        {"name": "RedBoot", "size": 0x40000, "data_length": 0x20000},
        {"name": "zImage", "size": 0x200000, "data_length": 0x180000},
        {"name": "rd.gz", "size": 0x400000, "data_length": 0x300000},
        {"name": "vendor", "size": 0x20000, "data_length": 0x2000},
        {"name": "RedBoot Config", "size": 0x10000, "data_length": 0x1000},
        {"name": "FIS Directory", "size": 0x10000, "content": "fis"},
    ],
}
# The small flash of the recovery sweeps: images of one erase block or less.
SMALL_FLASH = {
    "erase_us": ERASE_US,
    "write_bps": WRITE_BPS,
    "partitions": flashsim.SMALL_PARTITIONS,
}
IMAGES = (("RedBoot.msys", "RedBoot"), ("zImage", "zImage"), ("rd.bin", "rd.gz"),
          ("vendor", "vendor"), ("RedBoot Config", "RedBoot Config"))
CRITICAL = ("RedBoot", "zImage", "rd.gz")
CHANGES = ("erase", "write", "lock", "unlock", "extent", "fisentry")


def profile(small=False):
    flash = SMALL_FLASH if small else FLASH
    return {"flash": dict(flash, partitions=[dict(p) for p in flash["partitions"]])}


def flash_images(app):
    """The images the flash holds now: {image file name: bytes} (by their FIS entries)."""
    fis = {e["name"]: e for e in app.flash.fis_entries()}
    out = {}
    for image, part in IMAGES:
        data = app.flash.partition(part)
        out[image] = data[: fis[part]["data_length"]]
    # The directory as it stands, up to its first erased record.
    directory = app.flash.partition("FIS Directory")
    end = 0
    while end < len(directory) and directory[end] != 0xFF:
        end += flashsim.FIS_ENTRY_SIZE
    out["FIS Directory"] = directory[: end + flashsim.FIS_ENTRY_SIZE]
    return out


def package_images(kind, held, tmp):
    """Host files of the package's images for `kind`, given the images the flash holds."""
    images = dict(held)
    if kind == "one block":
        z = bytearray(images["zImage"])
        at = EB * 5 if len(z) > EB * 6 else len(z) - 4096
        for i in range(at, at + 4096):
            z[i] ^= 0xA5
        images["zImage"] = bytes(z)
    elif kind == "grown":
        images["zImage"] = images["zImage"] + flashsim.pseudo_random("grown", EB)
    elif kind in ("all", "after recovery"):
        images = {name: flashsim.pseudo_random("new:" + name, len(data))
                  for name, data in images.items() if name != "FIS Directory"}
    images.pop("FIS Directory", None)
    if kind in ("identical", "one block"):  # sizes unchanged: the directory as it stands
        images["FIS Directory"] = held["FIS Directory"]
    paths = {}
    for name, data in images.items():
        path = os.path.join(tmp, name)
        with open(path, "wb") as f:
            f.write(data)
        paths[name] = path
    return paths, images


def run(app):
    return app.run([PKG + "/updater"], cwd=PKG, timeout=600)


def windows(ops, parts_by_dev):
    """{partition: (operations, modelled seconds)} of the longest pass over each boot-critical
    partition that the run changed: from its first erase or write to its last write, a pass
    ending where an operation on another partition comes (its FIS entry, or the next one)."""
    passes = {}
    current = None
    for o in ops:
        name = parts_by_dev.get(o["dev"])
        if o["op"] in ("erase", "write") and o["result"] == "ok" and name in CRITICAL:
            if current is None or current[0] != o["dev"]:
                current = (o["dev"], [])
                passes.setdefault(name, []).append(current[1])
            current[1].append(o)
        elif current is not None and o["dev"] != current[0]:
            current = None
    out = {}
    for name, runs in passes.items():
        best = None
        for changes in runs:
            seconds = sum(o["length"] // EB * ERASE_US / 1e6 if o["op"] == "erase"
                          else o["length"] / WRITE_BPS for o in changes)
            if best is None or seconds > best[1]:
                best = (len(changes), round(seconds, 1))
        out[name] = best
    return out


def summary(app, before_seq=0):
    ops = [o for o in app.flash.ops_log() if o["seq"] > before_seq]
    ok = [o for o in ops if o["result"] == "ok"]
    erases = [o for o in ok if o["op"] == "erase"]
    writes = [o for o in ok if o["op"] == "write"]
    busy = (sum(o["length"] // EB for o in erases) * ERASE_US / 1e6
            + sum(o["length"] for o in writes) / WRITE_BPS)
    devs = {"mtd%d" % i: n for i, n in enumerate(flashsim.PARTITION_NAMES)}
    return {
        "erases": len(erases),
        "erase_blocks": sum(o["length"] // EB for o in erases),
        "writes": len(writes),
        "write_bytes": sum(o["length"] for o in writes),
        "busy_s": round(busy, 1),
        "windows": windows(ops, devs),
    }


def bootable(app, old, new):
    """Every boot-critical partition holds, where its FIS entry says, a whole image."""
    try:
        fis = {e["name"]: e for e in app.flash.fis_entries()}
        image = app.flash.image()
    except Exception:  # an unreadable directory boots nothing
        return False
    base = app.flash.cfg["base"]
    for file, part in IMAGES:
        if part not in CRITICAL:
            continue
        e = fis.get(part)
        if not e:
            return False
        data = image[e["flash_base"] - base: e["flash_base"] - base + e["data_length"]]
        if data not in (old[file], new[file]):
            return False
    return True


def scenario(kind, build_dir, updater, sweep, small):
    with Appliance("flash", build_dir=build_dir, overrides=profile(small)) as app, \
            tempfile.TemporaryDirectory() as tmp:
        held = flash_images(app)
        paths, new = package_images(kind, held, tmp)
        mkpackage.make_package(app.host_path(PKG), profile=app.profile, image_files=paths,
                               updater=updater)
        start = app.flash.image()
        seq = 0
        if kind == "after recovery":
            r = run(app)
            assert r.returncode == 0, app.syslog_texts()[-10:]
            total = len([o for o in app.flash.ops_log() if o["op"] in CHANGES])
            app.flash.reset(start)
            app.remove(PKG + "/b@ckup")
            app.flash.set_fault("kill", after=total // 2)
            assert run(app).returncode != 0
            app.flash.clear_faults()
            seq = app.flash.ops_log()[-1]["seq"]
        t = time.monotonic()
        r = run(app)
        wall = time.monotonic() - t
        assert r.returncode == 0, app.syslog_texts()[-10:]
        result = summary(app, seq)
        result["wall_s"] = round(wall, 2)
        if sweep and kind != "after recovery":
            changes = [o for o in app.flash.ops_log() if o["op"] in CHANGES]
            good = 0
            for k in range(len(changes)):
                app.flash.reset(start)
                app.remove(PKG + "/b@ckup")
                app.flash.set_fault("kill", after=k)
                run(app)
                app.flash.clear_faults()
                good += bootable(app, held, new)
            app.flash.reset(start)
            result["sweep"] = "%d of %d" % (good, len(changes))
        return result


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--build-dir", default=os.path.join(ROOT, "build"))
    ap.add_argument("--updater", default=None)
    ap.add_argument("--sweep", action="store_true")
    ap.add_argument("--small", action="store_true", help="the small flash of the recovery tests")
    ap.add_argument("kinds", nargs="*",
                    default=["one block", "grown", "all", "identical", "after recovery"])
    args = ap.parse_args()
    build_dir = os.path.abspath(args.build_dir)
    updater = os.path.abspath(args.updater or os.path.join(build_dir, "updater", "updater"))
    results = {}
    for kind in args.kinds:
        results[kind] = scenario(kind, build_dir, updater, args.sweep, args.small)
        print(json.dumps({kind: results[kind]}), flush=True)


if __name__ == "__main__":
    main()
