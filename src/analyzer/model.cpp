#include "analyzer/model.h"

#include <cmath>
#include <limits>

namespace kestrova::analyzer {

using platform::Json;

int64_t SummaryInt(const Summary& s, const std::string& key) {
  auto it = s.find(key);
  if (it == s.end()) return 0;
  if (const auto* i = std::get_if<int64_t>(&it->second)) return *i;
  if (const auto* d = std::get_if<double>(&it->second)) {
    // Truncate toward zero; values outside the integer range (or NaN) read as 0 rather than UB.
    if (!std::isfinite(*d) || std::fabs(*d) >= 9.2e18) return 0;
    return static_cast<int64_t>(*d);
  }
  return 0;
}

double SummaryFloat(const Summary& s, const std::string& key) {
  auto it = s.find(key);
  if (it == s.end()) return 0;
  if (const auto* d = std::get_if<double>(&it->second)) return *d;
  if (const auto* i = std::get_if<int64_t>(&it->second)) return static_cast<double>(*i);
  return 0;
}

std::string SummaryText(const Summary& s, const std::string& key) {
  auto it = s.find(key);
  if (it == s.end()) return "";
  if (const auto* t = std::get_if<std::string>(&it->second)) return *t;
  return "";
}

int64_t ItemsLen(const Items& items) {
  return std::visit(
      [](const auto& v) -> int64_t {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          return 0;
        } else if constexpr (std::is_same_v<T, MergeDisciplineItem> || std::is_same_v<T, AIGovernanceItem>) {
          return 1;
        } else {
          return static_cast<int64_t>(v.size());
        }
      },
      items);
}

namespace {

Json ItemJSON(const HotspotItem& i) {
  return Json{{"filepath", i.Filepath}, {"churn_count", i.ChurnCount}, {"churn_ratio", i.ChurnRatio}};
}
Json ItemJSON(const DeadFileItem& i) {
  return Json{{"filepath", i.Filepath}, {"last_modified_at", i.LastModifiedAt}};
}
Json ItemJSON(const ComplexityChurnItem& i) {
  return Json{{"filepath", i.Filepath}, {"churn_count", i.ChurnCount}, {"line_count", i.LineCount}, {"score", i.Score}};
}
Json ItemJSON(const VelocityTrendItem& i) {
  return Json{{"feat_commits", i.FeatCommits},
              {"fix_commits", i.FixCommits},
              {"other_commits", i.OtherCommits},
              {"feat_ratio", i.FeatRatio}};
}
Json ItemJSON(const SiloItem& i) {
  return Json{{"filepath", i.Filepath},
              {"main_contributor", i.MainContributor},
              {"main_contributor_commits", i.MainContributorCommits},
              {"total_commits", i.TotalCommits},
              {"concentration", i.Concentration}};
}
Json ItemJSON(const CouplingItem& i) {
  return Json{{"file_a", i.FileA}, {"file_b", i.FileB}, {"shared_commits", i.SharedCommits}, {"coupling_ratio", i.CouplingRatio}};
}
Json ItemJSON(const MergeDisciplineItem& i) {
  return Json{{"total_merges", i.TotalMerges},
              {"self_merges", i.SelfMerges},
              {"self_merge_ratio", i.SelfMergeRatio},
              {"unique_reviewers", i.UniqueReviewers},
              {"reviewer_diversity", i.ReviewerDiversity},
              {"avg_commits_per_merge", i.AvgCommitsPerMerge}};
}
Json ItemJSON(const AIGovernanceItem& i) {
  Json sigs = Json::array();
  for (const auto& s : i.AISignatures) sigs.push_back(Json{{"tool", s.Tool}, {"pattern", s.Pattern}, {"count", s.Count}});
  return Json{{"total_commits", i.TotalCommits},
              {"ai_commits", i.AICommits},
              {"ai_commit_ratio", i.AICommitRatio},
              {"ai_unreviewed", i.AIUnreviewed},
              {"ai_unreviewed_ratio", i.AIUnreviewedRatio},
              {"bot_commits", i.BotCommits},
              {"ai_signatures", std::move(sigs)}};
}

}  // namespace

Json ToJSON(const Items& items) {
  return std::visit(
      [](const auto& v) -> Json {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          return nullptr;
        } else if constexpr (std::is_same_v<T, MergeDisciplineItem> || std::is_same_v<T, AIGovernanceItem>) {
          return ItemJSON(v);
        } else {
          Json a = Json::array();
          for (const auto& i : v) a.push_back(ItemJSON(i));
          return a;
        }
      },
      items);
}

Json ToJSON(const Summary& s) {
  Json o = Json::object();
  for (const auto& [k, v] : s) {
    std::visit([&](const auto& x) { o[k] = x; }, v);
  }
  return o;
}

Json ToJSON(const Result& r) {
  Json o = Json::object();
  o["name"] = r.Name;
  o["items"] = ToJSON(r.Items);
  o["summary"] = ToJSON(r.Summary);
  o["execution_ms"] = r.ExecutionMS;
  return o;
}

Json ToJSON(const Report& r) {
  Json opts = Json::object();
  opts["cost_per_dev_day_cents"] = r.Options.CostPerDevDayCents;
  opts["file_extensions"] = r.Options.FileExtensions;
  opts["max_results"] = r.Options.MaxResults;
  opts["period_end"] = r.Options.PeriodEnd;
  opts["period_start"] = r.Options.PeriodStart;
  Json results = Json::object();
  for (const auto& [k, v] : r.Results) results[k] = ToJSON(v);
  Json o = Json::object();
  o["options"] = std::move(opts);
  o["results"] = std::move(results);
  return o;
}

}  // namespace kestrova::analyzer
