#!/usr/bin/python3
"""Builds an update package directory (what the appliance unpacks into "upd@te").

    mkpackage.py --out DIR [--profile flash|bootdev|FILE.json] [--model M] [--build N]
                 [--major N] [--minor N] [--buildphase N] [--omit NAME ...]
                 [--image-size NAME=BYTES ...] [--image-file NAME=PATH ...] [--too-large NAME ...]
                 [--keep-redboot] [--updater PATH] [--uboot-script TEXT] [--seed S]
                 [--extractsize KB] [--packageextractsize KB] [--indexdbextractsize KB]
                 [--version-set KEY=VALUE ...] [--version-omit KEY ...] [--checksum-omit NAME ...]
                 [--no-checksum-summary] [--hda1-size BYTES] [--no-hda1] [--no-packages]
                 [--no-indexdb]

The directory gets:
  VERSION          key="value" lines: unique, majorversion, minorversion, buildphase,
                   buildnumber, smallfixnumber, extractsize, packageextractsize,
                   indexdbextractsize; the three sizes are the KB (rounded up) that the unpacked
                   hda1.tgz tar, the packages directory and the unpacked indexdb.tgz tar take
  boot images      "RedBoot.msys", "zImage", "rd.bin", "vendor", "RedBoot Config",
                   "FIS Directory" (a bootdev profile: only zImage, rd.bin, vendor); pseudo-random
                   contents from the build number (or --seed), sized to fit the profile's flash
                   partitions; "FIS Directory" is the directory of the layout that the updater
                   plans for these images (re-partitioned when an image does not fit)
  checksum.velm    lines for zImage, rd.bin and vendor and the #Velmcksum summary
  hda1.tgz         an xz-compressed tar of a small root file system
  packages/        a few package files
  indexdb.tgz      a gzip-compressed tar of an index database
  uboot_do_upd.sh  only with --uboot-script
  updater          a copy of the program, only with --updater

Defaults come from the profile: the model and version of its running system, a build number
one higher. Everything stays small (tens of KB) so that runs are fast.

Importable: make_package(out, profile="flash", **options) with the options' long names
(omit=["vendor"], image_sizes={"zImage": 70000}, too_large=["zImage"], updater=path, ...).
"""

import argparse
import io
import math
import os
import random
import shutil
import sys
import tarfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "sim"))

import mkchecksum  # noqa: E402
from velmsim import flash as flashsim  # noqa: E402

# Image file -> flash partition, in the order the updater writes them.
FLASH_IMAGES = (
    ("RedBoot.msys", "RedBoot"),
    ("zImage", "zImage"),
    ("rd.bin", "rd.gz"),
    ("vendor", "vendor"),
    ("RedBoot Config", "RedBoot Config"),
    ("FIS Directory", "FIS Directory"),
)
BOOTDEV_IMAGES = ("zImage", "rd.bin", "vendor")
CHECKSUM_IMAGES = ("zImage", "rd.bin", "vendor")
FIXED_PARTITIONS = ("velmcfg", "vendor", "redboot config", "fis directory")
DEFAULT_SIZES = {
    "RedBoot.msys": 0x18000,
    "zImage": 0xC000,
    "rd.bin": 0x14000,
    "vendor": 0x2000,
    "RedBoot Config": 0x1000,
}
# The package's FIS directory: six records and the erased record that ends it.
FIS_IMAGE_SIZE = 7 * flashsim.FIS_ENTRY_SIZE
DEFAULT_SYSTEM = {
    "unique": "velm_vs212j",
    "version": {"majorversion": "4", "minorversion": "0", "buildphase": "0", "buildnumber": "2000"},
}
# A fixed time for the archives' members, so the same options give the same package.
MTIME = 1700000000


def load_profile(profile):
    if profile is None or isinstance(profile, dict):
        return profile or {}
    from velmsim.profile import load_profile as load

    return load(profile)


def kb(nbytes):
    return (nbytes + 1023) // 1024


