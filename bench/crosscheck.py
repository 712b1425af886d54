#!/usr/bin/env python3
"""Independent re-computation of the `kestrova analyze --output=json` report.

This script runs git itself (argument lists, no shell), recomputes every
analyzer result from git's text output, then runs the kestrova binary on the
same repository and compares both JSON documents member by member.

    python3 bench/crosscheck.py REPO --kestrova BUILD/kestrova \
        [--period N] [--max-results M] [--cost-per-dev-day-cents C] [--save DIR]

`execution_ms` members are ignored; `options.period_end` and
`options.period_start` are compared with today's local date and the same day
moved back by the window.  Every difference is printed with its JSON path; the
exit status is 1 when there is any difference (2 on a usage or run error).

Standard library only.
"""

import argparse
import codecs
import datetime
import decimal
import json
import math
import os
import re
import stat
import subprocess
import sys

WS = b" \t\n\v\f\r"  # ASCII white space, trimmed from both ends of git lines
LINE_LIMIT = 16 * 1024 * 1024


class GitError(Exception):
    pass


# --------------------------------------------------------------------------
# byte/text helpers


def _perbyte_replace(exc):
    # every byte that is not part of a valid UTF-8 sequence becomes one U+FFFD
    return ("\ufffd", exc.start + 1)


codecs.register_error("xcheck-perbyte", _perbyte_replace)


def text(b):
    """Bytes as they appear in the JSON document (invalid UTF-8 -> U+FFFD per byte)."""
    if isinstance(b, str):
        return b
    return b.decode("utf-8", "xcheck-perbyte")


def trim(b):
    return b.strip(WS)


_CESC = {
    ord("a"): 7, ord("b"): 8, ord("t"): 9, ord("n"): 10, ord("v"): 11,
    ord("f"): 12, ord("r"): 13, ord('"'): 34, ord("\\"): 92,
}


def unquote_path(line):
    """git C-quoted path ("caf\\303\\251.php") back to raw bytes; others unchanged."""
    if not line.startswith(b'"'):
        return line
    out = bytearray()
    i, n = 1, len(line)
    while i < n:
        c = line[i]
        if c == 34:  # closing quote
            break
        if c == 92 and i + 1 < n:
            d = line[i + 1]
            if 48 <= d <= 55:
                j = i + 1
                val = 0
                k = 0
                while j < n and k < 3 and 48 <= line[j] <= 55:
                    val = val * 8 + (line[j] - 48)
                    j += 1
                    k += 1
                out.append(val & 0xFF)
                i = j
                continue
            if d in _CESC:
                out.append(_CESC[d])
            else:
                out.append(d)
            i += 2
            continue
        out.append(c)
        i += 1
    return bytes(out)


def round_to(value, digits):
    """Round to `digits` decimals, halves away from zero on the double product."""
    scale = math.pow(10.0, digits)
    p = value * scale
    if p >= 0:
        r = math.floor(p)
        if p - r >= 0.5:
            r += 1.0
    else:
        r = math.ceil(p)
        if r - p >= 0.5:
            r -= 1.0
    return float(r) / scale


# --------------------------------------------------------------------------
# git runner


