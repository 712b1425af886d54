#!/usr/bin/env python3
"""Kernel-scale benchmark of `kestrova analyze`: synthetic histories of 100k, 300k and 1M commits
shaped like a large kernel-style project (60,000 files, 5% merges of which some are octopus
merges, 3,000 authors, bots, AI trailers, renames and a few tree-wide commits), generated once
by bench/generate_repo.py into a cache outside any repository under test, then measured with
`kestrova analyze <repo> --output json -q` at the default cap and with --max-results 0.

For each run it prints wall time, CPU time of the whole process tree, and peak memory: the sum of
the resident sizes of kestrova and all its descendants (git children), sampled from /proc every
50 ms, next to the largest single process (getrusage). Resident sizes count a shared page once in
every process that maps it, and each git process that looks objects up maps the whole pack index
(265 MB at 1M commits); the sum of proportional set sizes (PSS), sampled alongside, counts each
page once and is what the machine actually holds.

    python3 bench/kernel.py --kestrova build/release/kestrova                 # 100k, 300k, 1M
    python3 bench/kernel.py --kestrova build/release/kestrova --scales 100000 300000
    python3 bench/kernel.py --generate-only --scales 1000000
    python3 bench/kernel.py --kestrova build/release/kestrova --scales 1000000 --caps default --repeat

Runs pass --no-cache (first runs); --repeat runs each cap twice against a fresh history cache in a
temporary folder: the first run fills it, the second reads it (nothing new in between).

Cache: ${KESTROVA_KERNEL_CACHE:-${XDG_CACHE_HOME:-~/.cache}/kestrova-bench}/kernel-<parameters>,
reused when present (the name holds every generator argument and a hash of the generator).
The history ends at the moment of generation, so a cached repository's last commits drift back
by the days since then (1/4500 of the span a day).
"""

import argparse
import hashlib
import json
import os
import resource
import shutil
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
GENERATOR = os.path.join(HERE, "generate_repo.py")
ORDER = ["hotspots", "dead_code", "complexity_churn", "velocity_trend", "knowledge_silos",
         "temporal_coupling", "merge_discipline", "ai_governance"]
PAGE = os.sysconf("SC_PAGE_SIZE")
TICK = os.sysconf("SC_CLK_TCK")