def _tar(members, compression):
    """A tar archive of (name, bytes) members; returns (archive bytes, uncompressed tar size)."""
    raw = io.BytesIO()
    with tarfile.open(fileobj=raw, mode="w", format=tarfile.GNU_FORMAT) as tar:
        for name, data in members:
            info = tarfile.TarInfo(name)
            info.size = len(data)
            info.mtime = MTIME
            info.mode = 0o755 if name.startswith("bin/") else 0o644
            tar.addfile(info, io.BytesIO(data))
    plain = raw.getvalue()
    if compression == "xz":
        import lzma

        return lzma.compress(plain, format=lzma.FORMAT_XZ), len(plain)
    import gzip

    return gzip.compress(plain, mtime=MTIME), len(plain)


def plan_layout(flash, image_sizes):
    """The partition layout the updater plans for images of these sizes (None: not rewritten).

    Follows the updater's plan: blocks needed per image, spare blocks per partition, and a
    donor that gives one block at a time to a partition that is short. Returns a list of
    dicts(name, flash_base, size, data_length), or None when no donor has a spare block.
    """
    eb = flash["erase_size"]
    recs = []
    for (image, part), p in zip(FLASH_IMAGES, flash["partitions"]):
        size = image_sizes.get(image)
        if size is None:
            dl = p["data_length"]
            balance = p["size"] // eb - math.ceil(dl / eb)
        else:
            dl = size
            balance = p["size"] // eb - math.ceil(size / eb)
        recs.append({"name": part, "flash_base": p["flash_base"], "size": p["size"],
                     "data_length": dl, "balance": balance, "delta": 0})
    for r, rec in enumerate(recs):
        while rec["balance"] < 0:
            best = 0
            for i, other in enumerate(recs):
                if i == r or other["name"].lower() in FIXED_PARTITIONS:
                    continue
                if other["balance"] > recs[best]["balance"]:
                    best = i
            if recs[best]["balance"] <= 0:
                return None
            recs[best]["balance"] -= 1
            recs[best]["delta"] -= 1
            rec["delta"] += 1
            rec["balance"] += 1
    shift = 0
    for rec in recs:
        if rec["name"].lower() in FIXED_PARTITIONS or (shift == 0 and rec["delta"] == 0):
            continue
        rec["flash_base"] += shift * eb
        rec["size"] += rec["delta"] * eb
        shift += rec["delta"]
    return [{k: rec[k] for k in ("name", "flash_base", "size", "data_length")} for rec in recs]


