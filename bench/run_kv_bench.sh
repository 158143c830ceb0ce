#!/bin/bash
# run_kv_bench.sh [BUILD_DIR]: runs kv_bench on a tmpfs of its own (a private mount namespace,
# so the machine's mounts are untouched; /dev/shm when that is not possible) and prints, side
# by side from the one run: reading one key against `grep -m1`, setting one key against
# `sed -i`, on files of 100, 10,000 and 100,000 lines, and reading and replacing one section
# of a 1,000-section file. Times are wall-clock per operation; a ratio below 1 means the
# library is faster than the tool.
set -euo pipefail
BUILD_DIR=$(realpath "${1:-$(dirname "$0")/../build}")
BENCH="$BUILD_DIR/bench/kv_bench"
[ -x "$BENCH" ] || { echo "$BENCH is not built (cmake --build $BUILD_DIR --target kv_bench)" >&2; exit 1; }

MNT=$(mktemp -d /tmp/kv_bench.XXXXXX)
OUT=$(mktemp /tmp/kv_bench.json.XXXXXX)
trap 'rmdir "$MNT" 2>/dev/null || true; rm -f "$OUT"' EXIT
if unshare -m --propagation private true 2>/dev/null; then
    unshare -m --propagation private /bin/sh -c \
        'mount -t tmpfs -o size=256m tmpfs "$1" && KV_BENCH_DIR="$1" "$2" --benchmark_format=json --benchmark_out="$3" --benchmark_out_format=json >/dev/null' \
        sh "$MNT" "$BENCH" "$OUT"
    WHERE="private tmpfs"
else
    DIR=$(mktemp -d /dev/shm/kv_bench.XXXXXX)
    KV_BENCH_DIR="$DIR" "$BENCH" --benchmark_out="$OUT" --benchmark_out_format=json >/dev/null
    rm -rf "$DIR"
    WHERE="/dev/shm"
fi

/usr/bin/python3 - "$OUT" "$WHERE" <<'PY'
import json, sys
data = json.load(open(sys.argv[1]))
t = {b["name"]: b["real_time"] for b in data["benchmarks"]}  # microseconds
print("key/value and section files on %s (wall time per operation, microseconds)" % sys.argv[2])
print("%-42s %12s %12s %8s" % ("operation", "library", "tool", "ratio"))
for lines in (100, 10000, 100000):
    for ours, tool, label in (("BM_GetKeyValue", "BM_GrepM1", "read one key vs grep -m1"),
                              ("BM_SetKeyValue", "BM_SedInPlace", "set one key vs sed -i")):
        a, b = t["%s/%d" % (ours, lines)], t["%s/%d" % (tool, lines)]
        print("%-42s %12.1f %12.1f %8.3f" % ("%s, %d lines" % (label, lines), a, b, a / b))
print("%-42s %12.1f" % ("read one section of 1,000", t["BM_GetSection"]))
print("%-42s %12.1f" % ("replace one section of 1,000", t["BM_SetSection"]))
PY
