// Two routes answer the per-item questions of `analyze` (which commits a merge brought in, when a
// dead file last changed): one git process per item with KESTROVA_PER_ITEM_QUERIES=1, a few
// streamed passes over history otherwise. The per-item route prints what git itself answers, so
// both must print the same document. Each fixture builds one shape of history that is easy to get
// wrong when git's walk is emulated, and checks that the document carries git's answer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <future>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/process.h"
#include "support/repo.h"

namespace kestrova::cli {
namespace {

using Json = nlohmann::json;
using ::testing::ElementsAre;
using testing::RunResult;
using testing::TempDir;
using testing::TestRepo;
using Env = std::vector<std::pair<std::string, std::string>>;

const std::string kAITrailer = "\n\nCo-authored-by: Claude <noreply@anthropic.com>";

// No settings of the caller or the system: git answers from the repository alone.
Env Hermetic(const std::string& home) {
  return {{"HOME", home}, {"GIT_CONFIG_NOSYSTEM", "1"}};
}

std::string Chomp(std::string s) {
  while (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

std::vector<std::string> Lines(const std::string& out) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < out.size()) {
    size_t nl = out.find('\n', pos);
    if (nl == std::string::npos) nl = out.size();
    if (nl > pos) lines.push_back(out.substr(pos, nl - pos));
    pos = nl + 1;
  }
  return lines;
}

// The 20 bytes a tree entry stores for a hex object name.
std::string RawObjectName(const std::string& hex) {
  std::string raw;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) raw += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return raw;
}

std::string GitIn(const std::string& dir, const std::vector<std::string>& args) {
  std::vector<std::string> argv{"git"};
  argv.insert(argv.end(), args.begin(), args.end());
  RunResult r = testing::Run(argv, Hermetic(dir), dir);
  EXPECT_EQ(r.exit_code, 0) << "git " << args.front() << ": " << r.err;
  return r.out;
}

// fast-import's C-style quoting, accepted for every path.
std::string Quoted(const std::string& path) {
  std::string q = "\"";
  for (char ch : path) {
    if (ch == '\n') {
      q += "\\n";
    } else if (ch == '\t') {
      q += "\\t";
    } else {
      if (ch == '"' || ch == '\\') q += '\\';
      q += ch;
    }
  }
  return q + "\"";
}

// One commit of a History. Identities are raw bytes, used for author and committer alike.
class Change {
 public:
  explicit Change(double daysAgo) : days_(daysAgo) {}
  Change& On(const std::string& branch) { return Set(branch_, branch); }
  // The first parent; by default the branch's last commit, or none for a new branch.
  Change& From(const std::string& mark) { return Set(from_, mark); }
  Change& Merging(const std::vector<std::string>& marks) { return Set(merge_, marks); }
  Change& By(const std::string& author) { return Set(author_, author); }
  Change& Says(const std::string& message) { return Set(message_, message); }
  Change& Zone(const std::string& zone) { return Set(zone_, zone); }
  Change& Encoding(const std::string& encoding) { return Set(encoding_, encoding); }
  // File commands on top of the first parent's tree.
  Change& Put(const std::string& path, const std::string& content, const std::string& mode = "100644") {
    files_ +=
        "M " + mode + " inline " + Quoted(path) + "\ndata " + std::to_string(content.size()) + "\n" + content + "\n";
    return *this;
  }
  Change& Del(const std::string& path) {
    files_ += "D " + Quoted(path) + "\n";
    return *this;
  }
  // A submodule entry: the commit need not exist in the repository.
  Change& Link(const std::string& path, const std::string& commit) {
    files_ += "M 160000 " + commit + " " + Quoted(path) + "\n";
    return *this;
  }

 private:
  friend class History;
  template <class T>
  Change& Set(T& field, const T& value) {
    field = value;
    return *this;
  }
  double days_;
  std::string branch_ = "main";
  std::string from_;
  std::vector<std::string> merge_;
  std::string author_ = "Alice";
  std::string message_ = "change";
  std::string zone_ = "+0000";
  std::string encoding_;
  std::string files_;
};

Change At(double daysAgo) {
  return Change(daysAgo);
}

// A fixture's history as one git fast-import stream: one git process per repository, and dates,
// identities, modes and submodule entries exactly as written, where git commit would tidy some.
class History {
 public:
  // Returns the commit's mark.
  std::string Add(const Change& c) {
    const std::string mark = ":" + std::to_string(++marks_);
    const std::string ident =
        c.author_ + " <dev@example.com> " + std::to_string(now_ - std::llround(c.days_ * 86400.0)) + " " + c.zone_;
    stream_ +=
        "commit refs/heads/" + c.branch_ + "\nmark " + mark + "\nauthor " + ident + "\ncommitter " + ident + "\n";
    if (!c.encoding_.empty()) stream_ += "encoding " + c.encoding_ + "\n";
    stream_ += "data " + std::to_string(c.message_.size()) + "\n" + c.message_ + "\n";
    const std::string from = c.from_.empty() ? tips_[c.branch_] : c.from_;
    if (!from.empty()) stream_ += "from " + from + "\n";
    for (const auto& m : c.merge_) stream_ += "merge " + m + "\n";
    stream_ += c.files_ + "\n";
    tips_[c.branch_] = mark;
    return mark;
  }

