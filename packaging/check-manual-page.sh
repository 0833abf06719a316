#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks a manual page as man shows it: it renders at 80 columns without a warning, and each page
# its SEE ALSO names is there, one of the project's own beside it or one man finds.
# usage: check-manual-page.sh PAGE
set -euo pipefail
page=$1
dir=$(dirname "$page")

fail() { echo "check-manual-page: $page: $*" >&2; exit 1; }

warnings=$(MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "man warns: $warnings"

# The references of the section: ".BR name (section)" lines up to the next section.
refs=$(sed -n '/^\.SH "\?\(SEE ALSO\|СМОТРИТЕ ТАКЖЕ\)"\?$/,/^\.SH/{s/^\.BR \([a-z0-9.-]*\) (\([0-9]\)).*/\1 \2/p}' "$page")
[ -n "$refs" ] || fail "no SEE ALSO section, or it names no page"
while read -r name section; do
  if [ -f "$dir/$name.$section" ]; then
    continue
  fi
  man -w "$section" "$name" >/dev/null 2>&1 ||
    fail "SEE ALSO names $name($section), which is neither a page of the project nor one man finds"
done <<<"$refs"
echo "check-manual-page: $page reads without a warning and its SEE ALSO names pages that exist"
