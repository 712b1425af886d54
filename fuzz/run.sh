#!/usr/bin/env bash
# Runs fuzz targets under AFL++ for a bounded time each, one after the other, and keeps what they
# find.
#
#   fuzz/run.sh <build dir with the fuzz_* programs> [seconds per target, default 60] [target...]
#
# Each target (every fuzz_* program of the build dir when none is named) starts from
# fuzz/corpus/<target>, with fuzz/dict/<target>.dict as its dictionary when there is one and its
# own comparison hooks for AFL++'s CmpLog stage. Every crashing or hanging input found is copied to
# fuzz/regressions/<target>/ (named by its content's hash), where the normal tests replay it,
# unless it ends in the same kind of report as an input of fuzz/open/<target>/ (a fault reported
# and not fixed yet). The last lines give, per target, AFL++'s figures (executions per second,
# share of the edge map hit, edges found, corpus size), the processor time taken (afl-fuzz and the
# target: on a shared machine executions per processor second say more than per second), and the
# findings kept and already known.
set -euo pipefail

if [[ $# -lt 1 ]]; then
  echo "usage: fuzz/run.sh <build dir> [seconds per target] [target...]" >&2
  exit 2
fi
BUILD=$(cd "$1" && pwd)
SECONDS_PER_TARGET=${2:-60}
shift $(($# >= 2 ? 2 : 1))
SRC=$(cd "$(dirname "$0")/.." && pwd)
OUT=$BUILD/fuzz-out

targets=("$@")
if [[ ${#targets[@]} -eq 0 ]]; then
  for program in "$BUILD"/fuzz_*; do
    [[ -x $program ]] && targets+=("${program##*/fuzz_}")
  done
fi
if [[ ${#targets[@]} -eq 0 ]]; then
  echo "no fuzz_* programs in $BUILD" >&2
  exit 2
fi

# The targets' own temporary files stay in the output folder.
mkdir -p "$OUT/tmp"
export TMPDIR=$OUT/tmp
export AFL_SKIP_CPUFREQ=1 AFL_I_DONT_CARE_ABOUT_MISSING_CRASHES=1 AFL_NO_UI=1 AFL_NO_AFFINITY=1

# The kind of finding an input ends in: its "fuzz finding:" report up to the first quoted text,
# numbers left out; empty for a crash without such a report.
finding_kind() {  # program input
  { "$1" "$2" 2>&1 >/dev/null | perl -ne 'if (s/^fuzz finding: //) { chomp; s/".*//; s/[0-9]+/N/g; print "$_\n"; exit }'; } 2>/dev/null || true
}

stat_of() {  # fuzzer_stats key
  awk -F: -v key="$2" '$1 ~ "^" key " *$" {gsub(/ /, "", $2); print $2}' "$1"
}

summary=()
found=0
for target in "${targets[@]}"; do
  program=$BUILD/fuzz_$target
  if [[ ! -x $program || ! -d $SRC/fuzz/corpus/$target ]]; then
    echo "no program or no corpus for $target" >&2
    exit 2
  fi
  rm -rf "${OUT:?}/$target"
  mkdir -p "$OUT/$target"
  dict=()
  [[ -f $SRC/fuzz/dict/$target.dict ]] && dict=(-x "$SRC/fuzz/dict/$target.dict")
  # -t: an input that takes longer than a second is a finding (a hang); -m none: AddressSanitizer
  # reserves address space that AFL's memory limit would refuse; -c 0: the program itself carries
  # the comparison hooks CmpLog reads.
  timed=()
  [[ -x /usr/bin/time ]] && timed=(/usr/bin/time -f '%U %S' -o "$OUT/$target.cpu")
  "${timed[@]}" afl-fuzz -V "$SECONDS_PER_TARGET" -t 1000 -m none -c 0 "${dict[@]}" \
    -i "$SRC/fuzz/corpus/$target" -o "$OUT/$target" -- "$program" >"$OUT/$target.log" 2>&1 || {
    echo "afl-fuzz failed for $target; see $OUT/$target.log" >&2
    tail -20 "$OUT/$target.log" >&2
    exit 1
  }
  stats=$OUT/$target/default/fuzzer_stats
  # A finding of a kind already reported (fuzz/open/<target>) is counted, not kept again.
  known_kinds=$(for f in "$SRC/fuzz/open/$target"/*; do
    if [[ -f $f ]]; then finding_kind "$program" "$f"; fi
  done | sort -u)
  kept=0 known=0
  for f in "$OUT/$target/default/crashes"/id* "$OUT/$target/default/hangs"/id*; do
    [[ -f "$f" ]] || continue
    if [[ $f == */crashes/* && -n $known_kinds ]]; then
      kind=$(finding_kind "$program" "$f")
      if [[ -n $kind ]] && grep -qxF -- "$kind" <<<"$known_kinds"; then
        known=$((known + 1))
        continue
      fi
    fi
    mkdir -p "$SRC/fuzz/regressions/$target"
    cp "$f" "$SRC/fuzz/regressions/$target/$(sha1sum "$f" | cut -c1-16)"
    kept=$((kept + 1))
  done
  found=$((found + kept))
  cpu=-
  [[ -f $OUT/$target.cpu ]] && cpu=$(awk 'END {printf "%.0f", $1 + $2}' "$OUT/$target.cpu")
  summary+=("$(printf '%-16s %8s execs/s %8s execs in %ss (%ss CPU)  bitmap_cvg %6s  edges_found %5s  corpus %4s  kept %s  known %s' \
    "$target" "$(stat_of "$stats" execs_per_sec)" "$(stat_of "$stats" execs_done)" "$SECONDS_PER_TARGET" "$cpu" \
    "$(stat_of "$stats" bitmap_cvg)" "$(stat_of "$stats" edges_found)" "$(stat_of "$stats" corpus_count)" "$kept" \
    "$known")")
done
printf '%s\n' "${summary[@]}"
if [[ $found -gt 0 ]]; then
  echo "findings copied to fuzz/regressions/: replay them with make test, fix, and commit them" >&2
  exit 1
fi
