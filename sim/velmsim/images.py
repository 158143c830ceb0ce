"""Disk and file-system images of the simulated appliance, and the appliance's text files.

Images are sparse files on a tmpfs: a 700 MB system disk costs only the sectors written. File
systems are made with mkfs -d (populated without mounting anything on the host).
"""

import base64
import os
import subprocess
import tempfile

SECTOR = 512


def render_kv(pairs):
    """key="value" lines, the form the appliance writes its settings and VERSION files in."""
    return "".join('%s="%s"\n' % (k, v) for k, v in pairs.items())


def version_pairs(version):
    """The VERSION file keys of a profile's version dict, in the appliance's order."""
    order = ["majorversion", "minorversion", "buildphase", "buildnumber", "smallfixnumber"]
    out = {k: str(version[k]) for k in order if k in version and version[k] is not None}
    out.update({k: str(v) for k, v in version.items() if k not in out and v is not None})
    return out


def defaults_velminfo(prof, unique=None):
    """Keys of /etc.defaults/velminfo.conf for a profile (the factory defaults)."""
    system = prof["system"]
    pairs = {
        "unique": unique or system["unique"],
        "supportraid": "yes" if prof.get("raid") else "no",
        "maxdisks": "2" if prof.get("raid") else "1",
    }
    pairs.update({k: str(v) for k, v in system.get("defaults", {}).items() if v is not None})
    return pairs


def live_velminfo(prof):
    """Keys of /etc/velminfo.conf (the live settings); a key given as None is left out."""
    pairs = {"unique": prof["system"]["unique"], "hostname": "velmsim", "timezone": "UTC"}
    for k, v in prof["system"].get("velminfo", {}).items():
        if v is None:
            pairs.pop(k, None)
        else:
            pairs[k] = str(v)
    return pairs


def start_files(prof):
    """The files every appliance of `prof` starts with: its settings, the version files of the
    running system and its defaults, and the system crontab. {path: text}."""
    version = render_kv(version_pairs(prof["system"]["version"]))
    return {
        "/etc/velminfo.conf": render_kv(live_velminfo(prof)),
        "/etc.defaults/velminfo.conf": render_kv(defaults_velminfo(prof)),
        "/etc.defaults/VERSION": version,
        "/etc/VERSION": version,
        "/etc/crontab": (
            "MAILTO=\"\"\n"
            "PATH=/sbin:/bin:/usr/sbin:/usr/bin:/usr/velm/sbin:/usr/velm/bin\n"
            "#minute\thour\tmday\tmonth\twday\twho\tcommand\n"
        ),
    }


def file_entry(entry):
    """A profile's file entry, text or {"content" | "base64", "mode"} (mode as a number or an
    octal string), as (bytes, mode)."""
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
    return data, mode


def make_fs_image(path, size_bytes, fstype, files, label=None):
    """Makes an ext2/ext4 image of size_bytes holding `files` (inside path -> bytes or str)."""
    with tempfile.TemporaryDirectory(dir=os.path.dirname(path)) as root:
        for rel, data in files.items():
            dest = os.path.join(root, rel.lstrip("/"))
            os.makedirs(os.path.dirname(dest), exist_ok=True)
            with open(dest, "wb") as f:
                f.write(data.encode() if isinstance(data, str) else data)
        make_fs_from_dir(path, size_bytes, fstype, root, label)


def make_fs_from_dir(path, size_bytes, fstype, root, label=None):
    """Makes an ext2/ext4 image of size_bytes holding the tree of directory `root`."""
    with open(path, "ab") as f:
        f.truncate(size_bytes)
    cmd = ["mkfs." + fstype, "-q", "-F", "-d", root, "-E", "lazy_itable_init=1,nodiscard"]
    if fstype == "ext4":
        cmd[-1] += ",lazy_journal_init=1"
    if label:
        cmd += ["-L", label]
    cmd += [path, str(size_bytes // 1024)]
    subprocess.run(cmd, check=True, capture_output=True, env={"PATH": "/usr/sbin:/usr/bin:/sbin:/bin"})


def copy_into(src, dst, offset):
    """Copies the data extents of sparse file src into dst at byte offset (holes stay holes)."""
    with open(src, "rb") as fin, open(dst, "r+b") as fout:
        size = os.fstat(fin.fileno()).st_size
        pos = 0
        while pos < size:
            try:
                data_start = os.lseek(fin.fileno(), pos, os.SEEK_DATA)
            except OSError:
                break  # no data after pos
            hole = os.lseek(fin.fileno(), data_start, os.SEEK_HOLE)
            fin.seek(data_start)
            fout.seek(offset + data_start)
            remaining = hole - data_start
            while remaining:
                chunk = fin.read(min(remaining, 1 << 20))
                fout.write(chunk)
                remaining -= len(chunk)
            pos = hole


def layout_partitions(partitions):
    """Fills in each partition's start (after the previous one, aligned to 2048 sectors)."""
    out, next_start = [], 2048
    for number, p in enumerate(partitions, 1):
        start = p.get("start")
        if start is None:
            start = (next_start + 2047) // 2048 * 2048
        sectors = int(p["sectors"])
        out.append({"number": number, "start": int(start), "sectors": sectors, "type": str(p.get("type", "83"))})
        next_start = int(start) + sectors
    return out


def make_disk_image(path, disk):
    """Writes a sparse disk image with a DOS partition table made by sfdisk.

    Returns the partitions with their starts filled in."""
    parts = layout_partitions(disk.get("partitions", []))
    end = max([p["start"] + p["sectors"] for p in parts] + [2048])
    size = disk.get("size_mb")
    size_bytes = int(size) * 1024 * 1024 if size else (end + 2048) * SECTOR
    with open(path, "wb") as f:
        f.truncate(size_bytes)
    if parts:
        script = "label: dos\nunit: sectors\n" + "".join(
            "start=%d, size=%d, type=%s\n" % (p["start"], p["sectors"], p["type"]) for p in parts
        )
        subprocess.run(
            ["sfdisk", "--no-reread", "--no-tell-kernel", "-q", path],
            input=script,
            text=True,
            check=True,
            capture_output=True,
            env={"PATH": "/usr/sbin:/usr/bin:/sbin:/bin"},
        )
    return parts
