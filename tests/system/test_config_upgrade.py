"""The configuration upgrade on an appliance holding the old configuration of every area
(sim/profiles/lived-in/): it runs, and running it a second time changes nothing."""

import os

import pytest

from oldconfig import diff, old_profile, prepare, snapshot, startup_upgrade, watched_paths


def test_upgrade_twice_changes_nothing(appliance, updater_path, build_dir):
    app = appliance(old_profile())
    prepare(app, build_dir)
    paths = watched_paths()
    if not paths:
        pytest.skip("no area of the old configuration is in the fixture yet")
    first = startup_upgrade(app, updater_path)
    once = snapshot(app, paths)
    second = startup_upgrade(app, updater_path)
    twice = snapshot(app, paths)
    assert diff(once, twice) == []
    # The second walk meets nothing it cannot handle that the first one handled.
    assert [r.returncode for r in second] == [r.returncode for r in first]


def test_areas_have_watch_lists():
    from oldconfig import areas
    for name, area in areas().items():
        assert area.get("watch"), "%s.json lists no paths its steps write" % name
        for path in area["watch"]:
            assert os.path.isabs(path), path
