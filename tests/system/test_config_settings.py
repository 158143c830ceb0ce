"""The configuration upgrade of system settings and stored credentials on an appliance whose
configuration is in the old form (sim/profiles/lived-in/settings.json, credentials.json):
what one upgrade makes of it, as the appliance's scripts (dash), its sectioned-file readers
(configparser), the SMB server (testparm) and base64 read it, and which rows a newer system
runs."""

import configparser
import subprocess

import pytest

from conftest import driver_program
from oldconfig import old_profile, startup_upgrade, upgrade

AREAS = ["settings", "credentials"]


def dash_value(app, path, key):
    r = app.run(["/usr/bin/dash", "-c", '. %s && printf %%s "$%s"' % (path, key)])
    assert r.returncode == 0, r.stderr
    return r.stdout


def ini(app, path):
    parser = configparser.ConfigParser(strict=True, interpolation=None)
    parser.optionxform = str
    parser.read_string(app.read_text(path))
    return parser


@pytest.fixture
def crypt(build_dir):
    program = driver_program(build_dir, "crypt_driver")

    def run(mode, value):
        return subprocess.run([program, mode, value], check=True, capture_output=True,
                              text=True).stdout
    return run


def test_old_configuration_is_migrated(appliance, updater_path, crypt):
    app = appliance(old_profile(only=AREAS))
    startup_upgrade(app, updater_path)
    info = "/etc/velminfo.conf"

    # System settings.
    expected = {
        "configured": "no",
        "maxlanport": "2",
        "sata_deep_sleep_en": "",
        "satadeepsleeptimer": "",
        "run_ntpdate": "",
        "run_ntpd": "",
        "run_ntp_client": "yes",
        "run_ntp_server": "no",
        "usb_disk_warning_percent": "20",
        "sdcard_warning_percent": "30",
        "esata_disk_warning_percent": "10",
        "usb_partition_warning_percent": "50",
        "sdcard_partition_warning_percent": "60",
        "esata_partition_warning_percent": "40",
        "eventpass": "",
    }
    assert {key: dash_value(app, info, key) for key in expected} == expected
    for smb in ("/usr/velm/etc.defaults/smb.conf", "/usr/velm/etc/smb.conf"):
        text = app.read_text(smb)
        assert "max protocol" not in text and "workgroup" in text
        r = app.run(["/usr/bin/testparm", "-s", smb])
        assert r.returncode == 0, r.stderr
        assert "max protocol" not in r.stdout
    assert ini(app, "/usr/velm/etc/smb.conf")["public"]["path"] == "/volume1/public"
    assert app.read_text("/var/lib/dpkg/status") == ""
    assert app.read_text("/usr/velm/etc/snmpd.conf") == (
        "syslocation attic\nrocommunity public 192.168.0.0/16\n\nrocommunity pawk localhost\n")
    assert dash_value(app, "/etc/nfs/velm_nfs_conf", "nfsv4_enable") == "yes"

    # Credentials: every password in the encrypted form, and none of them in the log.
    stored = dash_value(app, info, "eventpasscrypted")
    assert stored == crypt("encrypt", "mail-Pass1")
    assert crypt("decrypt", stored) == "mail-Pass1"
    subprocess.run(["base64", "-d"], input=stored.encode(), check=True, capture_output=True)
    sms = ini(app, "/usr/velm/etc/velmsms.conf")
    assert not sms.has_section("Orange")
    assert dict(sms["velmsms"]) == {"server": '"clickatell"', "user": '""', "passwd": '""',
                                    "sms_enable": '"no"'}
    ddns = ini(app, "/etc/ddns.conf")
    assert ddns["Velmorin"]["passwd"] == crypt("encrypt", "dyn-Pass2")
    assert ddns["NoIp"]["passwd"] == crypt("encrypt", "another3")
    assert ddns["NoIp"]["user"] == "bob"
    smbpasswd = app.read_text("/usr/velm/etc/private/smbpasswd").splitlines()
    assert [line.split(":")[0:2] for line in smbpasswd] == [["alice", "1025"]]
    r = app.run(["/usr/bin/stat", "-c", "%a %u", "/usr/velm/etc/private/smbpasswd"])
    assert r.stdout.split() == ["600", "0"]
    log = "\n".join(app.syslog_texts())
    for secret in ("mail-Pass1", "dyn-Pass2", "another3", stored, "6FilY+WR8Tr7uQ",
                   "8846F7EAEE8FB117AD06BDD830B7586C"):
        assert secret not in log


def test_sms_password_alone_is_encrypted(appliance, updater_path, crypt):
    """Without the retired provider, the SMS password keeps its account and turns from the
    intermediate into the encrypted form."""
    conf = ("[velmsms]\n\tserver=\"clickatell\"\n\tuser=\"smsuser\"\n\tpasswd=\"%s\"\n"
            "\tsms_enable=\"yes\"\n" % crypt("intermediate", "sms-Gate70"))
    app = appliance(old_profile(only=AREAS, overrides={"files": {
        "/usr/velm/etc/velmsms.conf": conf}}))
    startup_upgrade(app, updater_path)
    sms = ini(app, "/usr/velm/etc/velmsms.conf")["velmsms"]
    assert sms["passwd"] == '"%s"' % crypt("encrypt", "sms-Gate70")
    assert sms["server"] == '"clickatell"' and sms["sms_enable"] == '"yes"'


def test_newer_system_runs_only_its_rows(appliance, updater_path):
    """A system at build 3000 runs the rows of builds 3000 and later (and the build-0 rows),
    at the event each row carries."""
    app = appliance(old_profile(only=AREAS, overrides={
        "system": {"version": {"buildnumber": "3000"}}}))
    info = "/etc/velminfo.conf"
    upgrade(app, updater_path, "before_network_start")
    assert dash_value(app, info, "maxlanport") == "2"       # build 0, this event
    assert dash_value(app, info, "configured") == "yes"     # build 0, another event
    assert dash_value(app, info, "usb_disk_warning_percent") == "10"
    upgrade(app, updater_path, "before_service_start")
    assert dash_value(app, info, "usb_disk_warning_percent") == "20"  # row 3767
    assert dash_value(app, info, "run_ntpdate") == "yes"              # row 2520: not run
    assert dash_value(app, info, "eventpass") == "mail-Pass1"         # row 2178: not run
    assert "max protocol" not in app.read_text("/usr/velm/etc/smb.conf")  # build 0 row
    assert "update config for version: 3767" in "\n".join(app.syslog_texts())
    assert "update config for version: 2520" not in "\n".join(app.syslog_texts())
