#!/usr/bin/env bash
# Checks on real repositories that the per-item route (KESTROVA_PER_ITEM_QUERIES=1: one git process
# per merge and per reported dead file) and the default streamed route of `kestrova analyze` print
# the same bytes, execution times aside. With KESTROVA_BASE, another build's default route is
# compared with this one's too (before/after a change).
#
#   bench/compare_routes.sh <kestrova binary> <repo work tree>...
#
# Environment: PERIODS (months, default "3 12 24"), CAPS (--max-results, default "50 0"),
# KESTROVA_BASE (other kestrova binary), KESTROVA_COMPARE_WORK (work dir; default a temporary one,
# removed when everything matched), ALL_FORMATS=1 (summary and html at every period and cap, not
# only at period 12 / cap 50).
#
# JSON is compared at every period and cap, summary and html at one point. What is removed before
# comparing: in JSON the value of every "execution_ms" member; in the summary the "<N>ms" figure of
# each analysis header line ("hotspots · 41ms · 50/318 items"). The HTML page shows no execution
# time, so it is compared as printed.
#
# Both routes read a window that git computes from the current time ("12.months ago"), and the html
# page carries the generation minute, so each pair runs back to back. When a pair differs and the
# clock could explain it (a commit crossed the window start while the pair ran, or the minute / day
# printed in the output changed), the pair is run again, at most twice; that is said on the line.
set -euo pipefail

