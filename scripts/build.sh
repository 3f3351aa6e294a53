#!/usr/bin/env bash
# Installs what is missing, then configures and builds into build/: the targets
# named, or everything (the benchmarks too) when none is.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/setup.sh" >&2
if [[ ! -f "$root/build/build.ninja" ]]; then
  cmake -S "$root" -B "$root/build" -G Ninja -DOLTO_WARNINGS_AS_ERRORS=ON >&2
fi
(($# > 0)) || set -- all benchmarks
cmake --build "$root/build" --target "$@" >&2
