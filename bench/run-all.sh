#!/usr/bin/env bash
# Every speed figure against its peer, in one run (not run by CI; docs/benchmarks.md):
#   find    image /F against mdir, 7zz l, fls -r -p and the floor (bench/find_floor.cpp) at
#           200,000 and 1,000,000 files; long names on every entry against 8.3 only; --json
#           against text; an exFAT image against fls -r -p and its floor
#           (bench/exfat_find_floor.cpp); host /F against GNU find and
#           fdfind -j1;
#   modify  image 'A:\BIG\*.*' +A over 20,000 files against mattrib +a; host 'D:*.*' +A
#           against bench/change_floor.cpp and find -exec setfattr ... +;
#   free    the free-space count of a 1 TB FAT32 whose FSInfo does not know it, against a
#           plain 64 KB pread loop (bench/free_count_floor.cpp);
#   plot    find time against the number of files (20,000 to 1,000,000), image and host,
#           with mdir and GNU find, drawn by gnuplot into $MORVAL_BENCH_DIR/find-scaling.png;
#   depth   peak RSS of /F on a chain of nested folders 250 and 1,000 deep (image and host);
#   browser bench/browser_page_vs_less.sh;
#   containers bench/containers.sh: /F on a qcow2 and a VHD copy of the 200,000-file image,
#           against the raw image and against qemu-img convert to raw plus the raw run.
# The timed parts are bench/run_benches.py: commands as argument vectors, each checked to
# do its work before it is timed, runs interleaved pair by pair, medians and min-max,
# ratios MORVAL / peer, and each side's CPU time (user + system) beside its wall time.
#
# Usage: bench/run-all.sh [BUILD_DIR]   (default build/bench, configured with -DMORVAL_BENCH=ON
#        and built here: morval and the bench tools)
# MORVAL_BENCH_ONLY="find modify free plot depth browser containers" picks parts; MORVAL_BENCH_DIR keeps
# the fixtures between runs (about 8 GB on disk, most of it the million-file host tree);
# MORVAL_BENCH_RUNS sets the runs of each side (10 by default).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/bench}
runs=${MORVAL_BENCH_RUNS:-10}
parts=${MORVAL_BENCH_ONLY:-find modify free plot depth browser containers}
for tool in cmake ninja python3 mdir mattrib mcopy mkfs.fat fsck.fat 7zz fls fdfind setfattr getfattr gnuplot \
            /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/setup-deps)" >&2; exit 2; }
done
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVAL_BENCH=ON -DMORVAL_TESTS=OFF >/dev/null
ninja -C "$build" morval_bench_tools >/dev/null
build=$(realpath "$build")
morval=$build/morval
work=${MORVAL_BENCH_DIR:-$(mktemp -d /tmp/morval-bench-XXXXXX)}
mkdir -p "$work"
export MTOOLS_SKIP_CHECK=1

timed=()
for part in find modify free plot; do
  [[ " $parts " == *" $part "* ]] && timed+=("$part")
done
if [ ${#timed[@]} -gt 0 ]; then
  python3 bench/run_benches.py "$build" "$work" "$runs" "${timed[@]}"
fi

if [[ " $parts " == *" plot "* ]]; then
  gnuplot <<GP
set terminal png size 800,500
set output "$work/find-scaling.png"
set logscale xy
set xlabel "files"
set ylabel "seconds (median)"
set key left top
plot "$work/scaling.dat" using 1:2 with linespoints title "MORVAL /F, FAT32 image", \
     "" using 1:3 with linespoints title "mdir -/ -a, FAT32 image", \
     "" using 1:5 with linespoints title "MORVAL /F '*.TXT', host folder", \
     "" using 1:4 with linespoints title "GNU find -iname '*.txt' -printf '%s %t\\\\n', host folder"
GP
  echo "plot: $work/find-scaling.png"
fi

rss_kb() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }

if [[ " $parts " == *" depth "* ]]; then
  echo "== memory against depth (a chain of nested folders, one file in each)"
  for depth in 250 1000; do
    chain=$work/chain-$depth
    if [ ! -f "$chain.img" ]; then
      rm -rf "$chain"
      python3 -c 'import os,sys
os.mkdir(sys.argv[1]); os.chdir(sys.argv[1])
for i in range(int(sys.argv[2])):
    os.mkdir("D"); os.chdir("D"); os.close(os.open("F.TXT", os.O_CREAT | os.O_WRONLY, 0o644))' "$chain" "$depth"
      mkfs.fat -C -F 32 -S 512 -s 1 "$chain.img.tmp" 262144 >/dev/null
      MTOOLS_NO_VFAT=1 mcopy -s -i "$chain.img.tmp" "$chain"/* ::
      mv "$chain.img.tmp" "$chain.img"
    fi
    echo "   depth $depth: image $(rss_kb "$morval" --drive "A:=$chain.img" '*.*' /F) KB," \
         "host $(rss_kb "$morval" --drive "D:=$chain" '*.*' /F) KB"
  done
fi

if [[ " $parts " == *" browser "* ]]; then
  echo "== browser paging 10,000 entries (bench/browser_page_vs_less.sh)"
  bench/browser_page_vs_less.sh "$morval"
fi

if [[ " $parts " == *" containers "* ]]; then
  echo "== containers (bench/containers.sh)"
  [ -f "$work/big.img" ] || "$build/make_find_fixture" image "$work/big.img" 200000 short
  MORVAL_BENCH_DIR=$work MORVAL_BENCH_RUNS=$runs bench/containers.sh "$morval"
fi
