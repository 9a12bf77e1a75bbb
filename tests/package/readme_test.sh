#!/usr/bin/env bash
# The README shows MORVAL's output as it is printed: its listing, change and find on a
# floppy made the way its first command makes it are run here and compared line by line.
# Usage: readme_test.sh README MORVAL_BINARY
set -uo pipefail
readme=$(realpath "$1") morval=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
command -v mkfs.fat >/dev/null && command -v mcopy >/dev/null || { echo "no mkfs.fat or mcopy"; exit 77; }
# The floppy as the first command makes it: the file it copies, under the name it gives.
read -r source name < <(sed -nE 's#.*mcopy -o -i build/floppy.img ([^ ]+) ::([^ ]+) .*#\1 \2#p' "$readme" | head -n 1)
[[ -n ${name:-} ]] || { echo "FAIL: the README's first command copies no file onto the floppy"; exit 1; }
floppy=$work/floppy.img
mkfs.fat -C -n MORVAL "$floppy" 1440 >/dev/null &&
  mcopy -o -i "$floppy" "$(dirname "$readme")/$source" "::$name" || exit 1

# The indented lines that follow the line holding $1, up to the next command or text
# (command substitution drops the blank lines at the end).
shown_after() {
  awk -v start="$1" '
    found && /^    \$ / { exit }
    found && /^[^ ]/ { exit }
    found { sub(/^    /, ""); print }
    index($0, start) { found = 1 }' "$readme" | sed '/./,$!d'
}

failed=0
compare() {  # $1 what, $2 shown, $3 printed
  if [[ $2 != "$3" ]]; then
    echo "FAIL: the README's $1 is not what MORVAL prints:"
    diff <(printf '%s\n' "$2") <(printf '%s\n' "$3")
    failed=1
  fi
}
compare "first listing" "$(shown_after "After the build's own lines it prints the listing:")" \
  "$("$morval" --drive "A:=$floppy" '*.*')"
compare "change with +R-H" "$(shown_after "\$ build/run/morval --drive A:=build/floppy.img $name +R-H")" \
  "$("$morval" --drive "A:=$floppy" "$name" +R-H)"
# The find's date and time are those of the copy made here: only they are left out.
undated() { sed -E 's#[0-9]{2}-[0-9]{2}-[0-9]{4} +[0-9]{1,2}:[0-9]{2} [ap]m#DATE TIME#'; }
compare "find with /F" "$(shown_after "\$ build/run/morval --drive A:=build/floppy.img '*.TXT' /F" | undated)" \
  "$("$morval" --drive "A:=$floppy" '*.TXT' /F | undated)"
grep -q -- "$name +R-H" "$readme" || { echo "FAIL: the README shows no change with +R-H"; failed=1; }
# Its list of exit codes holds every code that --help lists.
codes_paragraph=$(awk '/exit code is 0 on success/,/^$/' "$readme" | tr '\n' ' ')
for code in $("$morval" --help | sed -n '/^Exit status:/,$p' | grep -oE '(^|[ :;,])[0-9]+ [a-zA-Z]' | grep -oE '[0-9]+'); do
  [[ $codes_paragraph =~ (^|[^0-9])$code[^0-9] ]] || { echo "FAIL: the README's exit codes leave out $code"; failed=1; }
done
((failed)) && exit 1
echo "README: its examples are what MORVAL prints"
