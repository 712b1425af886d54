#include "report/html.h"

#include <array>
#include <map>
#include <optional>

#include "analyzer/fields.h"
#include "platform/gofmt.h"
#include "platform/strings.h"
#include "report/assets.h"
#include "report/fonts.h"

namespace kestrova::report {

namespace {

constexpr std::string_view kPageFile = "page.html.mustache";
// Partials by the name the templates call them, and the embedded file that holds each.
constexpr std::array<std::pair<std::string_view, std::string_view>, 1> kPartialFiles{{
    {"ranked_table_head", "ranked_table_head.html.mustache"},
}};

struct Column {
  std::string_view Label;
  bool Num = false;
};

// The fixed wording of a ranked table, which its shared head prints. The lede is printed as it
// stands, so it is written here as HTML text.
struct TableText {
  std::string_view Id;
  std::string_view Title;
  std::string_view Lede;
  std::vector<Column> Columns;
};

const TableText kHotspots{"hotspots",
                          "Hotspots",
                          "Files concentrating most of the change activity within the window.",
                          {{"File"}, {"Churn count", true}, {"Churn ratio", true}}};
const TableText kComplexityChurn{
    "complexity-churn",
    "Complexity × Churn",
    "Files ranked by the product of line count and commit count — the classic \"big and hot\" debt signal.",
    {{"File"}, {"Lines", true}, {"Churn", true}, {"Score", true}}};
const TableText kKnowledgeSilos{"knowledge-silos",
                                "Knowledge silos",
                                "Files where a single contributor owns more than 70% of the commits in the window.",
                                {{"File"}, {"Main contributor"}, {"Owns", true}, {"Concentration", true}}};
const TableText kDeadCode{
    "dead-code",
    "Dead code candidates",
    "Tracked files with no commits within the analysis window — either stable and valuable, or obsolete.",
    {{"File"}, {"Last modified", true}}};
const TableText kTemporalCoupling{
    "temporal-coupling",
    "Temporal coupling",
    "File pairs that tend to change together — hidden dependencies that make refactoring riskier.",
    {{"File A"}, {"File B"}, {"Shared", true}, {"Coupling", true}}};

mustache::data text(std::string_view s) {
  return mustache::data(std::string(s));
}
mustache::data valueOf(const std::string& s) {
  return mustache::data(s);
}
mustache::data valueOf(int64_t i) {
  return mustache::data(std::to_string(i));
}
mustache::data valueOf(double d) {
  return mustache::data(platform::FormatFloatV(d));
}

template <class Item>
mustache::data objectOf(const Item& item, const Derived& derived = {});

template <class Item>
mustache::data valueOf(const std::vector<Item>& items) {
  mustache::data list(mustache::data::type::list);
  for (const auto& i : items) list.push_back(objectOf(i));
  return list;
}

template <class Item>
mustache::data objectOf(const Item& item, const Derived& derived) {
  mustache::data obj;
  analyzer::ForEachField(item,
                         [&](std::string_view key, const auto& value) { obj[std::string(key)] = valueOf(value); });
  for (const auto& [key, value] : derived) obj[std::string(key)] = text(value);
  return obj;
}

template <class T>
void setTable(mustache::data& page, const char* key, const TableSection<T>& table, const TableText& words) {
  if (!table.Shown()) return;
  mustache::data columns(mustache::data::type::list);
  for (const auto& c : words.Columns) {
    mustache::data col;
    col["label"] = text(c.Label);
    col["num"] = mustache::data(c.Num);
    columns.push_back(col);
  }
  mustache::data rows(mustache::data::type::list);
  for (const auto& r : table.Rows) rows.push_back(objectOf(r.Item, r.Derived));
  mustache::data t;
  t["id"] = text(words.Id);
  t["title"] = text(words.Title);
  t["lede"] = text(words.Lede);
  t["columns"] = std::move(columns);
  t["capped"] = mustache::data(table.Capped());
  t["hint"] = text(table.Hint());
  t["rows"] = std::move(rows);
  page[key] = std::move(t);
}

mustache::data signalOf(const Signal& s) {
  mustache::data d;
  d["word"] = text(s.Word);
  d["dot"] = text(s.Dot);
  return d;
}

// The font style sheet (about 105 kB) is spliced in after rendering: through the template library it
// would be copied line by line on every render. The marker cannot come from the data, whose '<' is
// always escaped, and the style element comes before any table.
constexpr std::string_view kFontFacesMarker = "<kestrova-font-faces>";

struct Prepared {
  mustache::data shared;
  std::string fontFaceCSS;
  std::optional<Template> page;
  std::optional<Error> error;
};

// Made once, on first use; read-only afterwards, so concurrent renders need no lock.
const Prepared& prepared() {
  static const Prepared p = [] {
    Prepared r;
    auto css = buildFontFaceCSS();
    if (!css) {
      r.error = css.error();
      return r;
    }
    r.fontFaceCSS = std::move(*css);
    r.shared["font_faces"] = mustache::data(std::string(kFontFacesMarker));
    auto missing = [](std::string_view file) {
      return Error("report: embedded page template " + std::string(file) + " missing");
    };
    auto text = assets::Find(kPageFile);
    if (!text) {
      r.error = missing(kPageFile);
      return r;
    }
    std::map<std::string, std::string> partials;
    for (const auto& [name, file] : kPartialFiles) {
      auto body = assets::Find(file);
      if (!body) {
        r.error = missing(file);
        return r;
      }
      partials.emplace(name, *body);
    }
    auto page = Template::Parse("standalone", *text, partials);
    if (!page) {
      r.error = page.error();
      return r;
    }
    r.page = std::move(*page);
    return r;
  }();
  return p;
}

}  // namespace

mustache::data pageData(const ViewModel& vm) {
  mustache::data page;
  page["repo_name"] = text(vm.RepoName);
  page["repo_path"] = text(vm.RepoPath);
  page["generated_at"] = text(vm.GeneratedAt);
  page["cli_version"] = text(vm.CLIVersion);
  page["period_start"] = text(vm.Options.PeriodStart);
  page["period_end"] = text(vm.Options.PeriodEnd);
  if (!vm.Options.Paths.empty()) page["folders"] = text(platform::Join(vm.Options.Paths, ", "));

  mustache::data kpis;
  kpis["total_commits"] = valueOf(vm.Kpis.TotalCommits);
  kpis["tracked_files"] = valueOf(vm.Kpis.TrackedFiles);
  kpis["feat_ratio_percent"] = text(vm.Kpis.FeatRatioPercent);
  kpis["trend_signal"] = text(vm.Kpis.TrendSignal);
  kpis["dead_total"] = valueOf(vm.Kpis.DeadTotal);
  page["kpis"] = std::move(kpis);
  page["discipline"] = signalOf(vm.Discipline);
  page["governance"] = signalOf(vm.Governance);

  page["narrative_shown"] = mustache::data(vm.SummaryShown());
  mustache::data stories(mustache::data::type::list);
  for (const auto& s : vm.Narrative) {
    mustache::data story;
    story["title"] = text(s.Section.Title);
    story["body"] = text(s.Section.Body);
    story["severity"] = text(s.Section.Severity);
    story["dot"] = text(s.Dot);
    stories.push_back(story);
  }
  page["narrative"] = std::move(stories);

  setTable(page, "hotspots", vm.Hotspots, kHotspots);
  setTable(page, "complexity_churn", vm.ComplexityChurn, kComplexityChurn);
  setTable(page, "knowledge_silos", vm.KnowledgeSilos, kKnowledgeSilos);
  setTable(page, "dead_code", vm.DeadCode, kDeadCode);
  setTable(page, "temporal_coupling", vm.TemporalCoupling, kTemporalCoupling);

  if (vm.MergeDiscipline) page["merge_discipline"] = objectOf(vm.MergeDiscipline->Item, vm.MergeDiscipline->Derived);
  if (vm.AIGovernance) {
    mustache::data ai = objectOf(vm.AIGovernance->Item, vm.AIGovernance->Derived);
    ai["signatures_shown"] = mustache::data(vm.SignaturesShown());
    page["ai_governance"] = std::move(ai);
  }
  return page;
}

Expected<std::string> renderWith(const Template& page, const mustache::data& shared, const ViewModel& vm,
                                 std::string_view fontFaceCSS) {
  std::string out;
  out.reserve(256 * 1024);  // the inlined fonts alone are about 105 kB, a page of full tables 170 kB
  if (auto s = page.Render(shared, pageData(vm), out); !s) {
    return Fail(Error::Wrap("render standalone template", s.error()));
  }
  if (const size_t at = out.find(kFontFacesMarker); at != std::string::npos) {
    out.replace(at, kFontFacesMarker.size(), fontFaceCSS);
  }
  return out;
}

kestrova::Status Init() {
  const auto& p = prepared();
  if (p.error) return Fail(*p.error);
  return Ok();
}

Expected<std::string> RenderPage(const ViewModel& vm) {
  const auto& p = prepared();
  if (p.error) return Fail(*p.error);
  return renderWith(*p.page, p.shared, vm, p.fontFaceCSS);
}

Expected<std::string> RenderHTML(const std::vector<narrative::Section>& sections, const std::string& repoPath,
                                 std::string_view version, const analyzer::Report& report) {
  return RenderPage(buildViewModel(sections, repoPath, version, report));
}

}  // namespace kestrova::report
