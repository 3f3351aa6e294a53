#!/usr/bin/env bash
# Builds the desktop application with the olto-drive it runs, then starts it.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/build.sh" oltodrive olto-drive olto-drive-mount
exec "$root/build/src/app/oltodrive" "$@"
