#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the build into a fresh prefix and checks that the program started from the menu
# entry finds its data: the entry is valid, the copyright file names both licences, its Path
# holds dat/ with the built files, the data checks clean, the entry's launcher starts the
# program in Path and keeps it running, or in the reader's own dictionary once there is one,
# and (given the driver) a lookup from Path shows an entry.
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
launcher=${exec_line#\"}
launcher=${launcher%\"}
program=$prefix/bin/taliver
[ "$path" = "$prefix/share/taliver" ] || fail "Path=$path is not under the prefix $prefix"
[ "$launcher" = "$prefix/libexec/taliver/taliver-start" ] ||
  fail "Exec=$exec_line is not the installed launcher"
[ -x "$launcher" ] || fail "$launcher is not installed"
[ -x "$program" ] || fail "$program is not installed"

# The program reads dat/ below its working directory.
diff -r "$built" "$path/dat" >/dev/null || fail "$path/dat differs from the built data"
"$prefix/bin/taliver-dat" check "$path/dat" >/dev/null || fail "the installed data does not check clean"

# Started as the menu starts it, the window runs in the directory the launcher picks, until it
# is ended. Prints that directory.
started_in() {
  local pid dir=""
  (cd / && exec env -u XDG_DATA_HOME HOME="$1" QT_QPA_PLATFORM=offscreen "$launcher" >/dev/null 2>&1) &
  pid=$!
  for _ in $(seq 50); do
    [ "$(readlink "/proc/$pid/exe" 2>/dev/null)" = "$program" ] && break
    sleep 0.1
  done
  sleep 2
  kill -0 "$pid" 2>/dev/null && dir=$(readlink "/proc/$pid/cwd")
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  echo "$dir"
}
home=$prefix/home
mkdir -p "$home"
dir=$(started_in "$home")
[ "$dir" = "$path" ] || fail "the launcher started the program in \"$dir\", not in $path, or it ended"
"$prefix/bin/taliver-dat" import --quiet "$path/dat" -o "$home/.local/share/taliver/dat" >/dev/null ||
  fail "the installed data could not be imported as the reader's own"
dir=$(started_in "$home")
[ "$dir" = "$home/.local/share/taliver" ] ||
  fail "the launcher started the program in \"$dir\", not in the reader's own dictionary"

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