class Git:
    def __init__(self, repo):
        self.repo = repo
        self.calls = 0

    def run(self, args, env=None):
        self.calls += 1
        p = subprocess.run(["git"] + list(args), cwd=self.repo or None,
                           stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, env=env)
        if p.returncode != 0:
            raise GitError("git %r failed: %d: %s" % (args, p.returncode,
                                                       p.stderr.decode("utf-8", "replace")))
        return p.stdout

    @staticmethod
    def split_lines(data):
        out = []
        if not data:
            return out
        parts = data.split(b"\n")
        last_has_lf = data.endswith(b"\n")
        if last_has_lf:
            parts.pop()
        for idx, line in enumerate(parts):
            has_lf = last_has_lf or idx < len(parts) - 1
            if has_lf:
                if len(line) + 1 > LINE_LIMIT:
                    break
            elif len(line) >= LINE_LIMIT:
                break
            if line.endswith(b"\r"):
                line = line[:-1]
            out.append(line)
        return out

    def ls_files(self):
        return [p for p in self.run(["ls-files", "-z"]).split(b"\0") if p]

    def log(self, fmt=None, since=None, until=None, path=None, extra=(), rev=None):
        args = ["log"]
        if fmt:
            args.append("--format=" + fmt)
        if since:
            args.append("--since=" + since)
        if until:
            args.append("--until=" + until)
        args.extend(extra)
        if rev:
            args.append(rev)
        if path:
            args += ["--", path]
        return self.split_lines(self.run(args))

    def log_authors_with_files(self, since):
        args = ["log", "--format=::%an", "--name-only"]
        if since:
            args.append("--since=" + since)
        return self.split_lines(self.run(args))

    def log_name_only(self, since):
        args = ["log", "--format=format:", "--name-only"]
        if since:
            args.append("--since=" + since)
        return self.split_lines(self.run(args))

    def log_with_commit_marker(self, marker, since):
        args = ["log", "--format=format:" + marker, "--name-only"]
        if since:
            args.append("--since=" + since)
        return self.split_lines(self.run(args))

    def log_file_last_date(self, path):
        env = dict(os.environ)
        env["GIT_LITERAL_PATHSPECS"] = "1"
        return trim(self.run([b"log", b"-1", b"--format=%cI", b"--", path], env=env))


# --------------------------------------------------------------------------
# shared routines


def since_arg(months):
    if months < 1:
        months = 12
    return "%d.months ago" % months


DEFAULT_EXTENSIONS = ["php", "js", "ts", "py", "go", "rb"]


def build_filter(exts):
    if not exts:
        return None
    out = []
    for e in exts:
        if e.startswith("."):
            e = e[1:]
        out.append(("." + e.lower()).encode("utf-8"))
    return out


def ascii_lower(b):
    return b.lower()  # bytes.lower() changes ASCII letters only


def matches(path, flt):
    lp = ascii_lower(path)
    return any(lp.endswith(s) for s in flt)


def passes(path, flt):
    return flt is None or matches(path, flt)


def churn_by_file(git, since):
    counts, order = {}, []
    for line in git.log_name_only(since):
        t = trim(line)
        if not t:
            continue
        p = unquote_path(t)
        if p not in counts:
            counts[p] = 0
            order.append(p)
        counts[p] += 1
    return counts, order


def cap_reached(n, limit):
    return limit > 0 and n >= limit


def result(name, items, summary):
    return {"name": name, "items": items, "summary": dict(sorted(summary.items())),
            "execution_ms": None}


# --------------------------------------------------------------------------
# analyzers


def run_hotspots(git, months, limit, exts):
    since = since_arg(months)
    total = sum(1 for l in git.log(fmt="format:%H", since=since) if trim(l))
    counts, order = churn_by_file(git, since)
    flt = build_filter(exts)
    entries = sorted(((p, counts[p], i) for i, p in enumerate(order)),
                     key=lambda e: -e[1])  # stable: equal counts keep order
    items = []
    for p, c, _ in entries:
        if not passes(p, flt):
            continue
        ratio = round_to(c / total, 4) if total > 0 else 0.0
        items.append({"filepath": text(p), "churn_count": c, "churn_ratio": ratio})
        if cap_reached(len(items), limit):
            break
    return result("hotspots", items, {"total_commits": total, "tracked_files": len(order),
                                      "returned": len(items)})


def run_dead_code(git, months, limit, exts):
    tracked = git.ls_files()
    since = since_arg(months)
    touched, seen = [], set()
    for line in git.log_name_only(since):
        t = trim(line)
        if not t:
            continue
        p = unquote_path(t)
        if p not in seen:
            seen.add(p)
            touched.append(p)
    dead = sorted(p for p in tracked if p not in seen)
    flt = build_filter(exts)
    items = []
    for p in dead:
        if not passes(p, flt):
            continue
        items.append({"filepath": text(p), "last_modified_at": text(git.log_file_last_date(p))})
        if cap_reached(len(items), limit):
            break
    return result("dead_code", items, {"tracked_files": len(tracked),
                                       "touched_in_period": len(touched),
                                       "dead_total": len(dead), "returned": len(items)})


def count_file_lines(path):
    n = 0
    with open(path, "rb") as f:
        while True:
            try:
                block = f.read(8192)
            except OSError:
                break
            if not block:
                break
            n += block.count(b"\n")
    return n


