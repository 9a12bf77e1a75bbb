#!/usr/bin/env bash
# Makes docs/screenshot.png, the README's picture of the browser's main screen:
#
#   docs/tools/make_screenshot.sh [BUILD_DIR]        (BUILD_DIR defaults to build/release)
#
# It builds the morval_screen_dump tool (the real start-up and browser on a console that
# dumps its cells at the first key wait), formats a 1.44 MB floppy image with mkfs.fat and
# fills it with mtools, dumps the main screen of that floppy, and draws the dump with
# render_screen.py. Needs what scripts/setup-deps installs.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/release}
[ -f "$build/CMakeCache.txt" ] || cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target morval_screen_dump -j"$(nproc)" >/dev/null

work=$(mktemp -d /tmp/morval-screenshot.XXXXXX)
trap 'rm -rf "$work"' EXIT
img=$work/floppy.img
export MTOOLS_SKIP_CHECK=1

# A boot floppy of the time: its label, the system files, a few folders, documents.
mkfs.fat -C -i 1994ABCD -n MORVAL "$img" 1440 >/dev/null

# name, size in bytes, attributes for mattrib (mcopy sets the archive bit itself)
files=(
  "IO.SYS      40774 +r +h +s"
  "MSDOS.SYS   38138 +r +h +s"
  "COMMAND.COM 54645 +r"
  "DRVSPACE.BIN 66294 +r +h +s"
  "AUTOEXEC.BAT  212"
  "CONFIG.SYS    188"
)
dirs=(DOS GAMES UTILS)
later_files=(
  "README.TXT   9301 +r"
  "LETTER.DOC  24320"
  "BUDGET.WK1  11522 -a"
  "PHOTO.PCX   61440 -a"
  "BOOTLOG.TXT  2048 +h"
  "SECRET.DAT    512 +h -a"
  "NOTES.TXT    1337"
  "SETUP.EXE   88112 +r"
  "DISK.ID        16 +h +s -a"
  "MOUSE.COM   56408"
  "KEYB.COM    14983"
  "FORMAT.COM  22916 +r -a"
  "CHKDSK.EXE  12241"
  "EDIT.COM      413"
  "QBASIC.EXE 194309"
  "HELP.HLP    17898 -a"
)

put_file() {
  local name=$1 size=$2
  shift 2
  head -c "$size" /dev/zero >"$work/$name"
  mcopy -i "$img" "$work/$name" "::/$name"
  [ $# -eq 0 ] || mattrib -i "$img" "$@" "::/$name"
}

for entry in "${files[@]}"; do put_file $entry; done
for dir in "${dirs[@]}"; do mmd -i "$img" "::/$dir"; done
for entry in "${later_files[@]}"; do put_file $entry; done

"$build/morval_screen_dump" --drive "A:=$img" >"$work/main.screen"
/usr/bin/python3 "$root/docs/tools/render_screen.py" "$work/main.screen" "$root/docs/screenshot.png" --scale 2
echo "docs/screenshot.png made from this screen:"
sed -n 1,25p "$work/main.screen"
