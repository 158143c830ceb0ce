"""Next trigger times of scheduled tasks against an independent reference: croniter's next run
of the crontab line the task gets, at fixed "now" values around month ends, a leap day, the
year end and daylight-saving changes. The task scheduler's own rules are set aside where they
differ on purpose: a once task runs only on its start date (N/A after it), monthly and yearly
tasks wait for their start date, and a start day past a month's end rolls into the next month.

The computation needs no appliance files: tests/system/drivers/sched_driver runs on the host
with the time zone in TZ."""

import datetime
import itertools
import os
import subprocess
from zoneinfo import ZoneInfo

import pytest

from conftest import driver_program

croniter = pytest.importorskip("croniter").croniter

# type, run hour, run min, repeat hour, last work hour, week, start (year, month, day)
TASKS = [
    (1, 0, 0, 0, 0, "1111111", (2020, 1, 1)),
    (1, 23, 59, 0, 0, "1111111", (2020, 1, 1)),
    (1, 2, 30, 6, 20, "1111111", (2020, 1, 1)),
    (1, 10, 0, 0, 0, "1111111", (2020, 1, 1)),
    (2, 6, 0, 0, 0, "0100010", (2020, 1, 1)),
    (2, 23, 30, 0, 0, "1000000", (2020, 1, 1)),
    (2, 1, 15, 4, 23, "0000001", (2020, 1, 1)),
    (3, 0, 0, 0, 0, "1111111", (2020, 1, 1)),
    (3, 12, 0, 0, 0, "1111111", (2020, 1, 28)),
    (3, 8, 0, 8, 16, "1111111", (2020, 1, 15)),
    (4, 0, 0, 0, 0, "1111111", (2020, 1, 1)),
    (4, 23, 59, 0, 0, "1111111", (2020, 12, 31)),
    (4, 9, 0, 0, 0, "1111111", (2020, 2, 29)),
    (0, 9, 30, 0, 0, "1111111", (2030, 7, 4)),
]

NOWS = [
    ("UTC", datetime.datetime(2026, 1, 31, 23, 59)),
    ("UTC", datetime.datetime(2026, 2, 28, 12, 0)),
    ("UTC", datetime.datetime(2028, 2, 28, 23, 0)),
    ("UTC", datetime.datetime(2028, 2, 29, 9, 0)),
    ("UTC", datetime.datetime(2026, 12, 31, 23, 30)),
    ("UTC", datetime.datetime(2026, 5, 4, 10, 0)),
    ("Europe/Berlin", datetime.datetime(2026, 3, 28, 11, 0)),  # the night before: 02:00 -> 03:00
    ("Europe/Berlin", datetime.datetime(2026, 10, 24, 23, 0)),  # the night before: 03:00 -> 02:00
    ("Europe/Berlin", datetime.datetime(2026, 10, 25, 12, 0)),
]


def cron_expr(task):
    """The schedule fields the crontab sync writes for the task."""
    ttype, hour, minute, repeat, last, week, (_, month, day) = task
    hours = str(hour) if repeat == 0 else ",".join(str(h) for h in range(hour, max(hour, last) + 1, repeat))
    if ttype in (0, 4):
        days = "%d %d *" % (day, month)
    elif ttype == 3:
        days = "%d * *" % day
    elif ttype == 2:
        days = "* * " + ",".join(str(d) for d in range(7) if week[d] != "0")
    else:
        days = "* * *"
    return "%d %s %s" % (minute, hours, days)


def reference(task, now):
    """croniter's next run after now (naive local wall time), with the scheduler's own rules,
    or None where they leave croniter no say."""
    ttype, hour, minute, _, _, _, (year, month, day) = task
    start = datetime.datetime(year, month, day)
    if ttype in (0, 3, 4) and now < start:
        # waiting for the start date: the first run on it (from just before its midnight)
        base = start - datetime.timedelta(minutes=1)
    elif ttype == 0:
        return None  # after its date a once task shows N/A, checked apart
    else:
        base = now
    nxt = croniter(cron_expr(task), base).get_next(datetime.datetime)
    if ttype == 0 and nxt.date() != start.date():
        return None
    return nxt.strftime("%Y-%m-%d %H:%M")


def scheduler_next(driver, task, tz, now):
    ttype, hour, minute, repeat, last, week, (year, month, day) = task
    epoch = int(now.replace(tzinfo=ZoneInfo(tz)).timestamp())
    args = [driver, "next", ttype, hour, minute, repeat, last, week, year, month, day, epoch]
    r = subprocess.run([str(a) for a in args], capture_output=True, text=True,
                       env=dict(os.environ, TZ=tz), check=True)
    return r.stdout.strip().split("=", 1)[1]


def leap_day_roll(task, now):
    """A yearly 29 February outside a leap year, which the scheduler rolls into 1 March."""
    ttype, _, _, _, _, _, (_, month, day) = task
    return ttype == 4 and (month, day) == (2, 29)


def test_next_trigger_times_agree_with_croniter(build_dir):
    driver = driver_program(build_dir, "sched_driver")
    compared = 0
    for task, (tz, now) in itertools.product(TASKS, NOWS):
        expected = reference(task, now)
        if expected is None or leap_day_roll(task, now):
            continue
        got = scheduler_next(driver, task, tz, now)
        assert got == expected, "task %s at %s %s: scheduler %s, croniter %s" % (task, now, tz, got, expected)
        compared += 1
    assert compared >= 100


def test_scheduler_rules_croniter_does_not_know(build_dir):
    driver = driver_program(build_dir, "sched_driver")
    once = (0, 9, 30, 0, 0, "1111111", (2026, 5, 4))
    assert scheduler_next(driver, once, "UTC", datetime.datetime(2026, 5, 4, 9, 29)) == "2026-05-04 09:30"
    assert scheduler_next(driver, once, "UTC", datetime.datetime(2026, 5, 4, 9, 30)) == "N/A"
    assert scheduler_next(driver, once, "UTC", datetime.datetime(2027, 5, 4, 9, 0)) == "N/A"
    leap = (4, 9, 0, 0, 0, "1111111", (2024, 2, 29))
    assert scheduler_next(driver, leap, "UTC", datetime.datetime(2026, 1, 10, 0, 0)) == "2026-03-01 09:00"
    assert scheduler_next(driver, leap, "UTC", datetime.datetime(2027, 6, 1, 0, 0)) == "2028-02-29 09:00"
    late = (3, 1, 0, 0, 0, "1111111", (2026, 1, 31))
    assert scheduler_next(driver, late, "UTC", datetime.datetime(2026, 4, 1, 0, 0)) == "2026-05-01 01:00"
