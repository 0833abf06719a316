#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the build into a fresh prefix, moves the prefix elsewhere, and checks that the terminal
# program found there still finds its dictionary and its plugins from its own place, that its
# manual pages read without a warning (the Russian one through man -L ru), that it speaks Russian
# from its installed catalogue, and that its bash completion offers headwords and phrases.
# usage: check-lookup-install.sh BUILD_DIR PREFIX
set -euo pipefail
build=$1 prefix=$2
moved=$prefix-moved

fail() { echo "check-lookup-install: $*" >&2; exit 1; }

rm -rf "$prefix" "$moved"
cmake --install "$build" --prefix "$prefix" >/dev/null
mv "$prefix" "$moved"
program=$moved/bin/taliver-lookup
[ -x "$program" ] || fail "$program is not installed"

# From a directory without dat/, and with a cache of its own.
export XDG_CACHE_HOME=$moved/cache
cd /
out=$("$program" дом) || fail "looking up «дом» from / ended with status $?: $out"
grep -q '^1\. ' <<<"$out" || fail "«дом» showed no senses: $out"
list=$("$program" --list до) || fail "the word list of «до» ended with status $?: $list"
grep -qx 'дом' <<<"$list" || fail "the word list of «до» holds no «дом»: $list"
if [ -f /usr/share/hunspell/ru_RU.dic ]; then
  out=$("$program" домами) || fail "«домами» was not found through its word form: $out"
  grep -q 'начальной форме' <<<"$out" || fail "«домами» was not found by its form: $out"
fi

page=$moved/share/man/man1/taliver-lookup.1.gz
[ -f "$page" ] || fail "no manual page at $page"
warnings=$(man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "the manual page has warnings: $warnings"
# The Russian page where `man -L ru` finds it, and the program's texts in Russian from its own
# catalogue.
russian=$(MANPATH=$moved/share/man MANWIDTH=80 man -L ru -E UTF-8 taliver-lookup 2>/dev/null) ||
  fail "man -L ru finds no Russian page of taliver-lookup"
grep -q 'ОПИСАНИЕ' <<<"$russian" || fail "man -L ru shows no Russian page: $russian"
help=$(LANG=ru_RU.UTF-8 LANGUAGE= LC_ALL= "$program" --help) || fail "--help ended with status $?"
grep -q '^Использование:' <<<"$help" || fail "the installed program's help is not Russian: $help"

completion=$moved/share/bash-completion/completions/taliver-lookup
[ -f "$completion" ] || fail "no bash completion at $completion"
offered=$(PATH=$moved/bin:$PATH bash -c '
  source "$1"
  COMP_WORDS=(taliver-lookup ко); COMP_CWORD=1; _taliver_lookup taliver-lookup ко; printf "%s\n" "${COMPREPLY[@]}"
  COMP_WORDS=(taliver-lookup --col); COMP_CWORD=1; _taliver_lookup taliver-lookup --col; printf "%s\n" "${COMPREPLY[@]}"
  COMP_WORDS=(taliver-lookup "'"'"'белый м"); COMP_CWORD=1
  _taliver_lookup taliver-lookup "белый м"; printf "%s\n" "${COMPREPLY[@]}"
' completion "$completion")
grep -qx 'кошка' <<<"$offered" || fail "the completion of «ко» offers no «кошка»: $offered"
grep -qx -- '--color' <<<"$offered" || fail "the completion of «--col» offers no --color: $offered"
grep -qx 'белый медведь' <<<"$offered" ||
  fail "the completion of «'белый м» offers no «белый медведь»: $offered"

rm -rf "$moved"
echo "check-lookup-install: the moved installation finds its dictionary and plugins"