  const std::string& Tip(const std::string& branch) { return tips_[branch]; }

  // Imports into the repository and checks out main. Returns the commit of each mark.
  std::map<std::string, std::string> Import(TestRepo& r) const {
    const std::string marks = r.Path() + "/.git/fixture-marks";
    auto imported = platform::StreamingProcess::Start(
        Context::Background(),
        {{"git", "fast-import", "--quiet", "--date-format=raw", "--export-marks=" + marks},
         r.Path(),
         Hermetic(r.Path())},
        true);
    EXPECT_TRUE(imported.has_value()) << imported.error().Message();
    if (!imported) return {};
    (*imported)->Write(stream_);
    (*imported)->CloseInput();
    auto failure = (*imported)->Finish();
    EXPECT_FALSE(failure.has_value()) << failure->Message() << (*imported)->ErrText();
    r.Git({"reset", "-q", "--hard"});
    std::map<std::string, std::string> commits;
    for (const auto& line : Lines(testing::ReadFile(marks))) {
      const size_t sp = line.find(' ');
      commits[line.substr(0, sp)] = line.substr(sp + 1);
    }
    return commits;
  }

 private:
  // One clock reading, so that equal ages are equal timestamps.
  long long now_ =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  std::string stream_;
  std::map<std::string, std::string> tips_;
  int marks_ = 0;
};

// What the per-item route is checked against: git's own answers.

// Committer dates (%cI) by commit, from one git process.
std::map<std::string, std::string> CommitDates(const std::string& dir, const std::vector<std::string>& commits) {
  std::vector<std::string> args{"show", "-s", "--format=%H %cI"};
  args.insert(args.end(), commits.begin(), commits.end());
  std::map<std::string, std::string> dates;
  for (const auto& line : Lines(GitIn(dir, args))) {
    const size_t sp = line.find(' ');
    dates[line.substr(0, sp)] = line.substr(sp + 1);
  }
  return dates;
}

size_t ListedRange(const std::string& dir, const std::string& merge) {
  return Lines(GitIn(dir, {"log", "--format=%H", merge + "^1.." + merge})).size();
}

// The commits really reachable from the merge and not from its first parent, from two walks that
// exclude nothing (so no clock skew can cut them short).
size_t ReachableRange(const std::string& dir, const std::string& merge) {
  std::set<std::string> commits;
  for (auto& h : Lines(GitIn(dir, {"rev-list", merge}))) commits.insert(h);
  for (const auto& h : Lines(GitIn(dir, {"rev-list", merge + "^1"}))) commits.erase(h);
  return commits.size();
}

std::vector<std::string> WindowMerges(const std::string& dir, int months) {
  return Lines(GitIn(dir, {"log", "--merges", "--format=%H", "--since=" + std::to_string(months) + ".months ago"}));
}

double Round2(double v) {
  return std::round(v * 100.0) / 100.0;
}

struct RouteRun {
  std::vector<std::string> flags;
  RunResult perItem;
  RunResult streamed;
};

// Analyses `dir` once per flag set in each route, all runs side by side.
std::vector<RouteRun> AnalyseBothWays(const std::string& dir, const std::vector<std::vector<std::string>>& flagSets) {
  // The streamed route is the default; a switch inherited from the caller would make both runs per-item.
  ::unsetenv("KESTROVA_PER_ITEM_QUERIES");
  const Env streamedEnv = Hermetic(dir);
  Env perItemEnv = streamedEnv;
  perItemEnv.emplace_back("KESTROVA_PER_ITEM_QUERIES", "1");
  std::vector<std::future<RunResult>> pending;
  for (const auto& flags : flagSets) {
    std::vector<std::string> args{"analyze", dir, "--output=json"};
    args.insert(args.end(), flags.begin(), flags.end());
    pending.push_back(std::async(std::launch::async, testing::RunBinary, args, perItemEnv, std::string()));
    pending.push_back(std::async(std::launch::async, testing::RunBinary, args, streamedEnv, std::string()));
  }
  std::vector<RouteRun> runs;
  for (size_t i = 0; i < flagSets.size(); ++i) {
    runs.push_back({flagSets[i], pending[2 * i].get(), pending[2 * i + 1].get()});
  }
  return runs;
}

std::string WithoutTimings(const std::string& json) {
  static const std::regex timing("\"execution_ms\": [0-9]+");
  return std::regex_replace(json, timing, "\"execution_ms\": 0");
}

// Each route's document, for the checks that must hold for both.
std::vector<std::pair<std::string, Json>> Documents(const RouteRun& run) {
  std::vector<std::pair<std::string, Json>> docs;
  for (const auto& [route, result] : {std::pair<std::string, const RunResult*>{"per-item route", &run.perItem},
                                      std::pair<std::string, const RunResult*>{"streamed route", &run.streamed}}) {
    Json doc = Json::parse(result->out, nullptr, false);
    if (doc.is_discarded()) {
      ADD_FAILURE() << route << " printed no JSON (exit " << result->exit_code << "): " << result->err;
      continue;
    }
    docs.emplace_back(route, std::move(doc));
  }
  return docs;
}

const Json& SummaryOf(const Json& doc, const char* analysis) {
  return doc.at("results").at(analysis).at("summary");
}

// The dead files as reported, in order: path and last change.
std::vector<std::pair<std::string, std::string>> DeadFiles(const Json& doc) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const Json& item : doc.at("results").at("dead_code").at("items")) {
    out.emplace_back(item.at("filepath").get<std::string>(), item.at("last_modified_at").get<std::string>());
  }
  return out;
}

