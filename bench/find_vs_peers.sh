#!/usr/bin/env bash
# The file find ("/F") against its peers on the same tree, in one run:
#   a FAT32 image:  morval --drive A:=IMG '*.*' /F   vs  mdir -/ -i IMG ::
#   a host folder:  morval --drive D:=DIR '*.TXT' /F vs  find DIR -iname '*.txt' -printf '%s %t\n'
#   an exFAT image: morval --drive A:=IMG '*.*' /F   vs  fls -r -p IMG (sleuthkit)
# All hold 200,000 files in 11,110 folders (10 x 10 x 10 x 10 leaf folders of 20
# files, a quarter of them .TXT). Times are hyperfine means; a ratio above 1 means
# MORVAL is faster. The same image find with --json (JSON Lines with long names) is timed
# against the text report: its cost is given as a ratio (JSON / text). Peak memory is GNU
# time's maximum resident set; a second image of the same depth and a tenth of the size
# shows that memory follows depth, not size.
#
# Usage: bench/find_vs_peers.sh [MORVAL_BINARY]   (default build/release/morval)
# MORVAL_BENCH_DIR=DIR keeps the tree and images there between runs (built when missing).
# MORVAL_BENCH_RUNS=N sets hyperfine's runs (default 10).
set -euo pipefail
cd "$(dirname "$0")/.."
morval=$(realpath "${1:-build/release/morval}")
runs=${MORVAL_BENCH_RUNS:-10}
for tool in hyperfine mdir mcopy mkfs.fat fls c++ python3 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/setup-deps)" >&2; exit 2; }
done
[ -x "$morval" ] || { echo "no MORVAL binary at $morval" >&2; exit 2; }

if [ -n "${MORVAL_BENCH_DIR:-}" ]; then
  work=$MORVAL_BENCH_DIR
  mkdir -p "$work"
else
  work=$(mktemp -d /tmp/morval-bench-XXXXXX)
  trap 'rm -rf "$work"' EXIT
fi
export MTOOLS_SKIP_CHECK=1 MTOOLS_NO_VFAT=1

# make_tree DIR LEAVES_PER_FOLDER: 10 x 10 x 10 x LEAVES leaf folders of 20 empty files.
make_tree() {
  python3 - "$1" "$2" <<'PY'
import os, sys
root, leaves = sys.argv[1], int(sys.argv[2])
os.mkdir(root)
flags = os.O_CREAT | os.O_WRONLY | os.O_EXCL
n = 0
for a in range(10):
    for b in range(10):
        for c in range(10):
            for d in range(leaves):
                p = f"{root}/D{a}/D{b}/D{c}/D{d}"
                os.makedirs(p)
                for f in range(20):
                    ext = "TXT" if f % 4 == 0 else "DAT"
                    os.close(os.open(f"{p}/F{n:06d}.{ext}", flags, 0o644))
                    n += 1
PY
}

# make_image TREE IMAGE: a FAT32 superfloppy holding TREE, in on-disk order as mcopy writes it.
make_image() {
  mkfs.fat -C -F 32 -n BENCH "$2" 262144 >/dev/null
  mcopy -s -m -i "$2" "$1"/* ::
}

# make_exfat IMAGE: the same tree as an exFAT image, made by the tests' image builder.
make_exfat() {
  c++ -std=c++20 -O2 -Itests bench/make_exfat_tree.cpp tests/support/exfat_image_builder.cpp -o "$work/make_exfat_tree"
  "$work/make_exfat_tree" "$1" 10
}

start=$(date +%s)
[ -d "$work/tree" ] || make_tree "$work/tree" 10
[ -f "$work/big.img" ] || make_image "$work/tree" "$work/big.img"
[ -d "$work/small-tree" ] || make_tree "$work/small-tree" 1
[ -f "$work/small.img" ] || make_image "$work/small-tree" "$work/small.img"
[ -f "$work/exfat.img" ] || make_exfat "$work/exfat.img"
echo "fixtures ready in $(( $(date +%s) - start )) s under $work" >&2

img=$work/big.img tree=$work/tree
m_img="$morval --drive A:=$img '*.*' /F"
p_img="mdir -/ -i $img ::"
m_host="$morval --drive D:=$tree '*.TXT' /F"
p_host="find $tree -iname '*.txt' -printf '%s %t\n'"
m_small="$morval --drive A:=$work/small.img '*.*' /F"
m_json="$morval --json --drive A:=$img '*.*' /F"
m_exfat="$morval --drive A:=$work/exfat.img '*.*' /F"
p_exfat="fls -r -p $work/exfat.img"

# The reports must be complete before they are timed.
eval "$m_img" | tail -n 1 | grep -q "Total of 200001 files found"
eval "$m_host" | tail -n 1 | grep -q "Total of 50000 files found"
eval "$m_json" | tail -n 1 | grep -q '"entries":200001,'
eval "$m_exfat" | tail -n 1 | grep -q "Total of 200001 files found"
[ "$(eval "$p_exfat" | grep -cE '^r/r .*\.(TXT|DAT)$')" -eq 200000 ]

hyperfine -N --warmup 2 --runs "$runs" --export-json "$work/image.json" "$m_img" "$p_img" >&2
hyperfine --warmup 2 --runs "$runs" --export-json "$work/host.json" "$m_host > /dev/null" "$p_host > /dev/null" >&2
hyperfine -N --warmup 2 --runs "$runs" --export-json "$work/json.json" "$m_img" "$m_json" >&2
hyperfine -N --warmup 1 --runs "$runs" --export-json "$work/exfat.json" "$m_exfat" "$p_exfat" >&2

peak_kb() { /usr/bin/time -f %M sh -c "$1 > /dev/null" 2>&1 >/dev/null | tail -n 1; }

python3 - "$work" "$(peak_kb "$m_img")" "$(peak_kb "$p_img")" "$(peak_kb "$m_host")" "$(peak_kb "$p_host")" \
  "$(peak_kb "$m_small")" "$(peak_kb "$m_exfat")" "$(peak_kb "$p_exfat")" <<'PY'
import json, sys
work = sys.argv[1]
rss = [int(x) for x in sys.argv[2:]]
def means(name):
    r = json.load(open(f"{work}/{name}.json"))["results"]
    return r[0]["mean"], r[0]["stddev"], r[1]["mean"], r[1]["stddev"]
rows = [("FAT32 image, '*.*' /F", "mdir -/", means("image"), rss[0], rss[1]),
        ("host folder, '*.TXT' /F", "find -iname -printf", means("host"), rss[2], rss[3]),
        ("exFAT image, '*.*' /F", "fls -r -p", means("exfat"), rss[5], rss[6])]
print("| case | MORVAL | peer | peer | ratio (peer / MORVAL) | MORVAL peak RSS | peer peak RSS |")
print("|---|---|---|---|---|---|---|")
for case, peer, (m, ms, p, ps), mr, pr in rows:
    print(f"| {case} | {m*1000:.0f} ms ± {ms*1000:.0f} | {peer} | {p*1000:.0f} ms ± {ps*1000:.0f} | {p/m:.2f} | {mr} KB | {pr} KB |")
print()
print(f"MORVAL peak RSS, same depth: 20,000 files {rss[4]} KB, 200,000 files {rss[0]} KB")
text, _, as_json, _ = means("json")
print(f"FAT32 image, '*.*' /F with --json: {as_json*1000:.0f} ms against {text*1000:.0f} ms of text, "
      f"a cost of {as_json/text:.2f} x (at most 1.5 x)")
PY
