#!/usr/bin/env bash
# Whole-process benchmark of `kestrova analyze --output=json` on a large synthetic repository:
# wall time (hyperfine), peak memory (/usr/bin/time -v), per-analyzer execution_ms from the JSON,
# and git processes per analyzer (a counting `git` wrapper first on PATH, used only here), set
# against one `git log --name-only` over the same window.
#
#   bench/run.sh <build dir with the Release kestrova binary>
#
# Environment: KESTROVA_BENCH_WORK (work dir, default <build dir>/bench-work), KESTROVA_BENCH_RUNS
# (hyperfine runs, default 3), KESTROVA_BENCH_COMMITS / _MERGES / _FILES (repository size),
# KESTROVA_BENCH_PERIOD (window in months, default 12), KESTROVA_BENCH_UNCAPPED=1 (also one
# counted run with --max-results=0).
set -euo pipefail

if [[ $# -ne 1 ]]; then
  echo "usage: bench/run.sh <build dir>" >&2
  exit 2
fi
BUILD_DIR=$(cd "$1" && pwd)
KESTROVA=$BUILD_DIR/kestrova
SRC=$(cd "$(dirname "$0")/.." && pwd)
WORK=${KESTROVA_BENCH_WORK:-$BUILD_DIR/bench-work}
RUNS=${KESTROVA_BENCH_RUNS:-3}
PERIOD=${KESTROVA_BENCH_PERIOD:-12}
REPO=$WORK/repo
GEN_ARGS=(--commits "${KESTROVA_BENCH_COMMITS:-20000}" --merges "${KESTROVA_BENCH_MERGES:-2000}"
  --files "${KESTROVA_BENCH_FILES:-5000}")

[[ -x $KESTROVA ]] || { echo "no kestrova binary in $BUILD_DIR" >&2; exit 1; }
for tool in hyperfine python3 git; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 1; }
done
[[ -x /usr/bin/time ]] || { echo "/usr/bin/time is not installed (Debian package time)" >&2; exit 1; }
case "$WORK/" in
  "$SRC"/bench/* | "$SRC"/src/* | "$SRC"/tests/*) echo "work dir must be outside the source tree" >&2; exit 1 ;;
esac
mkdir -p "$WORK"

# Dates are relative to the moment of generation, so a repository from another day drifts out of
# its window: regenerate when the generator, its arguments or the day changed.
stamp="$(sha256sum "$SRC/bench/generate_repo.py" | cut -c1-16) ${GEN_ARGS[*]} $(date +%F)"
if [[ ! -d $REPO/.git || $(cat "$WORK/repo.stamp" 2>/dev/null) != "$stamp" ]]; then
  echo "== generating the repository in $REPO" >&2
  python3 "$SRC/bench/generate_repo.py" --out "$REPO" --force "${GEN_ARGS[@]}"
  echo "$stamp" >"$WORK/repo.stamp"
fi

since="$PERIOD.months ago"
echo "== timing (hyperfine, $RUNS runs)" >&2
hyperfine --style basic --warmup 1 --runs "$RUNS" --export-json "$WORK/hyperfine.json" \
  -n "kestrova analyze" "'$KESTROVA' analyze --period=$PERIOD --output=json '$REPO'" \
  -n "git log --name-only" "git -C '$REPO' log --name-only '--since=$since'" >&2

echo "== peak memory" >&2
/usr/bin/time -v "$KESTROVA" analyze --period="$PERIOD" --output=json "$REPO" >"$WORK/report.json" 2>"$WORK/time.txt"

echo "== counting git processes" >&2
real_git=$(command -v git)
mkdir -p "$WORK/gitwrap"
cat >"$WORK/gitwrap/git" <<EOF
#!/bin/sh
# One line per invocation, arguments separated by 0x1f; a single short append stays whole even
# when several git processes start at once.
line=\$(printf '%s\037' "\$@")
printf '%s\n' "\$line" >>"\$KESTROVA_BENCH_GITLOG"
exec '$real_git' "\$@"
EOF
chmod +x "$WORK/gitwrap/git"
# Without a cap every dead file costs one `git log -1` that may walk the whole history: minutes on
# this repository, so that run is timed once, and only on request.
caps=(50)
[[ ${KESTROVA_BENCH_UNCAPPED:-0} == 1 ]] && caps+=(0)
rm -f "$WORK"/git-calls-*.log "$WORK"/report-*.json "$WORK"/wall-*.txt
for cap in "${caps[@]}"; do
  : >"$WORK/git-calls-$cap.log"
  start=$(date +%s%N)
  PATH="$WORK/gitwrap:$PATH" KESTROVA_BENCH_GITLOG="$WORK/git-calls-$cap.log" \
    "$KESTROVA" analyze --period="$PERIOD" --max-results="$cap" --output=json "$REPO" >"$WORK/report-$cap.json"
  echo $((($(date +%s%N) - start) / 1000000)) >"$WORK/wall-$cap.txt"
done

python3 - "$WORK" "$REPO" "$PERIOD" <<'PY' | tee "$WORK/summary.txt"
import json, re, subprocess, sys

work, repo, period = sys.argv[1], sys.argv[2], sys.argv[3]
ORDER = ["hotspots", "dead_code", "complexity_churn", "velocity_trend", "knowledge_silos",
         "temporal_coupling", "merge_discipline", "ai_governance"]


def calls(path):
    with open(path, "rb") as f:
        return [line.rstrip(b"\n").split(b"\x1f")[:-1] for line in f if line.strip()]


def per_analyzer(invocations):
    """Attributes git processes to analyzers: they run one after another in a fixed order, and
    each starts with a recognisable command."""
    counts = [0] * len(ORDER)
    cur, name_only_in_dead = -1, 0

    def starts(j, a):
        if j == 0:
            return cur == -1
        if j == 1:
            return a[:1] == [b"ls-files"]
        if j == 2:
            return a[:3] == [b"log", b"--format=format:", b"--name-only"] and cur == 1 and name_only_in_dead > 0
        if j == 3:
            return b"--format=format:%s" in a
        if j == 4:
            return b"--format=::%an" in a
        if j == 5:
            return any(x.startswith(b"--format=format:--COMMIT--") for x in a) or (cur == 4 and counts[4] > 0)
        if j == 6:
            return b"--merges" in a and cur == 5
        return any(x.startswith(b"--format=format:\x1e") for x in a)

    for a in invocations:
        for j in range(cur + 1, len(ORDER)):
            if starts(j, a):
                cur = j
                break
        if cur == 1 and a[:3] == [b"log", b"--format=format:", b"--name-only"]:
            name_only_in_dead += 1
        counts[max(cur, 0)] += 1
    return counts


def rss_mb():
    text = open(f"{work}/time.txt").read()
    m = re.search(r"Maximum resident set size \(kbytes\): (\d+)", text)
    return int(m.group(1)) / 1024 if m else float("nan")


hf = {r["command"]: r for r in json.load(open(f"{work}/hyperfine.json"))["results"]}
base = hf["git log --name-only"]
commits = subprocess.run(["git", "-C", repo, "rev-list", "--count", f"--since={period}.months ago", "HEAD"],
                         capture_output=True, text=True, check=True).stdout.strip()
print(f"repository: {repo} ({commits} commits in the {period}-month window)")
print()
for cap in ("50", "0"):
    try:
        report = json.load(open(f"{work}/report-{cap}.json"))["results"]
    except FileNotFoundError:
        continue
    inv = calls(f"{work}/git-calls-{cap}.log")
    counts = per_analyzer(inv)
    print(f"--max-results={cap}: {'analyzer':<18} {'execution_ms':>12} {'git processes':>14} {'items':>6}")
    total_ms = 0
    for name, n in zip(ORDER, counts):
        r = report[name]
        items = r["items"]
        total_ms += r["execution_ms"]
        print(f"{'':18}{name:<18} {r['execution_ms']:>12} {n:>14} {len(items) if isinstance(items, list) else 1:>6}")
    print(f"{'':18}{'total':<18} {total_ms:>12} {len(inv):>14}")
    wall = open(f"{work}/wall-{cap}.txt").read().strip()
    print(f"{'':18}wall time of this run (with the counting wrapper): {wall} ms")
    print()
for name, r in hf.items():
    print(f"{name:<36} mean {r['mean'] * 1000:9.1f} ms  ± {r['stddev'] * 1000:7.1f}  "
          f"(min {r['min'] * 1000:.1f}, max {r['max'] * 1000:.1f})")
print(f"peak RSS of kestrova analyze: {rss_mb():.1f} MiB")
print(f"kestrova analyze / one git log --name-only: {hf['kestrova analyze']['mean'] / base['mean']:.1f}x")
PY