std::vector<std::string> DatesOf(const Json& doc, const std::string& path) {
  std::vector<std::string> dates;
  for (const auto& [p, date] : DeadFiles(doc)) {
    if (p == path) dates.push_back(date);
  }
  return dates;
}

// One fixture's repository, its named commits, and both routes' output.
struct World {
  TestRepo repo;
  TempDir scratch;
  std::string analysed;                   // the directory given to analyze
  std::map<std::string, std::string> at;  // name -> mark while building, -> commit once imported
  std::vector<RouteRun> runs;

  void Import(const History& h) {
    const auto commits = h.Import(repo);
    for (auto& [name, commit] : at) commit = commits.at(commit);
  }
};

// Built on first use and shared by every test of the hazard.
template <class Hazard>
World& Built() {
  static const std::unique_ptr<World> world = [] {
    auto w = std::make_unique<World>();
    w->analysed = w->repo.Path();
    Hazard::Build(*w);
    w->runs = AnalyseBothWays(w->analysed, Hazard::Flags());
    return w;
  }();
  return *world;
}

// Commits dated older than their parents. git's range walk goes by date and, once only excluded
// commits are left, stops five commits after the last listed one; excluded commits it has already
// parsed mark one more generation. The merges are inside the window, the skewed chains far outside.
struct ClockSkew {
  static constexpr const char* kName = "ClockSkew";
  static std::vector<std::vector<std::string>> Flags() { return {{"--max-results=0"}}; }
  static void Build(World& w) {
    History h;
    auto& at = w.at;
    h.Add(At(300).Put("base.txt", "0"));

    // A side branch dated years before the commit it forked from.
    h.Add(At(1500).On("old").From(h.Tip("main")).By("Bob").Put("old.php", "1"));
    at["S2"] = h.Add(At(1400).On("old").By("Bob").Put("old.php", "2"));
    at["M1"] = h.Add(At(290).Merging({at["S2"]}).By("Carol").Put("old.php", "2"));

    // A first parent dated in the future.
    h.Add(At(-20).Put("base.txt", "1"));
    const std::string fut = h.Add(At(280).On("fut").From(h.Tip("main")).By("Dan"));
    at["M2"] = h.Add(At(270).Merging({fut}).By("Dan"));

    // Nine first-parent commits dated exactly like the oldest side commit: while the dates are
    // equal the walk does not count down, so it reaches the fork point.
    h.Add(At(260).Put("y.txt", "1"));
    const std::string eq = h.Add(At(250).On("eq").From(h.Tip("main")).By("Eve"));
    for (int i = 1; i <= 9; ++i) at["eq"] = h.Add(At(1500).Put("eq.php", std::to_string(i)));
    at["M3"] = h.Add(At(240).Merging({eq}).By("Eve"));

    // Six first-parent commits older than everything: the walk stops after five, but the sixth is
    // marked as the parent of one it parsed, and the fork point behind it as well.
    h.Add(At(235).Put("z.txt", "1"));
    const std::string six = h.Add(At(233).On("six").From(h.Tip("main")).By("Frank"));
    for (int i = 1; i <= 6; ++i) at["six"] = h.Add(At(2500).Put("six.php", std::to_string(i)));
    at["M4"] = h.Add(At(231).Merging({six}).By("Frank"));

    // Seven: the walk stops before it learns that the fork point X is on the first-parent side and
    // lists X and all history below it as brought in. X is an AI commit by someone else.
    h.Add(At(230).By("Zed").Says("Add x" + kAITrailer).Put("x.txt", "1"));
    const std::string b = h.Add(At(220).On("b").From(h.Tip("main")).By("Mia"));
    for (int i = 1; i <= 7; ++i) at["seven"] = h.Add(At(3000).Put("seven.php", std::to_string(i)));
    at["M5"] = h.Add(At(210).Merging({b}).By("Mia"));
    h.Add(At(5).Put("base.txt", "2"));
    w.Import(h);
    // As gc leaves most repositories: git's walks may read parents and dates from it.
    w.repo.Git({"commit-graph", "write", "--reachable", "--changed-paths"});
  }
};

