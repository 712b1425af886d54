#include "report/html.h"

#include <optional>

#include "report/assets.h"

namespace kestrova::report {

namespace {

using tmpl::List;
using tmpl::Object;
using tmpl::Value;

Value toValue(const analyzer::HotspotItem& i) {
  return Object{{"Filepath", i.Filepath}, {"ChurnCount", i.ChurnCount}, {"ChurnRatio", i.ChurnRatio}};
}
Value toValue(const analyzer::ComplexityChurnItem& i) {
  return Object{{"Filepath", i.Filepath}, {"ChurnCount", i.ChurnCount}, {"LineCount", i.LineCount}, {"Score", i.Score}};
}
Value toValue(const analyzer::SiloItem& i) {
  return Object{{"Filepath", i.Filepath},
                {"MainContributor", i.MainContributor},
                {"MainContributorCommits", i.MainContributorCommits},
                {"TotalCommits", i.TotalCommits},
                {"Concentration", i.Concentration}};
}
Value toValue(const analyzer::DeadFileItem& i) {
  return Object{{"Filepath", i.Filepath}, {"LastModifiedAt", i.LastModifiedAt}};
}
Value toValue(const analyzer::CouplingItem& i) {
  return Object{{"FileA", i.FileA}, {"FileB", i.FileB}, {"SharedCommits", i.SharedCommits}, {"CouplingRatio", i.CouplingRatio}};
}
Value toValue(const analyzer::AISignature& s) {
  return Object{{"Tool", s.Tool}, {"Pattern", s.Pattern}, {"Count", s.Count}};
}
Value toValue(const narrative::Section& s) {
  return Object{{"Title", s.Title}, {"Body", s.Body}, {"Severity", s.Severity}};
}

template <class T>
Value listOf(const std::vector<T>& items) {
  List l;
  l.reserve(items.size());
  for (const auto& i : items) l.push_back(toValue(i));
  return l;
}

template <class T>
Value toValue(const TableSection<T>& t) {
  return Object{{"Items", listOf(t.Items)}, {"Total", t.Total}, {"Capped", t.Capped()}, {"Returned", t.Returned()}};
}

Value toValue(const std::optional<analyzer::MergeDisciplineItem>& m) {
  if (!m) return Value();
  return Object{{"TotalMerges", m->TotalMerges},         {"SelfMerges", m->SelfMerges},
                {"SelfMergeRatio", m->SelfMergeRatio},   {"UniqueReviewers", m->UniqueReviewers},
                {"ReviewerDiversity", m->ReviewerDiversity}, {"AvgCommitsPerMerge", m->AvgCommitsPerMerge}};
}

Value toValue(const std::optional<analyzer::AIGovernanceItem>& a) {
  if (!a) return Value();
  return Object{{"TotalCommits", a->TotalCommits},
                {"AICommits", a->AICommits},
                {"AICommitRatio", a->AICommitRatio},
                {"AIUnreviewed", a->AIUnreviewed},
                {"AIUnreviewedRatio", a->AIUnreviewedRatio},
                {"BotCommits", a->BotCommits},
                {"AISignatures", listOf(a->AISignatures)}};
}

std::optional<double> asNumber(const Value& v) {
  if (const auto* d = std::get_if<double>(&v.V)) return *d;
  if (const auto* i = std::get_if<int64_t>(&v.V)) return static_cast<double>(*i);
  return std::nullopt;
}

struct Prepared {
  std::string fontFaceCSS;
  std::optional<tmpl::Template> page;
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
    r.fontFaceCSS = *css;
    auto text = assets::Find("page.html.tmpl");
    if (!text) {
      r.error = Error("report: embedded page template page.html.tmpl missing");
      return r;
    }
    auto page = tmpl::Template::Parse("standalone", *text, pageFunctions(r.fontFaceCSS));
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

tmpl::FuncMap pageFunctions(std::string fontFaceCSS) {
  tmpl::FuncMap f;
  f["inc"] = [](std::span<const Value> a) -> kestrova::Result<Value> {
    const auto* i = a.size() == 1 ? std::get_if<int64_t>(&a[0].V) : nullptr;
    if (i == nullptr) return Fail("inc wants one integer");
    return Value(*i + 1);
  };
  f["mul"] = [](std::span<const Value> a) -> kestrova::Result<Value> {
    auto x = a.size() == 2 ? asNumber(a[0]) : std::nullopt;
    auto y = a.size() == 2 ? asNumber(a[1]) : std::nullopt;
    if (!x || !y) return Fail("mul wants two numbers");
    return Value(*x * *y);
  };
  f["fontFaces"] = [css = tmpl::SafeCSS{std::move(fontFaceCSS)}](std::span<const Value> a) -> kestrova::Result<Value> {
    if (!a.empty()) return Fail("fontFaces takes no arguments");
    return Value(css);
  };
  return f;
}

tmpl::Value toTemplateValue(const ViewModel& vm) {
  List narrative;
  narrative.reserve(vm.Narrative.size());
  for (const auto& s : vm.Narrative) narrative.push_back(toValue(s));
  return Object{
      {"RepoName", vm.RepoName},
      {"RepoPath", vm.RepoPath},
      {"GeneratedAt", vm.GeneratedAt},
      {"CLIVersion", vm.CLIVersion},
      {"Options", Object{{"PeriodStart", vm.Options.PeriodStart},
                         {"PeriodEnd", vm.Options.PeriodEnd},
                         {"MaxResults", vm.Options.MaxResults},
                         {"CostPerDevDayCents", vm.Options.CostPerDevDayCents}}},
      {"Kpis", Object{{"TotalCommits", vm.Kpis.TotalCommits},
                      {"TrackedFiles", vm.Kpis.TrackedFiles},
                      {"FeatRatio", vm.Kpis.FeatRatio},
                      {"TrendSignal", vm.Kpis.TrendSignal},
                      {"DeadTotal", vm.Kpis.DeadTotal}}},
      {"Narrative", std::move(narrative)},
      {"Hotspots", toValue(vm.Hotspots)},
      {"ComplexityChurn", toValue(vm.ComplexityChurn)},
      {"KnowledgeSilos", toValue(vm.KnowledgeSilos)},
      {"DeadCode", toValue(vm.DeadCode)},
      {"TemporalCoupling", toValue(vm.TemporalCoupling)},
      {"MergeDiscipline", toValue(vm.MergeDiscipline)},
      {"DisciplineSignal", vm.DisciplineSignal},
      {"AIGovernance", toValue(vm.AIGovernance)},
      {"GovernanceSignal", vm.GovernanceSignal},
  };
}

kestrova::Result<std::string> renderWith(const tmpl::Template& page, const ViewModel& vm) {
  std::string out;
  out.reserve(160 * 1024);  // the inlined fonts alone are about 105 kB
  if (auto s = page.Execute(out, toTemplateValue(vm)); !s) {
    return std::unexpected(Error::Wrap("render standalone template", s.error()));
  }
  return out;
}

kestrova::Status Init() {
  const auto& p = prepared();
  if (p.error) return std::unexpected(*p.error);
  return Ok();
}

kestrova::Result<std::string> RenderHTML(const std::vector<narrative::Section>& sections,
                                         const std::string& repoPath, std::string_view version,
                                         const analyzer::Report& report) {
  const auto& p = prepared();
  if (p.error) return std::unexpected(*p.error);
  return renderWith(*p.page, buildViewModel(sections, repoPath, version, report));
}

}  // namespace kestrova::report
