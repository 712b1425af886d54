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
#include "platform/gofmt.h"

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

  Expected<int64_t> CommitCount() const override { return static_cast<int64_t>(Window.size()); }
  Expected<std::vector<git::MessageRecord>> Commits() const override {
    std::vector<git::MessageRecord> out;
    for (const FakeCommit& c : Window) out.push_back({c.Hash, c.Author, c.Message});
    return out;
  }
  Expected<std::vector<std::string>> Subjects() const override {
    std::vector<std::string> out;
    for (const FakeCommit& c : Window) out.push_back(c.Message.substr(0, c.Message.find('\n')));
    return out;
  }
  Expected<std::vector<git::Subject>> DatedSubjects() const override {
    std::vector<git::Subject> out;
    for (const FakeCommit& c : Window) out.push_back({c.Hash, c.Time, c.Message.substr(0, c.Message.find('\n'))});
    return out;
  }
  Expected<std::vector<git::HashAuthor>> Merges() const override {
    std::vector<git::HashAuthor> out;
    for (const FakeCommit& c : Window) {
      if (c.Merge) out.push_back({c.Hash, c.Author});
    }
    return out;
  }
  Expected<std::vector<git::MessageRecord>> MergeRecords() const override {
    std::vector<git::MessageRecord> out;
    for (const FakeCommit& c : Window) {
      if (c.Merge) out.push_back({c.Hash, c.Author, c.Message});
    }
    return out;
  }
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
  Expected<std::vector<std::string>> RepositoryFiles() const override { return Tracked; }
  Expected<int64_t> RepositoryCommits() const override { return static_cast<int64_t>(Window.size()); }
  Expected<int64_t> RepositoryAuthors() const override {
    std::set<std::string> authors;
    for (const FakeCommit& c : Window) authors.insert(c.Author);
    return static_cast<int64_t>(authors.size());
  }
  Expected<std::optional<int64_t>> FirstCommitTime() const override { return FirstTime; }

 protected:
  Expected<std::vector<std::string>> AllChangedPaths() const override {
    std::vector<std::string> out;
    for (const FakeCommit& c : Window) out.insert(out.end(), c.Paths.begin(), c.Paths.end());
    return out;
  }
  Expected<std::vector<git::AuthoredPaths>> AllAuthorsWithFiles() const override {
    std::vector<git::AuthoredPaths> out;
    for (const FakeCommit& c : Window) out.push_back({c.Author, c.Paths});
    return out;
  }
  Expected<std::vector<std::vector<std::string>>> AllCommitGroups() const override {
    std::vector<std::vector<std::string>> out;
    for (const FakeCommit& c : Window) {
      if (!c.Paths.empty()) out.push_back(c.Paths);
    }
    return out;
  }
  Expected<std::vector<std::string>> AllTrackedFiles() const override { return Tracked; }
};

}  // namespace kestrova::testing
