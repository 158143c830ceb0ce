"""The service-configuration steps of the configuration upgrade on an appliance holding the old
services configuration (sim/profiles/lived-in/services.json): each file they write is read by
the program that reads it on the appliance, and a second upgrade changes nothing."""

import json

from oldconfig import diff, old_profile, snapshot, startup_upgrade, watched_paths

CONFIGPARSER = (
    "import configparser, json, sys\n"
    "c = configparser.ConfigParser(interpolation=None, delimiters=('=',))\n"
    "c.optionxform = str\n"
    "c.read_file(open(sys.argv[1]))\n"
    "print(json.dumps({s: dict(c[s]) for s in c.sections()}))\n"
)


def configparser_read(app, path):
    r = app.run(["/usr/bin/python3", "-c", CONFIGPARSER, path])
    assert r.returncode == 0, r.stderr
    return json.loads(r.stdout)


def upgraded(appliance, updater_path):
    app = appliance(old_profile(only=["services"]))
    startup_upgrade(app, updater_path)
    return app


def test_time_zone_reapplied_and_read_by_zdump_and_the_c_library(appliance, updater_path):
    app = upgraded(appliance, updater_path)
    assert "update zoneinfo: Europe/Berlin" in app.syslog_texts()
    assert app.read("/etc/localtime") == app.read("/usr/share/zoneinfo/Europe/Berlin")
    rule = app.read_text("/etc/TZ")
    assert rule == "CET-1CEST,M3.5.0,M10.5.0/3\n"
    # zdump reads the installed file as the zone itself.
    zone = app.run(["zdump", "-v", "-c", "2024,2026", "Europe/Berlin"]).stdout
    local = app.run(["zdump", "-v", "-c", "2024,2026", "/etc/localtime"]).stdout
    assert zone.replace("Europe/Berlin", "X") == local.replace("/etc/localtime", "X")
    assert "CEST" in local
    # date: the default zone (/etc/localtime), the rule of /etc/TZ and the zone name agree.
    for when in ("@1704067200", "@1719792000", "@4102444800"):
        fmt = ["date", "-d", when, "+%F %T %Z %z"]
        by_name = app.run(fmt, env={"TZ": "Europe/Berlin"}).stdout
        assert app.run(fmt, env={"TZ": rule.strip()}).stdout == by_name
        assert app.sh("unset TZ; " + " ".join("'%s'" % a for a in fmt)).stdout == by_name


def test_service_files_migrated_and_read_by_their_programs(appliance, updater_path):
    app = upgraded(appliance, updater_path)
    for gone in ("/usr/velm/etc/manutil.conf", "/usr/velm/etc/php.ini",
                 "/usr/velm/apache/conf/server-ca.crt", "/etc/ld.so.preload",
                 "/var/services/homes/admin/.profile", "/usr/local/etc/rc.d/PhotoStation.sh",
                 "/usr/local/sbin/ipsec", "/usr/local/lib/ipsec", "/usr/local/libexec/ipsec"):
        assert not app.exists(gone), gone
    assert app.exists("/usr/local/etc/rc.d/custom.sh")  # its package is not installed
    assert app.read_text("/usr/velm/etc/ssl/ssl.intercrt/server-ca.crt").startswith("-----BEGIN")
    assert app.read_text("/usr/sbin/ipsec") == "#!/bin/sh\necho ipsec\n"
    assert app.exists("/usr/velm/ipsec/lib/libcharon.so")
    assert app.exists("/usr/velm/ipsec/libexec/charon")

    # busybox sed added the inherit line after the rewrite switch, in alternate-port sites only.
    for site in ("/usr/velm/etc/sites-available/web.alt_port.conf",
                 "/usr/velm/etc/sites-enabled/web.alt_port.conf"):
        assert "    RewriteEngine on\nRewriteOptions Inherit\n    RewriteRule" in app.read_text(site)
    assert "Inherit" not in app.read_text("/usr/velm/etc/sites-enabled/web.conf")

    # configparser reads the dynamic DNS accounts and the firewall service.
    ddns = configparser_read(app, "/etc/ddns.conf")
    assert ddns["Velmorin"]["enable_heartbeat"] == "yes"
    assert "DNSPod.com" not in ddns
    assert ddns["DNSPod.cn"] == {"enable": "yes", "provider": "DNSPod.cn", "username": "me"}
    sc = "/usr/velm/etc/services.d/velm_tftpsys.sc"
    assert configparser_read(app, sc) == {"TFTP": {
        "title": '"TFTP"', "title_key": '"firewall:firewall_service_opt_tftp"',
        "desc": '"TFTP"', "desc_key": '"firewall:firewall_service_desc_tftp"',
        "port_forward": '"yes"', "dst.ports": '"69/udp"'}}
    mode = app.run(["stat", "-c", "%a", "/usr/velm/etc/services.d"]).stdout.strip()
    assert mode == "755"

    # VPN client: the settings file has the plugin key, the OpenVPN file its plugin line.
    plugin = ("/lib/openvpn/openvpn-down-root.so "
              "/usr/velm/etc.defaults/velmvpnclient/scripts/ip-down")
    vpn = "/usr/velm/etc/velmvpnclient/openvpn/"
    assert app.read_text(vpn + "ovpn_1.conf").splitlines() == [
        'conf_name="office"', 'plugin="%s"' % plugin, "port=1194"]
    # The scripts source it: dash reads the whole value and runs nothing.
    r = app.run(["/bin/dash", "-c", '. %sovpn_1.conf && printf %%s "$plugin"' % vpn])
    assert r.returncode == 0 and r.stdout == plugin
    assert app.read_text(vpn + "client_o1").splitlines() == [
        "client", "dev tun", "proto udp", "remote vpn.example 1194", "plugin " + plugin, "verb 3"]
    assert app.read_text(vpn + "ovpn_1.txt") == "plugin=/lib/openvpn/old.so\n"

    # The login profile from the firmware, which dash runs.
    assert app.read_text("/etc/profile") == app.read_text("/etc.defaults/profile")
    r = app.run(["/bin/dash", "-c", ". /etc/profile; echo $PATH"])
    assert r.returncode == 0 and r.stdout.strip() == "/sbin:/bin:/usr/sbin:/usr/bin"

    backup = "/usr/velm/etc/packages/PostHarbor/OldConf/"
    assert app.read_text(backup + "main.cf") == "myhostname = old.example\n"
    assert sorted(app.listdir(backup)) == ["aliases", "dovecot.conf", "main.cf", "master.cf"]


def test_second_upgrade_changes_nothing_and_keeps_the_mail_backup(appliance, updater_path):
    app = upgraded(appliance, updater_path)
    paths = watched_paths(only=["services"])
    once = snapshot(app, paths)
    # The new firmware's mail package rewrote its configuration since the first run.
    app.write("/usr/velm/postharbor/etc/main.cf", "myhostname = new.example\n")
    startup_upgrade(app, updater_path)
    assert diff(once, snapshot(app, paths)) == []
    backup = "/usr/velm/etc/packages/PostHarbor/OldConf/main.cf"
    assert app.read_text(backup) == "myhostname = old.example\n"
