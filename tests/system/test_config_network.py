"""Network, directory-service and shared-folder migrations on an appliance holding the old
network configuration (sim/profiles/lived-in/network.json): what the appliance's own programs
read afterwards, and that the machine running the appliance keeps its name."""

import socket

import pytest

from conftest import driver_program
from oldconfig import old_profile, prepare, startup_upgrade


@pytest.fixture
def upgraded(appliance, updater_path, build_dir):
    app = appliance(old_profile(only=["network"]))
    prepare(app, build_dir, only=["network"])
    host_name = socket.gethostname()
    startup_upgrade(app, updater_path)
    assert socket.gethostname() == host_name
    assert_rows_succeeded(app)
    return app


# Builds of the versioned rows of these steps. The runs as a whole may report failures of
# other areas' steps, whose old configuration this appliance does not hold.
NETWORK_ROW_BUILDS = (2534, 2615, 3142, 3157, 3738)


def assert_rows_succeeded(app):
    failed = [line for line in app.syslog_texts()
              if any(line.endswith("failed to exec %d" % build) for build in NETWORK_ROW_BUILDS)]
    assert failed == []


def kv(text):
    out = {}
    for line in text.splitlines():
        if "=" in line:
            key, value = line.split("=", 1)
            out[key.strip()] = value.strip().strip('"')
    return out


def test_host_name_file_and_running_name(upgraded):
    app = upgraded
    assert app.read_text("/etc/hostname") == "velm-old\n"
    assert app.run(["/bin/hostname"]).stdout.strip() == "velm-old"


def test_guest_network_files_are_read_by_dnsmasq_and_the_shell(upgraded):
    app = upgraded
    conf = "/etc/dhcpd/dhcpd-gbr-gbr.conf"
    assert "dhcp-range=set:gbr,10.0.1.2,10.0.1.254,255.255.255.0,86400\n" in app.read_text(conf)
    assert app.read_text("/etc/dhcpd/dhcpd-gbr-gbr.info") == 'enable="no"\n'
    r = app.run(["dnsmasq", "--test", "--conf-file=" + conf])
    assert r.returncode == 0, r
    r = app.run(["dash", "-c", ". /etc/sysconfig/network-scripts/ifcfg-gbr && echo $DEVICE $IPADDR $PRIMARY"])
    assert r.stdout == "gbr 10.0.1.1 gwlan\n", r
    # The wireless LAN of a model with PCI wireless stays.
    assert app.exists("/etc/dhcpd/dhcpd-lbr0-lbr0.conf")


def test_domain_left_and_settings_recorded(upgraded):
    app = upgraded
    r = app.run(["testparm", "-s", "/usr/velm/etc/smb.conf"])
    assert r.returncode == 0, r
    shown = r.stdout.lower()  # testparm shows what differs from the defaults
    assert "security = user" in shown and "realm" not in shown and "workgroup" not in shown
    assert "\tworkgroup=WorkGroup\n" in app.read_text("/usr/velm/etc/smb.conf")
    info = kv(app.read_text("/etc/velminfo.conf"))
    assert info["domainjoined"] == "no" and info["enableduserhome"] == "no"
    assert "domain_dns" not in info and "cifs_recycle_bin_enabled" not in info
    assert app.read_text("/etc/resolv.conf.static") == "nameserver\t10.1.1.53\n"
    assert app.read_text("/etc/resolv.conf") == "nameserver\t10.1.1.53\n"


def test_register_nic_keeps_present_interfaces(upgraded):
    text = upgraded.read_text("/usr/velm/etc/smbinfo.conf")
    assert "\tregister nic=eth0\n" in text and "\tserver signing=auto\n" in text


def test_nsswitch_names_winbind_first_and_is_read_by_the_c_library(upgraded):
    app = upgraded
    assert app.read_text("/etc/nsswitch.conf") == (
        "passwd: files winbind ldap\nshadow: files winbind ldap\ngroup: files winbind ldap\nhosts: files dns\n")
    r = app.run(["getent", "passwd", "root"])
    assert r.returncode == 0 and r.stdout.startswith("root:"), r


def test_every_share_has_its_recycle_bin(upgraded, build_dir):
    app = upgraded
    r = app.run([driver_program(build_dir, "share_driver"), "list"]).check()
    assert r.stdout.splitlines() == [
        "docs /volume1/docs yes", "usbshare1 /volumeUSB1/usbshare1 yes", "video /volume1/video yes"]
    r = app.run(["db5.3_dump", "-p", "/usr/velm/etc/share.db"]).check()
    assert "recyclebin=yes" in r.stdout


def test_domain_dns_server_answers_through_the_c_library(appliance, updater_path, build_dir):
    # The old domain DNS server is a DNS server on the appliance itself: once the upgrade has
    # made it the static server, the C library's resolver asks it.
    app = appliance(old_profile(only=["network"], overrides={"system": {"velminfo": {"domain_dns": "127.0.0.1"}}}))
    prepare(app, build_dir, only=["network"])
    startup_upgrade(app, updater_path)
    assert_rows_succeeded(app)
    app.run(["dnsmasq", "--no-resolv", "--no-hosts", "--user=root", "--listen-address=127.0.0.1",
             "--bind-interfaces", "--address=/probe.test/10.9.8.7", "--pid-file=/tmp/dnsmasq.pid"]).check()
    r = app.run(["getent", "hosts", "probe.test"])
    assert r.returncode == 0 and r.stdout.split() == ["10.9.8.7", "probe.test"], r