// An octopus, a criss-cross pair merged into main, a long-lived branch refreshed from main twice
// before it comes back, and a merge made on a topic branch and then fast-forwarded into main (its
// first parent is the topic). The octopus keeps shared.php from its third parent only.
struct MergeShapes {
  static constexpr const char* kName = "MergeShapes";
  static std::vector<std::vector<std::string>> Flags() { return {{"--max-results=0"}}; }
  static void Build(World& w) {
    History h;
    auto& at = w.at;
    const std::string base = h.Add(At(900).Put("base.txt", "0").Put("shared.php", "0"));

    const std::string o1 = h.Add(At(290).On("o1").From(base).By("Bob"));
    at["o2"] = h.Add(At(800).On("o2").From(base).By("Carol").Put("shared.php", "2"));
    const std::string o3 = h.Add(At(290).On("o3").From(base).By("Dan"));
    at["octopus"] = h.Add(At(280).Merging({o1, at["o2"], o3}).Put("shared.php", "2"));

    const std::string p1 = h.Add(At(270).On("p").From(at["octopus"]).By("Bob"));
    const std::string q1 = h.Add(At(269).On("q").From(at["octopus"]).By("Carol"));
    h.Add(At(268).On("p").Merging({q1}).By("Bob"));
    h.Add(At(267).On("q").Merging({p1}).By("Carol"));
    h.Add(At(266).On("p").By("Bob"));
    h.Add(At(265).On("q").By("Carol"));
    h.Add(At(264).Merging({h.Tip("p")}));
    h.Add(At(263).Merging({h.Tip("q")}).By("Dan"));

    h.Add(At(262).On("long").From(base).By("Eve"));
    h.Add(At(261).On("long").Merging({h.Tip("main")}).By("Eve").Put("shared.php", "2"));
    h.Add(At(260).On("long").By("Eve"));
    h.Add(At(259));
    h.Add(At(258).On("long").Merging({h.Tip("main")}).By("Eve"));
    h.Add(At(257).On("long").By("Eve"));
    h.Add(At(256).Merging({h.Tip("long")}));

    h.Add(At(250).On("topic").From(h.Tip("main")).By("Frank"));
    h.Add(At(249));
    at["onTopic"] = h.Add(At(248).On("topic").Merging({h.Tip("main")}).By("Frank"));
    h.Add(At(5).From(at["onTopic"]).Put("base.txt", "1"));
    w.Import(h);
  }
};

// Three root commits joined by one merge in the window. Merges list no files in the window log,
// so files whose last change is that merge are still dead.
struct UnrelatedHistories {
  static constexpr const char* kName = "UnrelatedHistories";
  static std::vector<std::vector<std::string>> Flags() { return {{"--max-results=0"}}; }
  static void Build(World& w) {
    History h;
    auto& at = w.at;
    at["R1"] = h.Add(At(900).Put("common.php", "main").Put("only_main.php", "m").Put("same.php", "same"));
    h.Add(At(850).On("other").By("Bob").Put("common.php", "other").Put("only_other.php", "o1").Put("same.php", "same"));
    at["O2"] = h.Add(At(800).On("other").By("Bob").Put("only_other.php", "o2"));
    at["R3"] = h.Add(At(880).On("third").By("Dan").Put("third.py", "t"));
    // common.php was added on two sides with different contents and resolved to a third one.
    at["M"] = h.Add(At(100)
                        .Merging({at["O2"], at["R3"]})
                        .By("Carol")
                        .Put("common.php", "resolved")
                        .Put("only_other.php", "o2")
                        .Put("third.py", "t"));
    h.Add(At(10).Put("notes.txt", "1"));
    w.Import(h);
  }
};

// A commit replaced by a root of its own with another date, and a graft that gives a merged commit
// another parent. git log follows replacements unless told not to.
struct ReplaceRefs {
  static constexpr const char* kName = "ReplaceRefs";
  static std::vector<std::vector<std::string>> Flags() { return {{"--max-results=0"}}; }
  static void Build(World& w) {
    History h;
    auto& at = w.at;
    h.Add(At(900).Put("a.php", "1").Put("b.php", "1").Put("c.php", "1"));
    at["C2"] = h.Add(At(800).By("Bob").Put("a.php", "2"));
    at["C3"] = h.Add(At(700).Put("b.php", "2"));
    at["S1"] = h.Add(At(100).On("side").From(at["C3"]).By("Bob").Put("s.txt", "1"));
    h.Add(At(90).Merging({at["S1"]}).By("Carol").Put("s.txt", "1"));
    h.Add(At(10).Put("x.txt", "1"));
    w.Import(h);

    TestRepo& r = w.repo;
    const testing::Author eve{"Eve", "dev@example.com"};
    // c2's tree as a root commit, older than c2.
    const std::string standIn = Chomp(r.Git({"commit-tree", at["C2"] + "^{tree}", "-m", "stand-in"}, 850, eve));
    r.Git({"replace", at["C2"], standIn});
    // s1 now descends from a root with c3's tree, which main does not reach: the merge brings it in.
    const std::string elsewhere = Chomp(r.Git({"commit-tree", at["C3"] + "^{tree}", "-m", "elsewhere"}, 950, eve));
    r.Git({"replace", "--graft", at["S1"], elsewhere});
  }
};

