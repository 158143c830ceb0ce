#!/usr/bin/python3
"""Builds an update package directory (what the appliance unpacks into "upd@te").

    mkpackage.py --out DIR [--profile flash|bootdev|FILE.json] [--model M] [--build N]
                 [--major N] [--minor N] [--buildphase N] [--omit NAME ...]
                 [--image-size NAME=BYTES ...] [--image-file NAME=PATH ...] [--too-large NAME ...]
                 [--keep-redboot] [--updater PATH | --from-install DIR [--arch ARCH]]
                 [--uboot-script TEXT] [--seed S]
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
  updater          a copy of the program, only with --updater or --from-install

--from-install DIR takes the program from an install tree (a staging root such as
`DESTDIR=DIR cmake --install build-armhf`, or an install prefix): the first of
usr/sbin/updater, sbin/updater, usr/local/sbin/updater under DIR. The package is then
built from exactly what was installed for the appliance, and the builder checks it: the
program must be an ELF executable that needs only the C library and its dynamic loader (the
boot path's contract), for the architecture --arch names when given (armhf, amd64, ...);
then the finished package passes the checks of --check.

    mkpackage.py --check DIR

checks a package directory without writing: VERSION holds every key, checksum.velm matches
its images, the extract sizes match the archives, and a program present passes the checks
above. Exits 1 with the problems listed.

Defaults come from the profile: the model and version of its running system, a build number
one higher. Everything stays small (tens of KB) so that runs are fast.

Importable: make_package(out, profile="flash", **options) with the options' long names
(omit=["vendor"], image_sizes={"zImage": 70000}, too_large=["zImage"], updater=path,
from_install=dir, arch="armhf", ...); check_package(dir) returns the list of problems.
"""

import argparse
import io
import math
import os
import lzma
import gzip
import random
import shutil
import struct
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


# --- what the builder checks -------------------------------------------------------------------

# Where an install tree holds the program, in the order looked at.
INSTALLED_PROGRAM = ("usr/sbin/updater", "sbin/updater", "usr/local/sbin/updater")
# ELF machine and ABI -> Debian architecture name.
EM_ARM, EM_X86_64, EM_AARCH64, EM_386 = 40, 62, 183, 3
EF_ARM_ABI_FLOAT_HARD = 0x400
VERSION_KEYS = ("unique", "majorversion", "minorversion", "buildphase", "buildnumber",
                "smallfixnumber", "extractsize", "packageextractsize", "indexdbextractsize")


class PackageError(Exception):
    pass


def installed_program(install_dir):
    """The program's path in an install tree (staging root or prefix)."""
    for rel in INSTALLED_PROGRAM:
        path = os.path.join(install_dir, rel)
        if os.path.isfile(path):
            return path
    raise PackageError("no installed program in %s (looked for %s)"
                       % (install_dir, ", ".join(INSTALLED_PROGRAM)))


