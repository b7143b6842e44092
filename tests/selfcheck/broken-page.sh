#!/bin/sh
# broken-page.sh <scripts/selfcheck> <build-dir> <program>: runs the whole self-check with
# a program whose panel cross takes no clicks. The panel phase must say so and the run must
# fail; its pictures go beside the good run's, not over them.
selfcheck=$1 build=$2 program=$3
output=$(VANTREL_SELFCHECK_PROGRAM="$program" VANTREL_SELFCHECK_SHOTS="$build/selfcheck-broken-shots" \
  "$selfcheck" "$build" 2>&1)
status=$?
printf '%s\n' "$output"
if [ "$status" -eq 0 ]; then
  echo "broken-page: the run with a broken page passed" >&2
  exit 1
fi
for line in "FAIL Stop empties the panel" "FAIL the panel is empty after Clear"; do
  if ! printf '%s\n' "$output" | grep -qx "$line"; then
    echo "broken-page: no line \"$line\"" >&2
    exit 1
  fi
done
if ! printf '%s\n' "$output" | grep -qE '^[0-9]+ FAILED$'; then
  echo "broken-page: the run did not end with its count of failures" >&2
  exit 1
fi
