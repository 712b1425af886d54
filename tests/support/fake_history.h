#pragma once
// A history built from literal data, so that an analysis runs with no git at all. Header-only: only
// tests that link the analyzer include it.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "history/history.h"
#include "platform/format.h"

namespace kestrova::testing {

struct FakeCommit {
  std::string Hash;
  std::string Author;
  std::string Message;             // its first line is the subject
  std::vector<std::string> Paths;  // what it changed (a merge lists none, as git log shows it)
  bool Merge = false;
  int64_t Time = 0;  // the committer time, seconds since 1970
};

class FakeHistory : public history::History {
 public:
  FakeHistory() = default;
  // With the run's scope: the filter of item lists, and that of the path counts; the scope passes
  // stop when ctx is cancelled.
  FakeHistory(history::PathFilter items, history::PathFilter counts, Context ctx = Context::Background())
      : history::History(std::move(items), std::move(counts), std::move(ctx)) {}

  std::vector<FakeCommit> Window;  // the window's commits, newest first, merges among them
  // Per merge, the hashes of what it brought in (itself included), all of them in Window. A merge
  // missing here is one git could not answer for.
  std::map<std::string, std::vector<std::string>> Ranges;
  std::vector<std::string> Tracked;
  std::map<std::string, std::string> LastChange;  // path -> committer date; "" for any other
  std::map<std::string, int64_t> Lines;           // path -> lines of the working-tree file
  std::optional<int64_t> FirstTime;               // the first commit's author time

  Expected<history::PerMerge<history::MergedAuthorSet>> MergeAuthors(
      const std::vector<std::string>& merges) const override {
    history::PerMerge<history::MergedAuthorSet> out;
    for (const std::string& m : merges) {
      auto range = Ranges.find(m);
      if (range == Ranges.end()) {
        out.emplace_back();
        continue;
      }
      history::MergedAuthorSet s;
      for (const std::string& h : range->second) {
        for (const FakeCommit& c : Window) {
          if (c.Hash != h || platform::TrimSpace(c.Author).empty()) continue;
          s.authors.emplace(platform::TrimSpace(c.Author));
          ++s.commits;
        }
      }
      out.emplace_back(std::move(s));
    }
    return out;
  }
  Expected<history::PerMerge<std::vector<std::string>>> MergeCommits(
      const std::vector<std::string>& merges) const override {
    history::PerMerge<std::vector<std::string>> out;
    for (const std::string& m : merges) {
      auto range = Ranges.find(m);
      out.push_back(range == Ranges.end() ? std::nullopt : std::optional(range->second));
    }
    return out;
  }
  Expected<std::vector<std::string>> LastChangeDates(const std::vector<std::string>& paths) const override {
    std::vector<std::string> out;
    for (const std::string& p : paths) {
      auto it = LastChange.find(p);
      out.push_back(it == LastChange.end() ? "" : it->second);
    }
    return out;
  }
  std::optional<int64_t> LineCount(const std::string& path) const override {
    auto it = Lines.find(path);
    return it == Lines.end() ? std::nullopt : std::optional(it->second);
  }
  Expected<history::RepositoryFacts> Repository() const override {
    std::set<std::string> authors;
    for (const FakeCommit& c : Window) authors.insert(c.Author);
    return history::RepositoryFacts{Tracked, static_cast<int64_t>(Window.size()), static_cast<int64_t>(authors.size()),
                                    FirstTime};
  }

 protected:
  // The window's commits as git would list them: a path each change, the subject the message's
  // first line.
  Expected<Listing> ReadWindow() const override {
    Listing l;
    for (const FakeCommit& c : Window) {
      history::Commit commit;
      commit.Hash = c.Hash;
      if (c.Merge) commit.Parents = {c.Hash + "^1", c.Hash + "^2"};
      commit.Author = c.Author;
      commit.Time = c.Time;
      commit.Subject = c.Message.substr(0, c.Message.find('\n'));
      commit.Message = c.Message;
      for (const std::string& p : c.Paths) commit.Changes.push_back({history::ChangeKind::Modified, p, ""});
      l.Commits.push_back(std::move(commit));
    }
    return l;
  }
  Expected<std::vector<std::string>> ReadTrackedFiles() const override { return Tracked; }
};

}  // namespace kestrova::testing
