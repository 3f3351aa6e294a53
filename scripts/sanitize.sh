#!/usr/bin/env bash
# Builds the suite under sanitizers into build-KIND/ and runs it. KIND is
# "address" (AddressSanitizer with UndefinedBehaviorSanitizer, the default) or
# "thread". Every report a test or a child process wrote is printed at the end,
# and any report fails the run.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
kind="${1:-address}"
build="$root/build-$kind"
bash "$root/scripts/setup.sh" >&2
# Warnings are not errors here: the ordinary build enforces them, and GCC 12
# warns falsely under the sanitizers inside libstdc++'s <regex>, which
# GoogleTest's headers instantiate.
cmake -S "$root" -B "$build" -G Ninja -DOLTO_SANITIZE="$kind" -DOLTO_BUILD_BENCHMARKS=OFF >&2
cmake --build "$build" >&2

reports="$build/sanitizer-reports"
rm -rf "$reports"
mkdir -p "$reports"
# The variables reach the programs the tests start: the test runner passes them on.
case "$kind" in
  address)
    export ASAN_OPTIONS="log_path=$reports/asan:detect_stack_use_after_return=1:strict_string_checks=1:suppressions=$root/tests/sanitizers/asan.supp"
    export UBSAN_OPTIONS="log_path=$reports/ubsan:print_stacktrace=1:halt_on_error=1"
    # Where the build's report hook files what GCC's UBSan writes to standard error only.
    export OLTO_UBSAN_REPORTS="$reports"
    export LSAN_OPTIONS="suppressions=$root/tests/sanitizers/lsan.supp:print_suppressions=0"
    # Qt Quick draws with its software renderer here: Mesa's GL driver, loaded
    # otherwise under Xvfb, leaks one allocation and is unloaded before LeakSanitizer
    # looks, so the report cannot even name the library to suppress it by.
    export QT_QUICK_BACKEND=software
    ;;
  thread)
    export TSAN_OPTIONS="log_path=$reports/tsan:suppressions=$root/tests/sanitizers/tsan.supp:second_deadlock_stack=1"
    ;;
  *)
    echo "unknown sanitizer kind: $kind (address or thread)" >&2
    exit 2
    ;;
esac

# The desktop app's Qt tests (named app.*) are left out of the thread run: Qt,
# its platform plugins and libdbus are not built with ThreadSanitizer, which then
# sees only half of each synchronisation (posted events, moveToThread, QWaitCondition)
# and reports races inside them. The app's Qt-free tests and the engine's all run.
excluded=()
[[ "$kind" == thread ]] && excluded=(-E '^app\.')
status=0
(cd "$build" && python3 "$root/scripts/no_leftovers.py" ctest --output-on-failure -j "$(nproc)" --timeout 1800 \
  "${excluded[@]}") || status=$?
shopt -s nullglob
for report in "$reports"/*; do
  echo "==== $report"
  cat "$report"
  status=1
done
exit "$status"
