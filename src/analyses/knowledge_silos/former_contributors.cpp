/*
 * Finds the tracked files led by authors who have stopped committing, and the files each busy
 * current author would leave with nobody else knowing them. ComputeFormerContributors passes twice
 * over one commit listing: first to date each author's last commit and set former authors and bots
 * apart, then to tally commits per tracked file. The tallies, joined with line counts, give the
 * held and orphaned files, which are totalled, sorted and capped into the result ToJSON writes.
 * The working maps key on borrowed string views, so the listings behind them must stay alive and
 * unchanged until the result has its own strings.
 */
#include "analyses/knowledge_silos/former_contributors.h"

#include <re2/re2.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "analyzer/model.h"
#include "analyzer/shared.h"
#include "analyzer/trends.h"
#include "git/window.h"
#include "history/history.h"
#include "platform/dates.h"
#include "platform/format.h"

namespace kestrova::analyzer {

namespace {

// Who changed a file over the horizon: commits per author, in order of first appearance (the
// listing is newest first, so ties go to the author of the latest commit).
struct fileAuthors {
  std::unordered_map<std::string_view, int64_t> commits;
  // Holds each key of commits once. It is needed because a hash map iterates in no dependable
  // order, so it alone could not settle ties the same way each time.
  std::vector<std::string_view> order;
  int64_t total = 0;

