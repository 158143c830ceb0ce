"""Writes the old-configuration fixture of the configuration-upgrade tests (the areas of
tests/system/oldconfig/, merged into the flash profile of the simulated appliance) into the
root this runs in: a private root of a unit test, never the machine's own. The files are those
the appliance starts with (settings, version files, crontab) and the areas' files; the
volumes' mount points are made as directories; the areas' setup commands (shares) run when
the system-test drivers are built.

usage: old_config_root.py SOURCE_DIR BUILD_DIR
"""

import os
import subprocess
import sys


def main():
    source, build = sys.argv[1], sys.argv[2]
    sys.path[:0] = [os.path.join(source, "sim"), os.path.join(source, "tests", "system")]
    import oldconfig
    from velmsim import images

    prof = oldconfig.old_profile()
    files = images.start_files(prof)
    files.update(prof.get("files", {}))
    for d in prof.get("dirs", []) + ["/usr/velm/etc", "/usr/velm/etc.defaults", "/etc/sysconfig"]:
        os.makedirs(d, exist_ok=True)
    for mnt in prof.get("volumes", {}):
        os.makedirs(mnt, exist_ok=True)
    for path, entry in files.items():
        data, mode = images.file_entry(entry)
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