def run_complexity(git, months, limit, exts):
    since = since_arg(months)
    counts, order = churn_by_file(git, since)
    flt = build_filter(exts)
    repo = os.fsencode(git.repo)
    items = []
    for p in order:
        if not passes(p, flt):
            continue
        full = os.path.normpath(os.path.join(repo, p))
        try:
            st = os.stat(full)  # follows symbolic links
        except OSError:
            continue
        if not stat.S_ISREG(st.st_mode):
            continue
        try:
            lines = count_file_lines(full)
        except OSError:
            continue
        c = counts[p]
        items.append({"filepath": text(p), "churn_count": c, "line_count": lines,
                      "score": lines * c})
    items.sort(key=lambda it: -it["score"])
    if limit > 0 and len(items) > limit:
        items = items[:limit]
    return result("complexity_churn", items, {"files_considered": len(order),
                                              "returned": len(items)})


FIX_KW = [b"fix", b"bug", b"hotfix", b"patch"]
FEAT_KW = [b"feat", b"feature", b"add", b"implement"]


def run_velocity(git, months, limit, exts):
    since = since_arg(months)
    fix = feat = other = 0
    for line in git.log(fmt="format:%s", since=since):
        s = ascii_lower(trim(line))
        if not s:
            continue
        if any(k in s for k in FIX_KW):
            fix += 1
        elif any(k in s for k in FEAT_KW):
            feat += 1
        else:
            other += 1
    total = fix + feat + other
    ratio = round_to(feat / total, 4) if total > 0 else 0.0
    if total == 0:
        sig = "no_data"
    elif ratio >= 0.7:
        sig = "healthy"
    elif ratio >= 0.5:
        sig = "balanced"
    elif ratio >= 0.3:
        sig = "maintenance_heavy"
    else:
        sig = "firefighting"
    item = {"feat_commits": feat, "fix_commits": fix, "other_commits": other,
            "feat_ratio": ratio}
    return result("velocity_trend", [item], {"total_commits": total, "feat_ratio": ratio,
                                             "trend_signal": sig})


def run_silos(git, months, limit, exts):
    since = since_arg(months)
    flt = build_filter(exts)
    lines = git.log_authors_with_files(since)
    index, order = {}, []
    author = b""
    for line in lines:
        t = trim(line)
        if not t:
            continue
        if t.startswith(b"::"):
            author = t[2:]
            continue
        if not author:
            continue
        p = unquote_path(t)
        if not passes(p, flt):
            continue
        if p not in index:
            index[p] = ({}, [])
            order.append(p)
        cnt, aorder = index[p]
        if author not in cnt:
            cnt[author] = 0
            aorder.append(author)
        cnt[author] += 1
    items = []
    for p in order:
        cnt, aorder = index[p]
        total = sum(cnt.values())
        if total < 3:
            continue
        best, best_n = None, -1
        for a in aorder:
            if cnt[a] > best_n:
                best, best_n = a, cnt[a]
        conc = round_to(best_n / total, 4)
        if conc < 0.7:
            continue
        items.append({"filepath": text(p), "main_contributor": text(best),
                      "main_contributor_commits": best_n, "total_commits": total,
                      "concentration": conc})
    items.sort(key=lambda it: -it["concentration"])
    if limit > 0 and len(items) > limit:
        items = items[:limit]
    return result("knowledge_silos", items, {"files_analyzed": len(order),
                                             "silos_found": len(items),
                                             "concentration_threshold": 0.7,
                                             "min_commits": 3})