def shape(commits, a):
    """Generator arguments for one scale: the same shape at every size."""
    return [
        "--commits", str(commits),
        "--merges", str(commits // 20),
        "--files", str(a.files),
        "--authors", str(a.authors),
        "--months", str(a.months),
        "--octopus-share", str(a.octopus_share),
        "--mass-commits", str(max(1, commits // 100000)),
        "--mass-files", str(a.mass_files),
        "--seed", str(a.seed),
    ]


def cache_root():
    if os.environ.get("KESTROVA_KERNEL_CACHE"):
        return os.environ["KESTROVA_KERNEL_CACHE"]
    base = os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache")
    return os.path.join(base, "kestrova-bench")


def repo_for(commits, a):
    args = shape(commits, a)
    with open(GENERATOR, "rb") as f:
        gen = hashlib.sha256(f.read()).hexdigest()[:10]
    name = "kernel-" + "-".join(v for v in args[1::2]) + "-" + gen
    path = os.path.join(cache_root(), name)
    if os.path.isdir(os.path.join(path, ".git")):
        return path, None
    os.makedirs(cache_root(), exist_ok=True)
    tmp = path + ".partial"
    print(f"== generating {commits} commits into {path}", file=sys.stderr, flush=True)
    t0 = time.monotonic()
    r0 = resource.getrusage(resource.RUSAGE_CHILDREN)
    subprocess.run([sys.executable, GENERATOR, "--out", tmp, "--force", *args], check=True)
    r1 = resource.getrusage(resource.RUSAGE_CHILDREN)
    wall = time.monotonic() - t0
    os.rename(tmp, path)  # only a finished repository is ever reused
    size = subprocess.run(["du", "-sm", os.path.join(path, ".git")], capture_output=True, text=True,
                          check=True).stdout.split()[0]
    info = {"commits": commits, "wall_s": round(wall, 1),
            "cpu_s": round(r1.ru_utime + r1.ru_stime - r0.ru_utime - r0.ru_stime, 1),
            "git_dir_mb": int(size), "args": args}
    with open(path + ".gen.json", "w") as f:
        json.dump(info, f)
    return path, info


def tree_sample(root):
    """pid -> (comm, rss bytes, cpu ticks) for root and all its descendants now."""
    procs = {}
    for d in os.listdir("/proc"):
        if not d.isdigit():
            continue
        try:
            with open(f"/proc/{d}/stat", "rb") as f:
                st = f.read()
            with open(f"/proc/{d}/statm", "rb") as f:
                rss = int(f.read().split()[1]) * PAGE
        except OSError:
            continue
        rp = st.rindex(b")")
        comm = st[st.index(b"(") + 1:rp].decode(errors="replace")
        rest = st[rp + 2:].split()
        procs[int(d)] = (int(rest[1]), comm, rss, int(rest[11]) + int(rest[12]))
    children = {}
    for pid, (ppid, *_r) in procs.items():
        children.setdefault(ppid, []).append(pid)
    out, todo = {}, [root]
    while todo:
        p = todo.pop()
        if p in procs:
            out[p] = procs[p][1:]
            todo.extend(children.get(p, []))
    return out


def pss(pid):
    """The process's proportional set size in bytes: pages it shares (the pack index every git
    process maps, the page cache of the repository) count for a share each, so that a sum over
    processes counts each page once. 0 when unknown."""
    try:
        with open(f"/proc/{pid}/smaps_rollup", "rb") as f:
            for line in f:
                if line.startswith(b"Pss:"):
                    return int(line.split()[1]) * 1024
    except OSError:
        pass
    return 0


def measure(kestrova, repo, cap, out_json, timeout, cache_dir=None):
    # Without cache_dir a first run: the history cache is neither read nor written. With it, the
    # run reads and keeps the cache there (XDG_CACHE_HOME), never the user's.
    cmd = [kestrova, "analyze", repo, "--output", "json", "-q"]
    env = dict(os.environ)
    if cache_dir is None:
        cmd.append("--no-cache")
    else:
        env["XDG_CACHE_HOME"] = cache_dir
    if cap is not None:
        cmd += ["--max-results", str(cap)]
    with open(out_json, "wb") as out:
        t0 = time.monotonic()
        p = subprocess.Popen(cmd, stdout=out, stderr=subprocess.PIPE, start_new_session=True, env=env)
        peak = {"sum": 0, "pss": 0, "root": 0, "git_procs": 0, "root_cpu": 0}
        done = threading.Event()
        ticks = [0]

        def sampler():
            while not done.is_set():
                t = tree_sample(p.pid)
                if t:
                    peak["sum"] = max(peak["sum"], sum(v[1] for v in t.values()))
                    # Reading a big process's proportional sizes walks its page tables: every tenth sample.
                    ticks[0] += 1
                    if ticks[0] % 10 == 1:
                        peak["pss"] = max(peak["pss"], sum(pss(pid) for pid in t))
                    if p.pid in t:
                        peak["root"] = max(peak["root"], t[p.pid][1])
                        peak["root_cpu"] = t[p.pid][2]
                    peak["git_procs"] = max(peak["git_procs"], sum(1 for v in t.values() if v[0] == "git"))
                    pid, big = max(t.items(), key=lambda kv: kv[1][1])
                    if big[1] > peak.get("largest", 0):
                        try:
                            with open(f"/proc/{pid}/cmdline", "rb") as f:
                                argv = f.read().split(b"\0")
                        except OSError:
                            argv = [big[0].encode()]
                        peak["largest"] = big[1]
                        peak["largest_cmd"] = " ".join(x.decode(errors="replace") for x in argv[:6] if x)[:120]
                if timeout and time.monotonic() - t0 > timeout:
                    os.killpg(p.pid, 9)
                    peak["killed"] = True
                    return
                done.wait(0.05)

        th = threading.Thread(target=sampler)
        th.start()
        err = p.stderr.read()
        _, status, ru = os.wait4(p.pid, 0)
        wall = time.monotonic() - t0
        p.returncode = os.waitstatus_to_exitcode(status)
        done.set()
        th.join()
    cpu = ru.ru_utime + ru.ru_stime  # kestrova and every child it waited for
    res = {"cap": "default" if cap is None else str(cap), "wall_s": wall, "cpu_s": cpu,
           "kestrova_cpu_s": peak["root_cpu"] / TICK, "peak_tree_mb": peak["sum"] / 2**20,
           "peak_tree_pss_mb": peak["pss"] / 2**20,
           "peak_kestrova_mb": peak["root"] / 2**20, "max_single_mb": ru.ru_maxrss / 1024,
           "git_procs_at_once": peak["git_procs"], "largest_cmd": peak.get("largest_cmd", ""), "status": p.returncode,
           "killed": peak.get("killed", False), "cmd": cmd}
    if p.returncode == 0:
        with open(out_json, encoding="utf-8", errors="replace") as f:
            report = json.load(f)
        res["execution_ms"] = {k: report["results"][k].get("execution_ms") for k in ORDER
                               if isinstance(report["results"].get(k), dict)}
    else:
        res["stderr"] = err.decode(errors="replace")[-400:]
    return res


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--kestrova", help="the Release kestrova binary to measure")
    ap.add_argument("--scales", type=int, nargs="+", default=[100000, 300000, 1000000], help="commits per history")
    ap.add_argument("--files", type=int, default=60000)
    ap.add_argument("--authors", type=int, default=3000)
    ap.add_argument("--months", type=int, default=150,
                    help="span of every history; at 1M commits 150 months give ~80k commits a year, as in a kernel")
    ap.add_argument("--octopus-share", type=float, default=0.1)
    ap.add_argument("--mass-files", type=int, default=3000)
    ap.add_argument("--seed", type=int, default=20250601)
    ap.add_argument("--caps", nargs="+", default=["default", "0"], help="'default' (no flag) and/or numbers")
    ap.add_argument("--timeout", type=float, default=0, help="kill a run after this many seconds (0: never)")
    ap.add_argument("--generate-only", action="store_true")
    ap.add_argument("--repeat", action="store_true",
                    help="per cap, a first run with an empty history cache, then a second one reading it")
    a = ap.parse_args()
    if not a.generate_only and not (a.kestrova and os.access(a.kestrova, os.X_OK)):
        sys.exit("--kestrova <binary> is required")

    results = []
    for n in a.scales:
        repo, gen = repo_for(n, a)
        if gen is None and os.path.exists(repo + ".gen.json"):
            with open(repo + ".gen.json") as f:
                gen = json.load(f)
        if gen:
            print(f"== {n} commits: {repo} (generated in {gen['wall_s']} s wall, {gen['cpu_s']} s CPU, "
                  f".git {gen['git_dir_mb']} MB)", file=sys.stderr, flush=True)
        if a.generate_only:
            continue
        runs = os.path.join(repo + ".runs")
        os.makedirs(runs, exist_ok=True)
        for c in a.caps:
            cap = None if c == "default" else int(c)
            passes = [("", None)]
            if a.repeat:
                cache = tempfile.mkdtemp(prefix="kestrova-kernel-cache.")
                passes = [(" first", cache), (" again", cache)]
            for label, cache in passes:
                out = os.path.join(runs, f"cap-{c}{label.strip() and '-' + label.strip()}.json")
                r = measure(os.path.abspath(a.kestrova), repo, cap, out, a.timeout, cache)
                r["commits"] = n
                r["cap"] += label
                results.append(r)
                print(f"   {n} commits, cap {r['cap']}: {r['wall_s']:.1f} s, tree peak {r['peak_tree_mb']:.0f} MB"
                      f" (PSS {r['peak_tree_pss_mb']:.0f} MB)"
                      + ("" if r["status"] == 0 else f", exit {r['status']}"), file=sys.stderr, flush=True)
                with open(os.path.join(runs, "results.jsonl"), "a") as f:
                    f.write(json.dumps(r) + "\n")
            if a.repeat:
                shutil.rmtree(passes[0][1], ignore_errors=True)
    if not results:
        return
    print(f"{'commits':>9} {'cap':>14} {'wall s':>8} {'CPU s':>7} {'git CPU s':>9} {'tree peak MB':>12} "
          f"{'tree PSS MB':>11} {'kestrova MB':>11} {'largest MB':>10} {'git at once':>11} {'µs/commit':>9}")
    for r in results:
        status = "" if r["status"] == 0 else ("  killed" if r["killed"] else f"  exit {r['status']}")
        print(f"{r['commits']:>9} {r['cap']:>14} {r['wall_s']:>8.1f} {r['cpu_s']:>7.1f} "
              f"{max(0.0, r['cpu_s'] - r['kestrova_cpu_s']):>9.1f} {r['peak_tree_mb']:>12.0f} "
              f"{r['peak_tree_pss_mb']:>11.0f} {r['peak_kestrova_mb']:>11.0f} {r['max_single_mb']:>10.0f} {r['git_procs_at_once']:>11} {r['wall_s'] * 1e6 / r['commits']:>9.0f}{status}")
    print()
    print("largest single process at its sampled peak:")
    for r in results:
        print(f"{r['commits']:>9} {r['cap']:>14} {r['largest_cmd']}")
    print()
    print("execution_ms per analysis:")
    print(f"{'commits':>9} {'cap':>14} " + " ".join(f"{k[:10]:>10}" for k in ORDER))
    for r in results:
        ms = r.get("execution_ms", {})
        print(f"{r['commits']:>9} {r['cap']:>14} " + " ".join(f"{ms.get(k, '-'):>10}" for k in ORDER))


if __name__ == "__main__":
    main()
