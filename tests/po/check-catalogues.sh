#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks the catalogues against the sources: every source file that marks texts is listed in
# po/POTFILES.in, po/taliver.pot holds every text xgettext gathers from them now, and each
# language of po/LINGUAS translates every one of them (no text left empty or fuzzy) with the
# same placeholders. Run `cmake --build --preset default --target taliver-update-po` and
# translate when it fails.
# usage: check-catalogues.sh SOURCE_DIR XGETTEXT XGETTEXT_ARGS...
set -euo pipefail
source_dir=$1 xgettext=$2
shift 2
fail() { echo "check-catalogues: $*" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$source_dir"

listed=$(grep -v '^#' po/POTFILES.in | sort)
marking=$(grep -rlE --include='*.cpp' --include='*.h' '\bTr(Noop|N)?\("' tools | sort)
unlisted=$(comm -13 <(echo "$listed") <(echo "$marking"))
[ -z "$unlisted" ] || fail "sources that mark texts but are not in po/POTFILES.in: $unlisted"

"$xgettext" "$@" --output="$work/now.pot"
msgcmp --use-untranslated po/taliver.pot "$work/now.pot" ||
  fail "po/taliver.pot lacks texts of the sources"
for language in $(grep -v '^#' po/LINGUAS); do
  msgcmp "po/$language.po" "$work/now.pot" || fail "po/$language.po leaves texts untranslated"
  msgfmt --check --output-file=/dev/null "po/$language.po" ||
    fail "po/$language.po does not compile"
done
echo "check-catalogues: every text is gathered and translated"
