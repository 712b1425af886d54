#include "cli/table.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

#include "analyses/ai_governance/ai_governance.h"
#include "analyses/complexity_churn/complexity_churn.h"
#include "analyses/dead_code/dead_code.h"
#include "analyses/hotspots/hotspots.h"
#include "analyses/knowledge_silos/knowledge_silos.h"
#include "analyses/merge_discipline/merge_discipline.h"
#include "analyses/temporal_coupling/temporal_coupling.h"
#include "analyses/velocity_trend/velocity_trend.h"
#include "analyzer/analyses.h"
#include "narrative/narrative.h"
#include "platform/gofmt.h"
#include "platform/strings.h"

namespace kestrova::cli {

namespace {

constexpr std::string_view kBold = "\033[1m", kDim = "\033[2m", kRed = "\033[31m", kYellow = "\033[33m",
                           kGreen = "\033[32m", kReset = "\033[0m";

int Columns(std::string_view text) {
  return static_cast<int>(platform::CharacterStarts(text).size());
}

std::string Pad(const std::string& text, int width, bool right) {
  const int fill = std::max(0, width - Columns(text));
  return right ? std::string(fill, ' ') + text : text + std::string(fill, ' ');
}

std::string Int(int64_t v) {
  return std::to_string(v);
}

std::string Percent(double ratio) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f%%", ratio * 100);
  return buf;
}

struct Column {
  std::string head;
  bool right = false;     // numbers
  bool flexible = false;  // paths: shortened to fit
};

// Rows under their heads, every column as wide as its widest cell, the flexible ones narrowed
// until the line fits.
std::string Layout(const std::vector<Column>& cols, const std::vector<std::vector<std::string>>& rows, int width,
                   const TableStyle& style) {
  const std::string indent = "  ", gap = "  ";
  std::vector<int> w(cols.size());
  for (size_t c = 0; c < cols.size(); ++c) {
    w[c] = Columns(cols[c].head);
    for (const auto& r : rows) w[c] = std::max(w[c], Columns(r[c]));
  }
  int flexible = 0, total = static_cast<int>(indent.size());
  for (size_t c = 0; c < cols.size(); ++c) {
    total += w[c] + (c > 0 ? static_cast<int>(gap.size()) : 0);
    flexible += cols[c].flexible ? 1 : 0;
  }
  // Take the excess from the flexible columns, the widest first.
  while (total > width && flexible > 0) {
    size_t widest = cols.size();
    for (size_t c = 0; c < cols.size(); ++c) {
      if (cols[c].flexible && (widest == cols.size() || w[c] > w[widest])) widest = c;
    }
    if (w[widest] <= 8) break;
    --w[widest];
    --total;
  }
  std::string out;
  auto line = [&](const std::vector<std::string>& cells, bool head) {
    std::string l = indent;
    for (size_t c = 0; c < cols.size(); ++c) {
      if (c > 0) l += gap;
      const std::string cell = cols[c].flexible ? ShortenMiddle(cells[c], w[c]) : cells[c];
      l += Pad(cell, w[c], cols[c].right);
    }
    while (l.ends_with(' ')) l.pop_back();
    if (head && style.Color) l = std::string(kDim) + l + std::string(kReset);
    out += l + "\n";
  };
  std::vector<std::string> heads;
  for (const auto& c : cols) heads.push_back(c.head);
  line(heads, true);
  for (const auto& r : rows) line(r, false);
  return out;
}

// "name · severity · shown of total": the first line of each analysis.
std::string Heading(std::string_view name, const std::string& severity, const std::string& count,
                    const TableStyle& style) {
  std::string sev = severity;
  if (style.Color && !severity.empty()) {
    const std::string_view color = severity == narrative::SeverityCritical  ? kRed
                                   : severity == narrative::SeverityWarning ? kYellow
                                                                            : kGreen;
    sev = std::string(color) + severity + std::string(kReset);
  }
  std::string head = style.Color ? std::string(kBold) + std::string(name) + std::string(kReset) : std::string(name);
  for (const std::string& part : {sev, count}) {
    if (!part.empty()) head += " \u00b7 " + part;
  }
  return head + "\n";
}

template <class T>
std::vector<T> Top(const std::vector<T>& items, int64_t rows) {
  if (rows < 1 || static_cast<int64_t>(items.size()) <= rows) return items;
  return std::vector<T>(items.begin(), items.begin() + rows);
}

// The rows of a list analysis, or of a single record as "what  value" pairs.
struct Body {
  std::vector<Column> cols;
  std::vector<std::vector<std::string>> rows;
  size_t listed = 0;  // records in the result's list (0 for a single record)
};

Body BodyOf(const analyzer::Items& items, int64_t rows) {
  using namespace analyzer;
  Body b;
  auto numbered = [&](auto&& list, std::vector<Column> cols, auto&& cells) {
    b.listed = list.size();
    cols.insert(cols.begin(), Column{"#", true});
    b.cols = std::move(cols);
    int64_t n = 0;
    for (const auto& item : Top(list, rows)) {
      std::vector<std::string> r{Int(++n)};
      for (std::string& c : cells(item)) r.push_back(std::move(c));
      b.rows.push_back(std::move(r));
    }
  };
  auto pairs = [&](std::vector<std::pair<std::string, std::string>> kv) {
    b.cols = {Column{"what"}, Column{"value", true}};
    for (auto& [k, v] : kv) b.rows.push_back({std::move(k), std::move(v)});
  };
  const auto visit = [&](auto&& fn) {
    if (const auto* v = items.Get<std::vector<HotspotItem>>()) fn(*v);
    if (const auto* v = items.Get<std::vector<ComplexityChurnItem>>()) fn(*v);
    if (const auto* v = items.Get<std::vector<SiloItem>>()) fn(*v);
    if (const auto* v = items.Get<std::vector<DeadFileItem>>()) fn(*v);
    if (const auto* v = items.Get<std::vector<CouplingItem>>()) fn(*v);
    if (const auto* v = items.Get<std::vector<VelocityTrendItem>>()) fn(*v);
    if (const auto* v = items.Get<MergeDisciplineItem>()) fn(*v);
    if (const auto* v = items.Get<AIGovernanceItem>()) fn(*v);
  };
  visit(
      [&](const auto& v) {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, std::vector<HotspotItem>>) {
          numbered(v, {{"file", false, true}, {"changes", true}, {"share", true}}, [](const HotspotItem& i) {
            return std::vector<std::string>{i.Filepath, Int(i.ChurnCount), Percent(i.ChurnRatio)};
          });
        } else if constexpr (std::is_same_v<V, std::vector<ComplexityChurnItem>>) {
          numbered(v, {{"file", false, true}, {"changes", true}, {"lines", true}, {"score", true}},
                   [](const ComplexityChurnItem& i) {
                     return std::vector<std::string>{i.Filepath, Int(i.ChurnCount), Int(i.LineCount), Int(i.Score)};
                   });
        } else if constexpr (std::is_same_v<V, std::vector<SiloItem>>) {
          numbered(v, {{"file", false, true}, {"owner", false, true}, {"commits", true}, {"share", true}},
                   [](const SiloItem& i) {
                     return std::vector<std::string>{i.Filepath, i.MainContributor,
                                                     Int(i.MainContributorCommits) + "/" + Int(i.TotalCommits),
                                                     Percent(i.Concentration)};
                   });
        } else if constexpr (std::is_same_v<V, std::vector<DeadFileItem>>) {
          numbered(v, {{"file", false, true}, {"last change"}}, [](const DeadFileItem& i) {
            return std::vector<std::string>{i.Filepath, i.LastModifiedAt};
          });
        } else if constexpr (std::is_same_v<V, std::vector<CouplingItem>>) {
          numbered(v, {{"file", false, true}, {"changes with", false, true}, {"together", true}, {"ratio", true}},
                   [](const CouplingItem& i) {
                     return std::vector<std::string>{i.FileA, i.FileB, Int(i.SharedCommits), Percent(i.CouplingRatio)};
                   });
        } else if constexpr (std::is_same_v<V, std::vector<VelocityTrendItem>>) {
          if (!v.empty()) {
            pairs({{"feature commits", Int(v[0].FeatCommits)},
                   {"fix commits", Int(v[0].FixCommits)},
                   {"other commits", Int(v[0].OtherCommits)},
                   {"feature share", Percent(v[0].FeatRatio)}});
          }
        } else if constexpr (std::is_same_v<V, MergeDisciplineItem>) {
          pairs({{"merges", Int(v.TotalMerges)},
                 {"merged by their author", Int(v.SelfMerges) + " (" + Percent(v.SelfMergeRatio) + ")"},
                 {"reviewers", Int(v.UniqueReviewers)},
                 {"commits per merge", platform::FormatFloatV(v.AvgCommitsPerMerge)}});
        } else if constexpr (std::is_same_v<V, AIGovernanceItem>) {
          std::vector<std::pair<std::string, std::string>> kv{
              {"commits", Int(v.TotalCommits)},
              {"with an AI co-author", Int(v.AICommits) + " (" + Percent(v.AICommitRatio) + ")"},
              {"of those merged unreviewed", Int(v.AIUnreviewed) + " (" + Percent(v.AIUnreviewedRatio) + ")"},
              {"by bots", Int(v.BotCommits)}};
          for (const auto& s : Top(v.AISignatures, rows)) kv.push_back({"  " + s.Tool, Int(s.Count)});
          pairs(std::move(kv));
        }
      });
  return b;
}

}  // namespace

