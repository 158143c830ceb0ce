"""Scheduled-job migrations on the simulated appliance holding the old configuration
(sim/profiles/lived-in/tasks.json with the backup tasks of backup.json): old crontab jobs
become tasks of the task scheduler, and the crontab that results is one cron accepts."""

import base64
import configparser
import shutil

from oldconfig import (STARTUP_EVENTS, diff, old_profile, prepare, snapshot, startup_upgrade,
                       upgrade)
from test_cron import MARKER, cron_errors, start_cron


def read_sections(app, path):
    parser = configparser.ConfigParser(interpolation=None, delimiters=("=",))
    parser.optionxform = str
    parser.read_string(app.read_text(path))
    return {name: {k: v.strip('"') for k, v in parser[name].items()} for name in parser.sections()}


def crontab_jobs(app):
    """Crontab lines that are jobs: the tab-separated fields."""
    return [line.split("\t") for line in app.read_text("/etc/crontab").splitlines()
            if line and not line.startswith("#") and "=" not in line.split("\t")[0]]


def test_crontab_jobs_become_tasks(appliance, updater_path, build_dir):
    app = appliance(old_profile(only=["tasks", "backup"]))
    prepare(app, build_dir, only=["tasks", "backup"])
    startup_upgrade(app, updater_path)

    tasks = read_sections(app, "/usr/velm/etc/scheduled_tasks")
    by_name = {task["name"]: dict(task, id=int(sid)) for sid, task in tasks.items()}

    local = by_name["Daily docs"]
    assert (local["type"], local["week"]) == ("weekly", "0101000")
    assert (local["run hour"], local["run min"], local["repeat hour"], local["last work hour"]) \
        == ("2", "0", "6", "20")
    assert base64.b64decode(local["cmd"]).decode() == "/usr/velm/bin/velmlocalbkp -a 'Daily docs'"
    assert local["app"] == "VELM.VDS.BackupApp.LocalBackup"
    net = by_name["to office"]
    assert (net["type"], net["week"], net["run hour"], net["run min"]) == \
        ("weekly", "1111111", "1", "30")
    lun = by_name["lun remote"]
    assert lun["app"] == "VELM.VDS.BackupApp.LUNBackup"
    assert lun["action"] == "#lunbkp:net_lunbkp#"

    local_conf = read_sections(app, "/etc/velmlocalbkp.conf")
    assert int(local_conf["Daily docs"]["schedule_id"]) == local["id"]
    assert local_conf["empty"]["schedule_id"] == "-1"  # no crontab line, no task
    lun_conf = read_sections(app, "/usr/velm/etc/lunbkp/lunbkptask.conf")
    assert int(lun_conf["lun remote"]["schedule_id"]) == lun["id"]
    assert lun_conf["lun remote"]["dest_type"] == "network"

    # SMART tests: disk 1 daily, disk 2 on Monday, Wednesday, Friday; the line with a disk name
    # that cannot stand in a command is not moved.
    disk1, disk2 = by_name["Test on disk 1"], by_name["Test on disk 2"]
    assert (disk1["type"], disk1["week"], disk1["run hour"], disk1["last work hour"]) == \
        ("daily", "1111111", "3", "3")
    assert base64.b64decode(disk1["cmd"]).decode() == \
        "/usr/velm/bin/velm_smart_test --type=quick --disk=sel sda"
    assert (disk2["type"], disk2["week"]) == ("weekly", "0101010")
    assert disk2["action"] == "#smart:smart_desc_extend_sel#"
    assert len([t for t in by_name if t.startswith("Test on")]) == 2
    assert not app.exists("/usr/velm/etc/smarttasks.info")

    jobs = crontab_jobs(app)
    commands = [job[-1] for job in jobs]
    for gone in ("vacuumdb", "/bin/rm -f /var/log/*.html", "velmlocalbkp", "velmnetbkp",
                 "velmlunbkp", "smartctl", "autoupdate.php", "/usr/sbin/ntpdate"):
        assert not [c for c in commands if gone in c], gone
    assert [job[:5] for job in jobs if job[-1] == "/usr/velm/bin/velm_poweroff_feasible_check"] \
        == [["0", "23", "*", "*", "1,2,3,4,5"], ["15", "22", "*", "*", "0,6"]]
    assert [job[:5] for job in jobs if job[-1] == "/usr/velm/sbin/velmupgrade --fetch-all"] == \
        [["0", "5", "*", "*", "*"]]
    assert "/usr/bin/keep-this-job" in commands
    runs = sorted(c for c in commands if "--run id=" in c)
    assert len(runs) == len(by_name)

    # The real cron daemon loads the migrated crontab (it ignores a whole file with one bad
    # line; the "@reboot" line added here runs only from a file it accepted).
    if shutil.which("cron", path="/usr/sbin:/usr/bin") is None:
        return
    app.write("/etc/crontab", app.read("/etc/crontab") + b"@reboot\troot\ttouch %s\n" % MARKER.encode())
    try:
        assert start_cron(app), cron_errors(app)
        assert cron_errors(app) == []
    finally:
        app.sh("[ -f /run/crond.pid ] && kill $(cat /run/crond.pid)")


def file_states(app, paths):
    """{path: "inode mtime"} of each file, to tell an unchanged file from one rewritten with the
    same bytes."""
    r = app.run(["/usr/bin/stat", "-c", "%n %i %Y.%y"] + list(paths))
    return {line.split(" ", 1)[0]: line.split(" ", 1)[1] for line in r.stdout.splitlines()}


def test_startup_walks_after_the_update_write_nothing(appliance, updater_path, build_dir):
    """The end-of-update walk ("all") moves the schedules; the start-up walks that follow with the
    same version file write none of the task and backup files again, not even with the same
    bytes (each rewrite is a flash write and a cron reload at every start-up)."""
    app = appliance(old_profile(only=["tasks", "backup"]))
    prepare(app, build_dir, only=["tasks", "backup"])
    files = ["/etc/crontab", "/usr/velm/etc/scheduled_tasks", "/etc/velmlocalbkp.conf",
             "/etc/velmnetbkp.conf", "/etc/velmnetbkps3.conf",
             "/usr/velm/etc/lunbkp/lunbkptask.conf"]
    upgrade(app, updater_path, "all")  # other areas' steps fail on this partial fixture
    for build in (3134, 3174, 3187, 3202, 3736):
        assert not [t for t in app.syslog_texts() if "failed to exec %d" % build in t], build
    updated = snapshot(app, files)
    states = file_states(app, files)
    for event in STARTUP_EVENTS:
        upgrade(app, updater_path, event)
    assert diff(updated, snapshot(app, files)) == []
    assert file_states(app, files) == states

    # The LUN step's unquoted values stay as it wrote them.
    lun = app.read_text("/usr/velm/etc/lunbkp/lunbkptask.conf")
    assert "\tdest_type=network\n" in lun and "\tdest_type=external\n" in lun
    assert read_sections(app, "/usr/velm/etc/lunbkp/lunbkptask.conf")["lun remote"]["dest_type"] \
        == "network"

    if shutil.which("cron", path="/usr/sbin:/usr/bin") is None:
        return
    app.write("/etc/crontab", app.read("/etc/crontab") + b"@reboot\troot\ttouch %s\n" % MARKER.encode())
    try:
        assert start_cron(app), cron_errors(app)
        assert cron_errors(app) == []
    finally:
        app.sh("[ -f /run/crond.pid ] && kill $(cat /run/crond.pid)")