def run_coupling(git, months, limit, exts):
    since = since_arg(months)
    flt = build_filter(exts)
    groups, cur = [], []
    for line in git.log_with_commit_marker("--COMMIT--", since):
        t = trim(line)
        if t == b"--COMMIT--":
            if cur:
                groups.append(cur)
            cur = []
        elif t:
            p = unquote_path(t)
            if passes(p, flt):
                cur.append(p)
    if cur:
        groups.append(cur)
    fcount, pcount, porder = {}, {}, []
    skipped = 0
    for g in groups:
        files = sorted(set(g))
        if len(files) > 300:
            skipped += 1
            continue
        for f in files:
            fcount[f] = fcount.get(f, 0) + 1
        for i in range(len(files)):
            for j in range(i + 1, len(files)):
                key = (files[i], files[j])  # a pair, so "|" inside a path cannot split it
                if key not in pcount:
                    pcount[key] = 0
                    porder.append(key)
                pcount[key] += 1
    items = []
    for key in porder:
        shared = pcount[key]
        if shared < 2:
            continue
        a, b = key
        union = fcount[a] + fcount[b] - shared
        if union <= 0:
            continue
        ratio = round_to(shared / union, 4)
        if ratio < 0.5:
            continue
        items.append({"file_a": text(a), "file_b": text(b), "shared_commits": shared,
                      "coupling_ratio": ratio})
    items.sort(key=lambda it: -it["coupling_ratio"])
    if limit > 0 and len(items) > limit:
        items = items[:limit]
    summary = {"commits_analyzed": len(groups), "pairs_above_threshold": len(items),
               "coupling_threshold": 0.5, "min_shared_commits": 2}
    if skipped > 0:
        summary["mass_change_commits_skipped"] = skipped
    return result("temporal_coupling", items, summary)


def merged_authors(git, h):
    lines = git.log(fmt="format:%an", rev=h + "^1.." + h)
    names = [trim(l) for l in lines if trim(l)]
    return set(names), len(names)


def run_merges(git, months, limit, exts):
    since = since_arg(months)
    lines = git.log(fmt="format:%H::%an", since=since, extra=["--merges"])
    total = selfm = csum = 0
    reviewers = set()
    for line in lines:
        t = trim(line)
        if not t:
            continue
        idx = t.find(b"::")
        if idx < 0:
            continue
        h, merger = t[:idx], t[idx + 2:]
        reviewers.add(merger)
        try:
            names, n = merged_authors(git, h.decode("ascii", "replace"))
            ok = True
        except GitError:
            ok = False
        total += 1
        if not ok:
            continue
        csum += n
        if (len(names) == 1 and merger in names) or not names:
            selfm += 1
    if total > 0:
        smr = round_to(selfm / total, 4)
        div = round_to(len(reviewers) / total, 4)
        avg = round_to(csum / total, 2)
    else:
        smr = div = avg = 0.0
    if total == 0:
        sig = "no_data"
    elif div <= 0.1 or total <= 2:
        sig = "solo"
    elif smr <= 0.2 and div >= 0.3:
        sig = "exemplary"
    elif smr >= 0.7:
        sig = "weak"
    else:
        sig = "adequate"
    item = {"total_merges": total, "self_merges": selfm, "self_merge_ratio": smr,
            "unique_reviewers": len(reviewers), "reviewer_diversity": div,
            "avg_commits_per_merge": avg}
    summary = dict(item)
    summary["discipline_signal"] = sig
    return result("merge_discipline", item, summary)


def _translate_re2(p):
    # RE2 differences that matter here: \s and \d are ASCII-only, and "$"
    # without multi-line mode is the very end of the text.
    p = p.replace(r"\s", r"[\t\n\f\r ]").replace(r"\d", "[0-9]")
    if p.endswith("$"):
        p = p[:-1] + r"\Z"
    if p.startswith("(?i)"):
        p = p[4:]
    return re.compile(p, re.IGNORECASE)


CO_AUTHOR = [(n, _translate_re2(p)) for n, p in [
    ("Claude Code", r"(?i)co-authored-by:.*claude"),
    ("GitHub Copilot", r"(?i)co-authored-by:.*copilot"),
    ("Cursor", r"(?i)co-authored-by:.*cursor"),
    ("Codeium", r"(?i)co-authored-by:.*codeium"),
    ("Amazon Q", r"(?i)co-authored-by:.*amazon\s*q"),
    ("Tabnine", r"(?i)co-authored-by:.*tabnine"),
    ("Gemini", r"(?i)co-authored-by:.*gemini"),
    ("Windsurf", r"(?i)co-authored-by:.*windsurf"),
    ("Augment", r"(?i)co-authored-by:.*augment"),
    ("Devin", r"(?i)co-authored-by:.*devin"),
]]
MESSAGE = [(n, _translate_re2(p)) for n, p in [
    ("Claude Code", r"(?i)generated (with|by) claude"),
    ("GitHub Copilot", r"(?i)generated (with|by) (github )?copilot"),
    ("Cursor", r"(?i)generated (with|by) cursor"),
    ("AI Generic", r"(?i)(ai[- ]generated|written by ai|generated by ai)"),
]]
BOTS = [(n, _translate_re2(p)) for n, p in [
    ("Dependabot", r"(?i)dependabot\[bot\]"),
    ("Renovate", r"(?i)renovate\[bot\]"),
    ("GitHub Actions", r"(?i)github-actions\[bot\]"),
    ("Snyk", r"(?i)snyk-bot"),
    ("Greenkeeper", r"(?i)greenkeeper\[bot\]"),
    ("Semantic Release", r"(?i)semantic-release-bot"),
    ("Bot Generic", r"(?i)\[bot\]$"),
]]
PR_MERGE = _translate_re2(r"(?i)^merge pull request #\d+")


