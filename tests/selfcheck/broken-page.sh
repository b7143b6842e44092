#!/bin/sh
# broken-page.sh <scripts/selfcheck> <broken-build>: runs the whole self-check with the
# program whose panel cross takes no clicks (its build folder holds its pictures). The panel
# phase must say so and the run must fail.
selfcheck=$1 build=$2
output=$("$selfcheck" "$build" 2>&1)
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
