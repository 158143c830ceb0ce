"""The crontab the task scheduler writes, read by the real cron daemon inside the simulated
appliance (never on this machine). cron ignores a whole crontab that holds one bad line; a
hand-written "@reboot" line proves that it loaded the file: it runs only from a crontab cron
accepted. Tasks are created through tests/system/drivers/sched_driver."""

import time

import pytest

from conftest import driver_program

CRON = "/usr/sbin/cron"
MARKER = "/tmp/cron-loaded"
HAND_WRITTEN = [
    "SHELL=/bin/sh",
    "PATH=/sbin:/bin:/usr/sbin:/usr/bin",
    "#minute\thour\tmday\tmonth\twday\twho\tcommand",
    "0\t3\t*\t*\t*\troot\t/usr/bin/hand-written --nightly",
    "@reboot\troot\ttouch %s" % MARKER,
]


@pytest.fixture
def driver(build_dir):
    return driver_program(build_dir, "sched_driver")


@pytest.fixture
def cron_app(appliance):
    import shutil

    if shutil.which("cron", path="/usr/sbin:/usr/bin") is None:
        pytest.skip("cron is not installed (scripts/bootstrap)")
    app = appliance("flash")
    app.write("/etc/crontab", "\n".join(HAND_WRITTEN) + "\n")
    yield app
    app.sh("[ -f /run/crond.pid ] && kill $(cat /run/crond.pid)")


def start_cron(app):
    """Starts cron afresh; True once it has run the crontab's @reboot line."""
    app.sh("[ -f /run/crond.pid ] && kill $(cat /run/crond.pid); sleep 0.2; "
           "rm -f /run/crond.pid /run/crond.reboot %s" % MARKER)
    app.clear_syslog()
    r = app.run([CRON, "-L", "15"])
    assert r.returncode == 0, r.stderr
    for _ in range(50):
        if app.exists(MARKER):
            return True
        if any("Syntax error" in t for t in app.syslog_texts()):
            return False
        time.sleep(0.1)
    return False


def cron_errors(app):
    return [t for t in app.syslog_texts() if "Error" in t or "ERROR" in t]


def test_cron_accepts_crontab_of_many_tasks(cron_app, driver):
    app = cron_app
    r = app.run([driver, "bulk", "300"], timeout=600)
    assert r.returncode == 0, r.stdout + r.stderr
    crontab = app.read_text("/etc/crontab")
    lines = crontab.splitlines()
    # hand-written lines stay, in place; one line per enabled task (every 7th is disabled)
    assert lines[: len(HAND_WRITTEN)] == HAND_WRITTEN
    task_lines = [l for l in lines if "/usr/velm/bin/velmschedtask --run id=" in l]
    assert len(task_lines) == 300 - len(range(0, 300, 7))
    assert crontab.endswith("\n")
    assert start_cron(app), cron_errors(app)
    assert cron_errors(app) == []


def test_bad_task_is_left_out_and_cron_still_loads(cron_app, driver):
    app = cron_app
    for args in (["1", "6", "0", "0", "0", "1111111", "2026", "1", "1", "1", "/usr/bin/good"],
                 ["3", "6", "0", "0", "0", "1111111", "2026", "1", "32", "1", "/usr/bin/bad"]):
        r = app.run([driver, "create", *args])
        assert r.returncode == 0, r.stdout + r.stderr
    assert "id=32" not in app.read_text("/etc/crontab")
    task_lines = [l for l in app.read_text("/etc/crontab").splitlines() if "velmschedtask" in l]
    assert task_lines == ["0\t6\t*\t*\t*\troot\t/usr/velm/bin/velmschedtask --run id=1"]
    assert any('task [2] "Task 2" left out of the crontab: start day 32' in t
               for t in app.syslog_texts())
    assert start_cron(app), cron_errors(app)
    assert cron_errors(app) == []


def test_runner_is_roots_own_and_old_lines_move(cron_app, driver):
    """Root's crontab never starts a program from /tmp: the lines name the runner the image
    installs in a root-only directory, and lines of the former runner "/tmp/velmschedtask" are
    replaced at the next sync."""
    app = cron_app
    app.write("/etc/crontab", "\n".join(HAND_WRITTEN) +
              "\n0\t2\t*\t*\t*\troot\t/tmp/velmschedtask --run id=1\n")
    r = app.run([driver, "create", "1", "6", "0", "0", "0", "1111111", "2026", "1", "1", "1",
                 "/usr/bin/good"])
    assert r.returncode == 0, r.stdout + r.stderr
    crontab = app.read_text("/etc/crontab")
    assert "/tmp/" not in crontab.replace("touch %s" % MARKER, "")
    assert crontab.splitlines()[len(HAND_WRITTEN):] == [
        "0\t6\t*\t*\t*\troot\t/usr/velm/bin/velmschedtask --run id=1"]
    for path in ("/usr/velm/bin", "/usr/velm/bin/velmschedtask"):
        owner, mode = app.sh("stat -c '%%u %%a' %s" % path).stdout.split()
        assert owner == "0" and int(mode, 8) & 0o022 == 0, (path, owner, mode)
    app.clear_syslog()
    r = app.run(["/usr/velm/bin/velmschedtask", "--run", "id=1"])
    assert r.returncode == 0, r.stderr
    assert any("run --run id=1" in t for t in app.syslog_texts())
    assert start_cron(app), cron_errors(app)
    assert cron_errors(app) == []


def test_cron_rejects_a_bad_line_as_the_check_expects(cron_app):
    """The control: one line cron cannot read and the whole crontab is ignored."""
    app = cron_app
    app.write("/etc/crontab", "\n".join(HAND_WRITTEN) + "\n61\t6\t*\t*\t*\troot\t/bin/true\n")
    assert not start_cron(app)
    assert any("Syntax error" in t for t in app.syslog_texts())
