"""Fixtures of the system tests: the build dir, simulated appliances and update packages.

    def test_x(appliance, make_package, build_dir):
        app = appliance("flash", {"volumes": {"/volume1": {"size_mb": 400}}})
        pkg = make_package(app, build=2001)          # "/volume1/upd@te" inside the appliance
        r = app.run([pkg + "/updater"], cwd=pkg)

Appliances are torn down after the test, also when it fails. Tests skip when the machine cannot
host an appliance (not root, no loop devices) or the build dir lacks the binaries they need.

The test files import the helpers they share from here (`from conftest import run, logged`):
run() starts a program inside the appliance (by default the package's updater, as its callers
start it), run_driver() a driver of tests/system/drivers, logged() looks in the syslog.
"""

import os
import shutil
import sys

import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "sim"))
sys.path.insert(0, os.path.join(ROOT, "tools"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from velmsim import Appliance  # noqa: E402

PKG = "/volume1/upd@te"  # where make_package puts a package by default
UPDATER = PKG + "/updater"  # the package's updater, as the front end starts it


def sandbox_unavailable():
    """Why this machine cannot host a simulated appliance, or None."""
    if os.geteuid() != 0:
        return "the simulated appliance needs root"
    for tool in ("unshare", "nsenter", "sfdisk", "mkfs.ext4"):
        if shutil.which(tool, path="/usr/sbin:/usr/bin:/sbin:/bin") is None:
            return "%s is not installed (scripts/bootstrap)" % tool
    if not os.path.exists("/dev/loop-control"):
        return "no loop devices (/dev/loop-control)"
    return None


def require(build_dir, *relpaths):
    """Skips the test unless every build-relative program exists (e.g. "updater/updater")."""
    for rel in relpaths:
        path = os.path.join(build_dir, rel)
        if not os.access(path, os.X_OK):
            pytest.skip("%s is not built in %s" % (rel, build_dir))


def driver_program(build_dir, name):
    """Path of a driver program of tests/system/drivers in the build dir (skips when missing)."""
    rel = os.path.join("tests", "system", "drivers", name)
    require(build_dir, rel)
    return os.path.join(build_dir, rel)


def run(app, *args, program=UPDATER, cwd=PKG, wrap=(), timeout=240, check=False):
    """Runs `program args` inside the appliance from cwd, behind the argv prefix wrap (a fault
    injector, for instance) if any; returns the RunResult. check=True asserts exit status 0,
    with the program's stderr as the message."""
    r = app.run(list(wrap) + [program] + list(args), cwd=cwd, timeout=timeout)
    if check:
        assert r.returncode == 0, r.stderr
    return r


def run_driver(app, driver, *args):
    """Runs a driver program (driver_program()) from "/" and asserts that it succeeded; its
    stdout."""
    return run(app, *args, program=driver, cwd="/", timeout=300, check=True).stdout


def logged_lines(app, text):
    """The syslog texts of the appliance that contain text, oldest first."""
    return [t for t in app.syslog_texts() if text in t]


def logged(app, text):
    """Whether some syslog text of the appliance contains text."""
    return bool(logged_lines(app, text))


@pytest.fixture(scope="session")
def build_dir():
    return os.path.abspath(os.environ.get("UPDATER_BUILD_DIR", os.path.join(ROOT, "build")))


@pytest.fixture
def updater_path(build_dir):
    """The updater program of the build dir (skips when it is not built)."""
    require(build_dir, "updater/updater")
    return os.path.join(build_dir, "updater", "updater")


@pytest.fixture
def tools(build_dir):
    """The programs of a whole update run: the updater, the flash simulator and the tools the
    updater starts (skips when one is not built). The build dir."""
    require(build_dir, "updater/updater", "sim/flashsim", "tools/cksum", "tools/get_key_value")
    return build_dir


@pytest.fixture
def appliance(build_dir):
    """Factory: appliance(profile="flash", overrides=None) -> a started Appliance.

    profile is a profile name ("flash", "bootdev") or a dict (velmsim.load_profile(...));
    overrides are merged in (velmsim.merge). Every appliance is torn down after the test."""
    reason = sandbox_unavailable()
    if reason:
        pytest.skip(reason)
    started = []

    def factory(profile="flash", overrides=None):
        app = Appliance(profile, build_dir=build_dir, overrides=overrides)
        app.start()
        started.append(app)
        return app

    yield factory
    errors = []
    for app in reversed(started):
        try:
            app.stop()
        except Exception as e:  # tear every appliance down before reporting
            errors.append(e)
    if errors:
        raise errors[0]


@pytest.fixture
def make_package(build_dir):
    """make_package(app, dest="/volume1/upd@te", **options) -> dest (the inside path).

    Builds an update package for the appliance's profile with tools/mkpackage.py (options are
    make_package's keyword arguments: build=, omit=[...], image_sizes={...}, ...). The package
    carries the build dir's updater unless `updater` is given (None: no updater)."""
    import mkpackage

    def make(app, dest=PKG, **options):
        options.setdefault("profile", app.profile)
        if "updater" not in options:
            program = os.path.join(build_dir, "updater", "updater")
            options["updater"] = program if os.access(program, os.X_OK) else None
        mkpackage.make_package(app.host_path(dest), **options)
        return dest

    return make
