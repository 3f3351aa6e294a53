#!/usr/bin/env bash
# Builds and runs every benchmark, each to its end whatever the others did,
# then names the ones that failed (and exits non-zero if any did).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/build.sh"
failed=()
for program in "$root"/build/bench/*/*_bench; do
  echo "== $(basename "$program")"
  status=0
  "$program" "$@" || status=$?
  ((status == 0)) || failed+=("$(basename "$program") (exit $status)")
done
if ((${#failed[@]} > 0)); then
  echo "== failed: ${failed[*]}" >&2
  exit 1
fi
echo "== every benchmark ran to its end"
