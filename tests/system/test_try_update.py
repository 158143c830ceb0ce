"""scripts/try-update: a real update package (a directory or a tar of one) run on a simulated
appliance of either layout, then the next start-up; the package checked before any appliance
starts."""

import io
import json
import os
import shutil
import subprocess
import tarfile

import pytest

import mkpackage
from conftest import ROOT, require, sandbox_unavailable
from test_preview_config import make_tar
from velmsim import tryupdate

SCRIPT = os.path.join(ROOT, "scripts", "try-update")
VERSION = ('unique="velm_vs212j"\nmajorversion="4"\nminorversion="0"\nbuildphase="0"\nbuildnumber="3900"\n'
           'extractsize="%d"\npackageextractsize="0"\nindexdbextractsize="0"\n')


def hand_made(directory, updater, omit=(), version=None, images=None):
    """A package as a person puts one together: no checksum file, no packages, no index
    database; zImage and rd.bin (and vendor unless omitted) of the given sizes."""
    os.makedirs(directory)
    raw = io.BytesIO()
    with tarfile.open(fileobj=raw, mode="w") as t:
        info = tarfile.TarInfo("etc/hostname")
        info.size = 5
        t.addfile(info, io.BytesIO(b"velm\n"))
    plain = raw.getvalue()
    with tarfile.open(os.path.join(directory, "hda1.tgz"), "w:xz") as t:
        info = tarfile.TarInfo("etc/hostname")
        info.size = 5
        t.addfile(info, io.BytesIO(b"velm\n"))
    files = {"VERSION": (version or VERSION % -(-len(plain) // 1024)).encode()}
    for name, size in dict({"zImage": 70000, "rd.bin": 90000, "vendor": 8000}, **(images or {})).items():
        files[name] = os.urandom(size) if size < 1 << 20 else b"\1" * size
    for name, data in files.items():
        if name not in omit:
            with open(os.path.join(directory, name), "wb") as f:
                f.write(data)
    if "updater" not in omit:
        shutil.copy(updater, os.path.join(directory, "updater"))
    return directory


@pytest.fixture
def no_appliance(monkeypatch):
    """Fails the test when an appliance is started."""
    def refuse(*a, **k):
        raise AssertionError("an appliance was started for a refused package")
    monkeypatch.setattr(tryupdate, "Appliance", refuse)


def refused(capsys, package, *options):
    assert tryupdate.main([package] + list(options)) == tryupdate.REFUSED
    return capsys.readouterr().err


@pytest.mark.parametrize("layout, omit, version, images, named", [
    # The boot-device layout requires every image; the flash layout keeps a partition instead.
    ("bootdev", ["vendor"], None, None, "vendor: missing: the boot-device layout needs"),
    ("bootdev", [], None, None, "checksum.velm: missing"),
    ("flash", ["updater"], None, None, "updater: missing (the package's own program"),
    ("flash", ["VERSION"], None, None, "VERSION: missing"),
    ("flash", [], VERSION.replace('buildnumber="3900"', 'buildnumber="39x0"') % 10, None,
     "VERSION: buildnumber='39x0' is not a number"),
    ("flash", [], VERSION.replace('unique="velm_vs212j"\n', "") % 10, None, "VERSION: no key unique"),
    ("flash", [], VERSION.replace('"4"', '"10000"', 1) % 10, None,
     "VERSION: majorversion='10000' is longer than 4 characters"),
    ("flash", [], VERSION.replace('majorversion="4"', 'majorversion="1"') % 10, None,
     "refuses a major version of 1 or less"),
    ("flash", [], None, {"zImage": 9000000},
     "zImage: 9000000 bytes do not fit the flash partition zImage (1048576 bytes)"),
    ("bootdev", [], None, {"rd.bin": 9000000}, "rd.bin: 9000000 bytes; the images"),
])
def test_package_refused_before_any_appliance(tmp_path, capsys, updater_path, no_appliance,
                                              layout, omit, version, images, named):
    package = hand_made(str(tmp_path / "upd@te"), updater_path, omit, version, images)
    err = refused(capsys, package, "--layout", layout)
    assert named in err, err
    assert "no appliance was started" in err


def test_program_for_another_machine(tmp_path, capsys, updater_path, no_appliance):
    package = hand_made(str(tmp_path / "upd@te"), updater_path)
    with open(os.path.join(package, "updater"), "wb") as f:
        f.write(b"#!/bin/sh\nexit 0\n")
    err = refused(capsys, package, "--layout", "flash")
    assert "updater: " in err and "is not an ELF file" in err, err


@pytest.mark.parametrize("member, named", [
    (("upd@te/../../etc/cron.d/x", "file", b"x"), "upd@te/../../etc/cron.d/x: '..' in the name"),
    (("/etc/passwd", "file", b"x"), "/etc/passwd: absolute name"),
    (("upd@te/vendor", "sym", "../../../etc/shadow"), "upd@te/vendor: link to ../../../etc/shadow leaves the package"),
    (("upd@te/mtd", "chr", b""), "upd@te/mtd: device or pipe"),
])
def test_tar_refused_before_extraction(tmp_path, capsys, no_appliance, member, named):
    path = str(tmp_path / "p.tar")
    make_tar(path, [("upd@te/VERSION", "file", b'buildnumber="3900"\n'), member])
    err = refused(capsys, path, "--layout", "flash")
    assert named in err and "nothing was extracted" in err, err


def test_directory_with_a_link_leaving_it(tmp_path, capsys, updater_path, no_appliance):
    package = hand_made(str(tmp_path / "upd@te"), updater_path, omit=["vendor"])
    os.symlink("/etc/shadow", os.path.join(package, "vendor"))
    assert "vendor: link to /etc/shadow leaves the package" in refused(capsys, package, "--layout", "flash")


def run_script(build_dir, *args):
    r = subprocess.run([SCRIPT] + list(args), capture_output=True, text=True, timeout=600,
                       env=dict(os.environ, UPDATER_BUILD_DIR=build_dir))
    return r


@pytest.fixture
def appliance_ready(build_dir):
    if sandbox_unavailable():
        pytest.skip(sandbox_unavailable())
    require(build_dir, "updater/updater", "sim/flashsim", "tools/update_result_key",
            "tests/system/drivers/share_driver", "sim/config_history")


def test_builder_package_on_both_layouts(tmp_path, build_dir, updater_path, appliance_ready):
    """A package of the package builder, as a directory: the update and the start-up on both
    layouts at one installed build, one JSON document."""
    package = mkpackage.make_package(str(tmp_path / "upd@te"), profile="flash", build=3900, updater=updater_path)
    r = run_script(build_dir, package, "--layout", "flash", "--layout", "bootdev",
                   "--installed-build", "3700", "--json")
    assert r.returncode == 0, r.stderr[-3000:]
    doc = json.loads(r.stdout)
    assert doc["ok"] and [run["layout"] for run in doc["runs"]] == ["flash", "bootdev"]
    for run in doc["runs"]:
        update = run["update"]
        assert (update["status"], update["result_key"]) == (0, "upgrade_success")
        assert "zImage" in update["boot_media"]["rewritten"]
        assert [r["step"] for r in update["rows"]][:4] == ["UpdateUnlinkManUtil", "UpdateUnlinkOldPHPConf",
                                                          "UpdateCrondConf", "UpdateZoneInfo"]
        events = run["startup"]["events"]
        assert [e["event"] for e in events] == list(tryupdate.livedin.STARTUP_EVENTS)
        assert all(e["status"] == 0 for e in events)
        assert any(row["step"] == "UpdateProfile" for e in events for row in e["rows"])
        assert any(f["path"] == "/etc/crontab" for f in run["files"])
        assert run["verdicts"] and all(v["ok"] for v in run["verdicts"])
        assert run["passwords_in_logs"] == 0
    # The live progress went to standard error, the document alone to standard output.
    assert "staging and configuration" in r.stderr


def test_hand_made_package_missing_vendor(tmp_path, build_dir, updater_path, appliance_ready):
    """On the flash layout a missing image is a warning and its partition is kept; on the boot
    device it is an error, named, with no appliance (the script exits 2)."""
    package = hand_made(str(tmp_path / "upd@te"), updater_path, omit=["vendor"])
    r = run_script(build_dir, package, "--layout", "flash", "--installed-build", "3800")
    assert r.returncode == 0, r.stdout[-3000:] + r.stderr[-2000:]
    assert "warning: vendor: not in the package: the flash partition vendor keeps its image" in r.stdout
    assert "exit status 0: result key upgrade_success" in r.stdout
    assert "partitions unchanged: RedBoot, vendor, RedBoot Config" in r.stdout
    r = run_script(build_dir, package, "--layout", "bootdev")
    assert r.returncode == 2 and "vendor: missing" in r.stderr and "no appliance was started" in r.stderr


def test_matrix_of_a_tar_package(tmp_path, build_dir, updater_path, appliance_ready):
    """A tar of a package directory, on a small matrix: one table line per layout and build,
    and the same as JSON."""
    package = mkpackage.make_package(str(tmp_path / "upd@te"), profile="flash", build=3900, updater=updater_path)
    path = str(tmp_path / "package.tar")
    with tarfile.open(path, "w") as t:
        t.add(package, arcname="upd@te")
    r = run_script(build_dir, path, "--matrix", "--builds", "3150,3950", "--layout", "flash")
    assert r.returncode == 0, r.stdout[-3000:] + r.stderr[-2000:]
    table = r.stdout[r.stdout.index("layout "):].splitlines()
    # 3950 is not older than the package: left out.
    assert len([l for l in table if l.startswith("flash")]) == 1
    assert table[2].split()[:4] == ["flash", "3150", "0:", "upgrade_success"]
    r = run_script(build_dir, path, "--matrix", "--builds", "3820", "--json")
    doc = json.loads(r.stdout)
    assert r.returncode == 0 and doc["ok"]
    assert [(run["layout"], run["installed_build"], run["update"]["status"]) for run in doc["runs"]] == \
        [("flash", 3820, 0), ("bootdev", 3820, 0)]