// Paths that are quoted, escaped, taken for globs or pathspec magic; a file named like the
// directory beside it; paths that were directories before; a symbolic link; a mode change; a
// submodule entry whose commit is not in the repository; files only in the index; a last commit
// whose tree git would never write. 28 more dead files make the default cap of 50 cut the list.
struct OddPaths {
  static constexpr const char* kName = "OddPaths";
  static std::vector<std::vector<std::string>> Flags() { return {{"--max-results=0"}, {}}; }
  static void Build(World& w) {
    History h;
    auto& at = w.at;
    Change old = At(900).Link("vendor/lib.rb", "1111111111111111111111111111111111111111");
    for (const char* p :
         {"with space.php", "tab\there.php", "new\nline.php",     "quote\"d.php",      "caf\xc3\xa9.php", "bad\xfe.php",
          "bad\xff.php",    "-lead.php",     ":(icase)magic.php", "pages/[id].ts",     "pages/i.ts",      "pages.ts",
          "a*.js",          "ab.js",         "x.js/old.php",      "dir.php/inner.txt", "run.py",          "back.php",
          "legacy.php",     "live.php"}) {
      old.Put(p, "1\n");
    }
    old.Put("link.php", "target.php", "120000");
    for (int i = 0; i < 28; ++i) old.Put((i < 10 ? "f0" : "f") + std::to_string(i) + ".php", "1\n");
    at["old"] = h.Add(old);
    at["badfe"] = h.Add(At(850).By("Bob").Put("bad\xfe.php", "2\n"));
    at["zoned"] = h.Add(At(820).Zone("+0530").By("Bob").Put("with space.php", "2\n"));
    h.Add(At(800).By("Bob").Del("x.js/old.php"));
    at["gitlink"] = h.Add(At(750).By("Bob").Link("vendor/lib.rb", "2222222222222222222222222222222222222222"));
    at["x-file"] = h.Add(At(700).By("Bob").Put("x.js", "1\n"));
    at["chmod"] = h.Add(At(650).By("Bob").Put("run.py", "1\n", "100755"));
    at["globs"] = h.Add(At(600).By("Bob").Put("pages/i.ts", "2\n").Put("ab.js", "2\n"));
    at["dir-gone"] = h.Add(At(560).By("Bob").Del("dir.php"));
    at["deleted"] = h.Add(At(550).By("Bob").Del("back.php"));
    h.Add(At(5).Put("live.php", "2\n"));
    w.Import(h);

    // legacy.php with the mode 100664 of old git versions, which git reads as 100644 (no change),
    // and an empty directory at empty.php, which git's diff takes for nothing there.
    TestRepo& r = w.repo;
    std::string tree = r.Git({"cat-file", "tree", "HEAD"});
    const std::string legacy = std::string("100644 legacy.php") + '\0';
    tree.replace(tree.find(legacy), legacy.size(), std::string("100664 legacy.php") + '\0');
    tree.insert(tree.find(std::string("100644 f00.php") + '\0'),
                std::string("40000 empty.php") + '\0' + RawObjectName("4b825dc642cb6eb9a060e54bf8d69288fbee4904"));
    testing::WriteFile(r.Path() + "/.git/crafted-tree", tree);
    const std::string crafted = Chomp(r.Git({"hash-object", "-t", "tree", "-w", "--literally", ".git/crafted-tree"}));
    const std::string tip = Chomp(r.Git({"commit-tree", crafted, "-p", "HEAD", "-m", "crafted"}, 3));
    r.Git({"update-ref", "HEAD", tip});
    r.Git({"reset", "-q", "--hard"});

    // In the index only: a file never committed, and files staged where history deleted one
    // (back.php), a directory (dir.php) or kept an empty directory (empty.php).
    for (const char* p : {"staged.php", "back.php", "dir.php", "empty.php"}) r.Write(p, "1\n");
    r.Git({"add", "--", "staged.php", "back.php", "dir.php", "empty.php"});
  }
};

// A shallow clone whose merge range crosses the boundary: the first parent's line ends at a
// boundary commit, so the side branch's fork point, really on main, looks brought in.
struct ShallowClone {
  static constexpr const char* kName = "ShallowClone";
  static std::vector<std::vector<std::string>> Flags() { return {{"--period=1", "--max-results=0"}}; }
  static void Build(World& w) {
    History h;
    auto& at = w.at;
    at["R"] = h.Add(At(500).Put("old.php", "1").Put("keep.php", "1"));
    h.Add(At(480).Put("keep.php", "2"));
    const std::string side = h.Add(At(95).On("side").From(h.Tip("main")).By("Bob"));
    std::string a4;
    for (int i = 1; i <= 6; ++i) {
      const std::string a = h.Add(At(91 - i).Put("a.txt", std::to_string(i)));
      if (i == 4) a4 = a;
    }
    at["M"] = h.Add(At(60).Merging({side}).By("Carol"));
    const std::string side2 = h.Add(At(40).On("side2").From(a4).By("Dan"));
    h.Add(At(35).Put("a.txt", "7"));
    at["M2"] = h.Add(At(20).Merging({side2}).By("Carol"));
    h.Add(At(5).Put("h.txt", "1"));
    w.Import(h);

    // Depth 4 from the tip: the older merge and side2's fork point are boundary commits.
    w.analysed = w.scratch.Path() + "/clone";
    RunResult clone = testing::Run({"git", "clone", "-q", "--depth", "4", "file://" + w.repo.Path(), w.analysed},
                                   Hermetic(w.scratch.Path()));
    ASSERT_EQ(clone.exit_code, 0) << clone.err;
  }
};

