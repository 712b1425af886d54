#!/usr/bin/env bash
# Repeat runs with the history cache, against git's own floor for the window.
#
#   bench/repeat.sh <kestrova> <repository work tree>...
#
# For each repository, in a scratch clone checked out NEW commits before its head (default 100,
# KESTROVA_BENCH_NEW), with a cache folder of its own (never the user's):
#   floor   git log --name-only over the window, then git ls-files: the least any run must ask of git
#   first   analyze with an empty cache
#   again   analyze once more, nothing new (the cache as the first run left it)
#   +NEW    the clone moved to the repository's head, analyze with the cache of the run before
#   none    analyze --no-cache at the head
# Each timed with hyperfine (KESTROVA_BENCH_RUNS runs, default 5; the cache folder is put back
# before every run), side by side in one go. The JSON of the cached and the uncached run at the
# head, and at the older commit, are compared byte for byte (execution_ms aside).
set -euo pipefail

if [[ $# -lt 2 ]]; then
  sed -n '2,16p' "$0" | sed 's/^# \{0,1\}//'
  exit 2
fi
KESTROVA=$(realpath "$1")
shift
NEW=${KESTROVA_BENCH_NEW:-100}
RUNS=${KESTROVA_BENCH_RUNS:-5}
PERIOD=${KESTROVA_BENCH_PERIOD:-12}
command -v hyperfine >/dev/null || { echo "repeat.sh: hyperfine is needed" >&2; exit 2; }

WORK=$(mktemp -d "${TMPDIR:-/tmp}/kestrova-repeat.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
mask() { sed -E 's/"execution_ms": [0-9]+/"execution_ms": 0/g'; }
q() { printf '%q ' "$@"; }

printf '%-8s %8s %8s %8s %8s %8s %8s %8s\n' repo floor first again "+$NEW" none again/fl "+$NEW/fl"
for repo in "$@"; do
  name=$(basename "$repo")
  clone=$WORK/$name
  git clone -q "$repo" "$clone"
  head=$(git -C "$clone" rev-parse HEAD)
  old=$(git -C "$clone" rev-list HEAD | sed -n "$((NEW + 1))p")
  git -C "$clone" reset -q --hard "$old"
  new=$(git -C "$clone" rev-list --count "$old..$head")
  cache=$WORK/cache-$name
  analyze=("$KESTROVA" analyze "$clone" --period "$PERIOD" --output json -q)
  floor="git -C $(q "$clone") log --name-only $(q "--since=$PERIOD months ago") >/dev/null && git -C $(q "$clone") ls-files -z >/dev/null"

  # The cache as the first run at the older commit leaves it, kept aside.
  XDG_CACHE_HOME=$cache "${analyze[@]}" | mask >"$WORK/$name-old-cached.json"
  "${analyze[@]}" --no-cache | mask >"$WORK/$name-old-none.json"
  cp -a "$cache" "$WORK/$name-after-first"

  hyperfine --style none --shell=bash --runs "$RUNS" --export-json "$WORK/$name-old.json" \
    -n floor --prepare true "$floor" \
    -n first --prepare "rm -rf $(q "$cache")" "XDG_CACHE_HOME=$(q "$cache") $(q "${analyze[@]}") >/dev/null" \
    -n again --prepare "rm -rf $(q "$cache") && cp -a $(q "$WORK/$name-after-first") $(q "$cache")" \
    "XDG_CACHE_HOME=$(q "$cache") $(q "${analyze[@]}") >/dev/null" >/dev/null

  git -C "$clone" reset -q --hard "$head"
  hyperfine --style none --shell=bash --runs "$RUNS" --export-json "$WORK/$name-new.json" \
    -n "+new" --prepare "rm -rf $(q "$cache") && cp -a $(q "$WORK/$name-after-first") $(q "$cache")" \
    "XDG_CACHE_HOME=$(q "$cache") $(q "${analyze[@]}") >/dev/null" \
    -n none --prepare true "$(q "${analyze[@]}") --no-cache >/dev/null" >/dev/null
  rm -rf "$cache" && cp -a "$WORK/$name-after-first" "$cache"
  XDG_CACHE_HOME=$cache "${analyze[@]}" | mask >"$WORK/$name-new-cached.json"
  "${analyze[@]}" --no-cache | mask >"$WORK/$name-new-none.json"

  python3 - "$WORK" "$name" "$new" <<'PY'
import json, sys
work, name, new = sys.argv[1:]
t = {}
for part in ("old", "new"):
    for r in json.load(open(f"{work}/{name}-{part}.json"))["results"]:
        t[r["command"]] = r["median"]
fl = t["floor"]
print(f"{name:<8} {fl:8.3f} {t['first']:8.3f} {t['again']:8.3f} {t['+new']:8.3f} {t['none']:8.3f} "
      f"{t['again'] / fl:8.2f} {t['+new'] / fl:8.2f}   ({new} new commits; median seconds)")
PY
  for at in old new; do
    if cmp -s "$WORK/$name-$at-cached.json" "$WORK/$name-$at-none.json"; then
      echo "         $at head: cached and uncached JSON identical ($(wc -c <"$WORK/$name-$at-none.json") bytes)"
    else
      echo "         $at head: cached and uncached JSON DIFFER" >&2
      exit 1
    fi
  done
done
