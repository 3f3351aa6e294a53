#!/usr/bin/env bash
# Builds and runs every benchmark.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/build.sh"
for program in "$root"/build/bench/*/*_bench; do
  echo "== $(basename "$program")"
  "$program" "$@"
done