def make_package(
    out,
    profile="flash",
    model=None,
    build=None,
    major=None,
    minor=None,
    buildphase=None,
    omit=(),
    image_sizes=None,
    image_files=None,
    too_large=(),
    keep_redboot=False,
    updater=None,
    uboot_script=None,
    seed=None,
    extractsize=None,
    packageextractsize=None,
    indexdbextractsize=None,
    version_set=None,
    version_omit=(),
    checksum_omit=(),
    checksum_summary=True,
    hda1_size=20000,
    hda1=True,
    packages=True,
    indexdb=True,
):
    """Writes the package into `out` (created; it must not hold files already). Returns out."""
    prof = load_profile(profile)
    system = prof.get("system") or DEFAULT_SYSTEM
    sysver = system.get("version") or DEFAULT_SYSTEM["version"]
    if prof.get("flash"):
        flash = flashsim.normalize(prof["flash"])
    elif prof.get("layout", "flash") == "flash":
        flash = flashsim.normalize(None)  # a flash layout without a section: the default flash
    else:
        flash = None  # boot device: three images on its file system
    model = model or system.get("unique") or DEFAULT_SYSTEM["unique"]
    major = int(major if major is not None else sysver.get("majorversion", 4))
    minor = int(minor if minor is not None else sysver.get("minorversion", 0))
    buildphase = buildphase if buildphase is not None else sysver.get("buildphase", "0")
    build = int(build if build is not None else int(sysver.get("buildnumber", 2000)) + 1)
    seed = seed if seed is not None else "build-%d" % build

    os.makedirs(out, exist_ok=True)
    if os.listdir(out):
        raise FileExistsError("package directory %s is not empty" % out)

    # Boot images.
    if flash:
        parts = {part: p for (_, part), p in zip(FLASH_IMAGES, flash["partitions"])}
        names = [image for image, _ in FLASH_IMAGES]
    else:
        parts = {}
        names = list(BOOTDEV_IMAGES)
    image_sizes = dict(image_sizes or {})
    image_files = dict(image_files or {})
    for name in too_large:
        part = parts.get(dict(FLASH_IMAGES).get(name))
        if part is None:
            raise ValueError("--too-large needs a flash profile and an image name: %r" % name)
        image_sizes[name] = part["size"] + flash["erase_size"]  # one block more than it has
    contents = {}
    for name in names:
        if name in omit or name == "FIS Directory":
            continue
        if name in image_files:
            with open(image_files[name], "rb") as f:
                contents[name] = f.read()
        elif name == "RedBoot.msys" and keep_redboot:
            p = parts["RedBoot"]
            contents[name] = flashsim.pseudo_random(p["seed"], p["data_length"])
        else:
            size = int(image_sizes.get(name, DEFAULT_SIZES[name]))
            contents[name] = flashsim.pseudo_random("%s:%s" % (seed, name), size)
    if flash and "FIS Directory" not in omit:
        if "FIS Directory" in image_files:
            with open(image_files["FIS Directory"], "rb") as f:
                contents["FIS Directory"] = f.read()
        else:
            sizes = {n: len(d) for n, d in contents.items()}
            sizes["FIS Directory"] = FIS_IMAGE_SIZE
            if keep_redboot and "RedBoot.msys" not in image_files:
                sizes.pop("RedBoot.msys", None)  # equal to the flash: the updater keeps it
            layout = plan_layout(flash, sizes) or [
                {"name": p["name"], "flash_base": p["flash_base"], "size": p["size"],
                 "data_length": sizes.get(img, p["data_length"])}
                for (img, _), p in zip(FLASH_IMAGES, flash["partitions"])
            ]
            fis = b""
            for rec, p in zip(layout, flash["partitions"]):
                fis += flashsim.fis_record(rec["name"], rec["flash_base"], rec["size"],
                                           rec["data_length"], p["mem_base"], p["entry_point"])
            contents["FIS Directory"] = fis + b"\xff" * flashsim.FIS_ENTRY_SIZE
    for name, data in contents.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)

    present = [n for n in CHECKSUM_IMAGES if n in contents and n not in checksum_omit]
    if present or checksum_summary:
        with open(os.path.join(out, "checksum.velm"), "w", encoding="utf-8") as f:
            f.write(mkchecksum.checksum_text(out, present, checksum_summary))

    # Payloads and their extract sizes.
    rng = random.Random("%s:payload" % seed)
    sizes = {"extractsize": 0, "packageextractsize": 0, "indexdbextractsize": 0}
    if hda1:
        members = [
            ("etc/VERSION", ('buildnumber="%d"\n' % build).encode()),
            ("etc/hostname", b"velm\n"),
            ("bin/velmd", rng.randbytes(int(hda1_size))),
        ]
        data, plain = _tar(members, "xz")
        with open(os.path.join(out, "hda1.tgz"), "wb") as f:
            f.write(data)
        sizes["extractsize"] = kb(plain)
    if packages:
        os.mkdir(os.path.join(out, "packages"))
        total = 0
        for name, size in (("base.spk", 6000), ("media.spk", 3000), ("INFO", 200)):
            with open(os.path.join(out, "packages", name), "wb") as f:
                f.write(rng.randbytes(size))
            total += size
        sizes["packageextractsize"] = kb(total)
    if indexdb:
        data, plain = _tar([("indexdb/index.db", rng.randbytes(5000))], "gz")
        with open(os.path.join(out, "indexdb.tgz"), "wb") as f:
            f.write(data)
        sizes["indexdbextractsize"] = kb(plain)
    for key, value in (("extractsize", extractsize), ("packageextractsize", packageextractsize),
                       ("indexdbextractsize", indexdbextractsize)):
        if value is not None:
            sizes[key] = value

    version = {
        "unique": model,
        "majorversion": major,
        "minorversion": minor,
        "buildphase": buildphase,
        "buildnumber": build,
        "smallfixnumber": 0,
    }
    version.update(sizes)
    version.update(version_set or {})
    with open(os.path.join(out, "VERSION"), "w", encoding="utf-8") as f:
        for key, value in version.items():
            if key not in version_omit:
                f.write('%s="%s"\n' % (key, value))

    if uboot_script is not None:
        path = os.path.join(out, "uboot_do_upd.sh")
        with open(path, "w", encoding="utf-8") as f:
            f.write(uboot_script if uboot_script.endswith("\n") else uboot_script + "\n")
        os.chmod(path, 0o755)
    if updater:
        shutil.copyfile(updater, os.path.join(out, "updater"))
        os.chmod(os.path.join(out, "updater"), 0o755)
    return out


