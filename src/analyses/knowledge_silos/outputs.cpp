// How the knowledge silos show in every output.
#include <algorithm>
#include <unordered_map>
#include <utility>

#include "analyses/knowledge_silos/knowledge_silos.h"
#include "analyzer/analyses.h"
#include "history/history.h"

namespace kestrova::analyzer {

namespace {

constexpr std::string_view kFileIdentity[] = {"filepath"};

// severityOf, words and payload read silos_found by its literal name, and TotalsKey repeats it, so
// a renamed key has to change in those places too.
constexpr std::string_view kKeys[] = {"concentration_threshold", "files_analyzed", "min_commits", "silos_found"};
constexpr std::string_view kOptional[] = {history::kMechanicalCommitsKey};

// The order has to match the cells that rows pushes: path, owner, commit counts, concentration.
constexpr Column kColumns[] = {
    {"File", "file", CellKind::Path},
    {"Main contributor", "owner", CellKind::Person},
    {"Owns", "commits", CellKind::Number},
    {"Concentration", "share", CellKind::Number},
};

// Every silo found, not only the ones the capped list shows.
int64_t silosFound(const Result& r) {
  return SummaryInt(r.Summary, "silos_found");
}

std::optional<Severity> severityOf(const Result& r) {
  // A result that holds no silo list gets no severity at all. An empty list is different: it goes
  // on and is graded by its count.
  if (r.Items.Get<std::vector<SiloItem>>() == nullptr) return std::nullopt;
  const policy::Silos& rules = RulesOf(r).Silos;
  // One share above zero is enough to switch to grading by share. With both at zero, the plain
  // counts at the end decide.
  if (rules.WarningShare > 0 || rules.CriticalShare > 0) {
    // Relative to the files judged: a large project holds more single-owner files at the same risk.
    const int64_t judged = SummaryInt(r.Summary, "files_analyzed");
    // With no files judged the share is set to 0 instead of dividing by zero. Otherwise 12 silos
    // among 80 judged files give 0.15.
    const double share = judged > 0 ? static_cast<double>(silosFound(r)) / static_cast<double>(judged) : 0;
    // The count is a floor that comes before the shares: with a WarningCount of 5, 3 silos in 4
    // files stay informational although their share is 0.75.
    if (silosFound(r) < rules.WarningCount) return Severity(SeverityInfo);
    if (rules.CriticalShare > 0 && share >= rules.CriticalShare) return Severity(SeverityCritical);
    // WarningShare can be 0 when only CriticalShare is set. A share of 0 then already passes, so
    // whatever got past the count floor is at least a warning.
    if (share >= rules.WarningShare) return Severity(SeverityWarning);
    return Severity(SeverityInfo);
  }
  // The critical count is tested first, because a result that reaches it would normally pass the
  // warning test as well.
  if (silosFound(r) >= rules.CriticalCount) return Severity(SeverityCritical);
  if (silosFound(r) >= rules.WarningCount) return Severity(SeverityWarning);
  return Severity(SeverityInfo);
}

std::string words(const Result& r, const Severity& severity) {
  // The list is dereferenced without a test, so the result must hold one. severityOf gives no
  // severity to a result that lacks it.
  const auto& items = *r.Items.Get<std::vector<SiloItem>>();
  // The count comes from the summary and the list from the items, so both are tested. The test for
  // an empty list is also what lets items.front() be used below.
  if (items.empty() || silosFound(r) == 0) {
    return "No significant knowledge silos were detected. Ownership of files is well distributed across "
           "contributors.";
  }
  const policy::Silos& rules = RulesOf(r).Silos;
  // Ranked by commits, the silos are named by whoever owns most of their commits, over all of them.
  const std::string topOwner = SummaryText(r.Internal, "top_owner");
  // Without ranking by commits, or without a recorded top owner, the sentence names the main
  // contributor of the first listed silo instead.
  const std::string dominated =
      rules.RankByCommits && !topOwner.empty()
          ? " Most of the silos' commits are by " + topOwner + " (" +
                std::to_string(SummaryInt(r.Internal, "top_owner_commits")) + ")."
          : " The most concentrated area is dominated by " + items.front().MainContributor + ".";
  std::string body = std::to_string(silosFound(r)) + " file(s) are owned by a single contributor above the " +
                     FormatPercent(rules.Concentration, 0) +
                     " concentration threshold. This "
                     "creates \"bus factor\" risk \u2014 if these contributors become unavailable, the team loses "
                     "direct expertise on critical code." +
                     dominated;
  if (severity == SeverityCritical) {
    body +=
        " This level of concentration is a serious organizational risk that should be addressed "
        "through pair programming, code review rotation, or targeted documentation.";
  }
  return body;
}

std::vector<std::vector<std::string>> rows(const Items& items, View view) {
  std::vector<std::vector<std::string>> out;
  if (const auto* list = items.Get<std::vector<SiloItem>>()) {
    for (const SiloItem& i : *list) {
      // The commits cell reads as a fraction, such as 9/12 for an owner with 9 of 12 commits. A
      // page shows the concentration without decimals, and other views keep one.
      out.push_back({i.Filepath, i.MainContributor,
                     std::to_string(i.MainContributorCommits) + "/" + std::to_string(i.TotalCommits),
                     FormatPercent(i.Concentration, view == View::Page ? 0 : 1)});
    }
  }
  return out;
}

void payload(const Result& r, PayloadFigures& f) {
  f.Silos = SummaryInt(r.Summary, "silos_found");
}

// The sentence is built from the JSON form of an item, not from a SiloItem, so the keys used here
// have to stay equal to the names the item is written with.
std::string itemMessage(const platform::Json& item) {
  return ItemText(item, "main_contributor") + " made " + std::to_string(ItemInt(item, "main_contributor_commits")) +
         " of the " + std::to_string(ItemInt(item, "total_commits")) + " commits that changed " +
         ItemText(item, "filepath") + " in the analysis window (" + FormatPercent(ItemFloat(item, "concentration"), 0) +
         ").";
}

// One owner matters where the file keeps changing: a warning once its commits in the window reach
// the hotspot warning level.
std::optional<Severity> itemLevel(const Result& r, const platform::Json& item) {
  // The commits of all contributors count here, not just the owner's. With a WarningChanges of 20,
  // a file with 20 commits is a warning and one with 19 is informational.
  const bool busy = ItemInt(item, "total_commits") >= RulesOf(r).Hotspots.WarningChanges;
  return Severity(busy ? SeverityWarning : SeverityInfo);
}

constexpr RuleText kRule = {
    .Name = "SingleOwnerFile",
    .Short = "A file whose commits come mostly from one contributor.",
    .Full =
        "Knowledge silos are files with enough commits in the analysis window of which a single contributor made "
        "more than 70%. Knowledge of such code lives mainly with one person: reviews of it are shallow, work on "
        "it waits for that person, and the team loses the expertise when they leave (the \"bus factor\").",
    .Help =
        "Spread the knowledge of the file: have other contributors review and make its next changes, pair on it, "
        "rotate code review, and write down its design decisions. Tests that describe what it does let others "
        "change it safely.",
};

// The bus factor: the fewest authors who together are the main contributor of at least half of
// the files changed in the window, taken by how many files they lead, most first.
Status ownership(const history::History& history, const policy::Policy& rules, Trends& out) {
  auto blocks = history.AuthorsWithFiles(history::JudgingOf(rules));
  RETURN_IF_ERROR(blocks);
  const std::vector<FileOwner> owners = MainContributors(*blocks);
  // The keys are views and not copies, so the names behind owners must stay alive and unchanged
  // until byFiles has been read.
  std::unordered_map<std::string_view, std::pair<int64_t, int64_t>> led;  // files, silos
  // Leads and SiloOwners are emptied before they are filled, so nothing from earlier use of the
  // same Trends remains.
  out.Leads.clear();
  for (const FileOwner& o : owners) {
    out.Leads.emplace(o.Filepath, o.MainContributor);
    // A name seen for the first time starts at zero files and zero silos. The binding is a
    // reference, so the increments change the map itself.
    auto& [files, silos] = led[o.MainContributor];
    ++files;
    if (IsSilo(o, rules.Silos)) ++silos;
  }
  // The map has no order of its own, so the counts are copied into a vector that can be sorted.
  std::vector<std::pair<int64_t, std::string_view>> byFiles;
  byFiles.reserve(led.size());
  out.SiloOwners.clear();
  for (const auto& [author, counts] : led) {
    byFiles.emplace_back(counts.first, author);
    // Only contributors with at least one silo are listed here, while leading any file is enough
    // to count towards the bus factor. The name is copied because the view does not outlive this
    // function.
    if (counts.second > 0) out.SiloOwners.push_back({std::string(author), counts.second});
  }
  // Equal counts are ordered by name. Without that, ties would follow the unspecified order of the
  // hash map and the named authors could change between runs.
  std::sort(byFiles.begin(), byFiles.end(),
            [](const auto& a, const auto& b) { return a.first != b.first ? a.first > b.first : a.second < b.second; });
  std::sort(out.SiloOwners.begin(), out.SiloOwners.end(), [](const SiloOwner& a, const SiloOwner& b) {
    return a.Files != b.Files ? a.Files > b.Files : a.Author < b.Author;
  });
  out.Bus = {0, static_cast<int64_t>(owners.size()), 0};
  for (const auto& [files, author] : byFiles) {
    // Doubling the covered files tests for half without fractions. With 10 files led 4, 3, 2 and
    // 1, the loop takes 4, then 3, and stops as 14 reaches 10: two authors cover 7 files. With no
    // files it stops at once and names nobody.
    if (out.Bus.FilesCovered * 2 >= out.Bus.FilesAnalyzed) break;
    ++out.Bus.Authors;
    out.Bus.FilesCovered += files;
    out.Bus.Names.emplace_back(author);
  }
  return Ok();
}

// The silo owners beside the section, when the run counted them.
Picture pageFigure(const Result&, const Report& report) {
  // A report without trends gets an empty picture.
  if (!report.Trends) return {};
  // The picture receives the address of the report's trends, so the report must outlive it.
  return OwnershipPicture{&*report.Trends};
}

}  // namespace

const Analysis& KnowledgeSilosAnalysis() {
  // Built once, on the first call, and then shared by reference; the registry copies it into its
  // list. Designated initializers must follow the order in which Analysis declares its members.
  static const Analysis a{
      .Name = name::KnowledgeSilos,
      .Title = "Knowledge silos",
      .Run = &AnalyzeKnowledgeSilos,
      .TotalsKey = "silos_found",
      .SummaryKeys = kKeys,
      .OptionalKeys = kOptional,
      .Places = {.Summary = 3, .Narrative = 2, .Block = 2},
      .SeverityOf = &severityOf,
      .Words = &words,
      .Columns = kColumns,
      .Rows = &rows,
      .PageId = "knowledge-silos",
      .PageTitle = "Knowledge silos",
      .PageLede = "Files where a single contributor owns more than 70% of the commits in the window.",
      .Payload = &payload,
      .ReadItems = &ItemsFromJSON<std::vector<SiloItem>>,
      .ItemShape = &ItemsShapeOf<std::vector<SiloItem>>,
      .Identity = kFileIdentity,
      .Rule = kRule,
      .ItemMessage = &itemMessage,
      .ItemLevel = &itemLevel,
      .PageFigure = &pageFigure,
      .Ownership = &ownership,
  };
  return a;
}

}  // namespace kestrova::analyzer
