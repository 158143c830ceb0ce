"""A complete firmware update on both boot-media layouts of the simulated appliance, and the next
start-up's configuration upgrade.

For each layout (raw flash under the boot loader, and the boot device with a file system) it
builds the lived-in appliance (a configuration years of use left, sim/profiles/lived-in/) at an
old build, builds a real update package with the package builder, starts the package's own
updater from inside the package directory as the appliance does, shows the progress records as
they come and a short report (result key, what was rewritten on the boot media, what was
staged, the log lines worth reading). Then it runs what the next start-up runs: the four
configuration-upgrade calls in boot order, event by event with the rows that ran and their
results, and reports per area which files changed (a compact diff, passwords shown only as
"encrypted") with the real readers' verdicts.

    /usr/bin/python3 sim/demo.py [--build-dir DIR] [--layout flash|bootdev ...]
"""

import argparse
import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "sim"))
sys.path.insert(0, os.path.join(ROOT, "tools"))

from velmsim import Appliance, livedin, session  # noqa: E402
import mkpackage  # noqa: E402

PACKAGE_DIR = session.PACKAGE_DIR
# The installed build of each layout's appliance (two eras of the configuration) and the
# package's build, newer than every row of the configuration upgrade.
INSTALLED = {"flash": 2100, "bootdev": 3700}
PACKAGE_BUILD = 3900


def out(text=""):
    print(text, flush=True)


def show_rows(rows):
    if not rows:
        out("      no row (none carries this event, or every row is older than the system)")
    for table, build, step, ok in rows:
        result = {True: "ok", False: "FAILED", None: "see log"}[ok]
        out("      %-9s %5s  %-30s %s" % (table, build or "-", step, result))


def demo(layout, build_dir):
    title = {"flash": "raw flash (RedBoot partitions /dev/mtd0-5)",
             "bootdev": "boot device (/dev/velmboot2, ext2)"}[layout]
    installed = INSTALLED[layout]
    out("\n=== Update on the %s layout: %s" % (layout, title))
    with Appliance(livedin.profile(layout, build=installed), build_dir=build_dir) as app:
        if layout == "flash" and app.flash is None:
            raise SystemExit("the flash simulator is not available: %s" % app.flash_error)
        watched = livedin.watched_paths()
        config_before = livedin.snapshot(app, watched)
        media_before = session.boot_media_state(app, layout)
        mkpackage.make_package(app.host_path(PACKAGE_DIR), profile=app.profile, build=PACKAGE_BUILD,
                               updater=os.path.join(build_dir, "updater", "updater"))
        out("  system build %d with a lived-in configuration; package build %d in %s"
            % (installed, PACKAGE_BUILD, PACKAGE_DIR))
        old_version = session.keep_old_version(app)
        startup_updater = session.install_startup_updater(app)
        out("  running %s/updater ..." % PACKAGE_DIR)
        status, _seconds, _records = session.run_update(app, out=out)
        update_log = app.syslog_texts()
        media_after = session.boot_media_state(app, layout)

        out("  --- report of the update")
        out("  exit status %d: result key %s" % (status, session.result_key(build_dir, status)))
        what = "partitions" if layout == "flash" else "boot device files"
        changed = [n for n in media_after if media_before.get(n) != media_after[n]]
        kept = [n for n in media_after if media_before.get(n) == media_after[n]]
        out("  %s rewritten: %s" % (what, ", ".join(changed) or "none"))
        out("  %s unchanged: %s" % (what, ", ".join(kept) or "none"))
        staged = sorted(n for n in app.listdir("/volume1") if n.startswith("VelmUpgrade"))
        out("  staged on /volume1: %s" % (", ".join(staged) or "nothing"))
        message = app.read_text("/tmp/update.message") if app.exists("/tmp/update.message") else ""
        if message.strip():
            out("  message for the user: %s" % message.strip())
        out("  update log (/var/log/velmupdate.log):")
        for line in app.read_text("/var/log/velmupdate.log").splitlines():
            out("    " + line)
        rows = session.rows_of(installed, "all", update_log, system=False)
        out("  configuration upgrade at the end of the update (versioned rows, event \"all\"): %d rows, %s"
            % (len(rows), "all ok" if all(r[3] for r in rows) else "some FAILED"))
        worth = ("number of partitions", "PATCHINFO", "Skipping", "fail", "Fail", "Congratulation",
                 "Decompress", "Move hda1", "VelmBoot", "junior", "retry")
        explained = dict(session.explain(update_log))
        lines = [t for t in update_log if any(w in t for w in worth)]
        out("  syslog lines worth reading:")
        for line in lines[:25]:
            out("    " + line.rstrip())
            if line.strip() in explained:
                out("      (expected here: %s)" % explained[line.strip()])

        out("  --- the next start-up: the configuration upgrade at each boot event")
        out("  (the new system's %s -c EVENT -p %s, the version file of build %d)"
            % (startup_updater, old_version, installed))
        events = session.run_startup(app, startup_updater, old_version)
        failures = 0
        for ev in events:
            failed = [r for r in ev["rows"] if r[3] is False]
            failures += len(failed) + (ev["status"] != 0)
            out("    %-22s exit %d, %d rows" % (ev["event"], ev["status"] if ev["status"] < 128 else ev["status"] - 256,
                                                len(ev["rows"])))
            show_rows(ev["rows"])
            for t in ev["log"]:
                if "failed to" in t:
                    out("      log: " + t.strip())

        out("  --- what the update and the start-up changed in the configuration")
        config_after = livedin.snapshot(app, watched)
        lines, _changed, verdicts = session.report_lines(app, config_before, config_after)
        for line in lines:
            out(line)
        bad = [v for v in verdicts if not v.ok]
        leaked = [s for s in livedin.secrets() for t in update_log + [t for e in events for t in e["log"]] if s in t]
        out("  passwords in any log line: %s" % ("NONE" if not leaked else "%d (see above)" % len(leaked)))
        ok = status == 0 and failures == 0 and not bad and not leaked
        return ok


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build-dir", default=os.path.join(ROOT, "build"))
    parser.add_argument("--layout", action="append", choices=("flash", "bootdev"))
    args = parser.parse_args(argv)
    build_dir = os.path.abspath(args.build_dir)
    missing = livedin.missing_programs(build_dir)
    if missing:
        raise SystemExit("demo: the build dir lacks %s" % ", ".join(missing))
    results = [demo(layout, build_dir) for layout in (args.layout or ["flash", "bootdev"])]
    out("\n%s" % ("Both updates and start-ups completed; every file is read by its reader."
                  if all(results) else "An update or start-up did not complete cleanly (see above)."))
    return 0 if all(results) else 1


if __name__ == "__main__":
    sys.exit(main())
