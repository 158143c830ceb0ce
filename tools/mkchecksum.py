#!/usr/bin/python3
"""Writes the boot checksum file "checksum.velm" for a set of boot images.

One data line per image: CRC, size, path, sample key, sample sum, separated by one blank:
  CRC         the first word that "/usr/bin/cksum -o 3 FILE" prints: the CRC-32 of zlib, decimal
  size        the file's size in bytes, decimal
  path        the file's name relative to the checked directory (no blanks)
  sample key  size + offset of a four-byte sample; offsets are chosen below size - 3 so that
              the checker never has to move them
  sample sum  the sum of the four bytes at the offset (each 0..255)
then, unless turned off, the summary line "#Velmcksum <sum of sizes> <sum of keys> <sum of sums>".

Symbolic links, devices, FIFOs and empty files get the fixed values the checker expects for them.

    mkchecksum.py [-C DIR] [-o FILE] [--no-summary] [--offset NAME=N ...] NAME...
"""

import argparse
import os
import stat
import sys
import zlib

EMPTY_SAMPLE = 2767
DEVICE_SAMPLES = ((stat.S_ISBLK, 2552), (stat.S_ISCHR, 1814), (stat.S_ISFIFO, 1824))


def default_offset(size):
    """A sample offset that the checker takes as it is: offset + 3 < size where possible."""
    if size < 4:
        return 0
    return min(size // 2, size - 4)


def data_fields(directory, name, offset=None):
    """(crc, size, path, key, sample) of one image, as the checker computes them."""
    path = os.path.join(directory, name)
    st = os.lstat(path)
    for is_kind, sample in DEVICE_SAMPLES:
        if is_kind(st.st_mode):
            return ("0", 0, name, 0, sample)
    if stat.S_ISLNK(st.st_mode):
        off = offset or 0
        return ("0", st.st_size, name, st.st_size + off, off)
    with open(path, "rb") as f:
        data = f.read()
    size = len(data)
    if size == 0:
        return ("0", 0, name, 0, EMPTY_SAMPLE)
    off = default_offset(size) if offset is None else offset
    if not 0 <= off < size:
        raise ValueError("sample offset %d outside %s (%d bytes)" % (off, name, size))
    # Where the checker would move the offset (a sample reaching the last 3 bytes), do the same,
    # so that an explicit offset still gives a line that checks.
    key_off = off
    if off + 3 >= size:
        off = off - 4 if off > 3 else (size - 4 if size > 3 else 0)
    sample = sum(data[off : off + min(size, 4)])
    return (str(zlib.crc32(data)), size, name, size + key_off, sample)


def checksum_text(directory, names, summary=True, offsets=None):
    """The contents of a checksum file for the named images of a directory."""
    offsets = offsets or {}
    lines = []
    sums = [0, 0, 0]
    for name in names:
        if any(c.isspace() for c in name):
            raise ValueError("image name %r holds a blank" % name)
        crc, size, path, key, sample = data_fields(directory, name, offsets.get(name))
        lines.append("%s %d %s %d %d\n" % (crc, size, path, key, sample))
        sums[0] += size
        sums[1] += key
        sums[2] += sample
    if summary:
        lines.append("#Velmcksum %d %d %d\n" % tuple(sums))
    return "".join(lines)


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("-C", "--dir", default=".", help="directory the names are relative to")
    ap.add_argument("-o", "--output", help="file to write (default: standard output)")
    ap.add_argument("--no-summary", action="store_true", help="leave out the #Velmcksum line")
    ap.add_argument("--offset", action="append", default=[], metavar="NAME=N",
                    help="sample offset for one image")
    ap.add_argument("names", nargs="+")
    args = ap.parse_args(argv)
    offsets = {}
    for item in args.offset:
        name, _, value = item.rpartition("=")
        offsets[name] = int(value, 0)
    text = checksum_text(args.dir, args.names, not args.no_summary, offsets)
    if args.output:
        with open(args.output, "w", encoding="utf-8") as f:
            f.write(text)
    else:
        sys.stdout.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
