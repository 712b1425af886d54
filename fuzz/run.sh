#!/usr/bin/env bash
# Runs every fuzz target under AFL++ for a bounded time and keeps what it finds.
#
#   fuzz/run.sh <build dir with the fuzz_* programs> [seconds per target, default 60]
#
# Each target starts from fuzz/corpus/<target>. Every crashing or hanging input found is copied to
# fuzz/regressions/<target>/ (named by its content's hash), where the normal tests replay it; the
# last lines print the executions run per target and what was kept.
set -euo pipefail

if [[ $# -lt 1 ]]; then
  echo "usage: fuzz/run.sh <build dir> [seconds per target]" >&2
  exit 2
fi
BUILD=$(cd "$1" && pwd)
SECONDS_PER_TARGET=${2:-60}
SRC=$(cd "$(dirname "$0")/.." && pwd)
OUT=$BUILD/fuzz-out

export AFL_SKIP_CPUFREQ=1 AFL_I_DONT_CARE_ABOUT_MISSING_CRASHES=1 AFL_NO_UI=1 AFL_NO_AFFINITY=1
summary=()
found=0
for target in git_output json_readers command_line page; do
  rm -rf "${OUT:?}/$target"
  mkdir -p "$OUT/$target"
  # -t: an input that takes longer than a second is a finding (a hang); -m none: ASan reserves
  # address space that AFL's memory limit would refuse.
  afl-fuzz -V "$SECONDS_PER_TARGET" -t 1000 -m none -i "$SRC/fuzz/corpus/$target" -o "$OUT/$target" \
    -- "$BUILD/fuzz_$target" >"$OUT/$target.log" 2>&1 || {
    echo "afl-fuzz failed for $target; see $OUT/$target.log" >&2
    tail -20 "$OUT/$target.log" >&2
    exit 1
  }
  stats=$OUT/$target/default/fuzzer_stats
  execs=$(awk -F: '/^execs_done/ {gsub(/ /, "", $2); print $2}' "$stats")
  paths=$(awk -F: '/^corpus_count/ {gsub(/ /, "", $2); print $2}' "$stats")
  kept=0
  for f in "$OUT/$target/default/crashes"/id* "$OUT/$target/default/hangs"/id*; do
    [[ -f "$f" ]] || continue
    mkdir -p "$SRC/fuzz/regressions/$target"
    cp "$f" "$SRC/fuzz/regressions/$target/$(sha1sum "$f" | cut -c1-16)"
    kept=$((kept + 1))
  done
  found=$((found + kept))
  summary+=("$(printf '%-13s %10s executions in %ss, %5s corpus entries, %s finding(s) kept' \
    "$target" "$execs" "$SECONDS_PER_TARGET" "$paths" "$kept")")
done
printf '%s\n' "${summary[@]}"
if [[ $found -gt 0 ]]; then
  echo "findings copied to fuzz/regressions/: replay them with make test, fix, and commit them" >&2
  exit 1
fi
