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
#include "analyzer/merge_range.h"
#include "analyzer/parallel.h"
#include "analyzer/shared.h"
#include "git/session.h"
#include "platform/gofmt.h"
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

std::string aiGovernanceSignal(int64_t totalCommits, double aiCommitRatio, double unreviewedRatio) {
  if (totalCommits == 0) return "no_data";
  if (aiCommitRatio == 0) return "clean";
  if (unreviewedRatio <= 0.1) return "governed";
  if (unreviewedRatio >= 0.7) return "uncontrolled";
  return "partial";
}

struct mergeInfo {
  std::string hash;
  std::string merger;
  bool pullRequest = false;
};

struct mergeOutcome {
  std::vector<std::string> reviewed;  // AI commits this merge brought in under review
  std::optional<Error> cancelled;     // the query error when the run was cancelled meanwhile
};

}  // namespace

Expected<Result> AnalyzeAIGovernance(const RunInputs& in) {
  Stopwatch sw;
  const Context& ctx = in.Ctx;
  const git::Git& g = in.Git;
  if (auto s = InitSignatures(); !s) return Fail(std::move(s.error()));
  const SignatureTables& sig = Signatures();

  // Under folders, the commits that changed something there; the merges that bring commits in are
  // all of the window's, since they say how each commit was reviewed wherever they changed things.
  auto commitLines = g.Log(ctx, windowLog(in, git::RecordFormat));
  RETURN_IF_ERROR(commitLines);
  std::vector<git::MessageRecord> commits = git::ParseRecords(*commitLines);
  auto beside = mergesBeside(in);
  RETURN_IF_ERROR(beside);
  std::erase_if(commits, [&](const git::MessageRecord& c) { return beside->contains(c.Hash); });
  auto mergeLines = g.Log(ctx, windowMergesLog(in, git::RecordFormat));
  RETURN_IF_ERROR(mergeLines);

  std::vector<mergeInfo> merges;
  std::unordered_map<std::string, size_t> mergeIndex;
  for (git::MessageRecord& r : git::ParseRecords(*mergeLines)) {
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
  std::unordered_map<std::string, std::string> aiAuthors;  // AI commit hash -> author
  std::map<std::string, int64_t> tally;
  std::string buf;
  for (const git::MessageRecord& c : commits) {
    // Bots are checked first so that a bot's generated message never counts as AI work.
    const toolPattern* bot = firstMatch(sig.botPatterns, c.Author);
    if (bot) {
      ++botCommits;
      ++tally[bot->Tool];
    }
    ++total;
    if (bot) continue;
    std::string_view message = matchable(c.Message, buf);
    const toolPattern* ai = firstMatch(sig.coAuthorPatterns, message);
    if (!ai) ai = firstMatch(sig.messagePatterns, message);
    if (!ai) continue;
    aiAuthors.emplace(c.Hash, c.Author);
    ++tally[ai->Tool];
    ++aiCommits;
  }

  std::unordered_set<std::string> reviewed;
  // Without AI commits no merge can mark anything, so the ranges are not needed.
  if (!aiAuthors.empty()) {
    // The AI commits of a range that a merge brought in under review: a pull-request merge, or a
    // merge that includes somebody else's work.
    auto judge = [&](const mergeInfo& m, std::vector<std::string> aiInRange, const MergedAuthorSet* authors) {
      if (aiInRange.empty() || m.pullRequest) return aiInRange;
      bool someoneElse = std::any_of(authors->authors.begin(), authors->authors.end(),
                                     [&](const std::string& a) { return a != m.merger; });
      if (!someoneElse) aiInRange.clear();
      return aiInRange;
    };
    std::vector<mergeInfo> askGit;
    if (g.PerItemQueries()) {
      askGit = merges;
    } else {
      auto session = g.SessionForCall();
      MergeRanges ranges(session->Commits(ctx));
      for (const mergeInfo& m : merges) {
        auto range = ranges.Range(m.hash);
        if (!range) {
          askGit.push_back(m);
          continue;
        }
        std::vector<std::string> aiInRange;
        for (uint32_t c : *range) {
          const std::string& h = ranges.Listing().At(c).hash;
          if (aiAuthors.contains(h)) aiInRange.push_back(h);
        }
        MergedAuthorSet authors = ranges.Authors(*range);
        for (std::string& h : judge(m, std::move(aiInRange), &authors)) reviewed.insert(std::move(h));
      }
    }
    // Merges the listing could not answer are asked of git, two queries each, side by side.
    auto outcomes = ParallelMap<mergeInfo, mergeOutcome>(
        askGit,
        [&](const mergeInfo& m) {
          mergeOutcome out;
          git::LogOptions ro;
          ro.Format = "format:%H";
          ro.RevisionRange = mergeRange(m.hash);
          auto range = g.Log(ctx, ro);
          if (!range) {
            if (ctx.Done()) out.cancelled = std::move(range.error());
            return out;
          }
          std::vector<std::string> aiInRange;
          for (const auto& line : *range) {
            std::string h(platform::TrimSpace(line));
            if (aiAuthors.contains(h)) aiInRange.push_back(std::move(h));
          }
          if (aiInRange.empty() || m.pullRequest) {
            out.reviewed = std::move(aiInRange);
            return out;
          }
          auto authors = mergedAuthors(ctx, g, m.hash);
          if (!authors) {
            if (ctx.Done()) out.cancelled = std::move(authors.error());
            return out;
          }
          out.reviewed = judge(m, std::move(aiInRange), &*authors);
          return out;
        },
        [](const mergeOutcome& o) { return o.cancelled.has_value(); });
    for (mergeOutcome& o : outcomes) {
      // A failed query only loses that merge, unless the run was cancelled.
      if (o.cancelled) return Fail(std::move(*o.cancelled));
      for (std::string& h : o.reviewed) reviewed.insert(std::move(h));
    }
  }

  int64_t unreviewed = 0;
  for (const auto& [hash, author] : aiAuthors) {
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
      {"governance_signal", aiGovernanceSignal(item.TotalCommits, item.AICommitRatio, item.AIUnreviewedRatio)}};
  res.Items = std::move(item);
  res.ExecutionMS = sw.ElapsedMS();
  return res;
}

}  // namespace kestrova::analyzer
