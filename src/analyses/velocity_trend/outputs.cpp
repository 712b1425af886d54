// How the velocity trend shows in every output. Its section also tells a dormant window.
#include "analyses/velocity_trend/velocity_trend.h"
#include "analyzer/analyses.h"
#include "history/history.h"
#include "platform/format.h"

namespace kestrova::analyzer {

namespace {

// In key order, as SummaryKeys requires; they are the same three keys AnalyzeVelocityTrend writes
// to its Summary, so a key added there belongs here too.
constexpr std::string_view kKeys[] = {"feat_ratio", "total_commits", "trend_signal"};

// The analysis stores its single record as a list of one, so the front is the whole of it. A
// result with no such list, or an empty one, gives nullptr, as the empty result of an absent
// analysis does.
const VelocityTrendItem* itemOf(const Result& r) {
  const auto* items = r.Items.Get<std::vector<VelocityTrendItem>>();
  return items == nullptr || items->empty() ? nullptr : &items->front();
}

// The signal is "no_data" exactly when no commit was given a kind, so a window holding only blank
// subjects, or only merges under SkipMerges, reads as dormant too.
bool dormant(const Result& r) {
  return SummaryText(r.Summary, "trend_signal") == "no_data";
}

// Without a record the section has no severity and SectionSeverities leaves it out. Firefighting
// is critical only under SeverityByAlarm and otherwise drops to info, while maintenance_heavy is a
// warning under either setting.
std::optional<Severity> severityOf(const Result& r) {
  if (itemOf(r) == nullptr) return std::nullopt;
  const std::string signal = SummaryText(r.Summary, "trend_signal");
  if (RulesOf(r).Velocity.SeverityByAlarm && signal == "firefighting") return Severity(SeverityCritical);
  return Severity(signal == "maintenance_heavy" ? SeverityWarning : SeverityInfo);
}

// Call it only for a result severityOf gave a severity to: past the dormant case the record is
// read without a null check.
std::string words(const Result& r, const Severity&) {
  if (dormant(r)) return "No commits recorded in the analysis window. The repository appears dormant for this period.";
  std::string signal = SummaryText(r.Summary, "trend_signal");
  if (signal.empty()) signal = "unknown";
  // The raw signal is kept for the comparisons below; only this copy is made readable,
  // "maintenance_heavy" becoming "maintenance heavy".
  std::string shown = signal;
  for (char& c : shown) {
    if (c == '_') c = ' ';
  }
  const VelocityTrendItem& v = *itemOf(r);
  // The three kinds add up to the summary's total_commits, so commits with a blank subject are not
  // in the figure, nor are merges under SkipMerges.
  const int64_t total = v.FeatCommits + v.FixCommits + v.OtherCommits;
  const policy::Velocity& rules = RulesOf(r).Velocity;
  const std::string counted = rules.SkipMerges ? " non-merge commits" : " commits";
  std::string body = "Over the analysis window, this repository recorded " + std::to_string(total) + counted + ": " +
                     std::to_string(v.FeatCommits) + " feature commits, " + std::to_string(v.FixCommits) +
                     " fixes and " + std::to_string(v.OtherCommits) + " other changes. " +
                     (rules.ShareOfFeaturesAndFixes
                          ? "Features make " + FormatPercent(v.FeatRatio, 0) + " of the feature and fix commits"
                          : "The feature ratio stands at " + FormatPercent(v.FeatRatio, 0)) +
                     ", classifying the project as " + platform::Quote(shown) + ".";
  // by_type is 1 only if enough of the window's subjects were typed. With the rule on but too few
  // typed subjects, the text falls through to the keyword sentence, and plain containment without
  // WholeWords adds no sentence at all.
  if (rules.ConventionalTypes && SummaryInt(r.Internal, "by_type") == 1) {
    body += " Most subjects carry a conventional-commit type (feat:, fix:, ...), so commits are classified by it.";
  } else if (rules.WholeWords) {
    body += " Commits are classified by keywords of their subjects, matched as whole words.";
  }
  // The same test that makes severityOf answer critical, so the alarming words and the critical
  // level appear together.
  if (signal == "firefighting" && rules.SeverityByAlarm) {
    body +=
        " Fixes far outnumber new features: the team is mostly repairing what it shipped. Find where the "
        "fixes land (the hotspots) and pay the debt down there before it stalls new work.";
  }
  // Not tied to SeverityByAlarm, because the warning level for this signal is not either.
  if (signal == "maintenance_heavy") {
    body +=
        " More time is spent fixing than shipping new value. This is a common signal of accumulated "
        "technical debt slowing down the team.";
  }
  return body;
}

// The view and the row limit go unused: the record holds no list to cut and reads the same in each
// view.
std::vector<Figure> figures(const Result& r, View, int64_t) {
  const VelocityTrendItem* v = itemOf(r);
  if (v == nullptr) return {};
  return {{"feature commits", std::to_string(v->FeatCommits)},
          {"fix commits", std::to_string(v->FixCommits)},
          {"other commits", std::to_string(v->OtherCommits)},
          {"feature share", FormatPercent(v->FeatRatio, 1)}};
}

// Unlike figures, this gives a card even without a record, with the ratio at 0.
std::vector<Figure> cards(const Result& r, const Report&) {
  const VelocityTrendItem* v = itemOf(r);
  return {
      {"Feature ratio", FormatPercent(v == nullptr ? 0.0 : v->FeatRatio, 0), SummaryText(r.Summary, "trend_signal")}};
}

void payload(const Result& r, PayloadFigures& f) {
  // An absent result has no signal, and the test then leaves the payload's default "balanced" in
  // place. The three ratios below are assigned regardless.
  if (std::string t = SummaryText(r.Summary, "trend_signal"); !t.empty()) f.Trend = t;
  f.FeatureRatio = SummaryFloat(r.Summary, "feat_ratio");
  // The two Internal shares are of every counted commit, blank subjects included, while feat_ratio
  // may be of features and fixes alone, so the payload's ratios need not add up to 1.
  f.BugRatio = SummaryFloat(r.Internal, "bug_ratio");
  f.RefactorRatio = SummaryFloat(r.Internal, "refactor_ratio");
}

// The kinds of the commits' subjects, per month, counted as the analysis counts them.
Status monthly(const history::History& history, const policy::Policy& rules, const CommitMonths& months,
               std::vector<MonthTrend>& out) {
  auto window = history.Window();
  RETURN_IF_ERROR(window);
  // Built on the whole window, not month by month: the window decides whether types are read, and
  // a decision per month could sort a commit differently from the analysis.
  const SubjectClassifier classify(rules.Velocity, **window);
  for (const history::Commit& c : **window) {
    const auto at = months.Of(c.Hash);
    if (!at) continue;
    const auto kind = classify.Kind(c);
    if (!kind) continue;
    // The month is used directly as an index, so the caller must have sized out to cover every
    // month that months can return. Counts are added to what is there, not reset.
    MonthTrend& m = out[*at];
    ++(*kind == SubjectKind::Feature ? m.Feature : *kind == SubjectKind::Fix ? m.Fix : m.Other);
  }
  return Ok();
}

// The fields monthly fills, in display order; a new kind needs a field in MonthTrend, a branch in
// monthly and a row here.
constexpr MonthSeries kSeries[] = {
    {"feature", "features", &MonthTrend::Feature},
    {"fix", "fixes", &MonthTrend::Fix},
    {"other", "", &MonthTrend::Other},
};

constexpr RuleText kRule = {
    .Name = "VelocityTrend",
    .Short = "How the window's commits divide between features, fixes and other changes.",
    .Full =
        "The velocity trend sorts the commits of the analysis window by their subjects into feature work, fixes "
        "and other changes, and classifies the project by its share of feature commits. A project that spends "
        "more of its commits on fixes than on new work is maintenance heavy: accumulated debt is slowing the "
        "team down.",
    .Help =
        "When the trend is maintenance heavy, look at where the fixes land (the hotspots) and set time aside to "
        "pay the debt down there. Descriptive commit subjects (feat:, fix:, refactor:) keep the classification "
        "accurate.",
};

}  // namespace

// Built on the first call and kept for the program's life, so the reference and the spans over
// kKeys and kSeries stay valid. The initializers must follow the order of Analysis's members, and
// those left out keep their defaults: with no Block place it is not among the page's sections, and
// with no TotalsKey TotalOf gives 0. KeepWhenDormant lets its section speak when its own Dormant
// silences others.
const Analysis& VelocityTrendAnalysis() {
  static const Analysis a{
      .Name = name::VelocityTrend,
      .Title = "Velocity trend",
      .Run = &AnalyzeVelocityTrend,
      .SummaryKeys = kKeys,
      .Places = {.Summary = 2, .Narrative = 0, .Cards = 1},
      .SeverityOf = &severityOf,
      .Words = &words,
      .Dormant = &dormant,
      .KeepWhenDormant = true,
      .Figures = &figures,
      .Cards = &cards,
      .Payload = &payload,
      .ReadItems = &ItemsFromJSON<std::vector<VelocityTrendItem>>,
      .ItemShape = &ItemsShapeOf<std::vector<VelocityTrendItem>>,
      .Rule = kRule,
      .Monthly = &monthly,
      .Series = kSeries,
  };
  return a;
}

}  // namespace kestrova::analyzer