def parse_records(lines):
    data = b"\n".join(lines)
    recs = []
    for r in data.split(b"\x1e"):
        r = trim(r)
        if not r:
            continue
        parts = r.split(b"\x1f", 2)
        if len(parts) < 2:
            continue
        h, a = trim(parts[0]), trim(parts[1])
        msg = parts[2] if len(parts) == 3 else b""
        if not h:
            continue
        recs.append((h, a, msg))
    return recs


def first_match(table, s):
    for name, rx in table:
        if rx.search(s):
            return name
    return None


def run_ai(git, months, limit, exts):
    since = since_arg(months)
    fmt = "format:\x1e%H\x1f%an\x1f%B"
    commits = parse_records(git.log(fmt=fmt, since=since))
    merges = parse_records(git.log(fmt=fmt, since=since, extra=["--merges"]))
    merger, pr = {}, set()
    for h, a, msg in merges:
        merger[h] = a
        if PR_MERGE.search(text(trim(msg))):
            pr.add(h)
    ai, tally = {}, {}
    total = nai = nbot = 0
    for h, a, msg in commits:
        bot = first_match(BOTS, text(a))
        if bot:
            nbot += 1
            tally[bot] = tally.get(bot, 0) + 1
        total += 1
        if bot:
            continue
        m = text(msg)
        tool = first_match(CO_AUTHOR, m) or first_match(MESSAGE, m)
        if tool:
            ai[h] = a
            tally[tool] = tally.get(tool, 0) + 1
            nai += 1
    reviewed = set()
    for h, mname in merger.items():
        hs = h.decode("ascii", "replace")
        try:
            rng = [trim(l) for l in git.log(fmt="format:%H", rev=hs + "^1.." + hs)]
        except GitError:
            continue
        if h not in pr:
            try:
                names, _ = merged_authors(git, hs)
            except GitError:
                continue
            if not any(n != mname for n in names):
                continue
        for x in rng:
            if x in ai:
                reviewed.add(x)
    unrev = sum(1 for h in ai if h not in reviewed)
    ratio = round_to(nai / total, 4) if total > 0 else 0.0
    uratio = round_to(unrev / nai, 4) if nai > 0 else 0.0
    co_names = {n for n, _ in CO_AUTHOR}
    msg_names = {n for n, _ in MESSAGE}
    sigs = []
    for tool, c in tally.items():
        kind = ("co-authored-by" if tool in co_names else
                "commit-message" if tool in msg_names else "bot-author")
        sigs.append({"tool": tool, "pattern": kind, "count": c})
    if total == 0:
        sig = "no_data"
    elif ratio == 0:
        sig = "clean"
    elif uratio <= 0.1:
        sig = "governed"
    elif uratio >= 0.7:
        sig = "uncontrolled"
    else:
        sig = "partial"
    item = {"total_commits": total, "ai_commits": nai, "ai_commit_ratio": ratio,
            "ai_unreviewed": unrev, "ai_unreviewed_ratio": uratio, "bot_commits": nbot,
            "ai_signatures": sigs}
    summary = {"total_commits": total, "ai_commits": nai, "ai_commit_ratio": ratio,
               "ai_unreviewed": unrev, "ai_unreviewed_ratio": uratio, "bot_commits": nbot,
               "tools_detected": len(tally), "governance_signal": sig}
    return result("ai_governance", item, summary)


