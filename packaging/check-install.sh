#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the build into a fresh prefix and checks that the program started from the menu
# entry finds its data: the entry is valid, the copyright file names both licences, its Path
# holds dat/ with the built files, the data checks clean, the program keeps running when started
# from Path, and (given the driver) a lookup from Path shows an entry.
# usage: check-install.sh BUILD_DIR PREFIX BUILT_DAT_DIR [TALIVER_SCRIPT]
set -euo pipefail
build=$1 prefix=$2 built=$3 driver=${4:-}

fail() { echo "check-install: $*" >&2; exit 1; }

rm -rf "$prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null

entry="$prefix/share/applications/taliver.desktop"
[ -f "$entry" ] || fail "no menu entry at $entry"
desktop-file-validate "$entry"
# The install copies the AppStream description unchanged; the metainfo_valid test validates it.
ls "$prefix"/share/metainfo/*.metainfo.xml >/dev/null 2>&1 ||
  fail "no AppStream description in $prefix/share/metainfo"
copyright="$prefix/share/doc/taliver/copyright"
[ -f "$copyright" ] || fail "no copyright file at $copyright"
for license in GPL-3+ CC-BY-SA-4.0; do
  grep -qx "License: $license" "$copyright" || fail "$copyright has no stanza of $license"
done
! grep -Eq '^#|@[A-Z_]+@' "$copyright" || fail "$copyright keeps a comment or a variable of its template"
for size in 48 64 128 256; do
  [ -f "$prefix/share/icons/hicolor/${size}x${size}/apps/taliver.png" ] || fail "no ${size}px icon"
done

path=$(sed -n 's/^Path=//p' "$entry")
exec_line=$(sed -n 's/^Exec=//p' "$entry")
program=${exec_line#\"}
program=${program%\"}
[ "$path" = "$prefix/share/taliver" ] || fail "Path=$path is not under the prefix $prefix"
[ "$program" = "$prefix/bin/taliver" ] || fail "Exec=$exec_line is not the installed program"
[ -x "$program" ] || fail "$program is not installed"

# The program reads dat/ below its working directory.
diff -r "$built" "$path/dat" >/dev/null || fail "$path/dat differs from the built data"
"$prefix/bin/taliver-dat" check "$path/dat" >/dev/null || fail "the installed data does not check clean"

# Started as the menu starts it, the window keeps running until the timeout ends it.
status=0
(cd "$path" && QT_QPA_PLATFORM=offscreen timeout 3 "$program" >/dev/null 2>&1) || status=$?
[ "$status" -eq 124 ] || fail "the installed program ended with status $status when started from Path"

if [ -n "$driver" ]; then
  # Look up the first headword of the first word file as a user would type it.
  # sed reads the file itself: were it to quit early on a pipe, the writer could die of
  # SIGPIPE and, under pipefail, end this script without a word.
  word=$(LC_ALL=C sed -n '2{s/|.*//;p;q}' "$path/dat/1" | iconv -f CP1251 -t UTF-8) ||
    fail "cannot read the first headword of $path/dat/1 as Windows-1251"
  [ -n "$word" ] || fail "no headword in $path/dat/1"
  dump=$(cd "$path" && printf 'type %s\nenter\ndump\n' "$word" |
         QT_QPA_PLATFORM=offscreen timeout 30 "$driver") ||
    fail "the driver $driver ended with status $? looking up \"$word\" from Path (124: it ran past 30 s): $dump"
  grep -q '"text": *"1\. ' <<<"$dump" || fail "looking up \"$word\" from Path showed no senses: $dump"
  ! grep -q 'ничего не найдено' <<<"$dump" || fail "\"$word\" was not found from Path: $dump"
fi
echo "check-install: $prefix is complete and its program finds its data from Path"
