#!/usr/bin/env bash
# Every speed figure against its peer, in one run (not run by CI):
#   modify  '*.*' -A over 20,000 files of one FAT32 folder vs mattrib -a, and +H over
#           20,000 host files vs an in-process setxattr loop (bench/setxattr_loop.cpp);
#   find    the /F runs of bench/find_vs_peers.sh (200,000 files in 11,110 folders, image
#           and host folder) and the floor program (bench/floor.cpp) on the same image;
#   depth   peak RSS of /F on a chain of nested folders 250 and 1,000 deep (image and host);
#   plot    find time against the number of files, 2,000 to 1,000,000, for MORVAL,
#           mdir and GNU find, drawn by gnuplot into $MORVAL_BENCH_DIR/find-scaling.png;
#   browser bench/browser_page_vs_less.sh: CPU time, write calls and wake-ups a page of a
#           10,000-entry folder in the browser, against less paging the same listing;
#   containers bench/containers.sh: /F on a qcow2 and a VHD copy of the find's image, against
#           the raw image and against qemu-img convert to raw plus the raw run.
# Times are hyperfine medians (find_vs_peers.sh prints its own means); ratios are
# MORVAL / peer (below 1: MORVAL is faster). Peak RSS is GNU time's maximum resident set.
#
# Usage: bench/run-all.sh [MORVAL_BINARY]
# MORVAL_BENCH_ONLY="modify find depth plot browser containers" picks parts; MORVAL_BENCH_DIR keeps the
# fixtures between runs; MORVAL_BENCH_RUNS sets hyperfine's runs.
set -euo pipefail
cd "$(dirname "$0")/.."
morval=$(realpath "${1:-build/release/morval}")
runs=${MORVAL_BENCH_RUNS:-10}
parts=${MORVAL_BENCH_ONLY:-modify find depth plot browser containers}
for tool in hyperfine mattrib mcopy mmd mdir mkfs.fat python3 /usr/bin/time c++; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/setup-deps)" >&2; exit 2; }
done
work=${MORVAL_BENCH_DIR:-$(mktemp -d /tmp/morval-bench-XXXXXX)}
mkdir -p "$work"
export MTOOLS_SKIP_CHECK=1 MTOOLS_NO_VFAT=1 MORVAL_BENCH_DIR=$work MORVAL_BENCH_RUNS=$runs
c++ -O2 -o "$work/floor" bench/floor.cpp
c++ -O2 -o "$work/setxattr_loop" bench/setxattr_loop.cpp
c++ -O2 -o "$work/change_floor" bench/change_floor.cpp

median() { python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["results"][int(sys.argv[2])]["median"])' "$@"; }
rss_kb() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }
ratio_line() {  # LABEL JSON
  local m p
  m=$(median "$2" 0); p=$(median "$2" 1)
  printf '%-44s MORVAL %8.4f s  peer %8.4f s  ratio %5.2f\n' "$1" "$m" "$p" "$(python3 -c "print($m/$p)")"
}