ANALYZERS = [
    ("hotspots", run_hotspots), ("dead_code", run_dead_code),
    ("complexity_churn", run_complexity), ("velocity_trend", run_velocity),
    ("knowledge_silos", run_silos), ("temporal_coupling", run_coupling),
    ("merge_discipline", run_merges), ("ai_governance", run_ai),
]


def months_back(d, months):
    """Calendar day moved back by `months`; a missing day overflows forwards."""
    m0 = d.year * 12 + (d.month - 1) - months
    y, m = divmod(m0, 12)
    return datetime.date(y, m + 1, 1) + datetime.timedelta(days=d.day - 1)


def expected_report(repo, months, limit, cost, exts):
    git = Git(repo)
    results = {}
    for name, fn in ANALYZERS:
        results[name] = fn(git, months, limit, exts)
    today = datetime.date.today()  # local time zone
    options = {
        "cost_per_dev_day_cents": cost,
        "file_extensions": list(exts) if exts else list(DEFAULT_EXTENSIONS),
        "max_results": limit,
        "period_end": today.strftime("%Y-%m-%d"),
        "period_start": months_back(today, months).strftime("%Y-%m-%d"),
    }
    return {"options": options, "results": dict(sorted(results.items()))}


# --------------------------------------------------------------------------
# rendering (for the text-form check) and comparison


def fmt_float(f):
    if f == 0:
        return "0"
    a = abs(f)
    r = repr(f)
    if a < 1e-6 or a >= 1e21:
        if "e" not in r:
            r = format(decimal.Decimal(r), "e")
        mant, _, exp = r.partition("e")
        sign = "-" if exp.startswith("-") else "+"
        digits = exp.lstrip("+-").lstrip("0") or "0"
        if mant.endswith(".0"):
            mant = mant[:-2]
        return "%se%s%s" % (mant, sign, digits)
    s = format(decimal.Decimal(r), "f")
    if "." in s:
        s = s.rstrip("0").rstrip(".")
    return s


def jstring(s):
    out = ['"']
    for ch in s:
        o = ord(ch)
        if ch == '"':
            out.append('\\"')
        elif ch == "\\":
            out.append("\\\\")
        elif ch == "\n":
            out.append("\\n")
        elif ch == "\r":
            out.append("\\r")
        elif ch == "\t":
            out.append("\\t")
        elif ch == "\b":
            out.append("\\b")
        elif ch == "\f":
            out.append("\\f")
        elif o < 0x20:
            out.append("\\u%04x" % o)
        elif ch in "<>&" or o in (0x2028, 0x2029, 0xFFFD):
            # U+FFFD: the test repositories carry no literal U+FFFD, so every one
            # stands for an invalid byte, which the document writes as an escape
            out.append("\\u%04x" % o)
        else:
            out.append(ch)
    out.append('"')
    return "".join(out)


def render(v, indent=0):
    pad = "    " * (indent + 1)
    end = "    " * indent
    if v is None:
        return "null"
    if v is True:
        return "true"
    if v is False:
        return "false"
    if isinstance(v, int):
        return str(v)
    if isinstance(v, float):
        return fmt_float(v)
    if isinstance(v, str):
        return jstring(v)
    if isinstance(v, list):
        if not v:
            return "[]"
        return "[\n" + ",\n".join(pad + render(x, indent + 1) for x in v) + "\n" + end + "]"
    if isinstance(v, dict):
        if not v:
            return "{}"
        return ("{\n" + ",\n".join(pad + jstring(k) + ": " + render(x, indent + 1)
                                   for k, x in v.items()) + "\n" + end + "}")
    raise TypeError(type(v))


def kind(v):
    if isinstance(v, bool):
        return "bool"
    if isinstance(v, (int, float)):
        return "number"
    if isinstance(v, str):
        return "string"
    if isinstance(v, list):
        return "array"
    if isinstance(v, dict):
        return "object"
    return "null"


def short(v):
    s = json.dumps(v, ensure_ascii=False)
    return s if len(s) <= 300 else s[:300] + "..."


