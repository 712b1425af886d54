#!/usr/bin/env bash
# The HTML page's budgets, a new build beside a base build on one repository, in one run:
#   - the page's size: at most 1.5 MB (PAGE_MAX_BYTES);
#   - the run's total time with --output html: at most 5% above the base build's (RUN_MAX_PERCENT);
#   - the time to show the page: headless Chromium loading it to a screenshot at 1280 px, and the
#     program's own page time (the html run less the json run of the same build): each at most
#     150 ms above the base build's (RENDER_MAX_MS).
#
#   bench/page_budget.sh <new kestrova> <base kestrova> [repo work tree]
#
# Environment: RUNS (runs of each measurement, median taken; default 5), KESTROVA_PAGE_WORK (where
# the pages go; default a temporary folder, removed at the end), CHROMIUM (default
# /usr/bin/chromium; without it the browser times are skipped). The builds run alternately, so
# that a busy machine weighs on both alike. Exits 1 when a budget is exceeded.
set -euo pipefail

[[ $# -ge 2 ]] || {
  echo "usage: bench/page_budget.sh <new kestrova> <base kestrova> [repo work tree]" >&2
  exit 2
}
NEW=$(realpath "$1")
BASE=$(realpath "$2")
REPO=$(realpath "${3:-/work/repos/rails}")
RUNS=${RUNS:-5}
CHROMIUM=${CHROMIUM:-/usr/bin/chromium}
PAGE_MAX_BYTES=${PAGE_MAX_BYTES:-1500000}
RUN_MAX_PERCENT=${RUN_MAX_PERCENT:-5}
RENDER_MAX_MS=${RENDER_MAX_MS:-150}

if [[ -n "${KESTROVA_PAGE_WORK:-}" ]]; then
  WORK=$KESTROVA_PAGE_WORK
  mkdir -p "$WORK"
else
  WORK=$(mktemp -d)
  trap 'rm -rf "$WORK"' EXIT
fi

now_ms() { echo $(($(date +%s%N) / 1000000)); }

# Milliseconds of one command, its output thrown away.
time_ms() {
  local start end
  start=$(now_ms)
  "$@" >/dev/null 2>&1
  end=$(now_ms)
  echo $((end - start))
}

median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR + 1) / 2] : int((a[NR / 2] + a[NR / 2 + 1]) / 2)}'; }

shot() {
  timeout 120 "$CHROMIUM" --headless --no-sandbox --disable-gpu --hide-scrollbars --no-first-run \
    --disable-background-networking --disable-component-update --disable-sync \
    --host-resolver-rules="MAP * ~NOTFOUND" --user-data-dir="$WORK/profile" \
    --window-size=1280,1800 --screenshot="$WORK/shot.png" "file://$1"
}

declare -A html json render
for who in base new; do html[$who]=""; json[$who]=""; render[$who]=""; done
bin() { [[ $1 == base ]] && echo "$BASE" || echo "$NEW"; }

# One unmeasured run each first: the repository's files in the page cache for both.
for who in base new; do "$(bin $who)" analyze "$REPO" --output html --output-file "$WORK/$who.html" >/dev/null 2>&1; done

for ((i = 0; i < RUNS; i++)); do
  for who in base new; do
    html[$who]+=" $(time_ms "$(bin $who)" analyze "$REPO" --output html --output-file "$WORK/$who.html")"
    json[$who]+=" $(time_ms "$(bin $who)" analyze "$REPO" --output json --output-file "$WORK/$who.json")"
    if [[ -x $CHROMIUM ]]; then render[$who]+=" $(time_ms shot "$WORK/$who.html")"; fi
  done
done

fail=0
check() { # name, value, limit, unit
  local verdict=ok
  if (($2 > $3)); then verdict=OVER; fail=1; fi
  printf '%-38s %10s %-3s (budget %s %s) %s\n' "$1" "$2" "$4" "$3" "$4" "$verdict"
}

size_base=$(stat -c %s "$WORK/base.html")
size_new=$(stat -c %s "$WORK/new.html")
# shellcheck disable=SC2086
{
  hb=$(median ${html[base]}); hn=$(median ${html[new]})
  jb=$(median ${json[base]}); jn=$(median ${json[new]})
}
echo "repository: $REPO ($RUNS runs each, medians; base $BASE, new $NEW)"
printf '%-38s %10s %10s\n' "" base new
printf '%-38s %10s %10s\n' "page bytes" "$size_base" "$size_new"
printf '%-38s %10s %10s\n' "run, --output html (ms)" "$hb" "$hn"
printf '%-38s %10s %10s\n' "run, --output json (ms)" "$jb" "$jn"
printf '%-38s %10s %10s\n' "page time: html run - json run (ms)" $((hb - jb)) $((hn - jn))
if [[ -x $CHROMIUM ]]; then
  # shellcheck disable=SC2086
  rb=$(median ${render[base]}); rn=$(median ${render[new]})
  printf '%-38s %10s %10s\n' "Chromium load to screenshot (ms)" "$rb" "$rn"
fi
echo
check "page size" "$size_new" "$PAGE_MAX_BYTES" bytes
check "html run over base" $(((hn - hb) * 1000 / hb)) $((RUN_MAX_PERCENT * 10)) "‰"
check "page time over base" $(((hn - jn) - (hb - jb))) "$RENDER_MAX_MS" ms
if [[ -x $CHROMIUM ]]; then check "Chromium render over base" $((rn - rb)) "$RENDER_MAX_MS" ms; fi
exit $fail
