"""Writes the old-configuration fixture of the configuration-upgrade tests (the areas of
tests/system/oldconfig/, merged into the flash profile of the simulated appliance) into the
root this runs in: a private root of a unit test, never the machine's own. The files are those
the appliance starts with (settings, version files, crontab) and the areas' files; the
volumes' mount points are made as directories; the areas' setup commands (shares) run when
the system-test drivers are built.

usage: old_config_root.py SOURCE_DIR BUILD_DIR
"""

import base64
import os
import subprocess
import sys


def main():
    source, build = sys.argv[1], sys.argv[2]
    sys.path[:0] = [os.path.join(source, "sim"), os.path.join(source, "tests", "system")]
    import oldconfig
    from velmsim import images

    prof = oldconfig.old_profile()
    system = prof["system"]
    files = {
        "/etc/velminfo.conf": images.render_kv(images.live_velminfo(prof)),
        "/etc.defaults/velminfo.conf": images.render_kv(images.defaults_velminfo(prof)),
        "/etc.defaults/VERSION": images.render_kv(images.version_pairs(system["version"])),
        "/etc/VERSION": images.render_kv(images.version_pairs(system["version"])),
        "/etc/crontab": 'MAILTO=""\nPATH=/sbin:/bin:/usr/sbin:/usr/bin:/usr/velm/sbin:/usr/velm/bin\n'
        "#minute\thour\tmday\tmonth\twday\twho\tcommand\n",
    }
    files.update(prof.get("files", {}))
    for d in prof.get("dirs", []) + ["/usr/velm/etc", "/usr/velm/etc.defaults", "/etc/sysconfig"]:
        os.makedirs(d, exist_ok=True)
    for mnt in prof.get("volumes", {}):
        os.makedirs(mnt, exist_ok=True)
    for path, entry in files.items():
        mode = 0o644
        if isinstance(entry, dict):
            mode = entry.get("mode", 0o644)
            if isinstance(mode, str):
                mode = int(mode, 8)
            data = base64.b64decode(entry["base64"]) if "base64" in entry else entry.get("content", "")
        else:
            data = entry
        if isinstance(data, str):
            data = data.encode()
        os.makedirs(os.path.dirname(path), exist_ok=True)
        if os.path.lexists(path):
            os.unlink(path)
        with open(path, "wb") as f:
            f.write(data)
        os.chmod(path, mode)
    drivers = os.path.join(build, "tests", "system", "drivers")
    if os.access(os.path.join(drivers, "share_driver"), os.X_OK):
        for area in oldconfig.areas().values():
            for argv in area.get("setup", []):
                argv = [a.replace("@DRIVERS@", drivers) for a in argv]
                if os.access(argv[0], os.X_OK):
                    subprocess.run(argv, check=False, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)


if __name__ == "__main__":
    main()
