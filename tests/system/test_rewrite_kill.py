"""Writers of configuration files killed at random points of their rewrites: every kill leaves
the old or the new version of the file, never a torn one, and no temporary file outlives the
next rewrite, both on the appliance's root (overlay) and on a data volume (tmpfs)."""

import pytest

from conftest import driver_program


@pytest.mark.parametrize("path", ["/etc/rewrite_kill.conf", "/volume1/rewrite_kill.conf"])
def test_killed_writers_leave_whole_files_and_no_temporary_file(appliance, build_dir, path):
    driver = driver_program(build_dir, "rewrite_kill_driver")
    app = appliance("flash")
    r = app.run([driver, path, "750"], timeout=600)
    assert r.returncode == 0, r
    fields = dict(kv.split("=") for kv in r.stdout.splitlines()[-1].split())
    assert "torn:" not in r.stdout
    assert fields["kills"] == "750" and fields["torn"] == "0"
    assert int(fields["maxleft"]) <= 1  # each rewrite removed the leftovers before it
    assert fields["left"] == "0"
    assert int(fields["final"]) > 0  # the writers got through some rewrites
    directory, name = path.rsplit("/", 1)
    assert [n for n in app.listdir(directory) if n.startswith(name)] == [name]
