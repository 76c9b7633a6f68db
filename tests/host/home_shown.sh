#!/usr/bin/env bash
# The program on an empty data folder shows its home page and exits with 0.
set -euo pipefail
program="$1"
data="$(mktemp -d)"
trap 'rm -rf "$data"' EXIT
output="$(XDG_DATA_HOME="$data/data" XDG_CONFIG_HOME="$data/config" QT_QPA_PLATFORM=offscreen \
  timeout 60 "$program" --quit-when-home-shown)"
echo "$output"
grep -Eq '^home shown after [0-9]+ ms$' <<<"$output"
test -f "$data/data/Quorvane/quorvane/quorvane.sqlite"
