"""The package builder and the checksum file producer (host only, no appliance)."""

import os
import subprocess
import sys
import tarfile
import zlib

import pytest

import mkchecksum
import mkpackage
from velmsim import flash as flashmod

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")

EB = 65536


def read_kv(path):
    out = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            key, _, value = line.rstrip("\n").partition("=")
            assert value.startswith('"') and value.endswith('"'), line
            out[key] = value[1:-1]
    return out


def verify_checksum_file(directory):
    """The boot checker's rules, written out independently: the sums, each line's CRC, size,
    and the sample taken where the checker takes it (moved back from the last three bytes)."""
    sums = [0, 0, 0]
    data_lines = 0
    with open(os.path.join(directory, "checksum.velm"), encoding="utf-8") as f:
        for line in f:
            words = line.split()
            if line.startswith("#"):
                assert words[0].lstrip("#") == "Velmcksum" or words[1] == "Velmcksum"
                assert [int(w) for w in words[-3:]] == sums
                break
            crc, size, path, key, sample = words
            with open(os.path.join(directory, path), "rb") as img:
                data = img.read()
            assert crc == str(zlib.crc32(data)) and int(size) == len(data)
            off = int(key) - len(data)
            assert off >= 0
            if off + 3 >= len(data):
                off = off - 4 if off > 3 else (len(data) - 4 if len(data) > 3 else 0)
            assert int(sample) == sum(data[off : off + 4])
            sums = [sums[0] + int(size), sums[1] + int(key), sums[2] + int(sample)]
            data_lines += 1
    return data_lines