  // With no commits it returns an empty name and 0; the caller skips such files before asking.
  std::pair<std::string_view, int64_t> main() const {
    std::string_view best;
    int64_t most = 0;
    for (std::string_view a : order) {
      // Strictly greater, so of two authors with 3 commits each, the one earlier in order keeps
      // the lead.
      if (commits.at(a) > most) {
        best = a;
        most = commits.at(a);
      }
    }
    return {best, most};
  }
};

// Rounded to four decimals, so 1 of 3 gives 0.3333. An empty scope gives 0 instead of a division
// by zero.
double shareOf(int64_t part, int64_t whole) {
  return whole > 0 ? roundTo(static_cast<double>(part) / static_cast<double>(whole), 4) : 0;
}

// Keeps what stands before the T; a text without one is returned whole.
std::string utcDate(int64_t t) {
  const std::string text = UTCText(t);
  return text.substr(0, text.find('T'));
}

}  // namespace

// The window's commits are counted from the same listing, so a horizon shorter than the window
// would undercount them. Ownership of 12 months with a window of 24 reads 24.
int64_t FormerHorizon(const policy::Policy& rules, int64_t months) {
  return std::max(platform::WindowMonths(rules.FormerContributors.OwnershipMonths), platform::WindowMonths(months));
}

Expected<FormerContributors> ComputeFormerContributors(const history::History& history, const policy::Policy& rules,
                                                       int64_t months, std::optional<int64_t> end, int64_t maxResults,
                                                       const std::vector<FileSize>* sizes) {
  const policy::FormerContributors& r = rules.FormerContributors;
  FormerContributors out;
  out.InactiveMonths = r.InactiveMonths;
  out.SecondOwnerShare = r.SecondOwnerShare;
  out.OwnershipMonths = FormerHorizon(rules, months);
  auto commits = history.AuthorsOver(out.OwnershipMonths, history::JudgingOf(rules));
  RETURN_IF_ERROR(commits);
  auto tracked = history.TrackedFiles();
  RETURN_IF_ERROR(tracked);
  // The cutoff counts back from the window's end, or from now. If it can't be worked out it
  // becomes 0, the epoch, and nobody with a commit at or after that is former.
  const int64_t since = git::MonthsBefore(end.value_or(std::time(nullptr)), r.InactiveMonths).value_or(0);
  out.ActiveSince = utcDate(since);

  std::unordered_map<std::string_view, int64_t> last, windowCommits;
  for (const history::AuthoredCommit& c : *commits) {
    if (c.Author.empty()) continue;
    auto [it, added] = last.try_emplace(c.Author, c.Time);
    // Takes the latest time rather than the first one met, because commit times need not follow
    // the listing's order.
    if (!added) it->second = std::max(it->second, c.Time);
    // Merges move an author's last date but don't count as window commits, so someone who only
    // merges stays current without entering the ranking of active authors.
    if (c.InWindow && !c.Merge) ++windowCommits[c.Author];
  }
  // A bot neither leaves nor takes knowledge with it.
  std::vector<std::unique_ptr<RE2>> botPatterns;
  // Each pattern is compiled once, ahead of the author loop, and held by pointer because an RE2
  // can't be copied. An invalid pattern fails the whole computation instead of being skipped.
  for (const policy::ToolPattern& b : rules.AI.Bots) {
    botPatterns.push_back(std::make_unique<RE2>(b.Pattern, RE2::Quiet));
    if (!botPatterns.back()->ok())
      return Fail("bot pattern " + platform::Quote(b.Pattern) + ": " + botPatterns.back()->error());
  }
  std::unordered_set<std::string_view> former, bots;
  for (const auto& [author, time] : last) {
    // Bots are tested first, so a bot that went quiet isn't taken for a former author.
    // PartialMatch finds the pattern anywhere in the name unless the pattern anchors itself. A
    // last commit exactly at the cutoff still counts as current.
    if (std::ranges::any_of(botPatterns, [&](const auto& re) { return RE2::PartialMatch(author, *re); })) {
      bots.insert(author);
    } else if (time < since) {
      former.insert(author);
    }
  }
  // Counts every former author, including those who lead no file and so never appear in Owners.
  out.Authors = static_cast<int64_t>(former.size());

  const std::vector<std::string>& files = tracked->Items;
  std::unordered_map<std::string_view, size_t> fileAt;
  fileAt.reserve(files.size());
  for (size_t i = 0; i < files.size(); ++i) fileAt.emplace(files[i], i);
  // Runs parallel to files: by[i] is the tally of files[i], and fileAt turns a path into that
  // index.
  std::vector<fileAuthors> by(files.size());
  for (const history::AuthoredCommit& c : *commits) {
    if (c.Author.empty()) continue;
    for (const std::string& p : c.Paths) {
      const auto at = fileAt.find(p);
      // A path that isn't tracked now, such as a deleted file's, has no slot and is left out.
      if (at == fileAt.end()) continue;
      fileAuthors& f = by[at->second];
      auto [ct, added] = f.commits.try_emplace(c.Author, 0);
      if (added) f.order.push_back(c.Author);
      ++ct->second;
      ++f.total;
    }
  }
  // Declared outside the branch because sizes may point at it for the rest of the function.
  std::vector<FileSize> counted;
  if (sizes == nullptr) {
    counted = CountFileSizes(history, files, {});
    sizes = &counted;
  }
  std::unordered_map<std::string_view, int64_t> lines;
  for (const FileSize& s : *sizes) lines.emplace(s.Path, s.Lines);
  const auto linesOf = [&](std::string_view path) {
    const auto it = lines.find(path);
    // A file with no counted size weighs 0 lines but still counts as a file.
    return it == lines.end() ? int64_t{0} : it->second;
  };
  out.FilesInScope = static_cast<int64_t>(files.size());
  for (const auto& [_, n] : lines) out.LinesInScope += n;

  struct held {
    int64_t files = 0, lines = 0;
  };
  std::unordered_map<std::string_view, held> heldBy, orphanedBy;
  // Whether another author who hasn't left made a large enough part of the file's commits. The
  // bound is inclusive and measured against everyone's commits: with a share of 0.2 and 10
  // commits, 2 are enough.
  const auto knowsToo = [&](const fileAuthors& f, std::string_view owner) {
    return std::ranges::any_of(f.order, [&](std::string_view a) {
      return a != owner && !former.contains(a) &&
             static_cast<double>(f.commits.at(a)) >= r.SecondOwnerShare * static_cast<double>(f.total);
    });
  };
  for (size_t i = 0; i < files.size(); ++i) {
    // Files without a tallied commit have no owner. They stay in FilesInScope, so the shares below
    // are of the whole scope, not of the owned files.
    if (by[i].total == 0) continue;
    ++out.FilesOwned;
    const auto [owner, ownerCommits] = by[i].main();
    const int64_t n = linesOf(files[i]);
    // A file led by a former author is held. One led by a current author is orphaned only if
    // nobody else knows it, and one led by a bot is neither.
    if (former.contains(owner)) {
      out.Files.push_back({files[i], std::string(owner), ownerCommits, by[i].total, n});
      held& h = heldBy[owner];
      ++h.files;
      h.lines += n;
      ++out.FilesHeld;
      out.LinesHeld += n;
    } else if (!bots.contains(owner) && !knowsToo(by[i], owner)) {
      held& h = orphanedBy[owner];
      ++h.files;
      h.lines += n;
    }
  }

  // The map yields owners in no fixed order; the sorts that follow, with name and path as
  // tie-breakers, make the output repeatable.
  for (const auto& [author, h] : heldBy) {
    out.Owners.push_back({std::string(author), utcDate(last.at(author)), h.files, h.lines,
                          shareOf(h.files, out.FilesInScope), shareOf(h.lines, out.LinesInScope)});
  }
  std::ranges::sort(out.Owners, [](const FormerOwner& a, const FormerOwner& b) {
    return a.Files != b.Files ? a.Files > b.Files : a.Author < b.Author;
  });
  std::ranges::sort(out.Files, [](const HeldFile& a, const HeldFile& b) {
    return a.Lines != b.Lines ? a.Lines > b.Lines : a.Filepath < b.Filepath;
  });
  // Must be taken before CapAt shortens the list. FilesHeld and LinesHeld were summed in the loop,
  // so the cut doesn't touch them.
  out.OwnersFound = static_cast<int64_t>(out.Owners.size());
  CapAt(out.Owners, maxResults);
  CapAt(out.Files, maxResults);

  std::vector<std::pair<std::string_view, int64_t>> active;
  for (const auto& [author, n] : windowCommits) {
    // A window longer than InactiveMonths can contain commits by someone now counted as former,
    // hence the test.
    if (!former.contains(author) && !bots.contains(author)) active.emplace_back(author, n);
  }
  std::ranges::sort(active, [](const auto& a, const auto& b) {
    return a.second != b.second ? a.second > b.second : a.first < b.first;
  });
  // Limited by the policy's TopAuthors, independently of maxResults.
  CapAt(active, r.TopAuthors);
  for (const auto& [author, n] : active) {
    const auto it = orphanedBy.find(author);
    // An active author who would orphan nothing is still listed, with zeros.
    const held h = it == orphanedBy.end() ? held{} : it->second;
    out.Current.push_back({std::string(author), n, h.files, h.lines, shareOf(h.files, out.FilesInScope),
                           shareOf(h.lines, out.LinesInScope)});
  }
  return out;
}

platform::Json ToJSON(const FormerContributors& f) {
  using platform::Json;
  Json o = Json::object();
  o["active_since"] = f.ActiveSince;
  o["inactive_months"] = f.InactiveMonths;
  o["ownership_months"] = f.OwnershipMonths;
  o["second_owner_share"] = f.SecondOwnerShare;
  o["files_in_scope"] = f.FilesInScope;
  o["lines_in_scope"] = f.LinesInScope;
  o["files_owned"] = f.FilesOwned;
  o["former_contributors"] = f.Authors;
  o["files_held_by_former"] = f.FilesHeld;
  o["lines_held_by_former"] = f.LinesHeld;
  Json owners = Json::array();
  for (const FormerOwner& w : f.Owners) {
    Json e = Json::object();
    e["author"] = w.Author;
    e["last_commit"] = w.LastCommit;
    e["files"] = w.Files;
    e["lines"] = w.Lines;
    e["file_share"] = w.FileShare;
    e["line_share"] = w.LineShare;
    owners.push_back(std::move(e));
  }
  o["owners"] = std::move(owners);
  Json files = Json::array();
  for (const HeldFile& h : f.Files) {
    Json e = Json::object();
    e["filepath"] = h.Filepath;
    e["owner"] = h.Owner;
    e["owner_commits"] = h.OwnerCommits;
    e["total_commits"] = h.TotalCommits;
    e["lines"] = h.Lines;
    files.push_back(std::move(e));
  }
  o["files"] = std::move(files);
  Json current = Json::array();
  for (const LeavingRisk& c : f.Current) {
    Json e = Json::object();
    e["author"] = c.Author;
    e["window_commits"] = c.WindowCommits;
    // Files and Lines are written under orphaned names here, while the owners above use plain
    // files and lines.
    e["orphaned_files"] = c.Files;
    e["orphaned_lines"] = c.Lines;
    e["file_share"] = c.FileShare;
    e["line_share"] = c.LineShare;
    current.push_back(std::move(e));
  }
  o["if_they_left"] = std::move(current);
  return o;
}

}  // namespace kestrova::analyzer
