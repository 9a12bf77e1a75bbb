#!/usr/bin/env bash
# The manual page as man and mandoc read it: no warning from either. Skips (77) when
# neither is installed.
# Usage: man_page_test.sh MANUAL_PAGE
set -uo pipefail
page=$1
ran=0 failed=0
if command -v mandoc >/dev/null; then
  ran=1
  if ! out=$(mandoc -T lint -W style "$page" 2>&1) || [[ -n $out ]]; then
    echo "mandoc -T lint:"; echo "$out"; failed=1
  fi
fi
if command -v man >/dev/null; then
  ran=1
  # As lintian runs it: every groff warning on standard error.
  if ! out=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null) || [[ -n $out ]]; then
    echo "man --warnings:"; echo "$out"; failed=1
  fi
fi
((ran)) || { echo "neither man nor mandoc is installed"; exit 77; }
((failed)) && exit 1
echo "manual page: man and mandoc clean"
