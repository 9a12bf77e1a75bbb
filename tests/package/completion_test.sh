#!/usr/bin/env bash
# The bash completion, sourced into a real bash and called as bash calls it: COMP_WORDS
# split at blanks, ':' and '=' as COMP_WORDBREAKS makes them, COMP_LINE and COMP_POINT.
# Usage: completion_test.sh COMPLETION_FILE MORVAL_BINARY
set -uo pipefail
completion=$(realpath "$1") morval=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
: >disk.img
mkdir share
: >'two words.img'

# shellcheck source=/dev/null
source "$completion"
[[ $(complete -p morval) == *"-F _morval"* ]] || { echo "FAIL: complete -p morval: $(complete -p morval)"; exit 1; }

failures=0
# expect LINE WORDS... % CANDIDATES...: the candidates bash is offered, in that order.
expect() {
  local line=$1 words=() want=()
  shift
  while [[ $1 != "%" ]]; do words+=("$1"); shift; done
  shift
  want=("$@")
  COMP_LINE=$line COMP_POINT=${#line} COMP_WORDS=("${words[@]}") COMP_CWORD=$((${#words[@]} - 1))
  COMPREPLY=()
  _morval "$morval"
  if [[ "${COMPREPLY[*]-}" != "${want[*]-}" ]]; then
    echo "FAIL: [$line] gave (${COMPREPLY[*]-}), want (${want[*]-})"
    failures=$((failures + 1))
  fi
}

all_letters=()
for l in {A..Z}; do all_letters+=("$l:="); done

expect "morval --"               morval --                % --help --version --drive --partition --partitions --json --all --info --long-names --
expect "morval --part"           morval --part            % --partition --partitions
expect "morval --js"             morval --js              % --json
expect "morval '*.*' --h"        morval "'*.*'" --h       % --help
expect "morval -- --h"           morval -- --h            %
expect "morval '*.*' /"          morval "'*.*'" /         % /F /m /M
expect "morval --drive "         morval --drive ""        % "${all_letters[@]}"
expect "morval --drive b"        morval --drive b         % B:=
# Readline replaces only what follows the last ':' or '=': the candidates begin there.
expect "morval --drive A:"       morval --drive A :       % =
expect "morval --drive A:="      morval --drive A :=      % "two words.img" disk.img share/
expect "morval --drive A:=di"    morval --drive A := di   % disk.img
expect "morval --drive A:=sh"    morval --drive A := sh   % share/
expect "morval --drive A:=two"   morval --drive A := two  % "two words.img"
expect "morval --drive=A:=di"    morval --drive = A := di % disk.img
expect "morval --drive=b"        morval --drive = b       % B:=
expect "morval --partitions di"  morval --partitions di   % disk.img
# --partition offers the letters that --drive mounted, then the partition numbers.
expect "morval --drive C:=disk.img --drive d:=disk.img --partition " \
  morval --drive C := disk.img --drive d := disk.img --partition "" % C:= D:=
expect "morval --partition "     morval --partition ""    % "${all_letters[@]}"

# Partition numbers: those that --partitions lists for the image (a primary, the extended
# partition and a logical one here), else the four primaries.
expect "morval --drive C:=disk.img --partition C:=" \
  morval --drive C := disk.img --partition C := % 1 2 3 4
expect "morval --drive C:=disk.img --partition C:=3" \
  morval --drive C := disk.img --partition C := 3 % 3
if command -v sfdisk >/dev/null; then
  truncate -s 64M mbr.img
  printf 'label: dos\n size=16M, type=e\n type=5\n size=16M, type=e\n' | sfdisk -q mbr.img
  expect "morval --drive c:=mbr.img --partition C:=" \
    morval --drive c := mbr.img --partition C := % 1 2 5
fi

# The same in a real bash on a real terminal (tmux): what a Tab puts on the line.
tab_gives() {  # tab_gives TYPED WANT: the line after TYPED and a Tab (a capture drops end blanks)
  local typed=$1 want=$2 shown=""
  tmux -L "$socket" send-keys -t t C-u
  # The keys wait for an empty prompt: typed before it, bash would echo them twice.
  for _ in $(seq 50); do
    [[ $(tmux -L "$socket" capture-pane -p -t t | grep '^\$' | tail -n 1) == '$' ]] && break
    sleep 0.1
  done
  tmux -L "$socket" send-keys -t t "$typed" Tab
  for _ in $(seq 50); do
    shown=$(tmux -L "$socket" capture-pane -p -t t | grep '^\$ ' | tail -n 1)
    [[ $shown == "\$ $want" ]] && return
    sleep 0.1
  done
  echo "FAIL: in bash, [$typed] Tab gave [${shown#\$ }], want [$want]; the terminal shows:"
  tmux -L "$socket" capture-pane -p -t t | sed '/^$/d; s/^/    /' 
  failures=$((failures + 1))
}
if command -v tmux >/dev/null; then
  # In a folder of one file, where a Tab completes the value at once.
  socket=morval-completion-$$
  mkdir solo && : >solo/only.img
  printf '%s\n' "PS1='$ '" "source $(printf %q "$completion")" >rc
  tmux -L "$socket" new-session -d -s t -x 150 -y 10 -c "$work/solo" "bash --noprofile --rcfile ../rc -i"
  trap 'tmux -L "$socket" kill-server 2>/dev/null; rm -rf "$work"' EXIT
  tab_gives "morval --drive A:" "morval --drive A:="
  tab_gives "morval --drive A:=" "morval --drive A:=only.img"
  tab_gives "morval --drive A:=on" "morval --drive A:=only.img"
  tab_gives "morval --drive=A:=" "morval --drive=A:=only.img"
  tab_gives "morval --drive=b" "morval --drive=B:="
  tab_gives "morval --partition C:=" "morval --partition C:="
  tab_gives "morval --drive C:=only.img --partition C:=3" "morval --drive C:=only.img --partition C:=3"
else
  echo "completion: no tmux, the real-bash cases are left out"
fi

if ((failures)); then
  echo "$failures completion case(s) failed"
  exit 1
fi
echo "completion: all cases pass"
