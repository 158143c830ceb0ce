"""Command line of the simulated appliance.

    python3 -m velmsim shell flash|bootdev|PROFILE.json [--build-dir DIR] [--set KEY=JSON ...]
    python3 -m velmsim run   flash|bootdev|PROFILE.json [--build-dir DIR] [--set ...] -- CMD ARG...

`shell` shows what the appliance holds and opens an interactive shell inside it; `run` runs one
command inside and exits with its status. The appliance is torn down afterwards either way.
--set changes one profile field: a dotted path and a JSON value, e.g. --set raid=true,
--set volumes./volume1.size_mb=400, --set system.version.buildnumber='"1990"',
--set 'files={"/etc/a.conf": "x=1"}' (an object merges into the one there).
--lived-in [BUILD] gives the appliance the lived-in configuration (sim/profiles/lived-in/) as
firmware BUILD left it (default: the oldest form, build 2000); the build dir needs the targets
share_driver and config_history.
"""

import argparse
import json
import os
import signal
import subprocess
import sys

from . import livedin
from .appliance import DEFAULT_BUILD_DIR, Appliance
from .profile import load_profile, merge

SUMMARY = r"""
echo "== identity";  cat /etc.defaults/velminfo.conf /etc.defaults/VERSION
echo "== layout";    echo "velm_dyn_module=$(cat /proc/sys/kernel/velm_dyn_module)" \
                          "(0 flash, 1 boot device); /initrd $( [ -e /initrd ] && echo present || echo absent )"
echo "== system disk /dev/hda"; /sbin/sfdisk -l -uS /dev/hda 2>/dev/null | sed -n '/^Device/,$p'
[ -b /dev/md0 ] && echo "== RAID array /dev/md0: $(blockdev --getsize64 /dev/md0) bytes"
echo "== volumes";   df -k /tmp /var/log $(awk '$2 ~ /^\/volume/ {print $2}' /proc/mounts) | sed 1d
if [ -b /dev/velmboot2 ]; then
  echo "== boot device /dev/velmboot2 (ext2)"
  d=$(mktemp -d) && mount -o ro /dev/velmboot2 "$d" && ls -l "$d" | sed 1d && cat "$d/checksum.velm" 2>/dev/null
  umount "$d" 2>/dev/null; rmdir "$d" 2>/dev/null
fi
ls /dev/mtd[0-9]* >/dev/null 2>&1 && echo "== flash" && ls -l /dev/mtd[0-9]*
[ -f /etc/velmlocalbkp.conf ] && echo "== lived-in configuration (build $(get_key_value /etc.defaults/VERSION buildnumber 2>/dev/null))" && \
  grep -c . /etc/crontab /etc/velminfo.conf /usr/velm/etc/smb.conf /etc/ddns.conf /etc/velmlocalbkp.conf 2>/dev/null | sed 's/:/: lines /'
echo "== tools";     ls -l /usr/bin/cksum /bin/get_key_value 2>&1
"""


def set_field(prof, dotted, value):
    """Sets a dotted field; a JSON object merges into an object already there (so keys that
    hold dots, such as file paths, are given as --set 'files={"/etc/a.conf": "x=1"}')."""
    keys = dotted.split(".")
    node = prof
    for k in keys[:-1]:
        node = node.setdefault(k, {})
    if isinstance(value, dict) and isinstance(node.get(keys[-1]), dict):
        node[keys[-1]] = merge(node[keys[-1]], value)
    else:
        node[keys[-1]] = value


def main(argv=None):
    ap = argparse.ArgumentParser(prog="velmsim", description="The simulated appliance.")
    ap.add_argument("action", choices=["shell", "run"])
    ap.add_argument("profile", help="flash, bootdev or a profile JSON file")
    ap.add_argument("--build-dir", default=DEFAULT_BUILD_DIR)
    ap.add_argument("--set", action="append", default=[], metavar="KEY=JSON")
    ap.add_argument("--lived-in", nargs="?", type=int, const=livedin.OLDEST_BUILD, metavar="BUILD",
                    help="the lived-in configuration at installed build BUILD")
    argv = list(sys.argv[1:] if argv is None else argv)
    command = argv[argv.index("--") + 1 :] if "--" in argv else []
    args = ap.parse_args(argv[: argv.index("--")] if "--" in argv else argv)
    prof = load_profile(args.profile)
    if args.lived_in is not None:
        prof = livedin.profile(prof, build=args.lived_in)
    for item in args.set:
        key, sep, value = item.partition("=")
        if not sep:
            ap.error("--set needs KEY=JSON: %r" % item)
        try:
            parsed = json.loads(value)
        except json.JSONDecodeError:
            parsed = value  # a bare word is a string
        set_field(prof, key, parsed)
    if args.action == "run" and not command:
        ap.error("run needs a command after --")

    with Appliance(prof, build_dir=os.path.abspath(args.build_dir)) as app:
        env = app._env({"PS1": "appliance(%s):\\w# " % prof.get("name", args.profile)})
        if args.action == "run":
            return subprocess.call(app.command(command), env=env)
        subprocess.call(app.command(["/bin/sh", "-c", SUMMARY]), env=env)
        if app.missing_tools:
            print("== not built (Debian's or none in their place): %s" % " ".join(app.missing_tools))
        if app.flash_error:
            print("== no flash devices: %s" % app.flash_error)
        print("== the build dir %s is at the same path inside (read-only); exit the shell to tear down" % app.build_dir)
        # The shell takes the terminal; the harness waits and lets Ctrl-C pass (a handler, not
        # SIG_IGN: an ignored signal would stay ignored in every program the shell starts).
        old = signal.signal(signal.SIGINT, lambda *_: None)
        try:
            return subprocess.call(app.command(["/bin/bash", "--norc", "-i"]), env=env)
        finally:
            signal.signal(signal.SIGINT, old)


if __name__ == "__main__":
    sys.exit(main())
