"""The configuration upgrade killed at any of its file-changing system calls and then run again
ends in the state of one uninterrupted upgrade: the same bytes, modes, owners and link targets,
the same Berkeley DB records, and no temporary file left anywhere (tests/system/kill_sweep.py
describes the sequence, the counted calls and the state compared).

The sweep is deterministic: the same fixture, and the kill points are fixed by their number,
never by time. By default it kills at every second call (1, 3, 5, ... and the last one); set

    UPDATER_KILL_SWEEP=full     every call (the full sweep; about 5 minutes on 2 cores)
    UPDATER_KILL_SWEEP=N        every N-th call

A failure lists the points that do not converge, grouped by the file of the call that was cut,
with the call, the last versioned row the run had logged and the differences found.
"""

import os
from concurrent.futures import ThreadPoolExecutor

import pytest

import kill_sweep
from conftest import require, sandbox_unavailable

SAMPLE_EVERY = 2
WORKERS = 2


@pytest.fixture(scope="module")
def reference(build_dir):
    reason = sandbox_unavailable()
    if reason:
        pytest.skip(reason)
    require(build_dir, "updater/updater", "tests/system/drivers/syscall_kill",
            "tests/system/drivers/share_driver")
    ref = kill_sweep.Reference(build_dir)
    yield ref
    ref.close()


def sweep_every():
    value = os.environ.get("UPDATER_KILL_SWEEP", "")
    if value == "full":
        return 1
    return int(value) if value else SAMPLE_EVERY


def test_uninterrupted_upgrade_is_deterministic(reference, build_dir):
    # The comparison below rests on this: a second uninterrupted upgrade on a fresh fixture
    # makes the same calls in the same order and ends in the same state.
    other = kill_sweep.Reference(build_dir)
    try:
        assert other.count == reference.count > 0
        assert [c.describe() for c in other.outcome.calls] == [
            c.describe() for c in reference.outcome.calls]
        assert other.outcome.status == ["0"] * len(kill_sweep.EVENTS)
        dirs = reference.dirs | other.dirs
        assert kill_sweep.differences(reference.state(dirs), other.state(dirs)) == []
    finally:
        other.close()


def test_killed_upgrade_run_again_converges_at_every_point(reference, build_dir):
    ks = kill_sweep.points(reference.count, sweep_every())
    with ThreadPoolExecutor(WORKERS) as pool:
        results = list(pool.map(lambda k: (k, kill_sweep.run_point(build_dir, reference, k)), ks))
    failures = [(k, diffs) for k, diffs in results if diffs]
    if failures:
        pytest.fail(kill_sweep.report(reference, failures, len(ks)), pytrace=False)


def test_kill_stops_the_whole_run_before_the_chosen_call(appliance, build_dir):
    # The counter spans the commands and the children that leave the process group (setsid);
    # at call K nothing more is written, by anyone, and no later command starts.
    tool = kill_sweep.syscall_kill(build_dir)
    require(build_dir, "tests/system/drivers/syscall_kill")
    app = appliance("flash")
    app.run(["/bin/mkdir", "/tmp/ks"], check=True)
    script = "setsid /bin/sh -c 'echo a > /tmp/ks/a; echo b > /tmp/ks/b'; echo c > /tmp/ks/c"
    argv = [tool, "--trace", "--", "/bin/sh", "-c", script, ";;", "/bin/sh", "-c",
            "echo d > /tmp/ks/d"]
    full = kill_sweep.RunOutcome(app.run(argv, check=True).stdout)
    # Each "echo x > F" is one open with O_CREAT|O_TRUNC and one write.
    assert [(c.call, c.path) for c in full.calls][::2] == [
        ("openat", "/tmp/ks/" + n) for n in "abcd"]
    assert (full.count, full.killed, full.status, full.bytes) == (8, 0, ["0", "0"], 8)
    for name in "abcd":
        app.remove("/tmp/ks/" + name)
    killed = kill_sweep.RunOutcome(app.run(argv[:1] + ["--kill-at", "4"] + argv[1:],
                                           check=True).stdout)
    assert (killed.count, killed.killed, killed.status) == (4, 4, ["k"])
    assert app.read("/tmp/ks/a") == b"a\n" and app.read("/tmp/ks/b") == b""
    assert app.listdir("/tmp/ks") == ["a", "b"]
    assert "/tmp/ks" not in app.run(["/bin/ps", "-eo", "args"]).stdout
