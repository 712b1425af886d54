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
# Timed in rounds (KESTROVA_BENCH_RUNS, default 5), each round running the five once in turn, so
# that a shared machine's drift falls on all of them alike; medians, and the median of the
# rounds' ratios. The cache folder is put back, and the clone moved, before every run. The JSON of
# the cached and the uncached run at the head, and at the older commit, are compared byte for byte
# (execution_ms aside).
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

WORK=$(mktemp -d "${TMPDIR:-/tmp}/kestrova-repeat.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
mask() { sed -E 's/"execution_ms": [0-9]+/"execution_ms": 0/g'; }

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

  # The cache as the first run at the older commit leaves it, kept aside.
  XDG_CACHE_HOME=$cache "${analyze[@]}" | mask >"$WORK/$name-old-cached.json"
  "${analyze[@]}" --no-cache | mask >"$WORK/$name-old-none.json"
  cp -a "$cache" "$WORK/$name-after-first"

  git -C "$clone" reset -q --hard "$head"
  rm -rf "$cache" && cp -a "$WORK/$name-after-first" "$cache"
  XDG_CACHE_HOME=$cache "${analyze[@]}" | mask >"$WORK/$name-new-cached.json"
  "${analyze[@]}" --no-cache | mask >"$WORK/$name-new-none.json"

  python3 - "$clone" "$old" "$head" "$cache" "$WORK/$name-after-first" "$PERIOD" "$RUNS" "$name" "$new" \
    "${analyze[@]}" <<'PY'
import os, shutil, statistics, subprocess, sys, time
clone, old, head, cache, kept, period, runs, name, new = sys.argv[1:10]
analyze = sys.argv[10:]
quiet = dict(stdout=subprocess.DEVNULL, check=True)

def at(commit):
    subprocess.run(["git", "-C", clone, "reset", "-q", "--hard", commit], **quiet)

def cache_as(src):
    shutil.rmtree(cache, ignore_errors=True)
    if src:
        shutil.copytree(src, cache, symlinks=True)

env = dict(os.environ, XDG_CACHE_HOME=cache)
steps = [  # name, prepare, command, environment
    ("floor", lambda: at(old), None, None),
    ("first", lambda: (at(old), cache_as(None)), analyze, env),
    ("again", lambda: (at(old), cache_as(kept)), analyze, env),
    ("+new", lambda: (at(head), cache_as(kept)), analyze, env),
    ("none", lambda: at(head), analyze + ["--no-cache"], None),
]

def floor():
    subprocess.run(["git", "-C", clone, "log", "--name-only", f"--since={period} months ago"], **quiet)
    subprocess.run(["git", "-C", clone, "ls-files", "-z"], **quiet)

times = {s[0]: [] for s in steps}
for r in range(int(runs) + 1):  # the first round warms the caches and is not counted
    for label, prepare, cmd, e in steps:
        prepare()
        start = time.perf_counter()
        if cmd is None:
            floor()
        else:
            subprocess.run(cmd, env=e, **quiet)
        if r > 0:
            times[label].append(time.perf_counter() - start)
at(head)
cache_as(kept)
t = {k: statistics.median(v) for k, v in times.items()}
ratio = lambda k: statistics.median(a / f for a, f in zip(times[k], times["floor"]))
print(f"{name:<8} {t['floor']:8.3f} {t['first']:8.3f} {t['again']:8.3f} {t['+new']:8.3f} {t['none']:8.3f} "
      f"{ratio('again'):8.2f} {ratio('+new'):8.2f}   ({new} new commits; medians of {runs} rounds, seconds)")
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
