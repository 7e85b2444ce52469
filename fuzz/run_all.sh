#!/usr/bin/env bash
# Runs every fuzz target for a bounded time on a copy of its seed corpus; builds nothing.
#
#   fuzz/run_all.sh SECONDS_PER_TARGET [BUILD_DIR]        BUILD_DIR defaults to build/fuzz
#
# A target listed in fuzz/budgets (one "target seconds" a line) runs for its own budget instead:
# those whose coverage still grows after SECONDS_PER_TARGET. ZTCHIP_FUZZ_SECONDS_<target>=N
# overrides both for one target; ZTCHIP_FUZZ_FLAT=1 ignores the table (a quick local run).
#
# Environment: ZTCHIP_FUZZ_JOBS targets at once (default: the number of CPUs);
# ZTCHIP_FUZZ_ARTIFACTS where reproducers are kept (default: a new temporary directory).
#
# Fails when a target is missing from the build or reports a crash, a leak, a timeout, running
# out of memory or any sanitizer finding. The log then holds the report, the reproducer's path
# and the reproducer itself (base64 and hex), so a CI log is enough to replay it:
#   base64 -d > crash && build/fuzz/fuzz/<target> crash
set -euo pipefail
. "$(dirname "$0")/../scripts/parallel.sh"

if [ $# -lt 1 ] || [ $# -gt 2 ] || ! [[ $1 =~ ^[0-9]+$ ]] || [ "$1" -lt 1 ]; then
  echo "usage: $0 SECONDS_PER_TARGET [BUILD_DIR]" >&2
  exit 2
fi
seconds=$1
source_dir=$(cd "$(dirname "$0")/.." && pwd)
budgets=$source_dir/fuzz/budgets
build_dir=${2:-$source_dir/build/fuzz}
bin_dir=$build_dir/fuzz
jobs=${ZTCHIP_FUZZ_JOBS:-$(nproc)}
work=$(mktemp -d "${TMPDIR:-/tmp}/ztchip-fuzz.XXXXXX")
artifacts=${ZTCHIP_FUZZ_ARTIFACTS:-$work/artifacts}
mkdir -p "$artifacts"
trap 'rm -rf "$work/corpus"' EXIT

# Every target with a seed corpus must have been built.
targets=()
for corpus in "$source_dir"/fuzz/corpus/*/; do
  name=$(basename "$corpus")
  if [ ! -x "$bin_dir/$name" ]; then
    echo "FAIL: $name is not built in $bin_dir (configure and build the fuzz preset first)" >&2
    exit 1
  fi
  targets+=("$name")
done
if [ ${#targets[@]} -eq 0 ]; then
  echo "FAIL: no seed corpora under $source_dir/fuzz/corpus" >&2
  exit 1
fi

# The seconds of one target: its override, its budget, or the default.
declare -A budget=()
if [ "${ZTCHIP_FUZZ_FLAT:-0}" != 1 ] && [ -f "$budgets" ]; then
  while read -r name value _; do
    case $name in '' | '#'*) continue ;; esac
    if ! [[ $value =~ ^[0-9]+$ ]] || [ ! -d "$source_dir/fuzz/corpus/$name" ]; then
      echo "FAIL: $budgets: '$name $value' is not a fuzz target and a number of seconds" >&2
      exit 1
    fi
    budget[$name]=$value
  done <"$budgets"
fi
seconds_for() {
  local override="ZTCHIP_FUZZ_SECONDS_$1"
  if [ -n "${!override:-}" ]; then
    echo "${!override}"
  else
    echo "${budget[$1]:-$seconds}"
  fi
}

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

run_one() {
  local name=$1
  local corpus=$work/corpus/$name
  local dict=$source_dir/fuzz/dict/$name.dict
  [ -f "$dict" ] || dict=$source_dir/fuzz/dict/parcel.dict
  mkdir -p "$corpus"
  cp "$source_dir/fuzz/corpus/$name"/* "$corpus"/
  if [ -d "$source_dir/fuzz/regressions/$name" ]; then
    cp "$source_dir/fuzz/regressions/$name"/* "$corpus"/
  fi
  local status=0
  # -malloc_limit_mb: no input of a few KB has any business asking for more than this at once.
  "$bin_dir/$name" -max_total_time="$(seconds_for "$name")" -timeout=10 -rss_limit_mb=2048 \
    -malloc_limit_mb=256 -max_len=4096 -dict="$dict" -print_final_stats=1 \
    -artifact_prefix="$artifacts/$name-" "$corpus" >"$work/$name.log" 2>&1 || status=$?
  echo "$status" >"$work/$name.status"
}

echo "fuzzing ${#targets[@]} targets, $jobs at a time; artifacts in $artifacts"
for name in "${targets[@]}"; do echo "  $name: $(seconds_for "$name")s"; done
run_parallel "$jobs" run_one "${targets[@]}"

failed=0
findings='ERROR: (AddressSanitizer|LeakSanitizer|UndefinedBehaviorSanitizer|libFuzzer)|runtime error:|expectation failed'
for name in "${targets[@]}"; do
  status=$(cat "$work/$name.status")
  log=$work/$name.log
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  reproducers=$(find "$artifacts" -maxdepth 1 -type f -name "$name-*" | sort)
  if [ "$status" = 0 ] && [ -z "$reproducers" ] && ! grep -Eq "$findings" "$log"; then
    echo "ok   $name: ${runs:-?} executions in $(seconds_for "$name")s"
    continue
  fi
  failed=1
  echo
  echo "FAIL $name (exit status $status)"
  echo "---- log (last 150 lines) ----"
  tail -n 150 "$log"
  for file in $reproducers; do
    echo "---- reproducer $file ($(stat -c %s "$file") bytes), base64:"
    base64 -w 76 "$file"
    echo "---- hex:"
    od -An -tx1 -v "$file" | head -n 256
  done
  echo "---- end of $name"
done

if [ "$failed" != 0 ]; then
  echo "fuzzing found problems; reproducers in $artifacts" >&2
  exit 1
fi
echo "all fuzz targets ran clean"
[ -n "${ZTCHIP_FUZZ_ARTIFACTS:-}" ] || rm -rf "$work"