bool UseColor(bool terminal, const char* noColor) {
  return terminal && (noColor == nullptr || *noColor == '\0');
}

std::string ShortenMiddle(std::string_view text, int width) {
  const std::vector<size_t> starts = platform::CharacterStarts(text);
  const int n = static_cast<int>(starts.size());
  if (n <= width) return std::string(text);
  if (width <= 1) return width == 1 ? "\u2026" : "";
  const int keep = width - 1;
  const int head = keep / 2, tail = keep - head;
  const size_t headEnd = starts[static_cast<size_t>(head)];
  const size_t tailStart = starts[static_cast<size_t>(n - tail)];
  return std::string(text.substr(0, headEnd)) + "\u2026" + std::string(text.substr(tailStart));
}

std::string renderTable(const std::string& repoPath, int64_t months, const analyzer::Report& report,
                        const TableStyle& style) {
  std::map<std::string, std::string> severity;
  for (const narrative::Section& s : narrative::Build(report)) {
    std::string key = platform::ToLowerASCII(s.Title);
    std::replace(key.begin(), key.end(), ' ', '_');
    severity[key] = s.Severity;
  }
  const std::string title = "Kestrova \u00b7 " + repoPath + " \u00b7 last " + Int(months < 1 ? 12 : months) + " months";
  std::string out = ShortenMiddle(title, style.Width) + "\n";
  if (!report.Options.Paths.empty()) {
    out += ShortenMiddle("Folders: " + platform::Join(report.Options.Paths, ", "), style.Width) + "\n";
  }
  for (const analyzer::Analysis& a : analyzer::Analyses()) {
    const analyzer::Result* r = analyzer::ResultOf(report, a.Name);
    if (r == nullptr) continue;
    const Body body = BodyOf(r->Items, style.Rows);
    std::string count;
    if (!body.cols.empty() && body.cols.front().head == "#") {
      const int64_t total = analyzer::TotalOf(a.Name, r->Summary);
      count = Int(static_cast<int64_t>(body.rows.size())) + " of " + Int(std::max<int64_t>(total, body.listed));
    }
    const auto sev = severity.find(std::string(a.Name));
    out += "\n" + Heading(a.Name, sev == severity.end() ? "" : sev->second, count, style);
    if (body.rows.empty()) {
      out += "  (nothing found)\n";
      continue;
    }
    out += Layout(body.cols, body.rows, style.Width, style);
  }
  return out;
}

}  // namespace kestrova::cli
