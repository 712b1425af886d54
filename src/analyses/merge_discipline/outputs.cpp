// How merge discipline shows in every output.
#include "analyses/merge_discipline/merge_discipline.h"
#include "analyzer/analyses.h"
#include "history/history.h"
#include "platform/format.h"

namespace kestrova::analyzer {

namespace {

// These are the seven keys that AnalyzeMergeDiscipline writes on each successful run, so a key
// added there belongs here too.
constexpr std::string_view kKeys[] = {"avg_commits_per_merge", "discipline_signal", "reviewer_diversity",
                                      "self_merge_ratio",      "self_merges",       "total_merges",
                                      "unique_reviewers"};

// The possible words are set by disciplineSignal. A new one has to be handled in dotOf,
// severityOf, words and byNumbers, which compare against literal strings.
std::string signalOf(const Result& r) {
  return SummaryText(r.Summary, "discipline_signal");
}

std::string dotOf(std::string_view signal) {
  if (signal == "exemplary") return "dot-ok";
  if (signal == "adequate") return "dot-warn";
  if (signal == "weak") return "dot-cost";
  // Solo, no_data and unknown words end here, as they are no verdict on how the merges were
  // reviewed.
  return "dot-muted";
}

// Always a section: a window without merges says so.
std::optional<Severity> severityOf(const Result& r) {
  const std::string signal = signalOf(r);
  // A weak signal goes straight to critical and an adequate one is already a warning. Exemplary,
  // solo and no_data are all informational.
  if (signal == "weak") return Severity(SeverityCritical);
  if (signal == "adequate") return Severity(SeverityWarning);
  return Severity(SeverityInfo);
}

// Under the rules that call a project solo only when one person merges: what the figures say, and
// advice only about what they show (nothing of self-merges where there are none).
std::string byNumbers(const Result& r, const std::string& signal) {
  const int64_t merges = SummaryInt(r.Summary, "total_merges");
  const int64_t mergers = SummaryInt(r.Summary, "unique_reviewers");
  const int64_t self = SummaryInt(r.Summary, "self_merges");
  // The verb and the noun follow the counts: 1 and 1 give "1 merge was made by 1 person", 7 and 2
  // give "7 merges were made by 2 distinct people".
  std::string body = "Over the analysis window, " + std::to_string(merges) +
                     (merges == 1 ? " merge was" : " merges were") + " made by " + std::to_string(mergers) +
                     (mergers == 1 ? " person" : " distinct people") + ". ";
  // With no self-merges a percentage would say nothing, so a plain sentence replaces it.
  if (self == 0) {
    body += "None was a self-merge: every merge brought in work of someone other than its merger.";
  } else {
    body += std::to_string(self) + (self == 1 ? " merge (" : " merges (") +
            FormatPercent(SummaryFloat(r.Summary, "self_merge_ratio"), 0) +
            ") merged only their merger's own commits, with no one else's work in them.";
  }
  // The signal adds at most one piece of advice; a word not listed here leaves just the figures.
  if (signal == "solo") {
    body +=
        " One person merges everything: a solo project or a single integrator, for whom merge discipline "
        "metrics say little.";
  } else if (signal == "weak") {
    body +=
        " Most merged code was merged by its own author without another person's work or review in it. "
        "Require a review by someone other than the author before merging.";
  } else if (signal == "adequate") {
    // Adequate is possible without a single self-merge, when diversity misses the exemplary level:
    // 2 mergers over 40 merges give 0.05, too low for a limit of 0.1. The advice then turns to
    // sharing the merging.
    body += self > 0 ? " Require a review by someone other than the author before a merge, so that fewer merges "
                       "are self-merges."
                     : " The merging rests with few people; sharing it spreads the knowledge of what is merged.";
  } else if (signal == "exemplary") {
    body += " Merged code consistently comes from someone other than whoever merged it.";
  }
  return body;
}

std::string words(const Result& r, const Severity&) {
  const std::string signal = signalOf(r);
  // This has to come before the figures, since the sentences below assume at least one merge. A
  // missing signal is treated like a window without merges.
  if (signal.empty() || signal == "no_data") {
    return "No merge commits detected in the analysis window. The team may use squash merges or rebase "
           "workflows \u2014 merge discipline metrics require standard merge commits to produce meaningful "
           "results.";
  }
  // The same switch chooses the solo test in disciplineSignal, so the wording fits the rule that
  // produced the signal.
  if (RulesOf(r).Merges.SoloByMergers) return byNumbers(r, signal);
  std::string body = "Over the analysis window, " + std::to_string(SummaryInt(r.Summary, "total_merges")) +
                     " merge commits were performed by " + std::to_string(SummaryInt(r.Summary, "unique_reviewers")) +
                     " distinct reviewers. " + std::to_string(SummaryInt(r.Summary, "self_merges")) + " merges (" +
                     FormatPercent(SummaryFloat(r.Summary, "self_merge_ratio"), 0) +
                     ") were self-merges where the merger was also the sole author of the merged code.";
  if (signal == "weak") {
    body +=
        " Review discipline is weak \u2014 most code is merged by its own author without external "
        "review. This increases the risk of bugs and knowledge silos. Enforce pull request reviews as "
        "a team practice.";
  } else if (signal == "adequate") {
    body +=
        " Review discipline is moderate. Consider reducing self-merges by requiring at least one "
        "external review before merging.";
  } else if (signal == "solo") {
    // Under these rules solo can also come from few merges or low diversity, so more than one
    // person may have merged. The sentence therefore says "appears".
    body +=
        " This appears to be a solo project or a team with a single integrator. Merge discipline "
        "metrics are less meaningful in this context.";
  } else if (signal == "exemplary") {
    body +=
        " The team demonstrates strong review discipline \u2014 code is consistently reviewed by "
        "someone other than the author before merging.";
  }
  return body;
}

// The last parameter is part of the common signature and has no use here, as there is one record
// and no list to cap.
std::vector<Figure> figures(const Result& r, View view, int64_t) {
  const auto* m = r.Items.Get<MergeDisciplineItem>();
  // A result that holds no such record yields no figures.
  if (m == nullptr) return {};
  // The table has short lower-case labels and one decimal in the percentage; the other views get
  // the longer set below, with notes and a highlight.
  if (view == View::Table) {
    return {
        {"merges", std::to_string(m->TotalMerges)},
        {"merged by their author", std::to_string(m->SelfMerges) + " (" + FormatPercent(m->SelfMergeRatio, 1) + ")"},
        {"reviewers", std::to_string(m->UniqueReviewers)},
        {"commits per merge", platform::FormatFloatV(m->AvgCommitsPerMerge)}};
  }
  return {
      {"Total merges", std::to_string(m->TotalMerges)},
      {"Self-merges", std::to_string(m->SelfMerges), FormatPercent(m->SelfMergeRatio, 0) + " of merges",
       HighlightAboveHalf(m->SelfMergeRatio, "hl-cost")},
      {"Unique reviewers", std::to_string(m->UniqueReviewers), "diversity " + FormatPercent(m->ReviewerDiversity, 0)},
      {"Avg commits / merge", platform::FormatFixed(m->AvgCommitsPerMerge, 1)}};
}

// The card appears even when the result holds no record; only the note with the merge count
// depends on it.
std::vector<Figure> cards(const Result& r, const Report&) {
  const auto* m = r.Items.Get<MergeDisciplineItem>();
  Figure f{"Review discipline", signalOf(r)};
  if (m != nullptr) f.Note = std::to_string(m->TotalMerges) + " merges";
  // The dot is derived from the value just shown, so colour and word cannot disagree.
  f.Dot = dotOf(f.Value);
  return {f};
}

void payload(const Result& r, PayloadFigures& f) {
  // An empty signal leaves Discipline as it was, while the ratio below is written in either case.
  if (std::string s = signalOf(r); !s.empty()) f.Discipline = s;
  f.SelfMergeRatio = SummaryFloat(r.Summary, "self_merge_ratio");
}

constexpr RuleText kRule = {
    .Name = "MergeDiscipline",
    .Short = "How much of the merged code was merged by someone other than its author.",
    .Full =
        "Merge discipline reads the merge commits of the analysis window and counts self-merges, where whoever "
        "merged was also the only author of the merged commits, and how many people merge. Code merged by its "
        "own author without review lets defects and design debt in unnoticed and keeps knowledge with one "
        "person.",
    .Help =
        "Require a review by someone other than the author before merging (branch protection, required "
        "approvals), and share the merging across the team. A solo project, or one that squash-merges or "
        "rebases, leaves few merge commits to read; the figures then say little.",
};

// The merges and self-merges per month.
Status monthly(const history::History& history, const policy::Policy&, const CommitMonths& months,
               std::vector<MonthTrend>& out) {
  // The steps mirror AnalyzeMergeDiscipline: read the merges, look up their authors by hash, then
  // walk both lists by the same index.
  auto merges = history.Merges();
  RETURN_IF_ERROR(merges);
  std::vector<std::string> hashes;
  hashes.reserve(merges->size());
  for (const git::HashAuthor& m : *merges) hashes.push_back(m.Hash);
  auto brought = history.MergeAuthors(hashes);
  RETURN_IF_ERROR(brought);
  for (size_t i = 0; i < merges->size(); ++i) {
    const auto at = months.Of((*merges)[i].Hash);
    // A merge that falls in none of the months is left out of both counters.
    if (!at) continue;
    // The vector is indexed and never grown here, so the caller must pass it with an entry for
    // each month that months can return.
    MonthTrend& m = out[*at];
    // Counted before the authors are looked at, so a merge with an unlisted range still belongs to
    // its month's total.
    ++m.Merges;
    // A merge whose range git could not list is no self-merge, as the analysis counts it.
    if ((*brought)[i] && IsSelfMerge((*merges)[i].Author, *(*brought)[i])) ++m.SelfMerges;
  }
  return Ok();
}

// The member pointers name the two counters that monthly fills. A series added here needs its
// counter filled there.
constexpr MonthSeries kSeries[] = {
    {"merges", "merges", &MonthTrend::Merges},
    {"self_merges", "self-merges", &MonthTrend::SelfMerges},
};

}  // namespace

const Analysis& MergeDisciplineAnalysis() {
  // Built on the first call and kept for the life of the program. Columns, Rows, Identity,
  // ItemMessage and ItemLevel are left unset because the result holds a single record, not a list
  // of findings.
  static const Analysis a{
      .Name = name::MergeDiscipline,
      .Title = "Merge discipline",
      .Run = &AnalyzeMergeDiscipline,
      .TotalsKey = "total_merges",
      .SummaryKeys = kKeys,
      .Places = {.Summary = 6, .Narrative = 5, .Cards = 3, .Block = 6},
      .SeverityOf = &severityOf,
      .Words = &words,
      .Figures = &figures,
      .PageId = "merge-discipline",
      .PageTitle = "Merge discipline",
      .PageLede = "Team review process quality inferred from merge commit history.",
      .Cards = &cards,
      .Payload = &payload,
      .ReadItems = &ItemsFromJSON<MergeDisciplineItem>,
      .ItemShape = &ItemsShapeOf<MergeDisciplineItem>,
      .Rule = kRule,
      .Monthly = &monthly,
      .Series = kSeries,
  };
  return a;
}

}  // namespace kestrova::analyzer
