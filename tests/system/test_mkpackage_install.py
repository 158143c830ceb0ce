"""The package builder from an install tree (--from-install) and its checks (--check).
Host only: the program is the build's, copied into a staging root as an install puts it."""

import os
import re
import shutil

import pytest

import mkpackage


@pytest.fixture
def staging_root(tmp_path, build_dir):
    program = os.path.join(build_dir, "updater", "updater")
    if not os.access(program, os.X_OK):
        pytest.skip("the build has no updater program")
    sbin = tmp_path / "stage" / "usr" / "sbin"
    sbin.mkdir(parents=True)
    shutil.copy2(program, sbin / "updater")
    return tmp_path / "stage"


def test_from_install_takes_the_installed_program_and_checks_the_package(tmp_path, staging_root):
    out = tmp_path / "pkg"
    mkpackage.make_package(str(out), from_install=str(staging_root))
    with open(out / "updater", "rb") as built, open(staging_root / "usr/sbin/updater", "rb") as inst:
        assert built.read() == inst.read()
    assert mkpackage.check_package(str(out)) == []
    assert mkpackage.main(["--check", str(out)]) == 0


@pytest.mark.parametrize("arch", ["armhf", "arm64"])
def test_from_install_refuses_a_program_of_another_architecture(tmp_path, staging_root, arch):
    with pytest.raises(mkpackage.PackageError, match="not %s" % arch):
        mkpackage.make_package(str(tmp_path / "pkg"), from_install=str(staging_root), arch=arch)
    assert not (tmp_path / "pkg").exists()  # refused before anything was written


def test_from_install_refuses_a_program_that_needs_more_than_the_c_library(tmp_path, build_dir):
    # A shared library of the build stands in for a program linked against libstdc++.
    lib = os.path.join(build_dir, "libsdk", "libvelmsdk.so")
    if not os.path.exists(lib):
        pytest.skip("the build has no shared device library")
    sbin = tmp_path / "stage" / "sbin"
    sbin.mkdir(parents=True)
    shutil.copy(lib, sbin / "updater")
    os.chmod(sbin / "updater", 0o755)
    with pytest.raises(mkpackage.PackageError, match="libstdc\\+\\+.so.6.*boot path"):
        mkpackage.make_package(str(tmp_path / "pkg"), from_install=str(tmp_path / "stage"))


def test_from_install_without_a_program_and_with_updater_is_refused(tmp_path, staging_root):
    with pytest.raises(mkpackage.PackageError, match="no installed program"):
        mkpackage.make_package(str(tmp_path / "a"), from_install=str(tmp_path))
    with pytest.raises(mkpackage.PackageError, match="two programs"):
        mkpackage.make_package(str(tmp_path / "b"), from_install=str(staging_root),
                               updater=str(staging_root / "usr/sbin/updater"))


@pytest.mark.parametrize("spoil, problem", [
    (lambda d: open(d / "zImage", "ab").write(b"x"), "line of zImage does not match"),
    (lambda d: (d / "VERSION").write_text((d / "VERSION").read_text().replace(
        'smallfixnumber="0"\n', "")), "no smallfixnumber"),
    (lambda d: (d / "VERSION").write_text(re.sub(r'^extractsize="\d+"', 'extractsize="9"',
                                                  (d / "VERSION").read_text(), flags=re.M)),
     "extractsize does not match hda1.tgz"),
    (lambda d: open(d / "packages" / "INFO", "ab").write(b"x" * 2048),
     "packageextractsize does not match"),
    (lambda d: open(d / "checksum.velm", "a").write("#Velmcksum 1 2 3\n"), "summary does not add up"),
])
def test_check_finds_a_spoilt_package(tmp_path, spoil, problem):
    out = tmp_path / "pkg"
    mkpackage.make_package(str(out))
    assert mkpackage.check_package(str(out)) == []
    spoil(out)
    problems = mkpackage.check_package(str(out))
    assert any(problem in p for p in problems), problems
    assert mkpackage.main(["--check", str(out)]) == 1
