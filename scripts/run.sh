#!/usr/bin/env bash
# Builds olto-drive if needed and runs it with the given arguments.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/build.sh" olto-drive
exec "$root/build/src/cli/olto-drive" "$@"
