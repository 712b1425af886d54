// The ranges of merges and the last changes of paths, computed from the commit listing and tree
// objects, against what git itself prints for each, on random histories with skewed clocks,
// octopus and criss-cross merges, several roots, submodule entries and odd names.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <sstream>

#include "git/session.h"
#include "history/last_change.h"
#include "history/merge_range.h"
#include "platform/format.h"
#include "platform/process.h"
#include "support/repo.h"

namespace kestrova::history {
namespace {

using testing::TempDir;

struct genCommit {
  std::vector<int> parents;
  std::map<std::string, std::string> files;  // path -> "<mode> <content>"
};

// Writes a random history through git fast-import and points main (HEAD) at its last commit.
class RandomHistory {
 public:
  RandomHistory(unsigned seed, int commits) : rng_(seed) {
    testing::Run({"git", "init", "-q", "-b", "main", dir_.Path()});
    std::ostringstream s;
    const std::vector<std::string> authors = {"Alice", " Bob ", "Caf\xc3\xa9", "Latin\xe9", "dependabot[bot]", "Eve"};
    long long clock = 1600000000;
    int tip = 0;  // the main line; a new root stays aside until some merge takes it in
    std::vector<int> mainLine{0};
    for (int i = 0; i < commits; ++i) {
      genCommit c;
      int kind = pick(100);
      if (i > 0 && kind >= 4) {
        c.parents.push_back(pick(100) < 90 ? tip
                                           : mainLine[static_cast<size_t>(pick(static_cast<int>(mainLine.size())))]);
        tip = i;
        mainLine.push_back(i);
        if (kind >= 70) {
          int extra = kind >= 95 ? 2 + pick(2) : 1;
          for (int k = 0; k < extra; ++k) {
            int p = pick(i);
            if (std::find(c.parents.begin(), c.parents.end(), p) == c.parents.end()) c.parents.push_back(p);
          }
        }
      }
      if (!c.parents.empty()) c.files = commits_[c.parents[0]].files;
      // A merge takes some of its other parents' versions as they are, and sometimes a third one.
      for (size_t k = 1; k < c.parents.size(); ++k) {
        for (const auto& [path, content] : commits_[c.parents[k]].files) {
          if (pick(3) == 0) c.files[path] = content;
        }
      }
      int changes = c.parents.size() > 1 ? pick(2) : 1 + pick(3);
      for (int k = 0; k < changes; ++k) change(c.files);
      // Mostly forward in time; often the same second; sometimes far in the past or future.
      int skew = pick(100);
      if (skew < 60) {
        clock += 1 + pick(7200);
      } else if (skew < 80) {
        // the same second as the commit before
      }
      long long when = clock;
      if (skew >= 80 && skew < 92) when = clock - 86400LL * (1 + pick(700));
      if (skew >= 92) when = clock + 86400LL * (1 + pick(30));
      s << "commit refs/heads/b" << i << "\nmark :" << i + 1 << "\n";
      s << "author " << authors[static_cast<size_t>(pick(static_cast<int>(authors.size())))] << " <a@example.com> "
        << when - pick(1000) << " +0200\n";
      s << "committer C <c@example.com> " << when << (pick(2) ? " -0500" : " +0000") << "\n";
      std::string msg = "commit " + std::to_string(i) + "\n";
      s << "data " << msg.size() << "\n" << msg;
      for (size_t k = 0; k < c.parents.size(); ++k) {
        s << (k == 0 ? "from :" : "merge :") << c.parents[k] + 1 << "\n";
      }
      s << "deleteall\n";
      for (const auto& [path, content] : c.files) {
        std::string mode = content.substr(0, content.find(' '));
        std::string body = content.substr(content.find(' ') + 1);
        if (mode == "160000") {
          s << "M 160000 " << body << " " << path << "\n";
        } else {
          s << "M " << mode << " inline " << path << "\ndata " << body.size() << "\n" << body << "\n";
        }
      }
      commits_.push_back(std::move(c));
    }
    s << "reset refs/heads/main\nfrom :" << tip + 1 << "\n";
    auto fi = platform::StreamingProcess::Start(Context::Background(),
                                                {{"git", "fast-import", "--quiet"}, dir_.Path(), {}}, true);
    if (!fi) throw std::runtime_error(fi.error().Message());
    (*fi)->Write(s.str());
    (*fi)->CloseInput();
    if (auto failure = (*fi)->Finish()) throw std::runtime_error(failure->Message() + (*fi)->ErrText());
    testing::Run({"git", "-C", dir_.Path(), "reset", "-q", "--hard", "main"});
  }

  const std::string& Path() const { return dir_.Path(); }
  const std::set<std::string>& Paths() const { return paths_; }

 private:
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

