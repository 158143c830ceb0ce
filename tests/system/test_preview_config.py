"""scripts/preview-config: the configuration upgrade run on a configuration archive inside a
simulated appliance, and the archive checks made before anything is extracted."""

import io
import os
import tarfile

import pytest

from conftest import require, sandbox_unavailable
from velmsim import preview


def make_tar(path, members):
    with tarfile.open(path, "w") as t:
        for name, kind, data in members:
            info = tarfile.TarInfo(name)
            if kind == "sym":
                info.type, info.linkname = tarfile.SYMTYPE, data
            elif kind == "chr":
                info.type = tarfile.CHRTYPE
            elif kind == "dir":
                info.type = tarfile.DIRTYPE
            else:
                info.size = len(data)
            t.addfile(info, io.BytesIO(data) if kind == "file" else None)


@pytest.mark.parametrize("members, message", [
    ([("../etc/x", "file", b"")], "'..' in the name"),
    ([("/etc/y", "file", b"")], "absolute name"),
    ([("etc/l", "sym", "/etc/shadow")], "leaves the configuration"),
    ([("etc/m", "sym", "../../root")], "leaves the configuration"),
    ([("home/z", "file", b"")], "outside the configuration paths"),
    ([("etc/dev", "chr", b"")], "device or pipe"),
    ([("etc/", "dir", b"")], "holds no configuration path"),
])
def test_archive_refused(tmp_path, members, message):
    path = str(tmp_path / "a.tar")
    make_tar(path, [(n, k, d) for n, k, d in members])
    with pytest.raises(preview.ArchiveError, match=message):
        preview.check_archive(path)


def test_not_a_tar(tmp_path):
    path = tmp_path / "a.tar"
    path.write_bytes(b"not a tar\n")
    with pytest.raises(preview.ArchiveError, match="is not a tar archive"):
        preview.check_archive(str(path))


def test_preview_of_a_hand_edited_archive(build_dir, tmp_path):
    """A hand-made archive with an old crontab and an old velminfo.conf: the rows run, the diff
    shows the migration, the readers accept the result, and no password shows in clear."""
    if sandbox_unavailable():
        pytest.skip(sandbox_unavailable())
    require(build_dir, "updater/updater", "sim/flashsim")
    path = str(tmp_path / "c.tar")
    make_tar(path, [
        ("etc/velminfo.conf", "file", b'unique="velm_vs212j"\ntimezone="UTC"\neventpass="mail-Pass1"\n'),
        ("etc/crontab", "file", b"MAILTO=\"\"\n0\t23\t*\t*\t1,2,3,4,5\troot\t/sbin/poweroff\n"),
    ])
    result = preview.run_preview(preview.check_archive(path), 2100, build_dir, ["all"])
    run = result["runs"][0]
    # A bare archive lacks files some steps need: a failure is shown with its log line.
    assert run["status"] == 0 or run["failed_lines"], run
    assert [r["step"] for r in run["rows"]][:4] == ["UpdateUnlinkManUtil", "UpdateUnlinkOldPHPConf",
                                                   "UpdateCrondConf", "UpdateZoneInfo"]
    changed = {f["path"]: f for f in result["files"]}
    assert any("velm_poweroff_feasible_check" in l for l in changed["/etc/crontab"]["diff"])
    assert not any("mail-Pass1" in l for f in result["files"] for l in f["diff"])
    assert [v for v in result["verdicts"] if not v["ok"]] == []
