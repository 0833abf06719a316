#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the build into a fresh prefix and checks that every program installed has its manual
# page in English and in Russian, compressed, where `man` and `man -L ru` find them, as Debian
# asks of each program in bin.
# usage: check-manual-pages-install.sh BUILD_DIR PREFIX
set -euo pipefail
build=$1 prefix=$2

fail() { echo "check-manual-pages-install: $*" >&2; exit 1; }

rm -rf "$prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
programs=("$prefix"/bin/*)
[ -e "${programs[0]}" ] || fail "nothing is installed in $prefix/bin"
for path in "${programs[@]}"; do
  program=$(basename "$path")
  for dir in man1 ru/man1; do
    [ -f "$prefix/share/man/$dir/$program.1.gz" ] ||
      fail "$program has no page share/man/$dir/$program.1.gz"
  done
  english=$(MANPATH=$prefix/share/man MANWIDTH=80 LANG=C.UTF-8 LANGUAGE= LC_ALL= man -E UTF-8 "$program" 2>/dev/null) ||
    fail "man finds no page of $program"
  grep -q '^DESCRIPTION' <<<"$english" || fail "man shows no English page of $program: $english"
  russian=$(MANPATH=$prefix/share/man MANWIDTH=80 man -L ru -E UTF-8 "$program" 2>/dev/null) ||
    fail "man -L ru finds no page of $program"
  grep -q '^ОПИСАНИЕ' <<<"$russian" || fail "man -L ru shows no Russian page of $program: $russian"
done
rm -rf "$prefix"
echo "check-manual-pages-install: ${#programs[@]} programs, each with its pages in both languages"