  void change(std::map<std::string, std::string>& files) {
    // Few names and few contents, so that the same object turns up on several branches.
    static const std::vector<std::string> names = {
        "a.php",      "b.js",           "src/c.py",   "src/d.go",        "src/deep/e.rb", "src/deep/f.ts",
        "x.js",       "x.js/inner.php", "sp ace.php", "caf\xc3\xa9.php", "-dash.js",      "pages/[id].ts",
        "q\"uote.js", "lib.rb",         "c\rr/y.php", "c\rr/z.js"};
    const std::string& path = names[static_cast<size_t>(pick(static_cast<int>(names.size())))];
    paths_.insert(path);
    // A file and a folder of the same name cannot coexist.
    if (path == "x.js") files.erase("x.js/inner.php");
    if (path == "x.js/inner.php") files.erase("x.js");
    int what = pick(10);
    if (what == 0) {
      files.erase(path);
    } else if (path == "lib.rb") {
      files[path] = "160000 " + std::string(pick(2) ? "1111111111111111111111111111111111111111"
                                                    : "2222222222222222222222222222222222222222");
    } else if (what == 1 && files.contains(path)) {
      std::string body = files[path].substr(files[path].find(' ') + 1);
      files[path] = (files[path].starts_with("100755") ? "100644 " : "100755 ") + body;  // mode only
    } else {
      files[path] = "100644 v" + std::to_string(pick(4)) + "\n";
    }
  }

  TempDir dir_;
  std::mt19937 rng_;
  std::vector<genCommit> commits_;
  std::set<std::string> paths_;
};

std::vector<std::string> Lines(const std::string& out) {
  std::vector<std::string> v;
  std::istringstream in(out);
  for (std::string l; std::getline(in, l);) v.push_back(l);
  return v;
}

std::string Git(const std::string& dir, std::vector<std::string> args,
                std::vector<std::pair<std::string, std::string>> env = {}) {
  args.insert(args.begin(), "git");
  auto r = testing::Run(args, env, dir);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return r.out;
}

class HistoryWalk : public ::testing::TestWithParam<unsigned> {};

TEST_P(HistoryWalk, MergeRangesListWhatGitLists) {
  RandomHistory h(GetParam(), 150);
  git::Git g(h.Path());
  auto session = g.SessionForCall();
  MergeRanges ranges(session->Commits(Context::Background()));
  std::vector<std::string> merges = Lines(Git(h.Path(), {"log", "--merges", "--format=%H"}));
  ASSERT_GE(merges.size(), 10u);
  for (const std::string& m : merges) {
    auto range = ranges.Range(m);
    ASSERT_TRUE(range.has_value()) << m;
    std::vector<std::string> ours;
    for (uint32_t c : *range) ours.push_back(ranges.Listing().Hash(c));
    EXPECT_EQ(ours, Lines(Git(h.Path(), {"log", "--format=%H", m + "^1.." + m}))) << "merge " << m;
    MergedAuthorSet authors = ranges.Authors(*range);
    std::set<std::string> names;
    int64_t count = 0;
    for (const auto& l : Lines(Git(h.Path(), {"log", "--format=%an", m + "^1.." + m}))) {
      std::string_view t = platform::TrimSpace(l);
      if (t.empty()) continue;
      names.emplace(t);
      ++count;
    }
    EXPECT_EQ(authors.authors, names) << m;
    EXPECT_EQ(authors.commits, count) << m;
  }
}

TEST_P(HistoryWalk, LastChangesAreWhatGitLogShows) {
  RandomHistory h(GetParam(), 150);
  std::vector<std::string> all(h.Paths().begin(), h.Paths().end());
  all.push_back("never/there.php");
  all.push_back("src");  // a folder: its last change is any change below it
  // Paths asked for together decide how the walk compares commits: a few folders (or one folder
  // holding them all) are compared by the objects they name, paths at the top by whole trees.
  auto under = [&](std::string_view prefix) {
    std::vector<std::string> v;
    for (const std::string& p : all) {
      if (p.starts_with(prefix)) v.push_back(p);
    }
    return v;
  };
  const std::vector<std::vector<std::string>> asks = {all,
                                                      under("src/"),
                                                      under("src/deep/"),
                                                      under("x.js/"),
                                                      under("c\rr/"),  // a folder git cannot be asked about on one line
                                                      {"pages/[id].ts", "x.js/inner.php", "src/deep/e.rb"}};
  git::Git g(h.Path());
  std::map<std::string, std::string> want;
  for (const std::string& p : all) {
    want[p] = std::string(
        platform::TrimSpace(Git(h.Path(), {"log", "-1", "--format=%cI", "--", p}, {{"GIT_LITERAL_PATHSPECS", "1"}})));
  }
  // Commits compared by their trees alone; by git's listing of each commit's changes (and the
  // walk's trials of the trees); and by that listing until three paths wait, by trees after.
  enum class How { Trees, Changes, ChangesThenTrees };
  for (How how : {How::Trees, How::Changes, How::ChangesThenTrees}) {
    for (const std::vector<std::string>& paths : asks) {
      auto session = g.SessionForCall();
      git::ChangeListing changes(g, Context::Background());
      ChangesRoute route;
      if (how != How::Trees) route = {&changes, how == How::Changes ? 0u : 3u};
      auto dates = lastChangeDates(session->Commits(Context::Background()), session->Trees(Context::Background()),
                                   paths, {}, route);
      ASSERT_EQ(dates.size(), paths.size());
      for (size_t i = 0; i < paths.size(); ++i) {
        ASSERT_TRUE(dates[i].has_value()) << paths[i];
        EXPECT_EQ(*dates[i], want[paths[i]]) << paths[i] << " (way " << static_cast<int>(how) << ")";
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, HistoryWalk, ::testing::Range(1u, 7u));
}  // namespace
}  // namespace kestrova::history
