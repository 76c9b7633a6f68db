#!/usr/bin/env bash
# CTest fixture of the cloud-labelled tests: "up STATE BIN" starts a private backend with
# cloud/scripts/dev-up in a fresh temporary folder and writes that folder's path to STATE;
# "down STATE" stops it with dev-down and removes the folder.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
action="$1"
state="$2"

case "$action" in
  up)
    dir="$(mktemp -d /tmp/quorvane-backend-tests.XXXXXX)"
    printf '%s\n' "$dir" > "$state"
    QUORVANE_CLOUD_BIN="$3" bash "$ROOT/cloud/scripts/dev-up" "$dir" > "$dir/dev-up.out"
    printf '%s\n' "$3" > "$dir/gateway.bin"
    ;;
  down)
    [ -s "$state" ] || exit 0
    dir="$(cat "$state")"
    bash "$ROOT/cloud/scripts/dev-down" "$dir"
    case "$dir" in
      /tmp/quorvane-backend-tests.*) rm -rf "$dir" ;;
    esac
    rm -f "$state"
    ;;
  *)
    echo "usage: cloud_fixture.sh up STATE BIN | down STATE" >&2
    exit 2
    ;;
esac
