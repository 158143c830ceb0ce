"""The real readers of configuration files, and what a configuration upgrade changed.

`verdicts(app, paths)` hands each file to the program of the appliance (or the Python library)
that reads it and returns one Verdict per file: cron for the system crontab, dnsmasq for DHCP
server files, testparm for SMB configurations, sqlite3 and db5.3_dump for databases, zdump for
the zone file, configparser for sectioned files, dash (a syntax check, nothing is run) for files
the boot scripts source, base64 for stored encrypted passwords. Readers run inside the simulated
appliance, never on the machine.

`changes(before, after)` lists the files a run changed (two `livedin.snapshot`s), and
`unified(path, a, b)` gives their diff with every password value masked.
"""

import configparser
import difflib
import re
import time
from collections import namedtuple

Verdict = namedtuple("Verdict", "path reader ok detail")

CRON_MARKER = "/run/.reader-cron-loaded"
# Keys whose values are passwords: never shown, only said to be encrypted (or not).
# (Lower-case keys: the completion records name steps such as "UpdateDDNSPasswd".)
SECRET_KEY = re.compile(r"^[a-z_]*(pass|passwd|password|secret|psk)[a-z_]*$")
# A shell assignment: the scripts source these files.
KV_LINE = re.compile(r"^([A-Za-z_][A-Za-z0-9_]*)=")
BASE64 = re.compile(r"^[A-Za-z0-9+/]+={0,2}$")


def _kind(path, data):
    name = path.rsplit("/", 1)[-1]
    if not data:
        return None  # an empty file is read as empty by every reader
    if path == "/etc/crontab":
        return "cron"
    if data.startswith(b"SQLite format 3\0"):
        return "sqlite3"
    if data.startswith(b"TZif"):
        return "zdump"
    if path.endswith(".db") or name in ("share.db",):
        return "db5.3_dump"
    if path.startswith("/etc/dhcpd/") and path.endswith(".conf"):
        return "dnsmasq"
    if name == "smb.conf":
        return "testparm"
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError:
        return None
    lines = [l for l in text.splitlines() if l.strip() and not l.lstrip().startswith(("#", ";"))]
    if not lines:
        return None
    if any(l.lstrip().startswith("[") and l.rstrip().endswith("]") for l in lines):
        return "configparser"
    if name.endswith(".sh") or name in ("profile", ".profile") or all(KV_LINE.match(l) for l in lines):
        return "dash"
    return None


def _configparser(data):
    parser = configparser.ConfigParser(interpolation=None, delimiters=("=",), strict=True)
    parser.optionxform = str
    parser.read_string(data.decode("utf-8"))
    return parser


def secret_values(path, data):
    """[(key, value)] of password keys in a key/value or sectioned file."""
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError:
        return []
    out = []
    for line in text.splitlines():
        key, sep, value = line.strip().partition("=")
        if sep and SECRET_KEY.match(key.strip()):
            out.append((key.strip(), value.strip().strip('"')))
    return out


def check_cron(app, crontab):
    """cron loads the crontab (it ignores a whole file with one bad line): the real daemon is
    started on it with an "@reboot" line that proves the load, then the file is put back."""
    original = app.read(crontab)
    app.sh("[ -f /run/crond.pid ] && kill $(cat /run/crond.pid); rm -f /run/crond.pid /run/crond.reboot %s" % CRON_MARKER)
    app.write(crontab, original + b"@reboot\troot\ttouch %s\n" % CRON_MARKER.encode())
    try:
        r = app.run(["/usr/sbin/cron", "-L", "15"])
        if r.returncode != 0:
            return False, r.stderr.strip() or "cron did not start"
        for _ in range(50):
            if app.exists(CRON_MARKER):
                return True, "loaded"
            time.sleep(0.1)
        errors = [t.strip() for t in app.syslog_texts() if "rror" in t and "cron" in t.lower()]
        return False, "; ".join(errors[-3:]) or "cron did not load the crontab"
    finally:
        app.sh("[ -f /run/crond.pid ] && kill $(cat /run/crond.pid); rm -f /run/crond.pid %s" % CRON_MARKER)
        app.write(crontab, original)


