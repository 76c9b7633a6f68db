#!/usr/bin/env bash
# A data folder that cannot be created makes start-up fail: with --quit-when-home-shown the
# program exits with 1 instead of showing a window that never gets its home page.
set -uo pipefail
program="$1"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
touch "$scratch/not-a-folder"
XDG_DATA_HOME="$scratch/not-a-folder" XDG_CONFIG_HOME="$scratch/config" QT_QPA_PLATFORM=offscreen \
  timeout 60 "$program" --quit-when-home-shown
status=$?
echo "exit status $status"
test "$status" -eq 1