def _pairs(items, convert=str):
    out = {}
    for item in items:
        key, sep, value = item.rpartition("=")
        if not sep:
            raise SystemExit("expected NAME=VALUE, got %r" % item)
        out[key] = convert(value)
    return out


def main(argv=None):
    ap = argparse.ArgumentParser(description="Builds an update package directory.")
    ap.add_argument("--out", required=True)
    ap.add_argument("--profile", default="flash", help="profile name or JSON file (flash, bootdev)")
    ap.add_argument("--model")
    ap.add_argument("--build", type=int)
    ap.add_argument("--major", type=int)
    ap.add_argument("--minor", type=int)
    ap.add_argument("--buildphase")
    ap.add_argument("--omit", action="append", default=[], metavar="NAME")
    ap.add_argument("--image-size", action="append", default=[], metavar="NAME=BYTES")
    ap.add_argument("--image-file", action="append", default=[], metavar="NAME=PATH")
    ap.add_argument("--too-large", action="append", default=[], metavar="NAME",
                    help="make the image one erase block larger than its partition")
    ap.add_argument("--keep-redboot", action="store_true",
                    help="RedBoot.msys equal to the profile's flash (the updater skips it)")
    ap.add_argument("--updater", metavar="PATH")
    ap.add_argument("--uboot-script", metavar="TEXT")
    ap.add_argument("--seed")
    ap.add_argument("--extractsize", type=int)
    ap.add_argument("--packageextractsize", type=int)
    ap.add_argument("--indexdbextractsize", type=int)
    ap.add_argument("--version-set", action="append", default=[], metavar="KEY=VALUE")
    ap.add_argument("--version-omit", action="append", default=[], metavar="KEY")
    ap.add_argument("--checksum-omit", action="append", default=[], metavar="NAME")
    ap.add_argument("--no-checksum-summary", action="store_true")
    ap.add_argument("--hda1-size", type=int, default=20000)
    ap.add_argument("--no-hda1", action="store_true")
    ap.add_argument("--no-packages", action="store_true")
    ap.add_argument("--no-indexdb", action="store_true")
    opts = vars(ap.parse_args(argv))
    opts["image_sizes"] = _pairs(opts.pop("image_size"), lambda v: int(v, 0))
    opts["image_files"] = _pairs(opts.pop("image_file"))
    opts["version_set"] = _pairs(opts["version_set"])
    opts["checksum_summary"] = not opts.pop("no_checksum_summary")
    for payload in ("hda1", "packages", "indexdb"):
        opts[payload] = not opts.pop("no_" + payload)
    make_package(opts.pop("out"), **opts)
    return 0


if __name__ == "__main__":
    sys.exit(main())
