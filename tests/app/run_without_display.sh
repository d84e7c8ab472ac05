#!/usr/bin/env bash
# run_without_display.sh RUN: ./tools/run with no DISPLAY must explain how to
# start the editor under Xvfb and end with a failure status.
set -u
run=$1
output=$(env -u DISPLAY "$run" 2>&1)
status=$?
if [ "$status" -eq 0 ]; then
  echo "exit status 0 without a display"; echo "$output"; exit 1
fi
case "$output" in
  *"No X display"*Xvfb*) exit 0 ;;
  *) echo "no word of Xvfb (status $status):"; echo "$output"; exit 1 ;;
esac