def verdict(app, path, data=None):
    """The Verdict of one file inside the appliance, or None when no reader reads its kind."""
    data = app.read(path) if data is None else data
    kind = _kind(path, data)
    if kind is None:
        return None
    if kind == "cron":
        ok, detail = check_cron(app, path)
        return Verdict(path, "cron", ok, detail)
    if kind == "configparser":
        try:
            parser = _configparser(data)
            return Verdict(path, kind, True, "%d sections" % len(parser.sections()))
        except (configparser.Error, UnicodeDecodeError) as e:
            return Verdict(path, kind, False, str(e).splitlines()[0])
    argv = {
        "sqlite3": ["/usr/bin/sqlite3", "-readonly", path, "pragma integrity_check;"],
        "zdump": ["/usr/bin/zdump", path],
        "db5.3_dump": ["/usr/bin/db5.3_dump", "-p", path],
        "dnsmasq": ["/usr/sbin/dnsmasq", "--test", "--conf-file=" + path],
        "testparm": ["/usr/bin/testparm", "-s", path],
        "dash": ["/bin/dash", "-n", path],
    }[kind]
    r = app.run(argv)
    ok = r.returncode == 0
    if kind == "sqlite3":
        ok = ok and r.stdout.strip() == "ok"
    if kind == "zdump":
        # "PATH  Sat Dec 14 20:16:00 2024 CET": the zone read, the local time shown.
        ok = ok and len(r.stdout.split()) > 4 and "NULL" not in r.stdout
    lines = [l for l in (r.stderr + r.stdout).splitlines() if l.strip()]
    if kind == "testparm":
        # testparm names what it does not know; the file still loads.
        unknown = [l for l in r.stderr.splitlines() if "Unknown parameter" in l or "Ignoring" in l]
        detail = "loaded" + (" (%s)" % "; ".join(unknown[:2]) if unknown else "") if ok else (lines[-1] if lines else "")
    elif kind == "dnsmasq":
        detail = (lines[-1] if lines else "") if not ok else "syntax check OK"
    else:
        detail = "OK" if ok else (lines[-1][:120] if lines else "exit %d" % r.returncode)
    return Verdict(path, kind, ok, detail)


def password_verdicts(app, path, data=None):
    """One "base64" Verdict per stored password of a file that the new firmware keeps encrypted
    (the value decodes as Base64); the value itself never appears in the detail."""
    data = app.read(path) if data is None else data
    out = []
    for key, value in secret_values(path, data):
        if not value:
            continue
        ok = bool(BASE64.match(value)) and len(value) % 4 == 0
        if ok:
            ok = app.run(["/usr/bin/base64", "-d"], input=value).returncode == 0
        out.append(Verdict(path, "base64", ok, "%s: %s" % (key, "encrypted" if ok else "not encrypted")))
    return out


def verdicts(app, paths, passwords=False):
    """Verdicts of every given file that a reader reads (missing files are skipped)."""
    out = []
    for path in paths:
        if not app.exists(path):
            continue
        try:
            data = app.read(path)
        except (IsADirectoryError, PermissionError, OSError):
            continue
        v = verdict(app, path, data)
        if v is not None:
            out.append(v)
        if passwords:
            out += password_verdicts(app, path, data)
    return out


def changes(before, after):
    """[(path, kind)] with kind "added", "removed", "changed" or "mode" (owner/mode only),
    between two snapshots (velmsim.livedin.snapshot)."""
    out = []
    for path in sorted(set(before) | set(after)):
        a, b = before.get(path), after.get(path)
        if a == b:
            continue
        if a is None:
            out.append((path, "added"))
        elif b is None:
            out.append((path, "removed"))
        elif a[3] == b[3]:
            out.append((path, "mode"))
        else:
            out.append((path, "changed"))
    return out


def mask(text):
    """The text with every password value replaced by "encrypted" (a Base64 value) or
    "(hidden)"."""
    out = []
    for line in text.splitlines(keepends=True):
        m = re.match(r"^(\s*)([^=\s]+)(\s*=\s*)(\"?)(.*?)(\"?)(\s*)$", line, re.S)
        if m and SECRET_KEY.match(m.group(2)) and m.group(5):
            value = m.group(5)
            shown = "encrypted" if BASE64.match(value) and len(value) % 4 == 0 and len(value) >= 8 else "(hidden)"
            line = "%s%s%s%s%s%s%s" % (m.group(1), m.group(2), m.group(3), m.group(4), shown, m.group(6), m.group(7))
        out.append(line)
    return "".join(out)


def is_text(data):
    if data is None:
        return True
    if isinstance(data, str):
        return True
    if b"\0" in data:
        return False
    try:
        data.decode("utf-8")
        return True
    except UnicodeDecodeError:
        return False


def unified(path, a, b, context=1):
    """The unified diff of one file (bytes or None for absent), passwords masked; binary files
    are named, not shown. Private files ("/private/") show no line at all."""
    if not (is_text(a) and is_text(b)):
        return ["Binary file %s: %s -> %s bytes" % (path, len(a or b""), len(b or b""))]
    if "/private/" in path:
        return ["%s: %d -> %d bytes (private: not shown)" % (path, len(a or b""), len(b or b""))]
    at = mask((a or b"").decode("utf-8")).splitlines()
    bt = mask((b or b"").decode("utf-8")).splitlines()
    return list(difflib.unified_diff(at, bt, "a" + path if a is not None else "/dev/null",
                                     "b" + path if b is not None else "/dev/null", n=context, lineterm=""))
