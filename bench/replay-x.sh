#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Real X key events on the main window, under Xvfb: types the broad two-letter start of the
# largest data file into the window (the first letter, then the second; XTest through xdotool)
# on the full-size dictionary and on the four times larger one, and reports the median time from
# the second key's arrival to the moment the window is idle again (its list filled and painted).
# Targets: 8 ms at 1x, 16 ms at 4x.
#
# Usage: bench/replay-x.sh [BUILD_DIR]   (default build/release; run taliver-bench once before,
# which writes the dictionaries). $TALIVER_BENCH_DICTIONARY as for taliver-bench;
# $TALIVER_X_ROUNDS key presses are timed at each size (default 41); $TALIVER_X_SIZES names the
# sizes (default "1x 4x"); $TALIVER_X_WRAPPER is put before the window's command (a profiler).
set -euo pipefail
cd "$(dirname "$0")/.."
# Characters, not bytes, for the Cyrillic text below.
export LC_ALL=C.UTF-8
build="${1:-build/release}"
probe="$build/bench/taliver-xprobe"
root="${TALIVER_BENCH_DICTIONARY:-$build/bench/dictionary}"
rounds="${TALIVER_X_ROUNDS:-41}"
for tool in Xvfb xdotool setxkbmap; do
  command -v "$tool" >/dev/null || { echo "replay-x: $tool is missing (bash scripts/deps --bench)" >&2; exit 2; }
done
[ -x "$probe" ] || { echo "replay-x: no $probe: build the release preset" >&2; exit 2; }
probe="$(cd "$(dirname "$probe")" && pwd)/$(basename "$probe")"
root="$(cd "$root" && pwd)"

work="$(mktemp -d)"
display=""
xvfb_pid=""
probe_pid=""
cleanup() {
  [ -n "$probe_pid" ] && kill "$probe_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A display of our own: the first free number from 90 on.
for n in $(seq 90 120); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=":$n"; break; fi
done
[ -n "$display" ] || { echo "replay-x: no free display" >&2; exit 2; }
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
export DISPLAY="$display"
for _ in $(seq 50); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.1; done
# A Russian layout, so that every Cyrillic key has a key code and xdotool never remaps one
# while the window runs.
setxkbmap -layout ru

# The keysym of a Windows-1251 small letter given in UTF-8.
keysym() {
  case "$1" in
    а) echo Cyrillic_a ;; б) echo Cyrillic_be ;; в) echo Cyrillic_ve ;; г) echo Cyrillic_ghe ;;
    д) echo Cyrillic_de ;; е) echo Cyrillic_ie ;; ж) echo Cyrillic_zhe ;; з) echo Cyrillic_ze ;;
    и) echo Cyrillic_i ;; й) echo Cyrillic_shorti ;; к) echo Cyrillic_ka ;; л) echo Cyrillic_el ;;
    м) echo Cyrillic_em ;; н) echo Cyrillic_en ;; о) echo Cyrillic_o ;; п) echo Cyrillic_pe ;;
    р) echo Cyrillic_er ;; с) echo Cyrillic_es ;; т) echo Cyrillic_te ;; у) echo Cyrillic_u ;;
    ф) echo Cyrillic_ef ;; х) echo Cyrillic_ha ;; ц) echo Cyrillic_tse ;; ч) echo Cyrillic_che ;;
    ш) echo Cyrillic_sha ;; щ) echo Cyrillic_shcha ;; ы) echo Cyrillic_yeru ;; э) echo Cyrillic_e ;;
    ю) echo Cyrillic_yu ;; я) echo Cyrillic_ya ;; *) echo "replay-x: no keysym for $1" >&2; exit 2 ;;
  esac
}

# The median of the numbers on standard input.
median() { sort -n | awk '{ v[NR] = $1 } END { if (NR == 0) print "none"; else if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

status=0
for size in ${TALIVER_X_SIZES:-1x 4x}; do
  dir="$root/$size"
  [ -d "$dir/dat" ] || { echo "replay-x: no dictionary in $dir: run taliver-bench once" >&2; exit 2; }
  # The broad start: the commonest two-letter start of the headwords of the largest file.
  largest="$(ls -S "$dir"/dat/[0-9] "$dir"/dat/[0-9][0-9] 2>/dev/null | head -n 1)"
  broad="$(tail -n +2 "$largest" | iconv -f CP1251 -t UTF-8 | sed -n 's/^\([^| ][^| ]\).*/\L\1/p' |
           sort | uniq -c | sort -k1,1nr -k2 | head -n 1 | awk '{ print $2 }')"
  first="$(keysym "${broad:0:1}")"
  second="$(keysym "${broad:1:1}")"
  log="$work/probe-$size.log"
  (cd "$dir" && XDG_CACHE_HOME="$root/cache" exec ${TALIVER_X_WRAPPER:-} "$probe") >"$log" 2>"$work/probe-$size.err" &
  probe_pid=$!
  for _ in $(seq 100); do grep -q '^ready' "$log" && break; sleep 0.1; done
  grep -q '^ready' "$log" || { echo "replay-x: the window did not start at $size" >&2; cat "$work/probe-$size.err" >&2; exit 2; }
  window="$(xdotool search --sync --onlyvisible --classname taliver-xprobe | head -n 1)"
  xdotool windowactivate --sync "$window" >/dev/null 2>&1 || xdotool windowfocus --sync "$window"
  # Once to load the file and let its index be made, then the timed rounds: the first letter,
  # a pause, the second letter (timed), a pause, Backspace.
  xdotool key "$first" "$second"; sleep 3; xdotool key BackSpace BackSpace; sleep 0.5
  warm="$(wc -l <"$log")"
  for _ in $(seq "$rounds"); do
    xdotool key "$first"; sleep 0.05
    xdotool key "$second"; sleep 0.3
    xdotool key BackSpace BackSpace; sleep 0.1
  done
  sleep 0.5
  kill "$probe_pid" 2>/dev/null || true
  wait "$probe_pid" 2>/dev/null || true
  probe_pid=""
  tail -n +"$((warm + 1))" "$log" | grep "^key [^ ]* [^ ]* $broad " >"$work/timed" || true
  items="$(awk '{ print $3 }' "$work/timed" | sort -u | tr '\n' ' ' | sed 's/ $//')"
  timed="$(awk '{ print $2 }' "$work/timed")"
  count="$(printf '%s\n' "$timed" | grep -c . || true)"
  ms="$(printf '%s\n' "$timed" | median)"
  target=$([ "$size" = 1x ] && echo 8 || echo 16)
  verdict=$(awk -v m="$ms" -v t="$target" 'BEGIN { print (m != "none" && m <= t) ? "met" : "MISSED" }')
  [ "$verdict" = met ] || status=1
  echo "real X, $size: key press «$broad» ($items items), median of $count: $ms ms to idle   target <= $target ms   $verdict"
done
exit $status
