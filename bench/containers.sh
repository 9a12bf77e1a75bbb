#!/usr/bin/env bash
# The cost of a virtual machine's container: /F over the 200,000-file image of
# bench/run-all.sh kept as a qcow2 and as a dynamic VHD (read through qemu-nbd),
# against the same find on the raw image (the container's overhead) and against what a
# user does without MORVAL's containers: qemu-img convert to raw, then the raw find.
# Ratios are MORVAL on the container / the other (below 1: the container is cheaper).
# Each container's report is first checked to be the raw image's, byte for byte.
# Last, a qcow2 of a tree whose folders lie side by side (packed.img, made here), where
# the container's read windows serve many folders a request.
#
# Usage: bench/containers.sh [MORVAL_BINARY]   (default build/release/morval)
# MORVAL_BENCH_DIR=DIR keeps the images there (big.img is made by bench/run-all.sh, with
# the bench target make_find_fixture); MORVAL_BENCH_RUNS=N sets hyperfine's runs (default 10).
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
[ -f "$work/big.img" ] || { echo "no $work/big.img: bench/run-all.sh makes it (MORVAL_BENCH_ONLY=containers)" >&2; exit 2; }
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

# Folders that lie side by side (40,000 empty files in 400 folders, no file data between
# them): here a container's read windows hold many folders a request.
packed=$work/packed.img
if [ ! -f "$packed" ]; then
  for tool in mkfs.fat mcopy; do command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 2; }; done
  tree=$(mktemp -d "$work/packed-tree-XXXXXX")
  python3 -c 'import os, sys
for d in range(400):
    p = os.path.join(sys.argv[1], "T", "D%04d" % d); os.makedirs(p)
    for f in range(100): open(os.path.join(p, "F%04d.DAT" % f), "w").close()' "$tree"
  truncate -s 400M "$packed.part" && mkfs.fat -F 32 "$packed.part" >/dev/null &&
    MTOOLS_NO_VFAT=1 mcopy -s -i "$packed.part" "$tree/T" :: && mv "$packed.part" "$packed"
  rm -rf "$tree"
fi
[ -f "$work/packed.qcow2" ] || qemu-img convert -O qcow2 "$packed" "$work/packed.qcow2"
expected=$("$morval" --drive "A:=$packed" '*.*' /F | md5sum)
got=$("$morval" --drive "A:=$work/packed.qcow2" '*.*' /F | md5sum)
[ "$got" = "$expected" ] || { echo "the find on $work/packed.qcow2 is not the raw image's" >&2; exit 1; }
hyperfine --warmup 1 --runs "$runs" --output=null --export-json "$work/container-packed.json" \
  "$morval --drive A:=$work/packed.qcow2 '*.*' /F" "$morval --drive A:=$packed '*.*' /F" >&2
c=$(median "$work/container-packed.json" 0) r=$(median "$work/container-packed.json" 1)
printf '%-10s /F %8.4f s  raw %8.4f s  ratio %5.2f   (folders side by side)\n' qcow2 "$c" "$r" "$(python3 -c "print($c/$r)")"
