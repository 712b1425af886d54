#!/usr/bin/env bash
# Whole-process benchmark of `kestrova analyze --output=json`, the default (streamed) route side by
# side with the per-item route (KESTROVA_PER_ITEM_QUERIES=1), on a large synthetic repository and
# on any real work trees given: wall time (both routes in one hyperfine invocation), git processes
# started (a counting `git` wrapper first on PATH, used only here) and peak memory
# (/usr/bin/time -v), set against one `git log --name-only` over the same window.
#
#   bench/run.sh <build dir with the Release kestrova binary>
#
# Environment: KESTROVA_BENCH_WORK (work dir, default <build dir>/bench-work), KESTROVA_BENCH_RUNS
# (hyperfine runs, default 3), KESTROVA_BENCH_COMMITS / _MERGES / _FILES (repository size),
# KESTROVA_BENCH_PERIOD (window in months, default 12), KESTROVA_BENCH_UNCAPPED=1 (also one run
# of each route with --max-results=0), KESTROVA_BENCH_REPOS="/path/a /path/b" (real work trees,
# already cloned; nothing is fetched), KESTROVA_BENCH_GENERATED=0 (skip the synthetic repository).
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
[[ $RUNS =~ ^[1-9][0-9]*$ ]] || { echo "KESTROVA_BENCH_RUNS must be a positive number" >&2; exit 1; }
[[ $PERIOD =~ ^[0-9]+$ ]] || { echo "KESTROVA_BENCH_PERIOD must be a number of months" >&2; exit 1; }
case "$WORK/" in
  "$SRC"/bench/* | "$SRC"/src/* | "$SRC"/tests/*) echo "work dir must be outside the source tree" >&2; exit 1 ;;
esac
mkdir -p "$WORK"
WORK=$(cd "$WORK" && pwd -P)

# Repositories to measure: label and path, in order.
labels=()
paths=()
if [[ ${KESTROVA_BENCH_GENERATED:-1} != 0 ]]; then
  labels+=(generated)
  paths+=("$REPO")
fi
read -r -a extra <<<"${KESTROVA_BENCH_REPOS:-}"
for r in "${extra[@]}"; do
  abs=$(cd "$r" 2>/dev/null && pwd -P) || { echo "no such repository: $r" >&2; exit 1; }
  [[ $(git -C "$abs" rev-parse --is-inside-work-tree 2>/dev/null) == true ]] ||
    { echo "not a git work tree: $abs" >&2; exit 1; }
  if [[ $WORK == "$abs" || $WORK == "$abs"/* ]]; then
    echo "work dir must be outside the measured repository $abs" >&2
    exit 1
  fi
  label=$(basename "$abs")
  for l in "${labels[@]}"; do
    if [[ $l == "$label" ]]; then label="$label-${#labels[@]}"; fi
  done
  labels+=("$label")
  paths+=("$abs")
done
[[ ${#labels[@]} -gt 0 ]] || { echo "nothing to measure" >&2; exit 1; }

# Dates are relative to the moment of generation, so a repository from another day drifts out of
# its window: regenerate when the generator, its arguments or the day changed.
if [[ ${KESTROVA_BENCH_GENERATED:-1} != 0 ]]; then
  stamp="$(sha256sum "$SRC/bench/generate_repo.py" | cut -c1-16) ${GEN_ARGS[*]} $(date +%F)"
  if [[ ! -d $REPO/.git || $(cat "$WORK/repo.stamp" 2>/dev/null) != "$stamp" ]]; then
    echo "== generating the repository in $REPO" >&2
    python3 "$SRC/bench/generate_repo.py" --out "$REPO" --force "${GEN_ARGS[@]}"
    echo "$stamp" >"$WORK/repo.stamp"
  fi
fi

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

# What the wrapper itself costs per git process (a shell start and an append), so that the wall
# time of a counted run can be read: `git --version` without and with it, alternately, 41 times;
# the median of the differences, in microseconds (a busy machine makes single pairs swing).
wrapper_cost_us() {
  local i a b c diffs=()
  for i in {1..41}; do
    a=${EPOCHREALTIME/[.,]/}
    git --version >/dev/null
    b=${EPOCHREALTIME/[.,]/}
    KESTROVA_BENCH_GITLOG=/dev/null "$WORK/gitwrap/git" --version >/dev/null
    c=${EPOCHREALTIME/[.,]/}
    diffs+=($(((c - b) - (b - a))))
  done
  printf '%s\n' "${diffs[@]}" | sort -n | sed -n 21p
}

# A command line for hyperfine's bash, every word quoted.
shell_line() {
  local out="" w
  for w in "$@"; do out+="$(printf '%q' "$w") "; done
  printf '%s' "${out% }"
}

# env(1) arguments that select a route; the new route also when the caller's shell has the switch.
route_env() { # <route>: sets renv
  if [[ $1 == per-item ]]; then renv=(KESTROVA_PER_ITEM_QUERIES=1); else renv=(-u KESTROVA_PER_ITEM_QUERIES); fi
}

# Without a cap the per-item route dates every dead file with its own `git log -1`, which may walk
# the whole history: minutes on big histories, so that case runs once per route, and on request.
caps=(50)
[[ ${KESTROVA_BENCH_UNCAPPED:-0} == 1 ]] && caps+=(0)
rm -rf "$WORK/runs"
since="$PERIOD.months ago"
for i in "${!labels[@]}"; do
  label=${labels[$i]}
  repo=${paths[$i]}
  dir=$WORK/runs/$label
  mkdir -p "$dir"
  printf '%s\n' "$repo" >"$dir/path"

  echo "== $label: timing both routes, --max-results=50 (hyperfine, $RUNS runs)" >&2
  # First runs, every time: the history cache is neither read nor kept (bench/repeat.sh measures it).
  analyze=("$KESTROVA" analyze "--period=$PERIOD" --max-results=50 --output=json --no-cache "$repo")
  route_env new
  new_line=$(shell_line env "${renv[@]}" "${analyze[@]}")
  route_env per-item
  item_line=$(shell_line env "${renv[@]}" "${analyze[@]}")
  hyperfine --style basic --shell=bash --warmup 1 --runs "$RUNS" --export-json "$dir/hyperfine.json" \
    -n "new route" "$new_line" -n "per-item route" "$item_line" \
    -n "git log --name-only" "$(shell_line git -C "$repo" log --name-only "--since=$since")" >&2

  # One counted run per route and cap, under /usr/bin/time -v: the wrapper's shell execs git, so the
  # peak resident size is that of the same processes as without it.
  for cap in "${caps[@]}"; do
    for route in new per-item; do
      echo "== $label: counted run, $route route, --max-results=$cap" >&2
      run=$dir/$route-$cap
      : >"$run.git-calls"
      start=$(date +%s%N)
      route_env "$route"
      PATH="$WORK/gitwrap:$PATH" KESTROVA_BENCH_GITLOG="$run.git-calls" \
        /usr/bin/time -v -o "$run.time" env "${renv[@]}" \
        "$KESTROVA" analyze --period="$PERIOD" --max-results="$cap" --output=json --no-cache "$repo" >"$run.json"
      echo $((($(date +%s%N) - start) / 1000000)) >"$run.wall"
    done
  done
done

wrapper_cost_us >"$WORK/wrapper-cost.txt"

python3 - "$WORK" "$PERIOD" "${labels[@]}" <<'PY' | tee "$WORK/summary.txt"
import collections, json, os, re, subprocess, sys

work, period, labels = sys.argv[1], sys.argv[2], sys.argv[3:]
ROUTES = ("new", "per-item")
ORDER = ["hotspots", "dead_code", "complexity_churn", "velocity_trend", "knowledge_silos",
         "temporal_coupling", "merge_discipline", "ai_governance"]


def calls(path):
    with open(path, "rb") as f:
        return [line.rstrip(b"\n").split(b"\x1f")[:-1] for line in f if line.strip()]


def kind(args):
    """A git invocation grouped by its first two arguments after git's own options (-c, -C, --…):
    git commands are shared between analyses and some run side by side, so their order says
    nothing about which analysis started them."""
    i = 0
    while i < len(args) and args[i].startswith(b"-"):
        i += 2 if args[i] in (b"-c", b"-C") else 1
    text = " ".join(a.decode("utf-8", "backslashreplace") for a in args[i:i + 2])
    text = "".join(c if c.isprintable() else f"\\x{ord(c):02x}" for c in text)
    return text if len(text) <= 44 else text[:43] + "…"


def rss_mib(path):
    m = re.search(r"Maximum resident set size \(kbytes\): (\d+)", open(path).read())
    return int(m.group(1)) / 1024 if m else float("nan")


def comparable(path):
    # The same normalisation as bench/compare_routes.sh: execution times removed, nothing else.
    text = open(path, encoding="utf-8", errors="surrogateescape").read()
    return re.sub(r'(?m)^(\s*"execution_ms": )\d+(,?)$', r"\1_\2", text)


def ratio(a, b):
    return f"{a / b:.2f}x" if b else "-"


def git_count(repo, *args):
    return subprocess.run(["git", "-C", repo, *args], capture_output=True, text=True,
                          check=True).stdout.strip()


differ = []
wrapper_ms = max(0, int(open(os.path.join(work, "wrapper-cost.txt")).read())) / 1000
for label in labels:
    d = os.path.join(work, "runs", label)
    repo = open(os.path.join(d, "path")).read().rstrip("\n")
    in_window = git_count(repo, "rev-list", "--count", f"--since={period}.months ago", "HEAD")
    total = git_count(repo, "rev-list", "--count", "HEAD")
    merges = git_count(repo, "rev-list", "--count", "--merges", f"--since={period}.months ago", "HEAD")
    print(f"== {label}: {repo}")
    print(f"   {in_window} commits ({merges} merges) in the {period}-month window, {total} in all")
    hf = {r["command"]: r for r in json.load(open(os.path.join(d, "hyperfine.json")))["results"]}
    caps = [c for c in ("50", "0") if os.path.exists(os.path.join(d, f"new-{c}.json"))]
    for cap in caps:
        run = {r: os.path.join(d, f"{r}-{cap}") for r in ROUTES}
        inv = {r: calls(run[r] + ".git-calls") for r in ROUTES}
        rss = {r: rss_mib(run[r] + ".time") for r in ROUTES}
        wall = {r: int(open(run[r] + ".wall").read()) for r in ROUTES}
        print()
        print(f"   {'--max-results=' + cap:<22}{'new route':>16}{'per-item route':>16}{'per-item/new':>14}")
        if cap == "50":
            mean = {r: hf[f"{r} route"]["mean"] * 1000 for r in ROUTES}
            # hyperfine gives no standard deviation for a single run
            sd = {r: hf[f"{r} route"].get("stddev") for r in ROUTES}
            print(f"   {'wall time, hyperfine':<22}" + "".join(f"{mean[r]:>13.1f} ms" for r in ROUTES)
                  + f"{ratio(mean['per-item'], mean['new']):>14}")
            print(f"   {'  ± stddev':<22}" + "".join(f"{sd[r] * 1000:>13.1f} ms" if sd[r] is not None else f"{'-':>16}"
                                                   for r in ROUTES))
        else:
            print(f"   {'wall time, one run *':<22}" + "".join(f"{wall[r]:>13d} ms" for r in ROUTES)
                  + f"{ratio(wall['per-item'], wall['new']):>14}")
        print(f"   {'git processes':<22}" + "".join(f"{len(inv[r]):>16d}" for r in ROUTES)
              + f"{ratio(len(inv['per-item']), len(inv['new'])):>14}")
        print(f"   {'peak RSS':<22}" + "".join(f"{rss[r]:>12.1f} MiB" for r in ROUTES)
              + f"{ratio(rss['per-item'], rss['new']):>14}")
        same = comparable(run["new"] + ".json") == comparable(run["per-item"] + ".json")
        print(f"   {'outputs':<22}{'identical (execution_ms aside)' if same else 'DIFFERENT: see bench/compare_routes.sh'}")
        if cap == "50":
            print(f"   processes and memory: one more run of each, counting wrapper on PATH"
                  f" ({wall['new']} ms, {wall['per-item']} ms)")
        else:
            print(f"   * with the counting wrapper on PATH, which adds about {wrapper_ms:.1f} ms per git process"
                  f" on this machine now")
        if not same:
            differ.append(f"{label} --max-results={cap}")

        kinds = {r: collections.Counter(kind(a) for a in inv[r]) for r in ROUTES}
        print()
        print(f"   git processes by command kind{'':<17} {'new':>8} {'per-item':>9}")
        print(f"   (first two arguments), --max-results={cap}")
        names = sorted(set(kinds["new"]) | set(kinds["per-item"]),
                       key=lambda k: (-max(kinds["new"][k], kinds["per-item"][k]), k))
        for k in names:
            print(f"     {k:<44} {kinds['new'][k]:>8} {kinds['per-item'][k]:>9}")

        reports = {r: json.load(open(run[r] + ".json"))["results"] for r in ROUTES}
        print()
        print(f"   {'per analysis, --max-results=' + cap:<30} {'execution_ms new':>16} {'per-item':>9} {'items':>6}")
        tot = {r: 0 for r in ROUTES}
        for name in ORDER:
            res = {r: reports[r].get(name) for r in ROUTES}
            if res["new"] is None:
                continue
            ms = {r: (res[r] or {}).get("execution_ms", 0) for r in ROUTES}
            for r in ROUTES:
                tot[r] += ms[r]
            items = res["new"]["items"]
            print(f"     {name:<28} {ms['new']:>16} {ms['per-item']:>9} "
                  f"{len(items) if isinstance(items, list) else 1:>6}")
        print(f"     {'sum':<28} {tot['new']:>16} {tot['per-item']:>9}")
    base = hf["git log --name-only"]["mean"]
    new = hf["new route"]["mean"]
    print()
    print(f"   one git log --name-only over the window: {base * 1000:.1f} ms; "
          f"new route (--max-results=50) = {new / base:.1f}x of it")
    print()

if differ:
    print("route outputs differ for: " + ", ".join(differ) + " (bench/compare_routes.sh shows the diff)")
PY
