#!/usr/bin/env bash
# The files as a user gets them: cmake --install puts the program, its compressed manual
# page, the bash completion and the copyright where they belong; the Debian package built
# by CPack holds the same and passes lintian with no error and no warning. The lintian
# part skips (77) when lintian or dpkg-deb is not installed.
# Usage: package_test.sh BUILD_DIR CMAKE CPACK
set -uo pipefail
build=$1 cmake=$2 cpack=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

"$cmake" --install "$build" --prefix "$work/prefix" >/dev/null || fail "cmake --install"
for f in bin/morval share/man/man1/morval.1.gz share/bash-completion/completions/morval \
  share/doc/morval/copyright; do
  [[ -f $work/prefix/$f ]] || fail "cmake --install left out $f"
done
# What only a Debian package holds stays out of a plain install (/usr/local).
for f in share/doc/morval/changelog.Debian.gz share/lintian/overrides/morval; do
  [[ ! -e $work/prefix/$f ]] || fail "cmake --install put in the Debian-only $f"
done
gzip -t "$work/prefix/share/man/man1/morval.1.gz" 2>/dev/null || fail "the manual page is not gzip"

if ! command -v lintian >/dev/null || ! command -v dpkg-deb >/dev/null; then
  ((failed)) && exit 1
  echo "lintian is not installed: the package is not checked"
  exit 77
fi
"$cpack" --config "$build/CPackConfig.cmake" -G DEB -B "$work/package" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack -G DEB"; exit 1; }
deb=$(find "$work/package" -maxdepth 1 -name 'morval_*.deb' | head -n 1)
[[ -n $deb ]] || { fail "cpack made no morval_*.deb"; exit 1; }
contents=$(dpkg-deb -c "$deb")
for f in ./usr/bin/morval ./usr/share/man/man1/morval.1.gz ./usr/share/bash-completion/completions/morval \
  ./usr/share/doc/morval/copyright ./usr/share/doc/morval/changelog.Debian.gz \
  ./usr/share/lintian/overrides/morval; do
  grep -q " $f\$" <<<"$contents" || fail "the package holds no $f"
done
echo "lintian $(basename "$deb"):"
if ! lintian --fail-on error,warning --display-info --tag-display-limit 0 "$deb"; then
  fail "lintian found errors or warnings"
fi
((failed)) && exit 1
echo "package: installed files in place, lintian clean"
