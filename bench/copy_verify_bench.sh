#!/bin/bash
# copy_verify_bench.sh [BUILD_DIR] [SIZE_MB]: writes and verifies an image of SIZE_MB (16) MiB
# through UPDTCopyFile/UPDTVerifyFile, to the flash simulator's partition and to a plain file
# (tmpfs), next to dd (bs=16384) and cmp doing the same, inside the simulated appliance; prints
# the times, their ratios and the peak memory of each, and the peak memory for a 4x larger
# image to show that it does not grow with the image. Needs root (the appliance) and a build
# with -DUPDATER_SIM=ON and the bench targets (copy_verify_bench, flashsim, cksum).
set -euo pipefail
BUILD_DIR=$(realpath "${1:-$(dirname "$0")/../build}")
SIZE_MB=${2:-16}
ROOT=$(realpath "$(dirname "$0")/..")
for t in bench/copy_verify_bench sim/flashsim; do
    [ -x "$BUILD_DIR/$t" ] || { echo "$BUILD_DIR/$t is not built" >&2; exit 1; }
done
exec /usr/bin/python3 - "$ROOT" "$BUILD_DIR" "$SIZE_MB" <<'PY'
import sys
root, build, size_mb = sys.argv[1], sys.argv[2], int(sys.argv[3])
sys.path.insert(0, root + "/sim")
from velmsim import Appliance, load_profile

size = size_mb << 20
prof = load_profile("flash")
prof["flash"]["partitions"][1]["size"] = size + (1 << 20)  # zImage holds the whole image
prof["volumes"]["/volume1"]["size_mb"] = 12 * size_mb + 64
bench = build + "/bench/copy_verify_bench"
TIME = "/usr/bin/time -f 'wall_s=%e maxrss_kb=%M'"

def measure(app, cmd, prepare=":"):
    """Best of three runs of `cmd` (after `prepare` each time): wall seconds and peak KiB."""
    best = None
    for _ in range(3):
        r = app.sh("%s; %s %s" % (prepare, TIME, cmd), timeout=600)
        if r.returncode != 0:
            raise SystemExit("failed: %s\n%s%s" % (cmd, r.stdout, r.stderr))
        out = {}
        for word in (r.stdout + r.stderr).split():
            k, _, v = word.partition("=")
            try:
                out[k] = float(v)
            except ValueError:
                pass
        if best is None or out["wall_s"] < best["wall_s"]:
            best = out
    return best

def row(app, label, dst, image, prepare):
    n = size_of[image]
    copy = measure(app, "%s --progress copy %s %s" % (bench, image, dst), prepare)
    dd = measure(app, "dd if=%s of=%s bs=16384 conv=notrunc status=none" % (image, dst), prepare)
    verify = measure(app, "%s --progress verify %s %s" % (bench, image, dst))
    cmp = measure(app, "cmp -n %d %s %s" % (n, image, dst))
    # The read-back pass alone at our buffer size: what the partition costs to read.
    read = measure(app, "dd if=%s of=/dev/null bs=8192 count=%d status=none" % (dst, n // 8192))
    print("%-22s copy %6.3fs (dd %6.3fs, x%.2f)  verify %6.3fs (cmp %6.3fs, x%.2f; "
          "dd read bs=8192 %6.3fs)  peak %5d KiB (dd %d, cmp %d)"
          % (label, copy["wall_s"], dd["wall_s"], copy["wall_s"] / max(dd["wall_s"], 0.01),
             verify["wall_s"], cmp["wall_s"], verify["wall_s"] / max(cmp["wall_s"], 0.01), read["wall_s"],
             max(copy["maxrss_kb"], verify["maxrss_kb"]), dd["maxrss_kb"], cmp["maxrss_kb"]))
    return max(copy["maxrss_kb"], verify["maxrss_kb"])

size_of = {}
with Appliance(prof, build_dir=build) as app:
    for name, mb in (("img", size_mb), ("big", 4 * size_mb)):
        path = "/volume1/%s.bin" % name
        app.sh("head -c %d /dev/urandom > %s" % (mb << 20, path), check=True)
        size_of[path] = mb << 20
    print("image %d MiB; wall time of one write / one read-back process, best of 3 (/usr/bin/time, "
          "10 ms steps); progress record written when it changes; ratios ours/tool" % size_mb)
    row(app, "flash simulator", "/dev/mtd1", "/volume1/img.bin",
        "%s erase /dev/mtd1" % bench)
    row(app, "plain file (tmpfs)", "/volume1/plain.bin", "/volume1/img.bin",
        ": > /volume1/plain.bin")
    big = row(app, "plain file, 4x image", "/volume1/plain.bin", "/volume1/big.bin",
              ": > /volume1/plain.bin")
    print("peak memory with a %d MiB image: %d KiB (limit 8192 KiB)" % (4 * size_mb, big))
PY
