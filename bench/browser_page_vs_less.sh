#!/usr/bin/env bash
# The browser paging a 10,000-entry folder against less paging the same listing, on the
# same terminal (tmux, 80x25, tmux-256color): CPU time a page (from /proc/PID/schedstat),
# the process's context switches a page, the switches of two idle seconds, and the write
# calls a page (strace). Needs tmux, mtools, dosfstools, less and strace.
#
#   bench/browser_page_vs_less.sh [build/release/morval] [pages]
set -euo pipefail
morval=$(realpath "${1:-build/release/morval}")
pages=${2:-200}
work=$(mktemp -d)
trap 'tmux -S "$work/sock" kill-server 2>/dev/null || true; rm -rf "$work"' EXIT

mkdir "$work/files"
for i in $(seq 1 10000); do : > "$work/files/F$i.TXT"; done
mkfs.fat -C -F 32 "$work/big.img" 65536 >/dev/null
mcopy -i "$work/big.img" "$work/files"/* ::/
"$morval" --drive "A:=$work/big.img" 'A:*.*' > "$work/listing.txt"

tmux_() { tmux -S "$work/sock" "$@"; }

# measure NAME KEY COMMAND...
measure() {
  local name=$1 key=$2
  shift 2
  tmux_ -f /dev/null new-session -d -x 80 -y 25 -e TERM=tmux-256color "exec $*"
  sleep 1.5
  local pid t0 t1 s0 s1 s2
  pid=$(tmux_ display -p '#{pane_pid}')
  t0=$(awk '{print $1}' "/proc/$pid/schedstat")
  s0=$(awk '/^voluntary_ctxt_switches/{print $2}' "/proc/$pid/status")
  for _ in $(seq 1 "$pages"); do tmux_ send-keys "$key"; sleep 0.02; done
  sleep 1
  t1=$(awk '{print $1}' "/proc/$pid/schedstat")
  s1=$(awk '/^voluntary_ctxt_switches/{print $2}' "/proc/$pid/status")
  sleep 2
  s2=$(awk '/^voluntary_ctxt_switches/{print $2}' "/proc/$pid/status")
  tmux_ kill-server
  sleep 1  # the server is gone before the next one starts
  echo "$name: $(((t1 - t0) / pages / 1000)) us CPU a page, $(((s1 - s0) / pages)) switches a page," \
       "$((s2 - s1)) switches idle in 2 s"
}

measure morval x "$morval" --drive "A:=$work/big.img"
measure less Space less "$work/listing.txt"

# Write calls to the terminal for ten pages.
tmux_ -f /dev/null new-session -d -x 80 -y 25 -e TERM=tmux-256color \
  "strace -o $work/strace.log -e trace=write $morval --drive A:=$work/big.img; sleep 100"
sleep 1.5
before=$(grep -c '^write(1,' "$work/strace.log" || true)
for _ in $(seq 1 10); do tmux_ send-keys x; sleep 0.2; done
sleep 1
after=$(grep -c '^write(1,' "$work/strace.log" || true)
tmux_ kill-server
echo "morval: $(((after - before) / 10)) write() calls to the terminal a page"
