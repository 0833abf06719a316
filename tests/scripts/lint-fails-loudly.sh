#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# scripts/lint fails, saying why, whenever clang-tidy cannot run, checks nothing or finds
# anything in the tree; a clang-tidy that stands in for the real one shows each case.
# Usage: lint-fails-loudly.sh SOURCE_DIR
set -uo pipefail
source_dir="${1:?usage: lint-fails-loudly.sh SOURCE_DIR}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/build" "$work/bin"
echo '[]' > "$work/build/compile_commands.json"

failures=0
# expect NAME STUB_BODY MESSAGE: with run-clang-tidy doing STUB_BODY, lint fails and says MESSAGE.
expect() {
  local name="$1" body="$2" message="$3"
  printf '#!/usr/bin/env bash\n%s\n' "$body" > "$work/bin/run-clang-tidy"
  chmod +x "$work/bin/run-clang-tidy"
  local output status
  output="$(PATH="$work/bin:$PATH" bash "$source_dir/scripts/lint" "$work/build" 2>&1)"
  status=$?
  if [ "$status" -eq 0 ]; then
    echo "FAIL $name: lint passed"; failures=$((failures + 1))
  elif ! grep -qF "$message" <<< "$output"; then
    echo "FAIL $name: lint failed without saying \"$message\":"; echo "$output" | tail -n 5
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}

expect cannot_run 'echo "error: unable to run clang-tidy" >&2; exit 127' \
  'clang-tidy did not run cleanly (status 127)'
expect checks_no_file 'exit 0' 'clang-tidy checked no file'
expect warning_in_the_tree \
  "echo \"clang-tidy-14 -p=x $source_dir/StrTool/Text.cpp\"; echo \"$source_dir/StrTool/Text.cpp:1:1: warning: a fault [bugprone-x]\"" \
  'clang-tidy found the problems above'
expect error_in_the_tree \
  "echo \"clang-tidy-14 -p=x $source_dir/StrTool/Text.cpp\"; echo \"$source_dir/StrTool/Text.cpp:1:1: error: no such file\"; exit 1" \
  'clang-tidy found the problems above'
exit $((failures > 0))