// Author names git prints differently from how they are stored: Latin-1 under an encoding header
// (printed as UTF-8), leading and trailing spaces, an empty name, invalid UTF-8; AI commits merged
// by their own author with and without a pull request; a .mailmap, which %an does not apply.
struct OddAuthors {
  static constexpr const char* kName = "OddAuthors";
  static std::vector<std::vector<std::string>> Flags() { return {{"--max-results=0"}}; }
  static void Build(World& w) {
    History h;
    auto& at = w.at;
    h.Add(At(300).Put("base.txt", "0").Put(".mailmap", "Alice <dev@example.com> Carol <dev@example.com>\n"));
    double day = 200;
    // One commit on its own branch, merged into main.
    auto merged = [&](const std::string& branch, Change work, const std::string& merger, const std::string& message) {
      const std::string mark = h.Add(work.On(branch).From(h.Tip("main")));
      h.Add(At(day--).Merging({mark}).By(merger).Says(message));
      return mark;
    };
    merged("pr", At(day--).Says("Add pr" + kAITrailer), "Alice", "Merge pull request #1 from x/y");
    merged("self", At(day--).Says("Add self" + kAITrailer), "Alice", "Merge branch 'self'");
    at["latin"] = merged("latin", At(day--).By("Jos\xe9").Encoding("ISO-8859-1").Says("Add latin" + kAITrailer),
                         "Jos\xc3\xa9", "Merge branch 'latin'");
    merged("lead", At(day--).By("  Alice   ").Says("Add lead" + kAITrailer), "Alice", "Merge branch 'lead'");
    at["empty"] = merged("empty", At(day--).By(""), "Carol", "Merge branch 'empty'");
    merged("spaced", At(day--).By("Eve"), "  Eve", "Merge branch 'spaced'");
    merged("raw", At(day--).By("Dan\xff"), "Dan\xff", "Merge branch 'raw'");
    h.Add(At(5).Put("base.txt", "1"));
    w.Import(h);
  }
};

template <class Hazard>
class RouteEquivalence : public ::testing::Test {};
using Hazards =
    ::testing::Types<ClockSkew, MergeShapes, UnrelatedHistories, ReplaceRefs, OddPaths, ShallowClone, OddAuthors>;
struct HazardName {
  template <class Hazard>
  static std::string GetName(int) {
    return Hazard::kName;
  }
};
TYPED_TEST_SUITE(RouteEquivalence, Hazards, HazardName);

TYPED_TEST(RouteEquivalence, BothRoutesPrintTheSameDocument) {
  const World& w = Built<TypeParam>();
  ASSERT_FALSE(w.runs.empty());
  for (const RouteRun& run : w.runs) {
    std::string flags;
    for (const auto& f : run.flags) flags += " " + f;
    SCOPED_TRACE("analyze" + flags);
    ASSERT_EQ(run.perItem.exit_code, 0) << run.perItem.err;
    ASSERT_EQ(run.streamed.exit_code, 0) << run.streamed.err;
    EXPECT_EQ(run.perItem.err, "");
    EXPECT_EQ(run.streamed.err, "");
    EXPECT_EQ(WithoutTimings(run.streamed.out), WithoutTimings(run.perItem.out));
  }
}

TEST(RouteEquivalenceClockSkew, MergeRangesAreWhatGitListsEvenWhereItOverreaches) {
  World& w = Built<ClockSkew>();
  const std::string& dir = w.analysed;
  ASSERT_EQ(WindowMerges(dir, 12).size(), 5u);
  // git gets the first four right (equal dates, six skewed commits) ...
  for (const char* m : {"M1", "M2", "M3", "M4"}) {
    EXPECT_EQ(ListedRange(dir, w.at[m]), ReachableRange(dir, w.at[m])) << m;
  }
  EXPECT_EQ(ListedRange(dir, w.at["M1"]), 3u);
  // ... and for the last merge lists all it reaches but the seven commits it walked on main.
  EXPECT_EQ(ReachableRange(dir, w.at["M5"]), 2u);
  const size_t listed = ListedRange(dir, w.at["M5"]);
  EXPECT_EQ(listed, Lines(GitIn(dir, {"rev-list", w.at["M5"]})).size() - 7);
  for (const auto& [route, doc] : Documents(w.runs[0])) {
    SCOPED_TRACE(route);
    const Json& merges = SummaryOf(doc, "merge_discipline");
    EXPECT_EQ(merges.at("total_merges"), 5);
    // Dan, Eve and Frank merged only their own work; Mia's range, as git lists it, holds others'.
    EXPECT_EQ(merges.at("self_merges"), 3);
    EXPECT_EQ(merges.at("avg_commits_per_merge").get<double>(), Round2((3 + 2 + 2 + 2 + listed) / 5.0));
    // The AI commit X is on main, yet git lists it in Mia's range beside other authors: reviewed.
    const Json& ai = SummaryOf(doc, "ai_governance");
    EXPECT_EQ(ai.at("ai_commits"), 1);
    EXPECT_EQ(ai.at("ai_unreviewed"), 0);
  }
}

