"""Appliance profiles: plain dicts loaded from sim/profiles/<name>.json.

A profile declares what the simulated appliance looks like: the boot-media layout, the running
system's identity and version, the volumes, the system disk's partition table, the installed
system on the root partition, the boot device or the flash contents, and any extra files. Tests
load one, change fields, and hand it to Appliance.
"""

import copy
import json
import os

PROFILE_DIR = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "profiles")

# Fields every profile has, so that tests and the builder can rely on them being present.
DEFAULTS = {
    "name": "custom",
    "layout": "flash",  # "flash" (velm_dyn_module 0) or "bootdev" (velm_dyn_module 1)
    "raid": False,  # True: /dev/md0 is the system partition and supportraid="yes"
    "network_install": False,  # True: no /initrd (the program runs from the network installer)
    "system": {
        "unique": "velm_vs212j",
        "version": {
            "majorversion": "4",
            "minorversion": "0",
            "buildphase": "0",
            "buildnumber": "2000",
            "smallfixnumber": "0",
        },
        "velminfo": {},  # extra keys of /etc/velminfo.conf (None removes a base key)
        "defaults": {},  # extra keys of /etc.defaults/velminfo.conf
    },
    # The installed system on the root partition (/dev/md0 with RAID, else /dev/sda1 == /dev/hda1).
    # "fs": "ext4" | "ext2" | "none" (unformatted); unique/version null: same as "system";
    # "installed": false leaves the file system empty; "files": {path: text} extra files.
    "disk_system": {"fs": "ext4", "installed": True, "unique": None, "version": None},
    "tmp_size_mb": 64,
    "varlog_size_mb": 16,
    # Data volumes in mount-table order: {"size_mb": N (float for KB precision), "device":
    # name in /proc/mounts (default by kind), "readonly": bool}.
    "volumes": {"/volume1": {"size_mb": 256}},
    # The system disk /dev/hda: a DOS partition table written by sfdisk. Each partition has
    # "sectors" (512 bytes), optional "start" (sector) and "type" (hex, default "83").
    "disk": {
        "size_mb": None,  # null: just past the last partition
        "partitions": [
            {"start": 2048, "sectors": 530082, "type": "83"},
            {"sectors": 1048576, "type": "82"},
            {"start": 1587200, "sectors": 409600, "type": "83"},
        ],
    },
    "md0": {"size_kb": 2490368},  # the RAID array, used when "raid" is true
    # Boot device /dev/velmboot2 (layout "bootdev"): {"size_kb": 8192, "fs": "ext2", "images":
    # {name: bytes, or None to leave it out; empty: the package builder's sizes}, "seed": image
    # content seed (default: that of a package of the running build), "checksum": write
    # checksum.velm, "checksum_summary": its #Velmcksum line, "files": {extra path: text}}.
    "bootdev": None,
    "flash": None,  # flash section, consumed by the flash simulator (layout "flash")
    "files": {},  # extra files: path -> text, or {"content"|"base64": ..., "mode": 0o644}
    "remove": [],  # host paths hidden in the appliance (whiteouts in the overlay)
    "dirs": [],  # extra directories to create
    # {"build": N, "only": [area...] or null}: the appliance holds the lived-in configuration
    # as firmware N left it (velmsim.livedin.profile() sets this and merges the areas' files).
    "lived_in": None,
}


def merge(profile, overrides):
    """Returns `profile` with `overrides` merged in.

    Dicts merge key by key; any other value replaces. Inside "volumes" and "files" a value of None
    removes that entry (e.g. {"volumes": {"/volumeUSB1": None}}). To replace a dict wholesale,
    assign it on the loaded profile instead.
    """
    out = copy.deepcopy(profile)
    for key, value in (overrides or {}).items():
        if isinstance(value, dict) and isinstance(out.get(key), dict):
            if key in ("volumes", "files"):
                merged = dict(out[key])
                for k, v in value.items():
                    if v is None:
                        merged.pop(k, None)
                    elif isinstance(v, dict) and isinstance(merged.get(k), dict):
                        merged[k] = merge(merged[k], v)
                    else:
                        merged[k] = copy.deepcopy(v)
                out[key] = merged
            else:
                out[key] = merge(out[key], value)
        else:
            out[key] = copy.deepcopy(value)
    return out


def load_profile(name_or_path, overrides=None):
    """Loads sim/profiles/<name>.json (or a path to a JSON file) over the defaults."""
    path = name_or_path
    if os.sep not in name_or_path and not name_or_path.endswith(".json"):
        path = os.path.join(PROFILE_DIR, name_or_path + ".json")
    with open(path, encoding="utf-8") as f:
        data = json.load(f)
    prof = complete(data)
    return merge(prof, overrides) if overrides else prof


def complete(profile):
    """Fills the fields a hand-made or partly given profile lacks, and checks the values.

    Only missing fields are filled: the given volumes, partitions and files stay as given (and
    in their order, which is the order of the mount table)."""
    prof = copy.deepcopy(profile)
    for key, value in DEFAULTS.items():
        if key not in prof:
            prof[key] = copy.deepcopy(value)
        elif isinstance(value, dict) and isinstance(prof[key], dict) and key not in ("volumes", "files"):
            for sub, subvalue in value.items():
                prof[key].setdefault(sub, copy.deepcopy(subvalue))
    for sub in ("version", "velminfo", "defaults"):
        prof["system"].setdefault(sub, copy.deepcopy(DEFAULTS["system"][sub]))
    if prof["layout"] not in ("flash", "bootdev"):
        raise ValueError("profile layout must be 'flash' or 'bootdev', not %r" % prof["layout"])
    for mnt, vol in prof["volumes"].items():
        if not mnt.startswith("/") or "size_mb" not in vol:
            raise ValueError("volume %r needs an absolute path and size_mb" % mnt)
    if prof["layout"] == "bootdev" and not prof.get("bootdev"):
        raise ValueError("a bootdev profile needs a 'bootdev' section")
    return prof
