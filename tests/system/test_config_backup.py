"""Backup data, log and time-service migrations on the simulated appliance holding the old
configuration (sim/profiles/lived-in/backup.json): what the new firmware's readers see."""

import base64
import configparser
import json
import os
import struct

from oldconfig import AREA_DIR, old_profile, prepare, startup_upgrade

FIXTURE = json.load(open(os.path.join(AREA_DIR, "backup.json"), encoding="utf-8"))
FILES = FIXTURE["profile"]["files"]


def sections(text):
    """The sections of a backup task file as configparser reads them, quotes removed."""
    parser = configparser.ConfigParser(interpolation=None, delimiters=("=",))
    parser.optionxform = str
    parser.read_string(text)
    return {name: {k: v.strip('"') for k, v in parser[name].items()} for name in parser.sections()}


def ring_records(data):
    """Decodes a ring log independently of the program: (level, time, user, id, params) from
    S to the end of the run, then (when wrapped) from 16 up to E."""
    start, end = struct.unpack_from("<II", data, 8)

    def walk(pos, stop):
        while (stop is None or pos < stop) and pos + 2 <= len(data):
            (length,) = struct.unpack_from("<H", data, pos)
            if length < 2 or pos + length > len(data):
                return
            body = data[pos + 2:pos + length]
            level, when, len0, lenuser, eid, *lens = struct.unpack_from("<HIHHIHHHH", body)
            fields, at = [], 22
            for n in [len0, lenuser] + lens:
                fields.append(body[at:at + n].decode())
                at += n
            yield level, when, fields[1], eid, fields[2:]
            pos += length

    if start <= end:
        return list(walk(start, end))
    return list(walk(start, None)) + (list(walk(16, end)) if end != 16 else [])


def catalogue():
    parser = configparser.ConfigParser(interpolation=None)
    parser.optionxform = str
    parser.read_string(FILES["/usr/velm/velmsdk/texts/enu/events"])
    return parser


def expected_text_log(app, ring):
    texts = catalogue()
    lines = []
    for level, when, user, eid, params in ring_records(ring):
        section, key = "%X" % (eid & ~0xFFFFF), "%X" % eid
        text = texts.get(section, key, fallback="").strip('"')
        if not text:
            continue
        for i, param in enumerate(params, 1):
            text = text.replace("@%d" % i, param)
        stamp = app.run(["/bin/date", "-d", "@%d" % when, "+%Y/%m/%d %H:%M:%S"]).stdout.strip()
        word = {3: "err", 2: "warning"}.get(level, "info")
        lines.append("%s\t%s\t%s:\t%s\n" % (word, stamp, user, text))
    return "".join(lines)


def test_backup_and_log_migrations(appliance, updater_path, build_dir):
    app = appliance(old_profile(only=["backup"]))
    prepare(app, build_dir, only=["backup"])
    startup_upgrade(app, updater_path)

    local = sections(app.read_text("/etc/velmlocalbkp.conf"))
    assert local["Daily docs"]["bkp_folders"] == "/docs:/photo"
    assert local["Daily docs"]["dest_share"] == "usbshare1"
    assert local["empty"]["bkp_folders"] == ""
    net = sections(app.read_text("/etc/velmnetbkp.conf"))
    assert net["to office"]["bkp_folders"] == "/docs"
    cloud = sections(app.read_text("/etc/velmnetbkps3.conf"))
    assert cloud["cloud"]["bkp_folders"] == "/video"  # the one it had
    for conf in (local, net, cloud):
        assert all("bkp_shares" not in task for task in conf.values())

    for name in ("velmsys", "velmbackup"):
        ring = base64.b64decode(FILES["/var/log/%s.log" % name]["base64"])
        assert app.read_text("/var/log/velmlog/%s.log" % name) == expected_text_log(app, ring)
        assert not app.exists("/var/log/%s.log" % name)
    assert app.read_text("/var/log/velmlog/velmsys.log").count("\n") == 3

    ntp = app.read_text("/etc/ntp.conf").splitlines()
    assert [line for line in ntp if line.startswith("server")] == ["server 10.1.1.1 prefer"]
    assert "restrict default nomodify" in ntp
    assert not [line for line in ntp
                if line.split(" ")[0] in ("logfile", "fudge", "driftfile", "includefile")]
    assert not app.exists("/etc/ntp.conf.pool")

    # A share that no longer exists was on an external device; a path without a share is
    # left as it was.
    lun = sections(app.read_text("/usr/velm/etc/lunbkp/lunbkptask.conf"))
    assert lun["lun local"]["dest_type"] == "external"
    assert lun["lun remote"]["dest_type"] == "network"
    assert lun["lun internal"]["dest_type"] == "internal"
    assert lun["lun usb"]["dest_type"] == "external"
    assert lun["lun odd"]["dest_type"] == "0"

    # The folder backed up below a share's top gets its marker; the whole share does not.
    marker = app.run(["/usr/bin/stat", "-c", "%F %a %s",
                      "/volume1/backup/dest/docs/2013/.MetaUpdate"]).stdout.strip()
    assert marker == "regular empty file 777 0"
    assert not app.exists("/volume1/backup/dest/docs/.MetaUpdate")
