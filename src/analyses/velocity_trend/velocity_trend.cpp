#include "analyses/velocity_trend/velocity_trend.h"

#include <array>
#include <string_view>

#include "analyzer/analyses.h"
#include "analyzer/analyzer.h"
#include "analyzer/shared.h"
#include "platform/format.h"

namespace kestrova::analyzer {

namespace {

constexpr std::array<std::string_view, 4> fixKeywords{"fix", "bug", "hotfix", "patch"};
constexpr std::array<std::string_view, 4> featKeywords{"feat", "feature", "add", "implement"};
constexpr std::array<std::string_view, 1> refactorKeywords{"refactor"};

// Plain substring containment: "prefix" holds "fix", "address" holds "add".
template <size_t N>
bool containsAny(std::string_view text, const std::array<std::string_view, N>& keywords) {
  for (std::string_view k : keywords) {
    if (text.find(k) != std::string_view::npos) return true;
  }
  return false;
}

std::string trendSignal(double featRatio, int64_t total) {
  if (total == 0) return "no_data";
  if (featRatio >= 0.7) return "healthy";
  if (featRatio >= 0.5) return "balanced";
  if (featRatio >= 0.3) return "maintenance_heavy";
  return "firefighting";
}

}  // namespace

namespace {

// The kind of a subject already trimmed and lowered.
std::optional<SubjectKind> classifyLowered(std::string_view subject) {
  if (subject.empty()) return std::nullopt;
  if (containsAny(subject, fixKeywords)) return SubjectKind::Fix;
  if (containsAny(subject, featKeywords)) return SubjectKind::Feature;
  return SubjectKind::Other;
}

}  // namespace

std::optional<SubjectKind> ClassifySubject(std::string_view text) {
  return classifyLowered(platform::ToLowerASCII(platform::TrimSpace(text)));
}

Expected<Result> AnalyzeVelocityTrend(const RunInputs& in) {
  Stopwatch sw;
  auto subjects = in.Repo.Subjects();
  RETURN_IF_ERROR(subjects);

  VelocityTrendItem item;
  int64_t refactors = 0;  // counted apart: a refactoring commit may also be a fix or a feature
  for (const std::string& text : *subjects) {
    const std::string subject = platform::ToLowerASCII(platform::TrimSpace(text));
    const std::optional<SubjectKind> kind = classifyLowered(subject);
    if (!kind) continue;
    if (containsAny(subject, refactorKeywords)) ++refactors;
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
  item.FeatRatio = total > 0 ? roundTo(static_cast<double>(item.FeatCommits) / static_cast<double>(total), 4) : 0.0;

  Result r;
  r.Name = name::VelocityTrend;
  r.Summary = {
      {"total_commits", total}, {"feat_ratio", item.FeatRatio}, {"trend_signal", trendSignal(item.FeatRatio, total)}};
  const auto shareOf = [&](int64_t n) { return total > 0 ? static_cast<double>(n) / static_cast<double>(total) : 0.0; };
  r.Internal = {{"bug_ratio", shareOf(item.FixCommits)}, {"refactor_ratio", shareOf(refactors)}};
  r.Items = std::vector<VelocityTrendItem>{item};
  r.ExecutionMS = sw.ElapsedMS();
  return r;
}

}  // namespace kestrova::analyzer