usage() {
  echo "usage: bench/compare_routes.sh <kestrova binary> <repo work tree>..." >&2
  exit 2
}
[[ $# -ge 2 ]] || usage

SRC=$(cd "$(dirname "$0")/.." && pwd -P)
KESTROVA=$(realpath -e -- "$1") || { echo "no such binary: $1" >&2; exit 2; }
[[ -x $KESTROVA && ! -d $KESTROVA ]] || { echo "not an executable: $KESTROVA" >&2; exit 2; }
shift
BASE=""
if [[ -n ${KESTROVA_BASE:-} ]]; then
  BASE=$(realpath -e -- "$KESTROVA_BASE") || { echo "no such binary: $KESTROVA_BASE" >&2; exit 2; }
  [[ -x $BASE && ! -d $BASE ]] || { echo "not an executable: $BASE" >&2; exit 2; }
fi
command -v git >/dev/null || { echo "git is not installed" >&2; exit 2; }

read -r -a periods <<<"${PERIODS:-3 12 24}"
read -r -a caps <<<"${CAPS:-50 0}"
[[ ${#periods[@]} -gt 0 && ${#caps[@]} -gt 0 ]] || { echo "PERIODS and CAPS must not be empty" >&2; exit 2; }
for p in "${periods[@]}"; do [[ $p =~ ^[0-9]+$ ]] || { echo "bad period: $p" >&2; exit 2; }; done
for c in "${caps[@]}"; do [[ $c =~ ^-?[0-9]+$ ]] || { echo "bad cap: $c" >&2; exit 2; }; done

repos=()
for r in "$@"; do
  abs=$(realpath -e -- "$r") || { echo "no such repository: $r" >&2; exit 2; }
  [[ $(git -C "$abs" rev-parse --is-inside-work-tree 2>/dev/null) == true ]] ||
    { echo "not a git work tree: $abs" >&2; exit 2; }
  repos+=("$abs")
done

# summary and html where the user would look first: period 12 and the default cap, or the first
# values given when those are not in the lists.
text_period=${periods[0]}
for p in "${periods[@]}"; do [[ $p == 12 ]] && text_period=12; done
text_cap=${caps[0]}
for c in "${caps[@]}"; do [[ $c == 50 ]] && text_cap=50; done

inside() { # <path> <dir>: is path dir itself or below it?
  [[ $1 == "$2" || $1 == "$2"/* ]]
}

# Outputs never go into the source tree, nor into an analysed work tree (they would be untracked
# files there, and a listing of the tree could pick them up). Checked before anything is created.
check_work() {
  if inside "$1" "$SRC"; then
    echo "work dir must be outside the source tree: $1" >&2
    exit 2
  fi
  for r in "${repos[@]}"; do
    if inside "$1" "$r"; then
      echo "work dir must be outside the analysed repository: $1" >&2
      exit 2
    fi
  done
}
keep_work=1
if [[ -n ${KESTROVA_COMPARE_WORK:-} ]]; then
  WORK=$(realpath -m -- "$KESTROVA_COMPARE_WORK")
  check_work "$WORK"
  mkdir -p -- "$WORK"
else
  WORK=$(realpath -m -- "${TMPDIR:-/tmp}")
  check_work "$WORK"
  WORK=$(mktemp -d "$WORK/kestrova-compare.XXXXXX")
  keep_work=0
fi
cleanup() {
  if [[ $keep_work == 0 ]]; then rm -rf -- "$WORK"; fi
}
trap cleanup EXIT

now_ms() { echo $(($(date +%s%N) / 1000000)); }

# run_route <out file> <binary> <per-item 0|1> <args...>: sets run_rc and run_ms; stderr goes to
# <out file>.err.
run_route() {
  local out=$1 bin=$2 per_item=$3
  shift 3
  local env_args=(-u KESTROVA_PER_ITEM_QUERIES)
  [[ $per_item == 1 ]] && env_args=(KESTROVA_PER_ITEM_QUERIES=1)
  local start
  start=$(now_ms)
  if env "${env_args[@]}" "$bin" "$@" </dev/null >"$out" 2>"$out.err"; then run_rc=0; else run_rc=$?; fi
  run_ms=$(($(now_ms) - start))
}

# normalize <format> <in> <out>: removes the execution times, nothing else.
normalize() {
  case $1 in
    json) sed -E 's/^([[:space:]]*"execution_ms": )[0-9]+(,?)$/\1_\2/' "$2" >"$3" ;;
    summary) sed -E 's/^([a-z_]+ · )[0-9]+ms( · )/\1_ms\2/' "$2" >"$3" ;;
    *) cp -- "$2" "$3" ;;
  esac
}

# git's "N.months ago" as a commit timestamp, for a given "now" (GIT_TEST_DATE_NOW is git's own
# clock override for date parsing); empty when this git does not honour it.
window_start() { # <repo> <period> <unix time>
  local out
  out=$(GIT_TEST_DATE_NOW=$3 git -C "$1" rev-parse --since="$2.months ago" 2>/dev/null) || return 0
  [[ $out =~ ^--max-age=([0-9]+)$ ]] && echo "${BASH_REMATCH[1]}"
  return 0
}

# Why a difference in this pair may be the clock's doing rather than a route's; empty if no reason.
clock_reason() { # <repo> <period> <format> <t0> <t1> <minute0> <minute1>
  local repo=$1 period=$2 fmt=$3 t0=$4 t1=$5 m0=$6 m1=$7 a0 a1 n
  ((period < 1)) && period=12
  if [[ $fmt == html && $m0 != "$m1" ]]; then
    echo "the minute changed"
    return
  fi
  if [[ ${m0%% *} != "${m1%% *}" ]]; then
    echo "the day changed"
    return
  fi
  a0=$(window_start "$repo" "$period" "$t0")
  a1=$(window_start "$repo" "$period" "$((t1 + 1))")
  if [[ -n $a0 && -n $a1 ]]; then
    n=$(git -C "$repo" rev-list --count --max-age="$a0" --min-age="$a1" HEAD 2>/dev/null || echo 0)
    if ((n > 0)); then echo "$n commit(s) left the window during the pair"; fi
  else
    echo "git's window start could not be pinned"
  fi
}

show_diff() { # <a> <b> <label a> <label b> <diff file>
  local d=$5
  diff -u --label "$3" --label "$4" -- "$1" "$2" >"$d" || true
  head -n 30 -- "$d" | sed 's/^/      /'
  local n
  n=$(wc -l <"$d")
  ((n > 30)) && echo "      ... ($((n - 30)) more diff lines in $d)"
  return 0
}

show_failure() { # <label> <out file>
  echo "      $1 failed; stderr:"
  head -n 5 -- "$2.err" | sed 's/^/        /'
}

total=0
bad=0
echo "kestrova: $KESTROVA ($("$KESTROVA" --version 2>/dev/null | head -n 1 || true))"
[[ -n $BASE ]] && echo "base:     $BASE ($("$BASE" --version 2>/dev/null | head -n 1 || true))"
echo "work:     $WORK"
echo

declare -A label_seen=()
for repo in "${repos[@]}"; do
  label=$(basename -- "$repo")
  if [[ -n ${label_seen[$label]:-} ]]; then label="$label-$((${#label_seen[@]} + 1))"; fi
  label_seen[$label]=1
  dir=$WORK/$label
  mkdir -p -- "$dir"
  for period in "${periods[@]}"; do
    for cap in "${caps[@]}"; do
      formats=(json)
      if [[ ${ALL_FORMATS:-0} == 1 || ($period == "$text_period" && $cap == "$text_cap") ]]; then
        formats+=(summary html)
      fi
      for fmt in "${formats[@]}"; do
        stem=$dir/p$period-c$cap.$fmt
        args=(analyze "--period=$period" "--max-results=$cap" "--output=$fmt" "$repo")
        note=""
        attempt=1
        while :; do
          t0=$(date +%s)
          m0=$(date '+%F %H:%M')
          run_route "$stem.per-item" "$KESTROVA" 1 "${args[@]}"
          rc_item=$run_rc ms_item=$run_ms
          run_route "$stem.new" "$KESTROVA" 0 "${args[@]}"
          rc_new=$run_rc ms_new=$run_ms
          rc_base=0 ms_base=0
          if [[ -n $BASE ]]; then
            run_route "$stem.base" "$BASE" 0 "${args[@]}"
            rc_base=$run_rc ms_base=$run_ms
          fi
          t1=$(date +%s)
          m1=$(date '+%F %H:%M')
          normalize "$fmt" "$stem.per-item" "$stem.per-item.cmp"
          normalize "$fmt" "$stem.new" "$stem.new.cmp"
          same_item=0 same_base=1
          cmp -s -- "$stem.per-item.cmp" "$stem.new.cmp" && same_item=1
          if [[ -n $BASE ]]; then
            normalize "$fmt" "$stem.base" "$stem.base.cmp"
            cmp -s -- "$stem.base.cmp" "$stem.new.cmp" || same_base=0
          fi
          [[ $same_item == 1 && $same_base == 1 ]] && break
          ((attempt < 3)) || break
          reason=$(clock_reason "$repo" "$period" "$fmt" "$t0" "$t1" "$m0" "$m1")
          [[ -n $reason ]] || break
          note="$note (differed once, $reason: ran again)"
          attempt=$((attempt + 1))
        done

        where=$(printf '%-10s period=%-3s cap=%-3s %-7s' "$label" "$period" "$cap" "$fmt")
        total=$((total + 1))
        if [[ $rc_item != 0 || $rc_new != 0 ]]; then
          bad=$((bad + 1))
          printf '%s per-item/new  FAILED     (exit %s / %s)\n' "$where" "$rc_item" "$rc_new"
          [[ $rc_item != 0 ]] && show_failure per-item "$stem.per-item"
          [[ $rc_new != 0 ]] && show_failure new "$stem.new"
        elif [[ $same_item == 1 ]]; then
          printf '%s per-item/new  identical  per-item %7d ms  new %7d ms%s\n' "$where" "$ms_item" "$ms_new" "$note"
        else
          bad=$((bad + 1))
          printf '%s per-item/new  DIFFERENT  per-item %7d ms  new %7d ms%s\n' "$where" "$ms_item" "$ms_new" "$note"
          show_diff "$stem.per-item.cmp" "$stem.new.cmp" "per-item route" "new route" "$stem.per-item.diff"
        fi
        if [[ -n $BASE ]]; then
          total=$((total + 1))
          if [[ $rc_base != 0 || $rc_new != 0 ]]; then
            bad=$((bad + 1))
            printf '%s base/new      FAILED     (exit %s / %s)\n' "$where" "$rc_base" "$rc_new"
            [[ $rc_base != 0 ]] && show_failure base "$stem.base"
          elif [[ $same_base == 1 ]]; then
            printf '%s base/new      identical  base     %7d ms  new %7d ms%s\n' "$where" "$ms_base" "$ms_new" "$note"
          else
            bad=$((bad + 1))
            printf '%s base/new      DIFFERENT  base     %7d ms  new %7d ms%s\n' "$where" "$ms_base" "$ms_new" "$note"
            show_diff "$stem.base.cmp" "$stem.new.cmp" "base build" "this build" "$stem.base.diff"
          fi
        fi
      done
    done
  done
done

echo
if ((bad > 0)); then
  keep_work=1
  echo "$bad of $total comparisons differ or failed; outputs kept in $WORK"
  exit 1
fi
echo "all $total comparisons identical"
