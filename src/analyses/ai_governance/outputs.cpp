// How AI governance shows in every output.
#include "analyses/ai_governance/ai_governance.h"
#include "analyses/ai_governance/ai_signatures.h"
#include "analyzer/analyses.h"
#include "history/history.h"
#include "platform/format.h"

namespace kestrova::analyzer {

namespace {

// Registered below as SummaryKeys. All of these but tools_detected are also read by name in this
// file, so a renamed key has to change in both places.
constexpr std::string_view kKeys[] = {"ai_commit_ratio", "ai_commits",        "ai_unreviewed",  "ai_unreviewed_ratio",
                                      "bot_commits",     "governance_signal", "tools_detected", "total_commits"};

// The verdict is read from the summary and not worked out again here, so dot, severity, narrative,
// card and payload cannot disagree about it. An absent signal is handled as the empty string by
// severityOf and payload.
std::string signalOf(const Result& r) {
  return SummaryText(r.Summary, "governance_signal");
}

// "clean" and "governed" share one dot. Everything not named here, "no_data" and the empty string
// included, falls through to the muted one, so a new signal shows as neutral until it gets a line
// of its own.
std::string dotOf(std::string_view signal) {
  if (signal == "clean" || signal == "governed") return "dot-ok";
  if (signal == "partial") return "dot-warn";
  if (signal == "uncontrolled") return "dot-cost";
  return "dot-muted";
}

// No signal and "no_data" give no severity at all, which differs from info: there was nothing to
// judge. Any other unlisted signal ends as info, together with "clean" and "governed".
std::optional<Severity> severityOf(const Result& r) {
  const std::string signal = signalOf(r);
  if (signal.empty() || signal == "no_data") return std::nullopt;
  if (signal == "uncontrolled") return Severity(SeverityCritical);
  if (signal == "partial") return Severity(SeverityWarning);
  return Severity(SeverityInfo);
}

// The severity argument is ignored: "clean" and "governed" are both info but need different text,
// so the signal picks the sentences.
std::string words(const Result& r, const Severity&) {
  const std::string signal = signalOf(r);
  const std::string total = std::to_string(SummaryInt(r.Summary, "total_commits"));
  const int64_t bots = SummaryInt(r.Summary, "bot_commits");
  if (signal == "clean") {
    std::string body =
        "Out of " + total + " commits in the analysis window, no AI-generated code signatures were detected.";
    if (bots >= 1) {
      body +=
          " " + std::to_string(bots) + " bot commits (dependency updates, CI automations) were identified separately.";
    }
    // A clean result ends here, so the AI shares and the review sources below are not printed for
    // it.
    return body;
  }
  // Both ratios come ready from the summary; nothing is divided here, so zero commits need no
  // guard. They have different bases: with 200 commits, 50 of them AI and 10 of those unreviewed,
  // the shares are 0.25 of all commits and 0.2 of the AI commits.
  std::string body = "Out of " + total + " commits, " + std::to_string(SummaryInt(r.Summary, "ai_commits")) + " (" +
                     FormatPercent(SummaryFloat(r.Summary, "ai_commit_ratio"), 0) +
                     ") carry AI-generated code signatures. Of these AI commits, " +
                     std::to_string(SummaryInt(r.Summary, "ai_unreviewed")) + " (" +
                     FormatPercent(SummaryFloat(r.Summary, "ai_unreviewed_ratio"), 0) +
                     ") were merged without evidence of human review.";
  // The breakdown by source appears only when the run's rules accept squash merges or trailers as
  // review. Its three counts are read from Internal, not from Summary, so they are not among
  // kKeys.
  if (const policy::AI& rules = RulesOf(r).AI; rules.SquashMergesReviewed || rules.ReviewTrailers) {
    body += " Review was read from merges that brought in someone else's work or a pull request (" +
            std::to_string(SummaryInt(r.Internal, "reviewed_by_merge")) +
            " AI commits), from the forge's squash merges of pull requests (" +
            std::to_string(SummaryInt(r.Internal, "reviewed_by_squash_merge")) +
            ") and from Reviewed-by or Approved-by trailers (" +
            std::to_string(SummaryInt(r.Internal, "reviewed_by_trailer")) + ").";
  }
  if (bots >= 1) body += " Additionally, " + std::to_string(bots) + " bot commits were detected.";
  // Only these three signals add a closing judgement; with any other the text stops at the
  // figures.
  if (signal == "uncontrolled") {
    body +=
        " A significant portion of AI-generated code is merged without human review. This is a quality "
        "and governance risk \u2014 AI tools can introduce subtle bugs, security vulnerabilities, and "
        "unnecessary complexity. Enforce mandatory code reviews for all contributions.";
  } else if (signal == "partial") {
    body +=
        " Some AI-generated code is reaching the codebase without formal review. Consider enforcing "
        "pull request reviews for all AI-assisted contributions to maintain quality standards.";
  } else if (signal == "governed") {
    body +=
        " AI-assisted code is present but appears well-governed \u2014 virtually all AI commits went "
        "through a review process before merging.";
  }
  return body;
}

// The table view gets indented lines with the tools nested under their counts, the other views
// five separate figures. The numbers come from the item and the signal from the summary; a result
// without an AIGovernanceItem gives an empty list.
std::vector<Figure> figures(const Result& r, View view, int64_t rows) {
  const auto* a = r.Items.Get<AIGovernanceItem>();
  if (a == nullptr) return {};
  if (view == View::Table) {
    // Each tool under the line that counts its commits; --max-results caps each of the two lists.
    auto tools = [&](std::vector<Figure>& out, bool bots) {
      int64_t shown = 0;
      for (const AISignature& s : a->AISignatures) {
        // Comparing the test with the flag lets one loop serve both lists. Entries of the other
        // kind are skipped before the cap is checked, so they use none of it: with rows 2 and the
        // entries bot, A, B, C, the first list shows A and B and stops at C.
        if ((s.Pattern == "bot-author") != bots) continue;
        // A rows value of 0 or less means no cap.
        if (rows > 0 && shown >= rows) break;
        out.push_back({"  " + s.Tool, std::to_string(s.Count)});
        ++shown;
      }
    };
    std::vector<Figure> out{
        {"commits", std::to_string(a->TotalCommits)},
        {"with an AI co-author", std::to_string(a->AICommits) + " (" + FormatPercent(a->AICommitRatio, 1) + ")"}};
    // The order of these calls is the layout: the tools must be appended before the next count
    // line, or they would stand under the wrong one.
    tools(out, false);
    out.push_back({"of those merged unreviewed",
                   std::to_string(a->AIUnreviewed) + " (" + FormatPercent(a->AIUnreviewedRatio, 1) + ")"});
    out.push_back({"by bots", std::to_string(a->BotCommits)});
    tools(out, true);
    return out;
  }
  const std::string signal = signalOf(r);
  // The fields are filled by position: label, value, note, highlight, dot. Signal has neither note
  // nor highlight, so nullopt and "" hold their places to reach the dot.
  return {{"Total commits", std::to_string(a->TotalCommits)},
          {"AI commits", std::to_string(a->AICommits), FormatPercent(a->AICommitRatio, 0) + " of total",
           HighlightAboveHalf(a->AICommitRatio, "hl-warn")},
          {"AI unreviewed", std::to_string(a->AIUnreviewed), FormatPercent(a->AIUnreviewedRatio, 0) + " of AI commits",
           HighlightAboveHalf(a->AIUnreviewedRatio, "hl-cost")},
          {"Bot commits", std::to_string(a->BotCommits)},
          {"Signal", signal, std::nullopt, "", dotOf(signal)}};
}

// Without an item or without signatures there is no table at all, rather than a header with no
// rows. Tools and bots share this list, and no row cap applies, unlike in the table view of
// figures.
std::optional<SubTable> signatures(const Result& r) {
  const auto* a = r.Items.Get<AIGovernanceItem>();
  if (a == nullptr || a->AISignatures.empty()) return std::nullopt;
  SubTable t;
  t.Columns = {
      {"Tool", "", CellKind::Person}, {"Detection method", "", CellKind::Path}, {"Occurrences", "", CellKind::Number}};
  for (const AISignature& s : a->AISignatures) {
    // Cells must follow the order of t.Columns.
    t.Rows.push_back({{s.Tool, "", true}, {s.Pattern, "pattern"}, {std::to_string(s.Count), "num"}});
  }
  return t;
}

// The signal comes from the summary and the note from the item, so a result without its item still
// gets a card, only without the note.
std::vector<Figure> cards(const Result& r, const Report&) {
  const auto* a = r.Items.Get<AIGovernanceItem>();
  Figure f{"AI governance", signalOf(r)};
  if (a != nullptr) f.Note = std::to_string(a->AICommits) + " AI commits";
  f.Dot = dotOf(f.Value);
  return {f};
}

// Governance is set only when there is a signal, so the caller's value stays otherwise. The
// figures after it are assigned in every case.
void payload(const Result& r, PayloadFigures& f) {
  if (std::string s = signalOf(r); !s.empty()) f.Governance = s;
  f.AICommitRatio = SummaryFloat(r.Summary, "ai_commit_ratio");
  f.AIUnreviewedRatio = SummaryFloat(r.Summary, "ai_unreviewed_ratio");
  f.AICommits = SummaryInt(r.Summary, "ai_commits");
  f.AIUnreviewed = SummaryInt(r.Summary, "ai_unreviewed");
  f.BotCommits = SummaryInt(r.Summary, "bot_commits");
}

constexpr RuleText kRule = {
    .Name = "AIGovernance",
    .Short = "How much AI-generated code was merged without evidence of human review.",
    .Full =
        "AI governance looks for the signatures of AI coding tools in the commits of the analysis window "
        "(co-author trailers and the like) and checks whether those commits reached the main line through a "
        "review by someone else. AI-generated code merged without human review can bring subtle bugs, security "
        "weaknesses and needless complexity into the codebase.",
    .Help =
        "Require a human review of every AI-assisted change, as of any other contribution, and keep the tools' "
        "co-author trailers so that their share stays visible. Bot commits (dependency updates, automation) are "
        "counted apart.",
};

// The AI-assisted and the bot commits per month.
Status monthly(const history::History& history, const policy::Policy& rules, const CommitMonths& months,
               std::vector<MonthTrend>& out) {
  auto tables = SignaturesFor(rules.AI);
  RETURN_IF_ERROR(tables);
  auto commits = history.Window();
  RETURN_IF_ERROR(commits);
  // Declared outside the loop so that one buffer serves every commit of the window.
  std::string scratch;
  for (const history::Commit& c : **commits) {
    // The result is an index into out, which is not resized here: the caller must pass one entry
    // for each month. Commits that months does not place are left out.
    const auto at = months.Of(c.Hash);
    if (!at) continue;
    const CommitSignature found = SignatureOf(**tables, platform::TrimSpace(c.Author), c.Message, scratch);
    // Two separate tests, not an else: a commit found to be both counts in both series.
    if (found.Bot) ++out[*at].Bots;
    if (found.AI) ++out[*at].AIAssisted;
  }
  return Ok();
}

// Each member pointer names the counter that monthly raises for that series.
constexpr MonthSeries kSeries[] = {
    {"ai_assisted", "AI-assisted", &MonthTrend::AIAssisted},
    {"bots", "", &MonthTrend::Bots},
};

}  // namespace

// Built on the first call and shared by all later ones, so the reference stays valid until the
// program ends.
const Analysis& AIGovernanceAnalysis() {
  static const Analysis a{
      .Name = name::AIGovernance,
      .Title = "AI governance",
      .Run = &AnalyzeAIGovernance,
      .TotalsKey = "total_commits",
      .SummaryKeys = kKeys,
      .Places = {.Summary = 7, .Narrative = 6, .Cards = 4, .Block = 5},
      .SeverityOf = &severityOf,
      .Words = &words,
      .Figures = &figures,
      .PageId = "ai-governance",
      .PageTitle = "AI governance",
      .PageLede = "Detection of AI-generated code and review coverage of AI contributions.",
      .PageTable = &signatures,
      .Cards = &cards,
      .Payload = &payload,
      .ReadItems = &ItemsFromJSON<AIGovernanceItem>,
      .ItemShape = &ItemsShapeOf<AIGovernanceItem>,
      .Rule = kRule,
      .Monthly = &monthly,
      .Series = kSeries,
      .Init = &InitSignatures,
  };
  return a;
}

}  // namespace kestrova::analyzer
