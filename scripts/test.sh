#!/usr/bin/env bash
# Builds the programs and the tests (warnings are errors) and runs the whole test suite.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# The benchmarks are left out: no test runs them (every landing builds them).
bash "$root/scripts/build.sh" all
cd "$root/build"
# Fails the run, naming them, when the tests leave a daemon or the like running.
python3 "$root/scripts/no_leftovers.py" ctest --output-on-failure -j "$(nproc)" --timeout 600
