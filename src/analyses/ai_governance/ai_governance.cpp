#include "analyses/ai_governance/ai_governance.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "analyses/ai_governance/ai_signatures.h"
#include "analyzer/analyses.h"
#include "analyzer/analyzer.h"
#include "analyzer/shared.h"
#include "platform/format.h"
#include "platform/utf8.h"

namespace kestrova::analyzer {
namespace {

// RE2 never lets "." match a byte that is not valid UTF-8, so a Latin-1 name in a trailer would hide
// the tool named after it. Such bytes are read as U+FFFD instead, one character each.
std::string_view matchable(const std::string& text, std::string& buf) {
  size_t i = 0;
  for (platform::DecodedRune r; i < text.size() && (r = platform::DecodeRune(text, i)).valid;) i += r.width;
  if (i == text.size()) return text;
  buf.assign(text, 0, i);
  while (i < text.size()) {
    platform::DecodedRune r = platform::DecodeRune(text, i);
    if (r.valid) {
      buf.append(text, i, r.width);
    } else {
      buf += "\xEF\xBF\xBD";
    }
    i += r.width;
  }
  return buf;
}

const toolPattern* firstMatch(const std::vector<toolPattern>& table, std::string_view text) {
  for (const toolPattern& p : table) {
    if (RE2::PartialMatch(text, *p.Pattern)) return &p;
  }
  return nullptr;
}

bool inTable(const std::vector<toolPattern>& table, const std::string& tool) {
  return std::any_of(table.begin(), table.end(), [&](const toolPattern& p) { return p.Tool == tool; });
}

std::string aiGovernanceSignal(const policy::AI& rules, int64_t totalCommits, double aiCommitRatio,
                               double unreviewedRatio) {
  if (totalCommits == 0) return "no_data";
  if (aiCommitRatio == 0) return "clean";
  if (unreviewedRatio <= rules.Governed) return "governed";
  if (unreviewedRatio >= rules.Uncontrolled) return "uncontrolled";
  return "partial";
}

// How a commit shows its own review, where the rules read that: a forge's squash merge of a pull
// request, or a reviewer's trailer.
enum class ownReview { None, SquashMerge, Trailer };

ownReview ownReviewOf(const policy::AI& rules, const SignatureTables& sig, const history::Commit& c,
                      std::string_view message) {
  if (rules.SquashMergesReviewed && RE2::PartialMatch(platform::TrimSpace(c.Subject), *sig.squashMergeSubject)) {
    const std::string committer = c.Committer + " <" + c.CommitterEmail + ">";
    for (const auto& forge : sig.forgeCommitters) {
      if (RE2::PartialMatch(committer, *forge)) return ownReview::SquashMerge;
    }
  }
  if (rules.ReviewTrailers && RE2::PartialMatch(message, *sig.reviewTrailer)) return ownReview::Trailer;
  return ownReview::None;
}

struct mergeInfo {
  std::string hash;
  std::string merger;
  bool pullRequest = false;
};

}  // namespace

CommitSignature SignatureOf(const SignatureTables& sig, std::string_view author, const std::string& message,
                            std::string& scratch) {
  // Bots are checked first so that a bot's generated message never counts as AI work.
  if (const toolPattern* bot = firstMatch(sig.botPatterns, author)) return {bot, nullptr};
  std::string_view text = matchable(message, scratch);
  const toolPattern* ai = firstMatch(sig.coAuthorPatterns, text);
  if (!ai) ai = firstMatch(sig.messagePatterns, text);
  return {nullptr, ai};
}

Expected<Result> AnalyzeAIGovernance(const RunInputs& in) {
  Stopwatch sw;
  const policy::AI& rules = in.Rules.AI;
  auto tables = SignaturesFor(rules);
  RETURN_IF_ERROR(tables);
  const SignatureTables& sig = **tables;

  // Under folders, the commits that changed something there; the merges that bring commits in are
  // all of the window's, since they say how each commit was reviewed wherever they changed things.
  auto commits = in.Repo.Window();
  RETURN_IF_ERROR(commits);
  auto mergeRecords = in.Repo.MergeRecords();
  RETURN_IF_ERROR(mergeRecords);

  std::vector<mergeInfo> merges;
  std::unordered_map<std::string, size_t> mergeIndex;
  for (git::MessageRecord& r : *mergeRecords) {
    bool pr = RE2::PartialMatch(platform::TrimSpace(r.Message), *sig.pullRequestMergePattern);
    auto [it, inserted] = mergeIndex.try_emplace(r.Hash, merges.size());
    if (inserted) {
      merges.push_back({std::move(r.Hash), std::move(r.Author), pr});
    } else {
      merges[it->second].merger = std::move(r.Author);
      merges[it->second].pullRequest = merges[it->second].pullRequest || pr;
    }
  }

  int64_t total = 0;
  int64_t aiCommits = 0;
  int64_t botCommits = 0;
  std::unordered_set<std::string> aiAuthors;  // AI commit hashes
  std::map<std::string, int64_t> tally;
  std::unordered_set<std::string> reviewed;
  int64_t bySquash = 0, byTrailer = 0;
  std::string buf;
  for (const history::Commit& c : **commits) {
    ++total;
    const CommitSignature found = SignatureOf(sig, platform::TrimSpace(c.Author), c.Message, buf);
    if (found.Bot) {
      ++botCommits;
      ++tally[found.Bot->Tool];
      continue;
    }
    if (!found.AI) continue;
    aiAuthors.insert(c.Hash);
    ++tally[found.AI->Tool];
    ++aiCommits;
    switch (ownReviewOf(rules, sig, c, matchable(c.Message, buf))) {
      case ownReview::SquashMerge:
        ++bySquash;
        reviewed.insert(c.Hash);
        break;
      case ownReview::Trailer:
        ++byTrailer;
        reviewed.insert(c.Hash);
        break;
      case ownReview::None:
        break;
    }
  }
  const size_t reviewedAlone = reviewed.size();

  // Without AI commits no merge can mark anything, so the ranges are not needed.
  if (!aiAuthors.empty()) {
    // The AI commits of the range a merge brought in are reviewed when it is a pull-request merge,
    // or a merge that includes somebody else's work; only the latter needs the range's authors.
    std::vector<std::string> hashes;
    for (const mergeInfo& m : merges) hashes.push_back(m.hash);
    auto ranges = in.Repo.MergeCommits(hashes);
    RETURN_IF_ERROR(ranges);
    std::vector<std::string> askAuthors;
    std::vector<std::pair<size_t, std::vector<std::string>>> pending;  // merge, its AI commits
    for (size_t i = 0; i < merges.size(); ++i) {
      // A merge whose range git could not list only loses that merge.
      if (!(*ranges)[i]) continue;
      std::vector<std::string> aiInRange;
      for (std::string& h : *(*ranges)[i]) {
        if (aiAuthors.contains(h)) aiInRange.push_back(std::move(h));
      }
      if (aiInRange.empty()) continue;
      if (merges[i].pullRequest) {
        for (std::string& h : aiInRange) reviewed.insert(std::move(h));
        continue;
      }
      askAuthors.push_back(merges[i].hash);
      pending.emplace_back(i, std::move(aiInRange));
    }
    auto authors = in.Repo.MergeAuthors(askAuthors);
    RETURN_IF_ERROR(authors);
    for (size_t k = 0; k < pending.size(); ++k) {
      const std::optional<history::MergedAuthorSet>& a = (*authors)[k];
      if (!a) continue;
      const std::string& merger = merges[pending[k].first].merger;
      if (std::none_of(a->authors.begin(), a->authors.end(), [&](const std::string& n) { return n != merger; })) {
        continue;
      }
      for (std::string& h : pending[k].second) reviewed.insert(std::move(h));
    }
  }

  int64_t unreviewed = 0;
  for (const std::string& hash : aiAuthors) {
    if (!reviewed.contains(hash)) ++unreviewed;
  }

  AIGovernanceItem item;
  item.TotalCommits = total;
  item.AICommits = aiCommits;
  item.AICommitRatio = total > 0 ? roundTo(static_cast<double>(aiCommits) / static_cast<double>(total), 4) : 0.0;
  item.AIUnreviewed = unreviewed;
  item.AIUnreviewedRatio =
      aiCommits > 0 ? roundTo(static_cast<double>(unreviewed) / static_cast<double>(aiCommits), 4) : 0.0;
  item.BotCommits = botCommits;
  for (const auto& [tool, count] : tally) {
    // A tool of two tables reports the first kind; its count covers both ways of detection.
    const char* kind = inTable(sig.coAuthorPatterns, tool)  ? "co-authored-by"
                       : inTable(sig.messagePatterns, tool) ? "commit-message"
                                                            : "bot-author";
    item.AISignatures.push_back({tool, kind, count});
  }
  // Most frequent tool first; the name breaks ties so the output is stable.
  RankAndCap(item.AISignatures, &AISignature::Count, 0);

  Result res;
  res.Name = name::AIGovernance;
  res.Summary = {
      {"total_commits", item.TotalCommits},
      {"ai_commits", item.AICommits},
      {"ai_commit_ratio", item.AICommitRatio},
      {"ai_unreviewed", item.AIUnreviewed},
      {"ai_unreviewed_ratio", item.AIUnreviewedRatio},
      {"bot_commits", item.BotCommits},
      {"tools_detected", static_cast<int64_t>(tally.size())},
      {"governance_signal", aiGovernanceSignal(rules, item.TotalCommits, item.AICommitRatio, item.AIUnreviewedRatio)}};
  if (rules.SquashMergesReviewed || rules.ReviewTrailers) {
    res.Internal = {{"reviewed_by_squash_merge", bySquash},
                    {"reviewed_by_trailer", byTrailer},
                    {"reviewed_by_merge", static_cast<int64_t>(reviewed.size() - reviewedAlone)}};
  }
  res.Items = std::move(item);
  res.ExecutionMS = sw.ElapsedMS();
  return res;
}

}  // namespace kestrova::analyzer
