#!/usr/bin/env python3
"""Independent check of `kestrova analyze --path` on a real repository.

Decides for every commit of the window, one `git diff-tree` against its first parent at a time,
whether it changed something under the folders (a root commit: whether it holds something there),
counts the changes of each file under them from the unrestricted name listing, and compares the
figures with kestrova's JSON for the same folders (every extension, no cap):

    python3 bench/crosscheck_paths.py REPO FOLDER [FOLDER ...] --kestrova BUILD/kestrova [--period N]

Compared: the commits of the folders (hotspots, velocity and AI governance `total_commits`), the
merges that brought changes into them (`total_merges`), the files changed there (`tracked_files`)
and each file's change count, the files tracked there now (dead code `tracked_files`). Prints each
figure; the exit status is 1 when any differs (2 on a usage or run error). Slow on purpose: one git
process per commit of the window. Standard library only.
"""

import argparse
import collections
import json
import subprocess
import sys


def git(repo, *args):
    out = subprocess.run(["git", "-C", repo, "-c", "core.quotePath=true", *args], capture_output=True, check=True)
    return out.stdout.decode("utf-8", "surrogateescape")


def unquote(line):
    line = line.strip()
    if not (len(line) >= 2 and line[0] == '"' and line[-1] == '"'):
        return line
    raw = line[1:-1].encode("utf-8", "surrogateescape").decode("unicode_escape").encode("latin-1")
    return raw.decode("utf-8", "surrogateescape")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("repo")
    ap.add_argument("folders", nargs="+")
    ap.add_argument("--kestrova", required=True)
    ap.add_argument("--period", type=int, default=12)
    a = ap.parse_args()
    folders = [f.strip("/") for f in a.folders]

    def under(path):
        return any(path == f or path.startswith(f + "/") for f in folders)

    since = "--since=%d.months ago" % (a.period if a.period >= 1 else 12)
    members, merges = set(), 0
    for line in git(a.repo, "log", since, "--format=%H %P").splitlines():
        ids = line.split()
        if not ids:
            continue
        commit, parents = ids[0], ids[1:]
        if parents:
            names = git(a.repo, "diff-tree", "-r", "--name-only", "--no-commit-id", parents[0], commit)
        else:
            names = git(a.repo, "ls-tree", "-r", "--name-only", commit)
        if any(under(unquote(n)) for n in names.splitlines()):
            members.add(commit)
            merges += len(parents) > 1
    churn = collections.Counter()
    for line in git(a.repo, "log", since, "--format=format:", "--name-only").splitlines():
        path = unquote(line)
        if path and under(path):
            churn[path] += 1
    tracked = [p for p in git(a.repo, "ls-files", "-z").split("\0") if p and under(p)]

    args = [a.kestrova, "analyze", a.repo, "--output=json", "--max-results=0", "--ext=*", "--period=%d" % a.period]
    for f in a.folders:
        args += ["--path", f]
    run = subprocess.run(args, capture_output=True)
    if run.returncode != 0:
        print(run.stderr.decode(errors="replace"), file=sys.stderr)
        return 2
    res = json.loads(run.stdout)["results"]
    got_churn = {i["filepath"]: i["churn_count"] for i in res["hotspots"]["items"]}

    checks = [
        ("commits (hotspots)", len(members), res["hotspots"]["summary"]["total_commits"]),
        ("commits (velocity)", len(members), res["velocity_trend"]["summary"]["total_commits"]),
        ("commits (AI governance)", len(members), res["ai_governance"]["summary"]["total_commits"]),
        ("merges bringing changes in", merges, res["merge_discipline"]["summary"]["total_merges"]),
        ("files changed", len(churn), res["hotspots"]["summary"]["tracked_files"]),
        ("change counts per file", dict(churn), got_churn),
        ("files tracked now", len(tracked), res["dead_code"]["summary"]["tracked_files"]),
    ]
    bad = 0
    for name, want, got in checks:
        same = want == got
        bad += not same
        shown = (len(want), len(got)) if isinstance(want, dict) else (want, got)
        print("%-28s %s  expected %s, kestrova %s" % (name, "ok  " if same else "DIFF", shown[0], shown[1]))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
