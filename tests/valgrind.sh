#!/usr/bin/env bash
# Runs every test binary that ctest runs under valgrind's memcheck and fails on any memory error
# or any definite or indirect leak. Builds nothing. Processes a test starts (the transport tests'
# helpers, the example programs) run uninstrumented, so a multi-process test runs at nearly its
# own speed; their memory is checked by the sanitizer builds.
#
#   tests/valgrind.sh BUILD_DIR            e.g. build/default (a build without sanitizers)
#
# Environment: ZTCHIP_VALGRIND_JOBS binaries at once (default: the number of CPUs).
set -euo pipefail
. "$(dirname "$0")/../scripts/parallel.sh"

if [ $# -ne 1 ]; then
  echo "usage: $0 BUILD_DIR" >&2
  exit 2
fi
build_dir=$1
jobs=${ZTCHIP_VALGRIND_JOBS:-$(nproc)}
if ! command -v valgrind >/dev/null; then
  echo "FAIL: valgrind is not installed" >&2
  exit 1
fi
if grep -Eq '^ZTCHIP_SANITIZE:STRING=.+' "$build_dir/CMakeCache.txt" 2>/dev/null; then
  echo "FAIL: $build_dir is a sanitizer build; memcheck needs one without" >&2
  exit 1
fi

# The binaries come from ctest's own list, so a suite that ctest runs cannot be missed here.
build_dir=$(cd "$build_dir" && pwd)
binaries=()
while read -r binary; do
  [ -f "$binary" ] && [ -x "$binary" ] && binaries+=("$binary")
done < <(ctest --test-dir "$build_dir" -N -V 2>/dev/null |
  sed -n 's/^[0-9]*: Test command: \([^ ]*\).*/\1/p' | sort -u | grep "^$build_dir/" || true)
if [ ${#binaries[@]} -eq 0 ]; then
  echo "FAIL: ctest lists no test binaries in $build_dir (is it built?)" >&2
  exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/ztchip-valgrind.XXXXXX")
trap 'rm -rf "$work"' EXIT

run_one() {
  local binary=$1
  local name
  name=$(basename "$binary")
  local status=0
  # The bound keeps a hang from stalling CI. --fair-sched: memcheck runs one thread at a time, and
  # without a fair lock a thread spinning on an atomic can starve the one it waits for.
  timeout 900 valgrind --tool=memcheck --error-exitcode=1 --leak-check=full \
    --errors-for-leak-kinds=definite,indirect --show-leak-kinds=definite,indirect \
    --num-callers=40 --fair-sched=yes --child-silent-after-fork=yes --log-file="$work/$name.valgrind" \
    "$binary" --gtest_color=no >"$work/$name.out" 2>&1 || status=$?
  echo "$status" >"$work/$name.status"
}

echo "memcheck over ${#binaries[@]} test binaries, $jobs at a time"
started=$(date +%s)
run_parallel "$jobs" run_one "${binaries[@]}"

failed=0
for binary in "${binaries[@]}"; do
  name=$(basename "$binary")
  status=$(cat "$work/$name.status")
  summary=$(grep -E 'ERROR SUMMARY' "$work/$name.valgrind" | tail -1 | sed 's/^==[0-9]*== //')
  if [ "$status" = 0 ] && grep -q 'ERROR SUMMARY: 0 errors' "$work/$name.valgrind"; then
    echo "ok   $name: $summary"
    continue
  fi
  failed=1
  echo
  echo "FAIL $name (exit status $status${summary:+; $summary})"
  echo "---- memcheck report ----"
  cat "$work/$name.valgrind"
  echo "---- test output (last 100 lines) ----"
  tail -n 100 "$work/$name.out"
  echo "---- end of $name"
done

if [ "$failed" != 0 ]; then
  echo "memcheck found problems" >&2
  exit 1
fi
echo "memcheck: no errors and no leaks in ${#binaries[@]} binaries ($(($(date +%s) - started)) s)"
