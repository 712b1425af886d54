/*
 * Sorts the window's commits into features, fixes and other changes by their subjects, then turns
 * the counts into a feature share and a trend signal. Building a SubjectClassifier passes over the
 * window once to settle whether conventional types are read; afterwards Kind and Refactor judge
 * one commit at a time and change nothing. AnalyzeVelocityTrend makes a second pass to count, then
 * fills the Result: public figures in Summary, helper figures for the outputs in Internal, and one
 * record in Items.
 */
#include "analyses/velocity_trend/velocity_trend.h"

#include <string_view>

#include "analyzer/analyses.h"
#include "analyzer/analyzer.h"
#include "analyzer/shared.h"
#include "platform/format.h"

namespace kestrova::analyzer {

namespace {

// ASCII only: an underscore or a byte of an accented letter ends a word, so "fix_login" holds the
// whole word "fix".
bool wordByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Plain containment ("prefix" holds "fix", "address" holds "add"), or whole words only.
bool containsAny(std::string_view text, const std::vector<std::string>& keywords, bool wholeWords) {
  for (const std::string& k : keywords) {
    // An empty keyword would be found at position 0 of any text and match every subject.
    if (k.empty()) continue;
    // A hit inside a longer word does not end the search. In "prefix fix" the hit at 3 follows an
    // 'e' and is refused under wholeWords, then the one at 7 follows a space and matches.
    for (size_t at = text.find(k); at != std::string_view::npos; at = text.find(k, at + 1)) {
      if (!wholeWords) return true;
      const size_t end = at + k.size();
      if ((at == 0 || !wordByte(text[at - 1])) && (end == text.size() || !wordByte(text[end]))) return true;
    }
  }
  return false;
}

// The conventional-commit type a lowered subject starts with ("feat" of "feat(api)!: x"), or empty.
std::string_view typeOf(std::string_view s) {
  // In "feat(api)!: x" the letters end at 4, the scope closes at 8, '!' is at 9 and the colon at
  // 10, followed by a space, so the type is "feat".
  size_t i = 0;
  while (i < s.size() && s[i] >= 'a' && s[i] <= 'z') ++i;
  if (i == 0) return {};
  const std::string_view type = s.substr(0, i);
  if (i < s.size() && s[i] == '(') {
    const size_t close = s.find(')', i);
    // An unclosed or nested parenthesis is no scope. With no second '(' find gives npos, which is
    // never below close.
    if (close == std::string_view::npos || s.find('(', i + 1) < close) return {};
    i = close + 1;
  }
  if (i < s.size() && s[i] == '!') ++i;
  if (i + 1 >= s.size() || s[i] != ':' || (s[i + 1] != ' ' && s[i + 1] != '\t')) return {};
  return type;
}

std::vector<std::string> lowered(const std::vector<std::string>& words) {
  std::vector<std::string> out;
  out.reserve(words.size());
  for (const std::string& w : words) out.push_back(platform::ToLowerASCII(w));
  return out;
}

// Trimming turns a blank subject into an empty string, which the callers test for; lowering lets
// it match the lowered keywords and typeOf's a-z scan.
std::string subjectOf(const history::Commit& c) {
  return platform::ToLowerASCII(platform::TrimSpace(c.Subject));
}

// base: the commits the feature share is of. None of them (only upkeep, under ShareOfFeaturesAndFixes)
// shows neither kind crowding out the other.
std::string trendSignal(const policy::Velocity& v, double featRatio, int64_t total, int64_t base) {
  // Must come before the base test, since a total of 0 makes base 0 as well.
  if (total == 0) return "no_data";
  if (base == 0) return "balanced";
  // Tested from the highest threshold down, so the policy's values must descend from Healthy to
  // MaintenanceHeavy for each signal to be reachable.
  if (featRatio >= v.Healthy) return "healthy";
  if (featRatio >= v.Balanced) return "balanced";
  if (featRatio >= v.MaintenanceHeavy) return "maintenance_heavy";
  return "firefighting";
}

}  // namespace

// The policy is held by reference and must outlive the classifier; the window is read only here.
SubjectClassifier::SubjectClassifier(const policy::Velocity& rules, const std::vector<history::Commit>& window)
    : rules_(rules),
      fix_(lowered(rules.FixKeywords)),
      feat_(lowered(rules.FeatureKeywords)),
      refactor_(lowered(rules.RefactorKeywords)) {
  if (!rules.ConventionalTypes) return;
  int64_t counted = 0, typed = 0;
  for (const history::Commit& c : window) {
    if (!this->counted(c)) continue;
    const std::string s = subjectOf(c);
    if (s.empty()) continue;
    ++counted;
    if (!typeOf(s).empty()) ++typed;
  }
  // With a share of 0.5 and 10 counted subjects, 5 typed ones are enough. The counted > 0 test
  // matters because an empty window would otherwise pass as 0 >= 0.
  byType_ = counted > 0 && static_cast<double>(typed) >= rules.ConventionalShare * static_cast<double>(counted);
}

bool SubjectClassifier::counted(const history::Commit& c) const {
  return !(rules_.SkipMerges && c.IsMerge());
}

std::optional<SubjectKind> SubjectClassifier::Kind(const history::Commit& c) const {
  if (!counted(c)) return std::nullopt;
  const std::string s = subjectOf(c);
  if (s.empty()) return std::nullopt;
  if (byType_) {
    // The type is a view into s, which must stay alive while it is compared. A type settles the
    // kind alone: "docs: fix typo" is Other despite its keyword.
    if (const std::string_view type = typeOf(s); !type.empty()) {
      return type == "feat" ? SubjectKind::Feature : type == "fix" ? SubjectKind::Fix : SubjectKind::Other;
    }
  }
  // Fixes are tried first, so with keywords "fix" and "add" the subject "add fix for login" is a
  // fix.
  if (containsAny(s, fix_, rules_.WholeWords)) return SubjectKind::Fix;
  if (containsAny(s, feat_, rules_.WholeWords)) return SubjectKind::Feature;
  return SubjectKind::Other;
}

// A blank subject needs no test of its own: it has no type and no non-empty keyword is found in
// it.
bool SubjectClassifier::Refactor(const history::Commit& c) const {
  if (!counted(c)) return false;
  const std::string s = subjectOf(c);
  if (byType_) {
    if (const std::string_view type = typeOf(s); !type.empty()) return type == "refactor";
  }
  return containsAny(s, refactor_, rules_.WholeWords);
}

Expected<Result> AnalyzeVelocityTrend(const RunInputs& in) {
  Stopwatch sw;
  auto window = in.Repo.Window();
  RETURN_IF_ERROR(window);
  const policy::Velocity& rules = in.Rules.Velocity;
  const SubjectClassifier classify(rules, **window);

  VelocityTrendItem item;
  int64_t refactors = 0;  // counted apart: a refactoring commit may also be a fix or a feature
  int64_t commits = 0;    // every commit counted, one without a subject too: what the payload's shares are of
  for (const history::Commit& c : **window) {
    // The same condition as the classifier's private counted(); keep the two in step.
    if (!(rules.SkipMerges && c.IsMerge())) ++commits;
    const std::optional<SubjectKind> kind = classify.Kind(c);
    if (!kind) continue;
    if (classify.Refactor(c)) ++refactors;
    switch (*kind) {
      case SubjectKind::Fix:
        ++item.FixCommits;
        break;
      case SubjectKind::Feature:
        ++item.FeatCommits;
        break;
      case SubjectKind::Other:
        ++item.OtherCommits;
        break;
    }
  }
  const int64_t total = item.FeatCommits + item.FixCommits + item.OtherCommits;
  // With 6 features, 3 fixes and 1 other, base is 9 under ShareOfFeaturesAndFixes and the ratio
  // 0.6667; otherwise base is 10 and the ratio 0.6. The signal is judged on this rounded value.
  const int64_t base = rules.ShareOfFeaturesAndFixes ? item.FeatCommits + item.FixCommits : total;
  item.FeatRatio = base > 0 ? roundTo(static_cast<double>(item.FeatCommits) / static_cast<double>(base), 4) : 0.0;

  Result r;
  r.Name = name::VelocityTrend;
  r.Summary = {{"total_commits", total},
               {"feat_ratio", item.FeatRatio},
               {"trend_signal", trendSignal(rules, item.FeatRatio, total, base)}};
  const auto shareOf = [&](int64_t n) {
    return commits > 0 ? static_cast<double>(n) / static_cast<double>(commits) : 0.0;
  };
  r.Internal = {{"bug_ratio", shareOf(item.FixCommits)}, {"refactor_ratio", shareOf(refactors)}};
  // Present only when the rules enable types.
  if (rules.ConventionalTypes) r.Internal.emplace("by_type", int64_t{classify.ByType() ? 1 : 0});
  // Stored even when all counts are 0, so a dormant window still has a record and thus a section.
  r.Items = std::vector<VelocityTrendItem>{item};
  r.ExecutionMS = sw.ElapsedMS();
  return r;
}

}  // namespace kestrova::analyzer