def elf_info(path):
    """(architecture, interpreter, [needed libraries]) of an ELF executable."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"\x7fELF":
        raise PackageError("%s is not an ELF file" % path)
    is64, little = data[4] == 2, data[5] == 1
    end = "<" if little else ">"
    if is64:
        (e_type, e_machine, _, _, e_phoff, _, e_flags, _, e_phentsize, e_phnum) = struct.unpack_from(
            end + "HHIQQQIHHH", data, 16)
        ph_fmt, ph_fields = end + "IIQQQQQQ", ("type", "flags", "offset", "vaddr", "paddr", "filesz", "memsz", "align")
        dyn_fmt = end + "qQ"
    else:
        (e_type, e_machine, _, _, e_phoff, _, e_flags, _, e_phentsize, e_phnum) = struct.unpack_from(
            end + "HHIIIIIHHH", data, 16)
        ph_fmt, ph_fields = end + "IIIIIIII", ("type", "offset", "vaddr", "paddr", "filesz", "memsz", "flags", "align")
        dyn_fmt = end + "iI"
    if e_type not in (2, 3):  # ET_EXEC, ET_DYN
        raise PackageError("%s is not an executable (ELF type %d)" % (path, e_type))
    arch = {EM_X86_64: "amd64", EM_AARCH64: "arm64", EM_386: "i386"}.get(e_machine)
    if e_machine == EM_ARM:
        arch = "armhf" if e_flags & EF_ARM_ABI_FLOAT_HARD else "armel"
    arch = arch or "elf-machine-%d" % e_machine
    phdrs = [dict(zip(ph_fields, struct.unpack_from(ph_fmt, data, e_phoff + i * e_phentsize)))
             for i in range(e_phnum)]
    interp, needed = None, []
    for ph in phdrs:
        if ph["type"] == 3:  # PT_INTERP
            interp = data[ph["offset"]:ph["offset"] + ph["filesz"]].rstrip(b"\0").decode()
    dynamic = [ph for ph in phdrs if ph["type"] == 2]  # PT_DYNAMIC
    if dynamic:
        entries = []
        size = struct.calcsize(dyn_fmt)
        off = dynamic[0]["offset"]
        while off + size <= len(data):
            tag, val = struct.unpack_from(dyn_fmt, data, off)
            if tag == 0:
                break
            entries.append((tag, val))
            off += size
        strtab = next((v for t, v in entries if t == 5), None)  # DT_STRTAB (an address)
        if strtab is not None:
            # The address to a file offset through the loadable segment that holds it.
            seg = next((ph for ph in phdrs if ph["type"] == 1 and
                        ph["vaddr"] <= strtab < ph["vaddr"] + ph["filesz"]), None)
            if seg is None:
                raise PackageError("%s: string table outside the loaded segments" % path)
            base = strtab - seg["vaddr"] + seg["offset"]
            for tag, val in entries:
                if tag == 1:  # DT_NEEDED
                    end_at = data.index(b"\0", base + val)
                    needed.append(data[base + val:end_at].decode())
    return arch, interp, needed


def check_program(path, arch=None):
    """Problems of the program as the appliance starts it: an executable ELF file for `arch`
    that needs only the C library and its dynamic loader."""
    problems = []
    if not os.access(path, os.X_OK):
        problems.append("%s is not executable" % path)
    try:
        found, interp, needed = elf_info(path)
    except (PackageError, struct.error, ValueError) as e:
        return problems + [str(e)]
    if arch and found != arch:
        problems.append("%s is built for %s, not %s" % (path, found, arch))
    allowed = {"libc.so.6"} | ({os.path.basename(interp)} if interp else set())
    extra = [lib for lib in needed if lib not in allowed]
    if extra:
        problems.append("%s needs %s: the boot path allows the C library and its loader only"
                        % (path, ", ".join(extra)))
    return problems


def _plain_size(path):
    with open(path, "rb") as f:
        head = f.read(6)
    opener = lzma.open if head.startswith(b"\xfd7zXZ") else gzip.open
    total = 0
    with opener(path, "rb") as f:
        for chunk in iter(lambda: f.read(1 << 20), b""):
            total += len(chunk)
    return total


def check_package(directory, arch=None):
    """The problems of a package directory (empty when it passes)."""
    problems = []
    version = {}
    try:
        with open(os.path.join(directory, "VERSION"), encoding="utf-8") as f:
            for line in f:
                key, sep, value = line.strip().partition("=")
                if sep:
                    version[key.strip()] = value.strip().strip('"')
    except OSError as e:
        return ["VERSION: %s" % e]
    problems += ["VERSION has no %s" % k for k in VERSION_KEYS if k not in version]
    for key in ("majorversion", "minorversion", "buildnumber", "smallfixnumber", "extractsize",
                "packageextractsize", "indexdbextractsize"):
        if key in version and not version[key].isdigit():
            problems.append("VERSION: %s=%r is not a number" % (key, version[key]))

    checksum = os.path.join(directory, "checksum.velm")
    if os.path.exists(checksum):
        sums, summary = [0, 0, 0], None
        with open(checksum, encoding="utf-8") as f:
            for line in f:
                words = line.split()
                if line.startswith("#Velmcksum"):
                    summary = words[1:]
                    continue
                if len(words) != 5:
                    problems.append("checksum.velm: malformed line %r" % line.rstrip("\n"))
                    continue
                crc, size, name, key, sample = words
                try:
                    expect = mkchecksum.data_fields(directory, name, int(key) - int(size))
                except (OSError, ValueError) as e:
                    problems.append("checksum.velm: %s: %s" % (name, e))
                    continue
                if [crc, int(size), name, int(key), int(sample)] != list(expect):
                    problems.append("checksum.velm: the line of %s does not match the file" % name)
                sums = [sums[0] + int(size), sums[1] + int(key), sums[2] + int(sample)]
        if summary is not None and summary != [str(v) for v in sums]:
            problems.append("checksum.velm: the #Velmcksum summary does not add up")

    for archive, key in (("hda1.tgz", "extractsize"), ("indexdb.tgz", "indexdbextractsize")):
        path = os.path.join(directory, archive)
        if os.path.exists(path) and version.get(key, "").isdigit():
            try:
                if kb(_plain_size(path)) != int(version[key]):
                    problems.append("VERSION: %s does not match %s" % (key, archive))
            except (OSError, EOFError, lzma.LZMAError) as e:
                problems.append("%s: %s" % (archive, e))
    packages = os.path.join(directory, "packages")
    if os.path.isdir(packages) and version.get("packageextractsize", "").isdigit():
        total = sum(os.path.getsize(os.path.join(packages, n)) for n in os.listdir(packages))
        if kb(total) != int(version["packageextractsize"]):
            problems.append("VERSION: packageextractsize does not match packages/")

    program = os.path.join(directory, "updater")
    if os.path.exists(program):
        problems += check_program(program, arch)
    return problems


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
    from_install=None,
    arch=None,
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
    """Writes the package into `out` (created; it must not hold files already). Returns out.

    With from_install, the program comes from that install tree and is checked (with arch
    when given) before anything is written, and the finished package is checked."""
    if from_install:
        if updater:
            raise PackageError("--updater and --from-install name two programs")
        updater = installed_program(from_install)
        problems = check_program(updater, arch)
        if problems:
            raise PackageError("; ".join(problems))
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
    if from_install:
        problems = check_package(out, arch)
        if problems:
            raise PackageError("the package in %s fails its checks: %s" % (out, "; ".join(problems)))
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
    ap.add_argument("--out")
    ap.add_argument("--check", metavar="DIR", help="check a package directory, write nothing")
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
    ap.add_argument("--from-install", metavar="DIR",
                    help="take the program from an install tree (staging root or prefix) and check it")
    ap.add_argument("--arch", help="the architecture the program must be built for (armhf, amd64, ...)")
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
    check = opts.pop("check")
    if check:
        problems = check_package(check, opts["arch"])
        for problem in problems:
            print("mkpackage.py: %s" % problem, file=sys.stderr)
        if not problems:
            print("%s: the package passes its checks" % check)
        return 1 if problems else 0
    if not opts["out"]:
        ap.error("--out is needed (or --check DIR)")
    opts["image_sizes"] = _pairs(opts.pop("image_size"), lambda v: int(v, 0))
    opts["image_files"] = _pairs(opts.pop("image_file"))
    opts["version_set"] = _pairs(opts["version_set"])
    opts["checksum_summary"] = not opts.pop("no_checksum_summary")
    for payload in ("hda1", "packages", "indexdb"):
        opts[payload] = not opts.pop("no_" + payload)
    try:
        out = make_package(opts.pop("out"), **opts)
    except PackageError as e:
        print("mkpackage.py: %s" % e, file=sys.stderr)
        return 1
    if opts["from_install"]:
        print("%s: built from %s, passes its checks" % (out, installed_program(opts["from_install"])))
    return 0


if __name__ == "__main__":
    sys.exit(main())