flat_fixtures() {
  if [ ! -d "$work/flat" ]; then
    mkdir "$work/flat"
    python3 -c 'import os,sys
for i in range(20000): os.close(os.open(f"{sys.argv[1]}/F{i:05d}.DAT", os.O_CREAT|os.O_WRONLY, 0o644))' "$work/flat"
  fi
  if [ ! -f "$work/flat.img" ]; then
    mkfs.fat -C -F 32 -S 512 -s 1 -n FLAT "$work/flat.img.tmp" 262144 >/dev/null
    mmd -i "$work/flat.img.tmp" ::BIG
    mcopy -i "$work/flat.img.tmp" "$work"/flat/* ::BIG
    mv "$work/flat.img.tmp" "$work/flat.img"
  fi
}

if [[ " $parts " == *" modify "* ]]; then
  flat_fixtures
  img=$work/flat.img run_img=$work/run.img
  hyperfine -N --warmup 1 --runs "$runs" --export-json "$work/modify-image.json" \
    --prepare "cp --sparse=always $img $run_img" \
    "$morval --drive A:=$run_img A:\\BIG\\*.* -A" "mattrib -i $run_img -a ::BIG/*" >&2
  hyperfine -N --warmup 1 --runs "$runs" --export-json "$work/modify-host.json" \
    --prepare "$work/setxattr_loop $work/flat" \
    "$morval --drive D:=$work/flat D:*.* +H" "$work/setxattr_loop $work/flat" "$work/change_floor $work/flat" >&2
  cp --sparse=always "$img" "$run_img"
  echo "== modification runs (20,000 files in one folder)"
  ratio_line "image '*.*' -A vs mattrib -a" "$work/modify-image.json"
  ratio_line "host '*.*' +H vs setxattr loop" "$work/modify-host.json"
  floor_m=$(median "$work/modify-host.json" 0) floor_p=$(median "$work/modify-host.json" 2)
  printf '%-44s MORVAL %8.4f s  floor %7.4f s  ratio %5.2f\n' "host '*.*' +H vs its calls alone (change_floor)" \
    "$floor_m" "$floor_p" "$(python3 -c "print($floor_m/$floor_p)")"
  echo "   peak RSS: image $(rss_kb "$morval" --drive "A:=$run_img" 'A:\BIG\*.*' +A) KB," \
       "host $(rss_kb "$morval" --drive "D:=$work/flat" 'D:*.*' -H) KB"
fi

if [[ " $parts " == *" find "* ]]; then
  echo "== file find (bench/find_vs_peers.sh)"
  bench/find_vs_peers.sh "$morval"
  report=$("$morval" --drive "A:=$work/big.img" '*.*' /F | wc -c)
  # Both on one CPU, so that a move between CPUs on a shared machine weighs on neither.
  pin=""
  command -v taskset >/dev/null && pin="taskset -c $(( $(nproc) - 1 )) "
  hyperfine -N --warmup 5 --runs "$((runs * 3))" --export-json "$work/floor.json" --output=null \
    "$pin$morval --drive A:=$work/big.img *.* /F" "$pin$work/floor $work/big.img $report" >&2
  ratio_line "image /F vs floor (FAT + directories, $report bytes out)" "$work/floor.json"
fi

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
      mcopy -s -i "$chain.img.tmp" "$chain"/* ::
      mv "$chain.img.tmp" "$chain.img"
    fi
    echo "   depth $depth: image $(rss_kb "$morval" --drive "A:=$chain.img" '*.*' /F) KB," \
         "host $(rss_kb "$morval" --drive "D:=$chain" '*.*' /F) KB"
  done
fi

if [[ " $parts " == *" plot "* ]]; then
  command -v gnuplot >/dev/null || { echo "missing gnuplot (scripts/setup-deps)" >&2; exit 2; }
  echo "== find time against the number of files"
  : >"$work/scaling.dat"
  for files in 2000 20000 200000 1000000; do
    tree=$work/scale-$files
    if [ ! -f "$tree.img" ]; then
      rm -rf "$tree"
      python3 -c 'import os,sys
root, n = sys.argv[1], int(sys.argv[2])
for i in range(n):
    d = f"{root}/D{i // 20000}/E{(i // 200) % 100}"
    if i % 200 == 0: os.makedirs(d)
    os.close(os.open(f"{d}/F{i:07d}.TXT", os.O_CREAT | os.O_WRONLY, 0o644))' "$tree" "$files"
      mkfs.fat -C -F 32 -S 512 -s 1 "$tree.img.tmp" 4194304 >/dev/null
      mcopy -s -m -i "$tree.img.tmp" "$tree"/* ::
      mv "$tree.img.tmp" "$tree.img"
    fi
    hyperfine -N --warmup 1 --runs 3 --output=null --export-json "$work/scale-$files.json" \
      "$morval --drive A:=$tree.img *.* /F" "mdir -/ -a -i $tree.img ::" \
      "find $tree -iname *.txt -printf %s\\ %t\\n" "$morval --drive D:=$tree *.TXT /F" >&2
    echo "$files $(for i in 0 1 2 3; do median "$work/scale-$files.json" $i; done | tr '\n' ' ')" >>"$work/scaling.dat"
  done
  cat "$work/scaling.dat"
  gnuplot <<GP
set terminal png size 800,500
set output "$work/find-scaling.png"
set logscale xy
set xlabel "files"
set ylabel "seconds"
set key left top
plot "$work/scaling.dat" using 1:2 with linespoints title "MORVAL /F, FAT32 image", \
     "" using 1:3 with linespoints title "mdir -/ -a, FAT32 image", \
     "" using 1:5 with linespoints title "MORVAL /F, host folder", \
     "" using 1:4 with linespoints title "GNU find -iname -printf, host folder"
GP
  echo "plot: $work/find-scaling.png"
fi

if [[ " $parts " == *" browser "* ]]; then
  echo "== browser paging 10,000 entries (bench/browser_page_vs_less.sh)"
  bench/browser_page_vs_less.sh "$morval"
fi

if [[ " $parts " == *" containers "* ]]; then
  bench/containers.sh "$morval"
fi
