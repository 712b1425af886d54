/*
 * Judges a change by the history that came before it and prints the verdict. RunReview finds the
 * merge base, reads the changed files and authors from git, and runs the analyses with their
 * window ending at that base. ReviewChange then matches each changed file against the resulting
 * lists and produces sorted findings without running git itself, except through the callback it is
 * given for dates. One of the renderers turns the Review into text, and the --fail-on gate is
 * applied after that text is written.
 */
#include "cli/review_cmd.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <map>
#include <set>
#include <unordered_map>

#include "analyzer/analyses.h"
#include "analyzer/baseline.h"
#include "cli/analyze.h"
#include "cli/markdown.h"
#include "cli/table.h"
#include "cli/version.h"
#include "git/git.h"
#include "git/queries.h"
#include "git/window.h"
#include "platform/digest.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/strings.h"
#include "report/findings.h"
#include "report/sarif.h"

namespace kestrova::cli {

namespace {

using platform::Json;

const std::vector<std::string> kReviewFormats = {"summary", "table", "json", "sarif", "markdown"};

// These strings are more than labels: they end up as the JSON kind and the SARIF ruleId, and they
// are hashed into the SARIF fingerprints. Changing one makes findings already known under the old
// fingerprint appear as new.
constexpr const char* kCoupled = "coupled-file-left-out";
constexpr const char* kSilo = "silo-of-another-author";
constexpr const char* kHotspot = "hotspot";
constexpr const char* kDormant = "dormant-file";
constexpr const char* kNew = "new-file";

// The rules as SARIF and the README describe them, in the order findings of one level are listed.
struct Rule {
  const char* Id;
  const char* Name;
  const char* Short;
};
// The position in this array is also the ruleIndex of a SARIF result, because RenderSARIFReview
// writes the rules in this same order. Reordering the entries changes how findings of one level
// are sorted in all outputs.
constexpr Rule kRules[] = {
    {kCoupled, "CoupledFileLeftOut",
     "The change touches a file without the file it usually changes with (critical on a critical hotspot)"},
    {kSilo, "SiloOfAnotherAuthor",
     "The change touches a knowledge silo whose owner wrote none of it: a reviewer to ask"},
    {kHotspot, "Hotspot", "The change touches a file changed often in the window before it"},
    {kDormant, "DormantFile", "The change brings back a file left untouched through the window before it"},
    {kNew, "NewFile", "The change adds a file: no history to read it against"},
};

// Callers count on a higher rank for a more severe level: the sort puts higher ranks first, and
// --fail-on matches ranks at or above its own.
int LevelRank(const std::string& level) {
  return static_cast<int>(analyzer::SeverityRank(std::optional<analyzer::Severity>(level)));
}

// A kind not in the table gets the index just past the last rule, so it sorts after the known
// ones.
int RuleIndex(const std::string& kind) {
  for (size_t i = 0; i < std::size(kRules); ++i) {
    if (kind == kRules[i].Id) return static_cast<int>(i);
  }
  return static_cast<int>(std::size(kRules));
}

// Rounds to the nearest whole percent: 0.666 becomes 66.6 and then "67 %".
std::string Percent(double ratio) {
  return std::to_string(static_cast<int64_t>(std::lround(ratio * 100))) + " %";
}

// A finding in words, every outside text through esc (and code marks through code).
std::string Describe(const ReviewFinding& f, const ReviewedFile& file, double ratio,
                     const std::function<std::string(std::string_view)>& esc,
                     const std::function<std::string(std::string_view)>& code) {
  // Reads like "hotspot #2, 14 changes". It stays empty without a rank, which the branches using
  // it never meet: ReviewChange gives a hotspot level only to a file that also got its rank.
  const std::string hot = file.HotspotRank ? "hotspot #" + std::to_string(*file.HotspotRank) + ", " +
                                                 std::to_string(file.Changes.value_or(0)) + " changes"
                                           : "";
  const std::string level = file.HotspotLevel.value_or("");
  if (f.Kind == kCoupled) {
    std::string s = "changes with " + code(f.Other) + " in " + Percent(ratio) + " of commits; not changed here";
    if (f.Level == analyzer::SeverityCritical) s += ", and it is a critical " + hot;
    return s;
  }
  if (f.Kind == kSilo) {
    return "a knowledge silo of " + esc(f.Other) + " (" + Percent(ratio) +
           " of its commits), who wrote none of the change: a reviewer to ask";
  }
  if (f.Kind == kHotspot) return "a " + level + " " + hot + " in the window before the change";
  if (f.Kind == kDormant) {
    // An empty date means that the file is dormant but no usable date was found, so the sentence
    // leaves the date out.
    const std::string since = file.DormantSince.value_or("");
    return since.empty() ? "dormant through the window before the change, brought back"
                         : "dormant before the change (last changed " + esc(since) + "), brought back";
  }
  // The last case needs no test: kNew is the one kind left once the others have returned.
  return "a new file: no history before the change";
}

std::string Plain(std::string_view s) {
  return platform::VisibleText(s);
}
std::string PlainCode(std::string_view s) {
  return "`" + platform::VisibleText(s) + "`";
}
// Used for the stored Message, which goes to JSON and SARIF: there the encoder does the escaping,
// and escaping here as well would show up in the text.
std::string Raw(std::string_view s) {
  return std::string(s);
}

}  // namespace

// Reads NUL-terminated fields, a status followed by one path, or by two for a rename or copy. The
// fields M, a.cpp, R090, old.cpp, new.cpp give two files: a.cpp modified, and new.cpp with OldPath
// old.cpp. Empty output is a change without files, while nullopt means that the output could not
// be understood.
std::optional<std::vector<ChangedFile>> ParseNameStatus(std::string_view out) {
  std::vector<ChangedFile> files;
  std::vector<std::string_view> fields;
  while (!out.empty()) {
    const size_t nul = out.find('\0');
    // The last field needs its NUL too. Output cut off in the middle of a path is thus refused
    // instead of yielding a shortened file name.
    if (nul == std::string_view::npos) return std::nullopt;
    fields.push_back(out.substr(0, nul));
    out.remove_prefix(nul + 1);
  }
  for (size_t i = 0; i < fields.size();) {
    const std::string_view status = fields[i];
    if (status.empty()) return std::nullopt;
    ChangedFile f;
    // Only the letter is kept; the similarity score after R or C is dropped.
    f.Status = status.front();
    const bool two = f.Status == 'R' || f.Status == 'C';
    // Makes sure that the path fields exist before they are read. For a rename at i = 2, the field
    // at index 4 must be there, so at least five fields are needed.
    if (i + (two ? 2 : 1) >= fields.size()) return std::nullopt;
    if (two) f.OldPath = fields[i + 1];
    f.Path = fields[i + (two ? 2 : 1)];
    i += two ? 3 : 2;
    files.push_back(std::move(f));
  }
  return files;
}

// Indexes the analyses' lists by path, walks the changed files to collect their figures and
// findings, then words the findings and sorts them. The history before the change comes in through
// the report and lastChange, so the function can be run on made-up data without a repository.
Review ReviewChange(const Change& change, const analyzer::Report& before,
                    const std::function<bool(const std::string&)>& inScope,
                    const std::function<std::string(const std::string&)>& lastChange) {
  Review r;
  r.Of = change;
  // An analysis missing from the report gives an empty array, so that lookups in it find nothing
  // and its kind of finding simply does not arise.
  const auto items = [&](std::string_view name) {
    const auto it = before.Results.find(std::string(name));
    return it == before.Results.end() ? Json::array() : it->second.Items.ToJSON();
  };
  const analyzer::Analysis* hotspots = analyzer::FindAnalysis("hotspots");
  const Json hot = items("hotspots"), cc = items("complexity_churn"), silos = items("knowledge_silos"),
             pairs = items("temporal_coupling"), dead = items("dead_code");
  // Each list's items by their file; a hotspot's place in its list is its rank.
  const auto byFile = [](const Json& list) {
    std::unordered_map<std::string, size_t> at;
    // try_emplace keeps the first entry when a path occurs twice, so a file listed at places 3 and
    // 8 ranks third.
    for (size_t i = 0; i < list.size(); ++i) at.try_emplace(list[i].value("filepath", ""), i);
    return at;
  };
  const auto hotAt = byFile(hot), ccAt = byFile(cc), siloAt = byFile(silos), deadAt = byFile(dead);
  const auto rules = before.Results.find("temporal_coupling");
  // The threshold comes from the rules the coupling analysis itself ran with, so a custom policy
  // bounds these findings as well. The standard policy stands in only when that analysis has no
  // result.
  const double ratioFloor = rules == before.Results.end() ? policy::Standard().Coupling.Ratio
                                                          : analyzer::RulesOf(rules->second).Coupling.Ratio;

  // What the change touches, under either name: a partner renamed by the change is not left out.
  std::set<std::string> touched;
  for (const ChangedFile& f : change.Files) {
    touched.insert(f.Path);
    if (!f.OldPath.empty()) touched.insert(f.OldPath);
  }
  const std::set<std::string> authors(change.Authors.begin(), change.Authors.end());
  // A path ever seen by the window or at the base: a file under it has a history.
  std::set<std::string> known;
  if (before.TrackedAtHead) known.insert(before.TrackedAtHead->begin(), before.TrackedAtHead->end());
  // When the report doesn't say what was tracked at the base, these two lists are all that tells a
  // known file from a new one.
  for (const Json* list : {&hot, &dead}) {
    if (!list->is_array()) continue;
    for (const Json& i : *list) known.insert(i.value("filepath", ""));
  }

  const auto add = [&](ReviewFinding f, double ratio) {
    f.Ratio = ratio;
    r.Findings.push_back(std::move(f));
  };
  for (const ChangedFile& c : change.Files) {
    // A rename is in scope when either of its names is, so moving a file out of a folder still
    // shows up for that folder. Files skipped here remain in touched, and so are never reported as
    // partners left out.
    if (!inScope(c.Path) && (c.OldPath.empty() || !inScope(c.OldPath))) {
      ++r.OutOfScope;
      continue;
    }
    ReviewedFile file;
    file.Change = c;
    // The name under which the history knows the file. For a rename from old.cpp to new.cpp that
    // is old.cpp, since the window ends before the rename. A copy keeps its own path here.
    const std::string& then = c.OldPath.empty() || c.Status == 'C' ? c.Path : c.OldPath;
    // For the test of newness a copy is looked up under its source instead: a copy of a known file
    // isn't reported as new, though its own path has never been seen.
    const std::string& read = c.Status == 'C' ? c.OldPath : then;
    // A deleted file is not called new even when the history read doesn't know it, for example
    // because it was changed too rarely to be listed.
    file.New = c.Status == 'A' || (!known.contains(read) && c.Status != 'D');
    std::optional<analyzer::Severity> hotLevel;
    // New files have no figures to look up, and a copy must not be given the history of its
    // source, so both skip the lists.
    if (!file.New && c.Status != 'C') {
      if (const auto it = hotAt.find(then); it != hotAt.end()) {
        // The index counts from 0 and the rank from 1: the first item of the list is hotspot #1.
        file.HotspotRank = static_cast<int64_t>(it->second + 1);
        file.Changes = hot[it->second].value("churn_count", int64_t{0});
        if (hotspots != nullptr) hotLevel = report::ItemLevelIn(before, *hotspots, hot[it->second]);
        file.HotspotLevel = hotLevel;
      }
      if (const auto it = ccAt.find(then); it != ccAt.end()) {
        file.Lines = cc[it->second].value("line_count", int64_t{0});
        file.Score = cc[it->second].value("score", 0.0);
      }
      if (const auto it = siloAt.find(then); it != siloAt.end()) {
        file.SiloOwner = silos[it->second].value("main_contributor", "");
      }
      if (deadAt.contains(then)) {
        // Dated from the history up to the change's base, so that the change itself never dates it.
        const std::string date = lastChange(then).substr(0, 10);
        // A string comparison orders dates only when both are written year first. A date after the
        // window's end, or none at all because lastChange found nothing, leaves DormantSince set
        // but empty: the file still counts as dormant, without a date.
        file.DormantSince = date <= before.Options.PeriodEnd ? date : "";
      }
    }
    // Stored before its findings are added, because the wording step and the renderers look up the
    // file of each finding in this list. Deleted files are listed too, but the next line keeps
    // them from getting findings.
    r.Files.push_back(file);
    if (c.Status == 'D') continue;
    // Leaves Message empty, as the words are filled in after the loop, and leaves the ratio to
    // add.
    const auto finding = [&](const char* kind, std::string_view level, std::string other = {}) {
      return ReviewFinding{kind, std::string(level), c.Path, "", std::move(other)};
    };
    // A new file gets this one finding and no others, as the rest compare against a history it
    // lacks.
    if (file.New) {
      add(finding(kNew, analyzer::SeverityInfo), 0);
      continue;
    }
    if (c.Status == 'C') continue;
    const bool criticalHot = hotLevel && *hotLevel == analyzer::SeverityCritical;
    for (const Json& p : pairs) {
      const std::string a = p.value("file_a", ""), b = p.value("file_b", "");
      const double ratio = p.value("coupling_ratio", 0.0);
      // With a floor of 0.5 and a pair a.cpp and b.cpp at 0.8, a change to a.cpp alone reports
      // b.cpp; at 0.4 the pair is passed over. A pair counts from either side, whichever of the
      // two files was changed.
      if ((a != then && b != then) || ratio < ratioFloor) continue;
      const std::string& partner = a == then ? b : a;
      if (touched.contains(partner)) continue;
      // The one place where a finding becomes critical: a missing partner weighs more when the
      // touched file is itself a critical hotspot.
      add(finding(kCoupled, criticalHot ? analyzer::SeverityCritical : analyzer::SeverityWarning, partner), ratio);
    }
    // Compares names as strings, so the authors of the change and the silo owners must have been
    // read with the same mailmap setting. The at() below can't throw, because SiloOwner was taken
    // from that very entry.
    if (file.SiloOwner && !authors.contains(*file.SiloOwner)) {
      add(finding(kSilo, analyzer::SeverityWarning, *file.SiloOwner),
          silos[siloAt.at(then)].value("concentration", 0.0));
    }
    // Critical and warning hotspots both give a warning, since touching a hotspot isn't critical
    // in itself; the file's own level still appears in the message.
    if (hotLevel && LevelRank(*hotLevel) >= LevelRank("warning")) {
      add(finding(kHotspot, analyzer::SeverityWarning), 0);
    }
    if (file.DormantSince) add(finding(kDormant, analyzer::SeverityInfo), 0);
  }
  // The words read the file's figures, which are all known now.
  for (ReviewFinding& f : r.Findings) {
    // The search succeeds for each finding, because its file was put into Files under the same
    // path before the finding was added.
    const auto file = std::ranges::find_if(r.Files, [&](const ReviewedFile& rf) { return rf.Change.Path == f.File; });
    f.Message = Describe(f, *file, f.Ratio, Raw, Raw);
  }
  // Most severe first, then in the order of kRules, then by path. Findings equal in all three,
  // such as two partners missing for one file, keep the order of the coupling list.
  std::stable_sort(r.Findings.begin(), r.Findings.end(), [](const ReviewFinding& x, const ReviewFinding& y) {
    if (LevelRank(x.Level) != LevelRank(y.Level)) return LevelRank(x.Level) > LevelRank(y.Level);
    if (RuleIndex(x.Kind) != RuleIndex(y.Kind)) return RuleIndex(x.Kind) < RuleIndex(y.Kind);
    return x.File < y.File;
  });
  return r;
}

// Optional figures are left out when unknown instead of being written as null or 0. A reader must
// therefore tell a missing dormant_since, which says the file isn't dormant, from an empty one,
// which says it is but has no date.
Json ReviewJSON(const Review& r) {
  Json files = Json::array();
  for (const ReviewedFile& f : r.Files) {
    Json o = Json::object();
    o["path"] = f.Change.Path;
    o["status"] = std::string(1, f.Change.Status);
    if (!f.Change.OldPath.empty()) o["old_path"] = f.Change.OldPath;
    o["new"] = f.New;
    if (f.HotspotRank) o["hotspot_rank"] = *f.HotspotRank;
    if (f.Changes) o["changes"] = *f.Changes;
    if (f.HotspotLevel) o["hotspot_level"] = *f.HotspotLevel;
    if (f.Score) o["complexity_churn_score"] = *f.Score;
    if (f.Lines) o["line_count"] = *f.Lines;
    if (f.SiloOwner) o["silo_owner"] = *f.SiloOwner;
    if (f.DormantSince) o["dormant_since"] = *f.DormantSince;
    files.push_back(std::move(o));
  }
  Json findings = Json::array();
  for (const ReviewFinding& f : r.Findings) {
    Json o = Json::object();
    o["kind"] = f.Kind;
    o["level"] = f.Level;
    o["file"] = f.File;
    o["message"] = f.Message;
    // Other holds a person for a silo and a path for a coupling, hence two keys for the same
    // field.
    if (!f.Other.empty()) o[f.Kind == std::string(kSilo) ? "owner" : "partner"] = f.Other;
    // The remaining kinds carry a ratio of 0 that measures nothing, so it isn't written.
    if (f.Kind == std::string(kSilo) || f.Kind == std::string(kCoupled)) o["ratio"] = f.Ratio;
    findings.push_back(std::move(o));
  }
  Json doc = Json::object();
  doc["base"] = r.Of.Base;
  doc["commits"] = r.Of.Commits;
  doc["authors"] = r.Of.Authors;
  // Counts the whole change, out-of-scope files included. With 10 files changed and 3 out of scope
  // this is 10, while the files array holds 7.
  doc["files_changed"] = static_cast<int64_t>(r.Of.Files.size());
  doc["files_out_of_scope"] = r.OutOfScope;
  doc["files"] = std::move(files);
  doc["findings"] = std::move(findings);
  if (r.Policy) doc["policy"] = analyzer::ToJSON(*r.Policy);
  return doc;
}

namespace {

std::string CountOf(size_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

// "No risk found ..." when the change has no finding above info; empty otherwise.
std::string NoRiskLine(const Review& r) {
  // Findings at info level are no risk, so a change that merely adds files gets this line next to
  // its findings.
  const bool any = std::any_of(r.Findings.begin(), r.Findings.end(),
                               [](const ReviewFinding& f) { return LevelRank(f.Level) >= LevelRank("warning"); });
  if (any) return "";
  return "No risk found in the change: " + CountOf(r.Of.Files.size(), "file", "files") +
         " changed, none a hotspot, a silo of another author or with a coupled file left out.";
}

std::string Headline(const std::string& path, int64_t months, const Review& r,
                     const std::function<std::string(std::string_view)>& esc) {
  std::vector<std::string> names;
  for (const std::string& a : r.Of.Authors) names.push_back(esc(a));
  // Cuts the base commit to 12 characters, and drops the "by" part when no author was read, as for
  // a change without commits.
  return "Review of " + esc(path) + ": " + CountOf(r.Of.Files.size(), "file", "files") + " changed since " +
         r.Of.Base.substr(0, 12) + " (" + CountOf(static_cast<size_t>(r.Of.Commits), "commit", "commits") +
         (names.empty() ? "" : " by " + platform::Join(names, ", ")) + "), read against the " + std::to_string(months) +
         " months before it";
}

// "Policy: ..." under the headline, when the outputs name the policy.
std::string PolicyLine(const Review& r, const std::function<std::string(std::string_view)>& esc) {
  return r.Policy ? "Policy: " + esc(analyzer::PolicyText(*r.Policy)) + "\n" : "";
}

std::string RenderSummary(const std::string& path, int64_t months, const Review& r) {
  const std::string none = NoRiskLine(r);
  // With no findings at all, the no-risk line replaces the headline. With info findings only, both
  // the headline and that line appear; from a warning up, the line is absent.
  if (!none.empty() && r.Findings.empty()) return none + "\n" + PolicyLine(r, Plain);
  std::string out = Headline(path, months, r, Plain) + "\n" + PolicyLine(r, Plain) + "\n";
  for (const ReviewFinding& f : r.Findings) {
    std::string level = f.Level;
    // "critical", the longest level, has 8 letters, so padding to 10 leaves at least two spaces
    // before the path.
    level.resize(10, ' ');
    const ReviewedFile* file = nullptr;
    for (const ReviewedFile& rf : r.Files) {
      if (rf.Change.Path == f.File) file = &rf;
    }
    // Words the finding anew instead of printing f.Message, which was made with Raw and holds
    // outside names just as they came. The pointer is set here, as ReviewChange lists the file of
    // each finding.
    out += "  " + level + Plain(f.File) + ": " + Describe(f, *file, f.Ratio, Plain, PlainCode) + "\n";
  }
  if (!none.empty()) out += "\n" + none + "\n";
  if (r.OutOfScope > 0)
    out += "\n" + CountOf(static_cast<size_t>(r.OutOfScope), "changed file", "changed files") + " out of scope.\n";
  return out;
}

std::string Cell(const std::optional<int64_t>& v) {
  return v ? std::to_string(*v) : "-";
}

// As wide as its rows, or within `limit` columns (0: none) by shortening the paths as the
// terminal view does.
std::string RenderTable(const std::string& path, int64_t months, const Review& r, int limit) {
  std::string out = Headline(path, months, r, Plain) + "\n" + PolicyLine(r, Plain) + "\n";
  std::vector<std::vector<std::string>> rows = {
      {"FILE", "STATUS", "RANK", "CHANGES", "LINES", "SCORE", "OWNER", "FINDINGS"}};
  for (const ReviewedFile& f : r.Files) {
    std::vector<std::string> levels;
    // Findings are already sorted, so the levels in a cell run from most to least severe, as in
    // "critical,warning,info".
    for (const ReviewFinding& x : r.Findings) {
      if (x.File == f.Change.Path) levels.push_back(x.Level);
    }
    char score[32] = "-";
    if (f.Score) std::snprintf(score, sizeof score, "%.1f", *f.Score);
    rows.push_back({Plain(f.Change.Path), f.New ? "new" : std::string(1, f.Change.Status), Cell(f.HotspotRank),
                    Cell(f.Changes), Cell(f.Lines), score, f.SiloOwner ? Plain(*f.SiloOwner) : "-",
                    levels.empty() ? "-" : platform::Join(levels, ",")});
  }
  // Counts characters instead of bytes; otherwise a path with accented letters would be padded too
  // little and push its row out of line.
  const auto columns = [](std::string_view text) { return platform::CharacterStarts(text).size(); };
  std::vector<size_t> width(rows.front().size(), 0);
  for (const auto& row : rows) {
    for (size_t i = 0; i < row.size(); ++i) width[i] = std::max(width[i], columns(row[i]));
  }
  // Two spaces follow each column but the last, hence the 2 taken off: widths of 10 and 5 make 12
  // + 7 - 2 = 17.
  size_t total = 0;
  for (size_t w : width) total += w + 2;
  total -= 2;
  // The path and the owner give up what the line has too much, the wider first, down to 8 columns
  // each, as in the terminal view.
  constexpr size_t kFile = 0, kOwner = 6;
  // Takes one column per round from the wider of the two, the path on a tie. At a limit of 80 and
  // a total of 90, a path of 40 and an owner of 20 end at 30 and 20. Once both are down to 8 the
  // loop stops, and the table may stay wider than the limit.
  while (limit > 0 && total > static_cast<size_t>(limit) && std::max(width[kFile], width[kOwner]) > 8) {
    --width[width[kFile] >= width[kOwner] ? kFile : kOwner];
    --total;
  }
  for (const auto& row : rows) {
    std::string line;
    for (size_t i = 0; i < row.size(); ++i) {
      std::string cell = row[i];
      if (limit > 0 && i == kFile) cell = ShortenPath(cell, static_cast<int>(width[i]));
      if (limit > 0 && i == kOwner) cell = ShortenMiddle(cell, static_cast<int>(width[i]));
      // The subtraction is unsigned, so a cell must never be wider than its column by more than
      // the gap. That is why the two columns that may have been narrowed are shortened first. The
      // last cell gets no padding, to avoid trailing spaces.
      if (i + 1 < row.size()) cell.append(width[i] + 2 - columns(cell), ' ');
      line += cell;
    }
    out += line + "\n";
  }
  const std::string none = NoRiskLine(r);
  if (!none.empty()) out += "\n" + none + "\n";
  return out;
}

std::string MarkdownCode(std::string_view s) {
  // A code span would show escapes as typed: the name is escaped text in bold instead.
  return "**" + EscapeMarkdown(s) + "**";
}

// Outside names pass through EscapeMarkdown because they land in table cells, where a bare pipe
// would split the row.
std::string RenderMarkdownReview(const std::string& path, int64_t months, const Review& r) {
  std::string out = "## kestrova review\n\n" + Headline(path, months, r, EscapeMarkdown) + ".\n\n";
  if (r.Policy) out += PolicyLine(r, EscapeMarkdown) + "\n";
  const std::string none = NoRiskLine(r);
  // Without findings the table is left out altogether, so no bare header is shown above the
  // no-risk line.
  if (!r.Findings.empty()) {
    out += "| Level | File | Finding |\n|---|---|---|\n";
    for (const ReviewFinding& f : r.Findings) {
      const ReviewedFile* file = nullptr;
      for (const ReviewedFile& rf : r.Files) {
        if (rf.Change.Path == f.File) file = &rf;
      }
      out += "| " + f.Level + " | " + EscapeMarkdown(f.File) + " | " +
             Describe(f, *file, f.Ratio, EscapeMarkdown, MarkdownCode) + " |\n";
    }
    out += "\n";
  }
  if (!none.empty()) out += none + "\n\n";
  out += "<sub>kestrova " + std::string(Version) + "</sub>\n";
  return out;
}

// Writes one SARIF run that lists all rules, used or not, so that a result's ruleIndex points at
// the right entry whatever was found. It can fail on hashing or on encoding, and then returns that
// error instead of partial text.
Expected<std::string> RenderSARIFReview(const Review& r) {
  Json rules = Json::array();
  for (const Rule& rule : kRules) {
    Json o = Json::object();
    o["id"] = rule.Id;
    o["name"] = rule.Name;
    o["shortDescription"] = Json{{"text", rule.Short}};
    o["fullDescription"] = Json{{"text", rule.Short}};
    o["help"] = Json{{"text", rule.Short}};
    rules.push_back(std::move(o));
  }
  Json results = Json::array();
  for (const ReviewFinding& f : r.Findings) {
    Json res = Json::object();
    res["ruleId"] = f.Kind;
    res["ruleIndex"] = RuleIndex(f.Kind);
    // SARIF has its own level names: critical becomes error, warning stays, and info becomes note.
    res["level"] = f.Level == "critical" ? "error" : f.Level == "warning" ? "warning" : "note";
    res["message"] = Json{{"text", f.Message}};
    Json physical = Json::object();
    // The path is relative to the repository's root, which uriBaseId leaves for the consumer to
    // resolve.
    physical["artifactLocation"] = Json{{"uri", report::PathURI(f.File)}, {"uriBaseId", "%SRCROOT%"}};
    // A finding concerns the file as a whole, so it points at the first line.
    physical["region"] = Json{{"startLine", 1}};
    res["locations"] = Json::array({Json{{"physicalLocation", std::move(physical)}}});
    // The NUL between the parts keeps them apart, so that "ab" with "c" and "a" with "bc" hash
    // differently. Level, ratio and message are left out on purpose: the same finding keeps its
    // fingerprint when the figures move between runs.
    auto print = platform::Sha256Hex(f.Kind + '\0' + f.File + '\0' + f.Other, 16);
    RETURN_IF_ERROR(print);
    res["partialFingerprints"] = Json{{std::string(report::kFingerprintKey), *print}};
    results.push_back(std::move(res));
  }
  Json driver = Json::object();
  driver["name"] = "kestrova";
  driver["version"] = Version;
  driver["rules"] = std::move(rules);
  Json run = Json::object();
  run["tool"] = Json{{"driver", std::move(driver)}};
  run["results"] = std::move(results);
  if (r.Policy) run["properties"] = Json{{"policy", analyzer::ToJSON(*r.Policy)}};
  Json log = Json::object();
  log["$schema"] = "https://docs.oasis-open.org/sarif/sarif/v2.1.0/errata01/os/schemas/sarif-schema-2.1.0.json";
  log["version"] = "2.1.0";
  log["runs"] = Json::array({std::move(run)});
  auto text = platform::EncodeJSON(log, 2);
  RETURN_IF_ERROR(text);
  return *text + "\n";
}

// The merge base of the revision and HEAD; an error naming --base when there is none.
Expected<std::string> ResolveBase(const Context& ctx, const git::Git& g, const std::string& rev) {
  // The merge base is asked for first, and the revision is looked up only if that brings nothing:
  // the later steps serve to explain the failure.
  auto out = g.Run(ctx, git::MergeBaseArgs(rev));
  if (out) {
    const std::string base(platform::TrimSpace(*out));
    if (!base.empty()) return base;
  }
  // Has to come before the lookup below, or an interrupted run could end up blaming the revision
  // that was typed.
  if (ctx.Done()) return Fail(out ? Error("interrupted") : out.error());
  auto named = git::ResolveCommit(ctx, g, rev);
  RETURN_IF_ERROR(named);
  // git says nothing and exits 1 when there is no merge base; anything else (a damaged history)
  // is its own failure, told as git told it.
  if (*named && !out && !out.error().Message().ends_with(" failed: exit status 1: "))
    return Fail(std::move(out.error()));
  // Reached when the name is unknown, or when it resolves but shares no ancestor with HEAD; the
  // message tells the two apart.
  const std::string why =
      *named ? "it shares no history with HEAD (no merge base)" : g.RepoPath() + " has no commit of that name";
  return Fail("invalid argument " + platform::Quote(rev) + " for \"--base\" flag: " + why);
}

// Files come from a diff against the base and authors from the log since it. A file changed and
// then restored within the change thus leaves its commits and authors counted but isn't among the
// files.
Expected<Change> ReadChange(const Context& ctx, const git::Git& g, const std::string& base) {
  Change c;
  c.Base = base;
  auto diff = g.Run(ctx, git::ChangedFilesArgs(base));
  RETURN_IF_ERROR(diff);
  auto files = ParseNameStatus(*diff);
  if (!files) return Fail("git diff --name-status: output not understood");
  c.Files = std::move(*files);
  auto log = g.Run(ctx, git::ChangeCommitsArgs(base));
  RETURN_IF_ERROR(log);
  std::vector<std::string_view> fields;
  std::string_view rest = *log;
  while (!rest.empty()) {
    const size_t nul = rest.find('\0');
    // Without a NUL left, substr takes all of the rest and the loop ends, so here, unlike in
    // ParseNameStatus, the last field may lack its terminator.
    fields.push_back(rest.substr(0, nul));
    if (nul == std::string_view::npos) break;
    rest.remove_prefix(nul + 1);
  }
  // Fields come in pairs, one pair per commit, with the author's name second. Three pairs with the
  // names X, Y and X give 3 commits and the authors X, Y. An unpaired last field is ignored.
  for (size_t i = 0; i + 1 < fields.size(); i += 2) {
    ++c.Commits;
    const std::string name(fields[i + 1]);
    // A linear search instead of a set keeps the authors in the order the log first names them,
    // which is the order the headline shows.
    if (std::find(c.Authors.begin(), c.Authors.end(), name) == c.Authors.end()) c.Authors.push_back(name);
  }
  return c;
}

// Whether the scope of the run reads a path: the extensions, the patterns and the folders.
std::function<bool(const std::string&)> ScopeTest(const Scope& scope, history::PathSelection selection) {
  const history::ExtensionFilter ext = history::buildExtensionFilter(scope.Extensions);
  // The returned function holds its own copies of the filter and the selection, as it outlives
  // this call. Its tests run from the extension to the folders, and an exclusion beats an
  // inclusion: a path matching both is out.
  return [ext, selection = std::move(selection)](const std::string& path) {
    if (ext && !history::matchesExtensions(path, *ext)) return false;
    const auto matches = [&](const std::vector<history::PathPattern>& ps) {
      return std::any_of(ps.begin(), ps.end(), [&](const history::PathPattern& p) { return p.Matches(path); });
    };
    if (!selection.Include.empty() && !matches(selection.Include)) return false;
    if (matches(selection.Exclude) || matches(selection.Vendored)) return false;
    if (selection.Folders.empty()) return true;
    // The added slash makes the folder src match src/a.cpp but not src2/a.cpp.
    return std::any_of(selection.Folders.begin(), selection.Folders.end(),
                       [&](const std::string& f) { return path.starts_with(f + "/"); });
  };
}

// NewReviewCmd fills this by position, so the order of the fields matters: swapping two strings
// would still compile and mix up the flags.
struct ReviewOptions {
  std::string Base, Output, OutputFile, FailOn;
  int64_t Period = 12;
  int64_t Width = 0;  // --width; 0: not given
};

kestrova::Status RunReview(const Context& ctx, std::ostream& out, std::ostream& err, const std::string& path,
                           const Scope& scope, const ReviewOptions& o, bool noCache) {
  if (!git::IsRepository(path)) return Fail(notARepository(ctx, path));
  if (o.Base.empty()) return Fail("required flag \"--base\" not set: the revision the change is reviewed against");
  // Also protects the choice of renderer below, whose final else writes SARIF for whatever format
  // is left.
  if (std::find(kReviewFormats.begin(), kReviewFormats.end(), o.Output) == kReviewFormats.end()) {
    return Fail("unknown output format " + platform::Quote(o.Output) +
                " (expected summary, table, json, sarif or markdown)");
  }
  // The mailmap setting is the same one the analysis gets below; the silo check compares author
  // names from both sources.
  const git::Git g = RepoGit(path, scope.Mailmap);
  RETURN_IF_ERROR(requireCommits(ctx, g));
  auto base = ResolveBase(ctx, g, o.Base);
  RETURN_IF_ERROR(base);
  auto change = ReadChange(ctx, g, *base);
  RETURN_IF_ERROR(change);

  // Runs the analyses with the scope of this command, so that the lists and the scope test agree
  // on which files count.
  AnalyzeOptions run;
  run.Path = path;
  run.Period = o.Period;
  run.MaxResults = 0;
  run.MaxResultsGiven = true;
  run.Output = "json";
  run.Extensions = scope.Extensions;
  run.Include = scope.Include;
  run.Exclude = scope.Exclude;
  run.Mailmap = scope.Mailmap;
  run.ExcludeVendored = scope.ExcludeVendored;
  run.Quiet = true;
  run.Folders = scope.Folders;
  run.ExtensionsGiven = scope.ExtensionsGiven;
  run.NoCache = noCache;
  run.Rules = WithoutAnalyzeExtras(scope.Rules);
  run.ExcludeVendoredFlag = scope.ExcludeVendoredFlag;
  // Ends the window at the merge base. The change's own commits would otherwise add to the churn,
  // coupling and ownership that it is measured against.
  run.AsOf = *base;
  // Which files are dormant is all the review reads of dead code; the few it brings back are dated
  // below, where dating the whole list would walk the whole history.
  run.DateDeadFiles = false;
  auto before = analyzeWithGit(ctx, run);
  RETURN_IF_ERROR(before);
  // Warnings go to the error stream, which keeps JSON and SARIF on standard output parseable.
  PrintWarnings(err, *before);

  auto selection = parseSelection(scope.Include, scope.Exclude, scope.ExcludeVendored, scope.Folders);
  RETURN_IF_ERROR(selection);
  // Vendored paths named by the policy are added to those from the flags before the selection is
  // moved into the scope test.
  if (scope.Rules) {
    RETURN_IF_ERROR(history::AddPolicyScope(*selection, scope.Rules->Scope.VendoredPaths, false));
  }
  // Costs one git run per call, and ReviewChange calls it just for changed files on the dormant
  // list. A failed run gives an empty string, so a date that can't be read doesn't stop the
  // command.
  const auto lastChange = [&](const std::string& file) -> std::string {
    auto date = g.Run(ctx, git::LastChangeBeforeArgs(*base, file));
    return date ? std::string(platform::TrimSpace(*date)) : std::string();
  };
  Review review = ReviewChange(*change, *before, ScopeTest(scope, std::move(*selection)), lastChange);
  auto named = NamedPolicy(scope.Rules, scope.PolicyFile, scope.PolicyNamed);
  RETURN_IF_ERROR(named);
  review.Policy = std::move(*named);

  std::string text;
  if (o.Output == "summary") {
    text = RenderSummary(path, o.Period, review);
  } else if (o.Output == "table") {
    // Bounded only when asked: by --width, or off a terminal by COLUMNS.
    const bool terminal = o.OutputFile.empty() && &out == &std::cout && ::isatty(STDOUT_FILENO) == 1;
    // A given --width wins. On a terminal without it the table is unbounded, even with COLUMNS
    // set; when the output is piped or goes to a file, COLUMNS=100 limits it to 100, and an
    // unusable value counts as no limit.
    const int64_t width = o.Width > 0 || terminal ? o.Width : ColumnsVariable(std::getenv("COLUMNS")).value_or(0);
    // The width is capped at INT_MAX before the cast, as a larger 64-bit value would not survive
    // the conversion to int.
    text = RenderTable(path, o.Period, review, static_cast<int>(std::min<int64_t>(width, INT_MAX)));
  } else if (o.Output == "markdown") {
    text = RenderMarkdownReview(path, o.Period, review);
  } else if (o.Output == "json") {
    auto j = platform::EncodeJSON(ReviewJSON(review), 4);
    RETURN_IF_ERROR(j);
    text = *j + "\n";
  } else {
    auto s = RenderSARIFReview(review);
    RETURN_IF_ERROR(s);
    text = std::move(*s);
  }
  // Written before the gate is checked, so the report exists even when the command then exits with
  // a failure.
  RETURN_IF_ERROR(WriteOutput(out, o.OutputFile, text));
  if (o.FailOn.empty()) return Ok();
  std::vector<std::string> reached;
  for (const ReviewFinding& f : review.Findings) {
    // The gate works by rank: with --fail-on warning a critical finding counts as well, while info
    // findings stay below both accepted levels.
    if (LevelRank(f.Level) >= LevelRank(o.FailOn))
      reached.push_back(Plain(f.File) + " (" + f.Kind + ", " + f.Level + ")");
  }
  if (reached.empty()) return Ok();
  err << "fail-on " << o.FailOn << ": reached by " << platform::Join(reached, ", ") << "\n";
  err.flush();
  // The detail carries the exit status through the error, which lets a script tell a reached gate
  // from a command that failed to run.
  return Fail(Error::WithDetail("fail-on " + o.FailOn + " reached", ExitStatus{kExitGateReached}));
}

}  // namespace

// Registers the flags and gets back pointers to their values. The Run function copies those
// pointers and reads through them only when the command runs, and so sees what was parsed and not
// the defaults in place here.
std::unique_ptr<platform::cli::Command> NewReviewCmd() {
  auto cmd = std::make_unique<platform::cli::Command>();
  cmd->Use = "review <path>";
  cmd->Short = "Review the risk of a change: the files changed since the merge base of --base and HEAD";
  cmd->Long =
      "Read the files a change touches (from the merge base of --base and HEAD) against the\n"
      "history before it: the hotspots it touches, the files they usually change with that\n"
      "it leaves out, the knowledge silos of other authors, dormant files brought back and\n"
      "new files. No network call.";
  cmd->Footer = kExitStatusHelp;
  cmd->Args = platform::cli::ExactArgs(1);
  std::string* base =
      cmd->Flags().String("base", "", "The revision the change is reviewed against (main, origin/main)");
  int64_t* period = cmd->Flags().Int64("period", 12, "Months of history before the change read (3, 6, 12)");
  std::string* output =
      cmd->Flags().String("output", "summary", "Output format: summary, table, json, sarif or markdown");
  cmd->Flags().Choices("output", kReviewFormats);
  std::string* outputFile = cmd->Flags().String("output-file", "", "Write output to this file instead of stdout");
  const ScopeFlags scopeFlags(*cmd);
  std::string* failOn = cmd->Flags().String(
      "fail-on", "", "Exit with status 3 once a finding of the change reaches this level: critical or warning");
  cmd->Flags().Choices("fail-on", {std::string(analyzer::SeverityCritical), std::string(analyzer::SeverityWarning)});
  bool* noCache = NoCacheFlag(*cmd);
  int64_t* width = TableWidthFlag(*cmd,
                                  "Columns of --output table, its paths shortened to fit; without it, off a terminal "
                                  "the COLUMNS variable (a positive whole number), else as wide as its rows");
  cmd->Run = [=](platform::cli::Command& c, const std::vector<std::string>& args) -> kestrova::Status {
    // The flag checks come before the scope is read and git is started, so a mistyped value is
    // reported without waiting for an analysis.
    RETURN_IF_ERROR(CheckTableWidth(c, *width));
    // Empty means no gate. Any other text must be refused here, since RunReview goes on to rank it
    // as a level without checking it again.
    if (!failOn->empty() && *failOn != analyzer::SeverityWarning && *failOn != analyzer::SeverityCritical) {
      return Fail("invalid argument " + platform::Quote(*failOn) +
                  " for \"--fail-on\" flag: expected critical or warning");
    }
    auto scope = scopeFlags.Read(args[0]);
    RETURN_IF_ERROR(scope);
    return RunReview(c.Ctx(), c.Out(), c.Err(), args[0], *scope,
                     {*base, *output, *outputFile, *failOn, *period, *width}, *noCache);
  };
  return cmd;
}

}  // namespace kestrova::cli