def compare(exp, got, path, diffs):
    if kind(exp) != kind(got):
        diffs.append((path, exp, got))
        return
    if isinstance(exp, dict):
        for k in exp:
            if k == "execution_ms":
                if k not in got:
                    diffs.append((path + "." + k, "<present>", "<missing>"))
                continue
            if k not in got:
                diffs.append((path + "." + k, exp[k], "<missing>"))
            else:
                compare(exp[k], got[k], path + "." + k, diffs)
        for k in got:
            if k not in exp:
                diffs.append((path + "." + k, "<missing>", got[k]))
        ek = [k for k in exp if k in got]
        gk = [k for k in got if k in exp]
        if ek != gk:
            diffs.append((path + " <member order>", list(exp), list(got)))
        return
    if isinstance(exp, list):
        if path.endswith(".ai_signatures"):  # order not fixed: compare sorted by tool
            def by_tool(x):
                return str(x.get("tool")) if isinstance(x, dict) else ""
            exp = sorted(exp, key=by_tool)
            got = sorted(got, key=by_tool)
        if len(exp) != len(got):
            diffs.append((path + " <length>", len(exp), len(got)))
        for i in range(min(len(exp), len(got))):
            compare(exp[i], got[i], "%s[%d]" % (path, i), diffs)
        return
    if isinstance(exp, float) or isinstance(got, float):
        if float(exp) != float(got):
            diffs.append((path, exp, got))
        return
    if exp != got:
        diffs.append((path, exp, got))


def main(argv=None):
    ap = argparse.ArgumentParser(description="Cross-check kestrova's JSON report against an "
                                             "independent re-computation from git output.")
    ap.add_argument("repo")
    ap.add_argument("--kestrova", default="kestrova", help="path of the built kestrova binary")
    ap.add_argument("--period", type=int, default=12)
    ap.add_argument("--max-results", type=int, default=50)
    ap.add_argument("--cost-per-dev-day-cents", type=int, default=50000)
    ap.add_argument("--save", help="directory where both documents are written")
    ap.add_argument("--kestrova-json", help="compare with this saved kestrova document "
                                           "instead of running the binary (self-test)")
    args = ap.parse_args(argv)

    cmd = [args.kestrova, "analyze", args.repo, "--output=json",
           "--period=%d" % args.period, "--max-results=%d" % args.max_results,
           "--cost-per-dev-day-cents=%d" % args.cost_per_dev_day_cents]
    if args.kestrova_json:
        with open(args.kestrova_json, "rb") as f:
            raw = f.read()
    else:
        p = subprocess.run(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE)
        if p.returncode != 0:
            sys.stderr.write("kestrova failed (%d): %s\n" % (
                p.returncode, p.stderr.decode("utf-8", "replace")))
            return 2
        raw = p.stdout
    expected = expected_report(args.repo, args.period, args.max_results,
                               args.cost_per_dev_day_cents, DEFAULT_EXTENSIONS)
    # normalise our Python values through JSON so that both sides have the same kinds
    exp_doc = json.loads(render(expected))
    try:
        got = json.loads(raw.decode("utf-8"))
    except (UnicodeDecodeError, ValueError) as e:
        print("kestrova output is not valid UTF-8 JSON: %s" % e)
        return 1

    if args.save:
        os.makedirs(args.save, exist_ok=True)
        with open(os.path.join(args.save, "kestrova.json"), "wb") as f:
            f.write(raw)
        with open(os.path.join(args.save, "expected.json"), "w", encoding="utf-8") as f:
            f.write(render(expected) + "\n")

    diffs = []
    # the options carry today's dates, the results everything else
    compare(exp_doc, got, "$", diffs)
    # text form: re-render kestrova's own document with the documented layout
    # rules (4-space indent, escapes, shortest floats, one final newline)
    text_ok = render(got).encode("utf-8") + b"\n" == raw
    if not text_ok:
        diffs.append(("<text form>", "documented layout", "differs (use --save to inspect)"))

    label = "period=%d max-results=%d" % (args.period, args.max_results)
    if not diffs:
        print("OK %s: documents agree (%d analyzers)" % (label, len(ANALYZERS)))
        return 0
    print("DIFFERENCES %s: %d" % (label, len(diffs)))
    for path, e, g in diffs:
        print("  %s\n      expected: %s\n      kestrova: %s" % (path, short(e), short(g)))
    return 1


if __name__ == "__main__":
    sys.exit(main())