TEST(RouteEquivalenceClockSkew, DeadFilesKeepTheDatesOfSkewedCommits) {
  World& w = Built<ClockSkew>();
  auto dates = CommitDates(w.analysed, {w.at["S2"], w.at["eq"], w.at["six"], w.at["seven"]});
  for (const auto& [route, doc] : Documents(w.runs[0])) {
    SCOPED_TRACE(route);
    EXPECT_THAT(DatesOf(doc, "old.php"), ElementsAre(dates[w.at["S2"]]));
    EXPECT_THAT(DatesOf(doc, "eq.php"), ElementsAre(dates[w.at["eq"]]));
    EXPECT_THAT(DatesOf(doc, "six.php"), ElementsAre(dates[w.at["six"]]));
    EXPECT_THAT(DatesOf(doc, "seven.php"), ElementsAre(dates[w.at["seven"]]));
  }
}

TEST(RouteEquivalenceMergeShapes, EveryShapeCountsWhatGitLists) {
  World& w = Built<MergeShapes>();
  const std::string& dir = w.analysed;
  const auto merges = WindowMerges(dir, 12);
  ASSERT_EQ(merges.size(), 9u);  // octopus, 2 criss-cross + 2 into main, 2 refreshes + 1 back, on topic
  size_t listed = 0;
  for (const auto& m : merges) listed += ListedRange(dir, m);
  EXPECT_EQ(ListedRange(dir, w.at["octopus"]), 4u);  // every parent but the first brings commits in
  EXPECT_EQ(ListedRange(dir, w.at["onTopic"]), 2u);  // the merge and main's own commit
  auto dates = CommitDates(dir, {w.at["o2"]});
  for (const auto& [route, doc] : Documents(w.runs[0])) {
    SCOPED_TRACE(route);
    const Json& s = SummaryOf(doc, "merge_discipline");
    EXPECT_EQ(s.at("total_merges"), 9);
    EXPECT_EQ(s.at("self_merges"), 0);
    EXPECT_EQ(s.at("unique_reviewers"), 6);
    EXPECT_EQ(s.at("avg_commits_per_merge").get<double>(), Round2(static_cast<double>(listed) / 9.0));
    // Through the octopus, shared.php follows the one parent that has its content: the third.
    EXPECT_THAT(DatesOf(doc, "shared.php"), ElementsAre(dates[w.at["o2"]]));
  }
}

TEST(RouteEquivalenceUnrelatedHistories, DeadFilesFollowTheParentThatKeptThem) {
  World& w = Built<UnrelatedHistories>();
  const std::vector<std::pair<std::string, std::string>> want{
      {"common.php", "M"},       // differs from every parent: the merge itself, inside the window
      {"only_main.php", "R1"},   // the root where it exists
      {"only_other.php", "O2"},  // unchanged from the second parent only
      {"same.php", "R1"},        // unchanged from all three: the first parent wins
      {"third.py", "R3"},        // unchanged from the third parent only
  };
  auto dates = CommitDates(w.analysed, {w.at["M"], w.at["R1"], w.at["O2"], w.at["R3"]});
  for (const auto& [route, doc] : Documents(w.runs[0])) {
    SCOPED_TRACE(route);
    for (const auto& [path, commit] : want) EXPECT_THAT(DatesOf(doc, path), ElementsAre(dates[w.at[commit]])) << path;
    const Json& s = SummaryOf(doc, "merge_discipline");
    EXPECT_EQ(s.at("total_merges"), 1);
    EXPECT_EQ(s.at("avg_commits_per_merge"), 4);  // the merge and the three commits of the other roots
  }
}

TEST(RouteEquivalenceReplaceRefs, ReplacementsDecideRangesAndDates) {
  World& w = Built<ReplaceRefs>();
  const std::string& dir = w.analysed;
  auto dates = CommitDates(dir, {w.at["C2"], w.at["C3"]});
  ASSERT_NE(dates[w.at["C2"]], Chomp(GitIn(dir, {"--no-replace-objects", "show", "-s", "--format=%cI", w.at["C2"]})));
  for (const auto& [route, doc] : Documents(w.runs[0])) {
    SCOPED_TRACE(route);
    // a.php and c.php are unchanged since the stand-in, a root that has them.
    EXPECT_THAT(DatesOf(doc, "a.php"), ElementsAre(dates[w.at["C2"]]));
    EXPECT_THAT(DatesOf(doc, "c.php"), ElementsAre(dates[w.at["C2"]]));
    EXPECT_THAT(DatesOf(doc, "b.php"), ElementsAre(dates[w.at["C3"]]));
    const Json& s = SummaryOf(doc, "merge_discipline");
    EXPECT_EQ(s.at("total_merges"), 1);
    EXPECT_EQ(s.at("avg_commits_per_merge"), 3);  // the merge, s1 and, through the graft, its new root
  }
}

