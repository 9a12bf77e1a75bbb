#!/usr/bin/env bash
# The cost of a virtual machine's container: /F over the 200,000-file image of
# bench/find_vs_peers.sh kept as a qcow2 and as a dynamic VHD (read through qemu-nbd),
# against the same find on the raw image (the container's overhead) and against what a
# user does without MORVAL's containers: qemu-img convert to raw, then the raw find.
# Ratios are MORVAL on the container / the other (below 1: the container is cheaper).
# Each container's report is first checked to be the raw image's, byte for byte.
#
# Usage: bench/containers.sh [MORVAL_BINARY]   (default build/release/morval)
# MORVAL_BENCH_DIR=DIR keeps the images there (big.img is made by find_vs_peers.sh when
# missing); MORVAL_BENCH_RUNS=N sets hyperfine's runs (default 10).
set -euo pipefail
cd "$(dirname "$0")/.."
morval=$(realpath "${1:-build/release/morval}")
runs=${MORVAL_BENCH_RUNS:-10}
for tool in hyperfine qemu-img qemu-nbd python3; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/setup-deps)" >&2; exit 2; }
done
work=${MORVAL_BENCH_DIR:-$(mktemp -d /tmp/morval-bench-XXXXXX)}
mkdir -p "$work"
export MORVAL_BENCH_DIR=$work
if [ ! -f "$work/big.img" ]; then
  echo "making the 200,000-file image (bench/find_vs_peers.sh)" >&2
  MORVAL_BENCH_RUNS=2 bench/find_vs_peers.sh "$morval" >/dev/null || true
  [ -f "$work/big.img" ] || { echo "bench/find_vs_peers.sh made no $work/big.img" >&2; exit 2; }
fi
img=$work/big.img
[ -f "$work/big.qcow2" ] || qemu-img convert -O qcow2 "$img" "$work/big.qcow2"
[ -f "$work/big.vhd" ] || qemu-img convert -O vpc -o subformat=dynamic,force_size=on "$img" "$work/big.vhd"

median() { python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["results"][int(sys.argv[2])]["median"])' "$@"; }

expected=$("$morval" --drive "A:=$img" '*.*' /F | md5sum)
echo "== /F on containers (200,000 files; $(du -h --apparent-size "$img" | cut -f1) raw image)"
for box in big.qcow2:qcow2 big.vhd:vpc; do
  file=$work/${box%%:*} format=${box##*:}
  got=$("$morval" --drive "A:=$file" '*.*' /F | md5sum)
  [ "$got" = "$expected" ] || { echo "the find on $file is not the raw image's" >&2; exit 1; }
  hyperfine --warmup 1 --runs "$runs" --output=null --export-json "$work/container-$format.json" \
    "$morval --drive A:=$file '*.*' /F" \
    "$morval --drive A:=$img '*.*' /F" \
    "qemu-img convert -f $format -O raw $file $work/converted.img && $morval --drive A:=$work/converted.img '*.*' /F" >&2
  rm -f "$work/converted.img"
  c=$(median "$work/container-$format.json" 0) r=$(median "$work/container-$format.json" 1)
  v=$(median "$work/container-$format.json" 2)
  printf '%-10s /F %8.4f s  raw %8.4f s  ratio %5.2f   convert+raw %8.4f s  ratio %5.2f\n' "$format" "$c" "$r" \
    "$(python3 -c "print($c/$r)")" "$v" "$(python3 -c "print($c/$v)")"
done