def test_default_flash_package(tmp_path):
    out = mkpackage.make_package(str(tmp_path / "p"), profile="flash", updater="/bin/true",
                                 uboot_script="exit 3")
    names = sorted(os.listdir(out))
    assert names == sorted([
        "VERSION", "RedBoot.msys", "zImage", "rd.bin", "vendor", "RedBoot Config",
        "FIS Directory", "checksum.velm", "hda1.tgz", "packages", "indexdb.tgz",
        "uboot_do_upd.sh", "updater",
    ])
    version = read_kv(os.path.join(out, "VERSION"))
    assert list(version)[:5] == ["unique", "majorversion", "minorversion", "buildphase", "buildnumber"]
    assert version["unique"] == "velm_vs212j" and version["buildnumber"] == "2001"
    # The three extract sizes are the KB of what unpacking really produces.
    tar = subprocess.run(["/usr/bin/xz", "-cd", os.path.join(out, "hda1.tgz")],
                         capture_output=True, check=True).stdout
    assert int(version["extractsize"]) == -(-len(tar) // 1024)
    pkg = sum(os.path.getsize(os.path.join(out, "packages", n)) for n in os.listdir(os.path.join(out, "packages")))
    assert int(version["packageextractsize"]) == -(-pkg // 1024)
    with tarfile.open(os.path.join(out, "indexdb.tgz"), "r:gz") as t:
        assert t.getnames() == ["indexdb/index.db"]
    assert int(version["indexdbextractsize"]) > 0
    # Every image fits its partition, and the package's directory is the profile's layout.
    cfg = flashmod.normalize(None)
    for (image, part), p in zip(mkpackage.FLASH_IMAGES, cfg["partitions"]):
        assert 0 < os.path.getsize(os.path.join(out, image)) <= p["size"], image
    with open(os.path.join(out, "FIS Directory"), "rb") as f:
        fis = flashmod.parse_fis(f.read())
    assert [(e["name"], e["flash_base"], e["size"]) for e in fis] == [
        (p["name"], p["flash_base"], p["size"]) for p in cfg["partitions"]
    ]
    assert fis[1]["data_length"] == os.path.getsize(os.path.join(out, "zImage"))
    assert verify_checksum_file(out) == 3
    assert os.access(os.path.join(out, "updater"), os.X_OK)


def test_plan_moves_blocks_from_the_best_donor():
    # zImage two blocks short, rd.gz five spare, the boot loader fewer: rd.gz gives two blocks.
    flash = flashmod.normalize({"partitions": [
        {"name": "RedBoot", "size": 4 * EB, "data_length": 3 * EB},
        {"name": "zImage", "size": 4 * EB, "data_length": EB},
        {"name": "rd.gz", "size": 8 * EB, "data_length": 3 * EB},
        {"name": "vendor", "size": 2 * EB, "data_length": 100},
        {"name": "RedBoot Config", "size": EB, "data_length": 100},
        {"name": "FIS Directory", "size": EB, "content": "fis"},
    ]})
    layout = mkpackage.plan_layout(flash, {"zImage": 6 * EB, "rd.bin": 3 * EB})
    base = flash["base"]
    assert [(r["name"], r["flash_base"] - base, r["size"]) for r in layout] == [
        ("RedBoot", 0, 4 * EB),
        ("zImage", 4 * EB, 6 * EB),
        ("rd.gz", 10 * EB, 6 * EB),
        ("vendor", 16 * EB, 2 * EB),
        ("RedBoot Config", 18 * EB, EB),
        ("FIS Directory", 19 * EB, EB),
    ]
    # Nothing to give: no plan.
    assert mkpackage.plan_layout(flash, {"zImage": 20 * EB}) is None


def test_options_shape_the_package(tmp_path):
    out = mkpackage.make_package(
        str(tmp_path / "p"), omit=["vendor"], too_large=["zImage"], keep_redboot=True,
        version_omit=["indexdbextractsize"], version_set={"buildphase": "alpha"},
        checksum_omit=["rd.bin"], build=3000, model="velm_other", packages=False,
    )
    assert not os.path.exists(os.path.join(out, "vendor"))
    assert not os.path.exists(os.path.join(out, "packages"))
    version = read_kv(os.path.join(out, "VERSION"))
    assert "indexdbextractsize" not in version and version["packageextractsize"] == "0"
    assert version["buildphase"] == "alpha" and version["unique"] == "velm_other"
    cfg = flashmod.normalize(None)
    assert os.path.getsize(os.path.join(out, "zImage")) == cfg["partitions"][1]["size"] + EB
    # The kept boot loader equals the flash once padded with 0xFF, as the updater compares it.
    with open(os.path.join(out, "RedBoot.msys"), "rb") as f:
        redboot = f.read()
    image = flashmod.build_image(cfg)
    assert redboot + b"\xff" * (0x40000 - len(redboot)) == image[:0x40000]
    with open(os.path.join(out, "checksum.velm"), encoding="utf-8") as f:
        lines = f.read().splitlines()
    assert [line.split()[:3] for line in lines] == [
        [lines[0].split()[0], str(cfg["partitions"][1]["size"] + EB), "zImage"],
        ["#Velmcksum", str(cfg["partitions"][1]["size"] + EB), lines[0].split()[3]],
    ]
    assert verify_checksum_file(out) == 1
    with pytest.raises(FileExistsError):
        mkpackage.make_package(out)


@pytest.mark.parametrize(
    "content, offset, expect",
    [
        (bytes(range(10)), None, (5, 5 + 6 + 7 + 8)),  # middle of the file
        (bytes(range(10)), 8, (8, 4 + 5 + 6 + 7)),  # last three bytes: moved back by 4
        (b"\x01\x02\x03\x04", None, (0, 10)),
        (b"\x05\x06", None, (0, 11)),
        (b"", None, (0, 2767)),
    ],
)
def test_checksum_line_samples(tmp_path, content, offset, expect):
    (tmp_path / "img").write_bytes(content)
    crc, size, path, key, sample = mkchecksum.checksum_text(
        str(tmp_path), ["img"], summary=False, offsets={"img": offset} if offset is not None else {}
    ).split()
    assert (crc, int(size), path) == (str(zlib.crc32(content)), len(content), "img")
    assert (int(key) - len(content), int(sample)) == expect


def test_checksum_cli_with_summary_and_links(tmp_path):
    (tmp_path / "a").write_bytes(b"\x10" * 100)
    os.symlink("a", tmp_path / "lnk")
    script = os.path.join(ROOT, "tools", "mkchecksum.py")
    text = subprocess.run([sys.executable, script, "-C", str(tmp_path), "a", "lnk"],
                          capture_output=True, text=True, check=True).stdout
    assert text.splitlines() == [
        "%d 100 a 150 64" % zlib.crc32(b"\x10" * 100),
        "0 1 lnk 1 0",
        "#Velmcksum 101 151 64",
    ]


def test_package_directory_is_what_the_updater_leaves_on_flash(appliance, make_package, updater_path):
    # The package's "FIS Directory" is written last; it must hold the layout the updater planned
    # (here re-partitioned for a zImage one block too large) and the images' lengths.
    app = appliance("flash")
    pkg = make_package(app, too_large=["zImage"])
    r = app.run([pkg + "/updater"], cwd=pkg, timeout=300)
    assert r.returncode == 0, app.syslog_texts()[-20:]
    with open(app.host_path(pkg + "/FIS Directory"), "rb") as f:
        planned = flashmod.parse_fis(f.read())
    assert app.flash.fis_entries() == planned
    assert [(p["name"], p["flash_base"], p["size"]) for p in app.flash.partitions()] == [
        (e["name"], e["flash_base"], e["size"]) for e in planned
    ]
    assert planned[1]["size"] == 0x100000 + EB and planned[2]["size"] == 0x200000 - EB
    with open(app.host_path(pkg + "/zImage"), "rb") as f:
        assert app.flash.partition("zImage") == f.read()