TEST(RouteEquivalenceOddPaths, EveryPathIsDatedByItsOwnLiteralHistory) {
  World& w = Built<OddPaths>();
  const std::vector<std::pair<std::string, std::string>> want{
      {"pages/[id].ts", "old"},     {"pages/i.ts", "globs"},  {"a*.js", "old"},
      {"ab.js", "globs"},           {"run.py", "chmod"},      {"x.js", "x-file"},
      {"vendor/lib.rb", "gitlink"}, {"back.php", "deleted"},  {"with space.php", "zoned"},
      {"tab\there.php", "old"},     {"new\nline.php", "old"}, {"quote\"d.php", "old"},
      {"caf\xc3\xa9.php", "old"},   {"-lead.php", "old"},     {":(icase)magic.php", "old"},
      {"pages.ts", "old"},          {"legacy.php", "old"},    {"dir.php", "dir-gone"},
      {"link.php", "old"},
  };
  std::vector<std::string> commits;
  for (const auto& [name, commit] : w.at) commits.push_back(commit);
  auto dates = CommitDates(w.analysed, commits);
  const auto uncapped = Documents(w.runs[0]);
  for (const auto& [route, doc] : uncapped) {
    SCOPED_TRACE(route);
    for (const auto& [path, commit] : want) EXPECT_THAT(DatesOf(doc, path), ElementsAre(dates[w.at[commit]])) << path;
    EXPECT_THAT(DatesOf(doc, "with space.php"), ElementsAre(::testing::EndsWith("+05:30")));
    // Never committed, or only ever an empty directory: git log prints nothing.
    EXPECT_THAT(DatesOf(doc, "staged.php"), ElementsAre(""));
    EXPECT_THAT(DatesOf(doc, "empty.php"), ElementsAre(""));
    // Both invalid names print as U+FFFD; byte order puts \xfe first.
    EXPECT_THAT(DatesOf(doc, "bad\xef\xbf\xbd.php"), ElementsAre(dates[w.at["badfe"]], dates[w.at["old"]]));
    EXPECT_EQ(SummaryOf(doc, "dead_code").at("returned"), 28 + 23);
  }
  // The default cap dates the first 50 paths of the same order.
  const auto capped = Documents(w.runs[1]);
  ASSERT_EQ(uncapped.size(), capped.size());
  for (size_t i = 0; i < capped.size(); ++i) {
    SCOPED_TRACE(capped[i].first);
    auto first50 = DeadFiles(uncapped[i].second);
    first50.resize(50);
    EXPECT_EQ(DeadFiles(capped[i].second), first50);
  }
}

TEST(RouteEquivalenceShallowClone, RangesAndDatesStopAtTheBoundary) {
  World& w = Built<ShallowClone>();
  const std::string& clone = w.analysed;
  ASSERT_THAT(WindowMerges(clone, 1), ElementsAre(w.at["M2"]));
  EXPECT_EQ(ListedRange(w.repo.Path(), w.at["M2"]), 2u);
  EXPECT_EQ(ListedRange(clone, w.at["M2"]), 3u);  // also side2's fork point, behind the first parent's boundary
  const std::string boundary = CommitDates(clone, {w.at["M"]})[w.at["M"]];
  ASSERT_NE(boundary, CommitDates(w.repo.Path(), {w.at["R"]})[w.at["R"]]);
  for (const auto& [route, doc] : Documents(w.runs[0])) {
    SCOPED_TRACE(route);
    const Json& s = SummaryOf(doc, "merge_discipline");
    EXPECT_EQ(s.at("total_merges"), 1);
    EXPECT_EQ(s.at("avg_commits_per_merge"), 3);
    // The boundary commit has no parents in the clone, so old.php appears there.
    EXPECT_THAT(DatesOf(doc, "old.php"), ElementsAre(boundary));
  }
}

TEST(RouteEquivalenceOddAuthors, NamesCompareAsGitPrintsThem) {
  World& w = Built<OddAuthors>();
  const std::string& dir = w.analysed;
  // Stored as Latin-1, printed as UTF-8; stored empty, printed empty.
  EXPECT_EQ(Chomp(GitIn(dir, {"log", "-1", "--format=%an", w.at["latin"]})), "Jos\xc3\xa9");
  EXPECT_EQ(Chomp(GitIn(dir, {"log", "-1", "--format=[%an]", w.at["empty"]})), "[]");
  for (const auto& [route, doc] : Documents(w.runs[0])) {
    SCOPED_TRACE(route);
    const Json& s = SummaryOf(doc, "merge_discipline");
    EXPECT_EQ(s.at("total_merges"), 7);
    // All but "  Eve"'s are self-merges: José once decoded, "  Alice" trimmed, the empty name
    // skipped, the invalid bytes equal to themselves.
    EXPECT_EQ(s.at("self_merges"), 6);
    EXPECT_EQ(s.at("unique_reviewers"), 5);                        // Alice, José, Carol, "  Eve", Dan\xff
    EXPECT_EQ(s.at("avg_commits_per_merge").get<double>(), 1.86);  // 13 / 7: the empty name is not counted
    const Json& ai = SummaryOf(doc, "ai_governance");
    EXPECT_EQ(ai.at("ai_commits"), 4);
    EXPECT_EQ(ai.at("ai_unreviewed"), 3);  // only the pull request counts as a review
  }
}

}  // namespace
}  // namespace kestrova::cli
