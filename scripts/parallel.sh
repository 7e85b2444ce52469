# Sourced by scripts that run one slow job per item (memcheck per test binary, a fuzzer per target).
#
#   run_parallel JOBS FUNCTION ITEM...   calls `FUNCTION ITEM` for every item, at most JOBS at once,
#                                        and returns when all have finished. FUNCTION records its own
#                                        outcome; its exit status is ignored.
run_parallel() {
  local jobs=$1 fn=$2
  shift 2
  local running=0 item
  for item in "$@"; do
    "$fn" "$item" &
    running=$((running + 1))
    if [ "$running" -ge "$jobs" ]; then
      wait -n || true
      running=$((running - 1))
    fi
  done
  wait
}
