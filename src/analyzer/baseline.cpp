/*
 * Turns an earlier JSON report back into a typed Report and works out what moved between it and
 * the current run. LoadReport hands a file's text to ReadReport, which checks the format number,
 * then the shape, and only then reads options and results. Compare takes two Reports, writes notes
 * on differing options and cut lists, and has compareOne match items by the key IdentityOf builds.
 * Both sides' items go through AsWritten first, so StateOf and ChangeOf need an item in that same
 * form. ToJSON writes out the finished Comparison.
 */
#include "analyzer/baseline.h"

#include <algorithm>
#include <limits>
#include <map>
#include <unordered_map>
#include <utility>

#include "platform/files.h"
#include "platform/format.h"
#include "platform/strings.h"

namespace kestrova::analyzer {

namespace {

using platform::Json;

// Far above any report: the whole lists of a large repository take a few megabytes.
constexpr std::size_t kMaxBaselineBytes = std::size_t{256} << 20;

// A format number a later version could write; what is above it is not a format.
constexpr int64_t kMaxReportFormat = 1000;

// The number of "format" when it is one, 1 to kMaxReportFormat. An unsigned value is read as one:
// 2^64-1 read as int64_t is -1.
std::optional<int64_t> formatOf(const Json& f) {
  if (f.is_number_unsigned()) {
    const auto u = f.get<uint64_t>();
    if (u >= 1 && u <= static_cast<uint64_t>(kMaxReportFormat)) return static_cast<int64_t>(u);
  } else if (f.is_number_integer()) {
    const auto i = f.get<int64_t>();
    if (i >= 1 && i <= kMaxReportFormat) return i;
  }
  // Zero, a negative number and 1001 all end here, which ReadReport words as "not a report format"
  // rather than as a newer version.
  return std::nullopt;
}

// A report's JSON as this version writes it: options with the window, results keyed by analysis.
Status checkShape(const Json& doc) {
  // Each contains() comes before the [] on the same key: on a const Json, [] requires the key to
  // exist.
  if (!doc.is_object() || !doc.contains("options") || !doc.contains("results") || !doc["options"].is_object() ||
      !doc["results"].is_object()) {
    return Fail("not a report of kestrova (analyze --output json writes one)");
  }
  const Json& o = doc["options"];
  // optionsOf would turn a missing date into "", and the window note would then compare against
  // nothing. Only the type is checked, not the form of the date.
  for (const char* key : {"period_start", "period_end"}) {
    if (!o.contains(key) || !o[key].is_string())
      return Fail("not a report of kestrova: options." + std::string(key) + " missing");
  }
  if (!o.contains("max_results") || !o["max_results"].is_number_integer()) {
    return Fail("not a report of kestrova: options.max_results missing");
  }
  // Read as int64_t, a number this large would turn negative, and capText words a cap below 1 as
  // "every item".
  if (o["max_results"].is_number_unsigned() &&
      o["max_results"].get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
    return Fail("not a report of kestrova: options.max_results is out of range");
  }
  return Ok();
}

// Lenient: anything but an array gives an empty list, and elements that are not strings are
// skipped without an error.
std::vector<std::string> stringsOf(const Json& j) {
  std::vector<std::string> out;
  if (!j.is_array()) return out;
  for (const Json& e : j) {
    if (e.is_string()) out.push_back(e.get<std::string>());
  }
  return out;
}

// The integer test comes first because is_number() is also true of integers: 3 stays an int64_t,
// 3.0 becomes a double. Booleans, null, arrays and objects are errors, which ReadReport passes on
// and valueOf turns into "no value".
Expected<SummaryValue> summaryValueOf(const Json& j) {
  if (j.is_number_integer()) return SummaryValue(j.get<int64_t>());
  if (j.is_number()) return SummaryValue(j.get<double>());
  if (j.is_string()) return SummaryValue(j.get<std::string>());
  return Fail("a number or a word is expected");
}

// Needs an object, as checkShape ensures, since value() throws on anything else. A key that is
// missing or of the wrong type reads as "", 0, false or an empty list, so a report lacking an
// option still loads.
ReportOptions optionsOf(const Json& o) {
  ReportOptions out;
  auto text = [&](const char* key) { return o.contains(key) && o[key].is_string() ? o[key].get<std::string>() : ""; };
  auto integer = [&](const char* key) -> int64_t {
    return o.contains(key) && o[key].is_number_integer() ? o[key].get<int64_t>() : 0;
  };
  auto flag = [&](const char* key) { return o.contains(key) && o[key].is_boolean() && o[key].get<bool>(); };
  out.CostPerDevDayCents = integer("cost_per_dev_day_cents");
  out.FileExtensions = stringsOf(o.value("file_extensions", Json::array()));
  out.MaxResults = integer("max_results");
  out.PeriodEnd = text("period_end");
  out.PeriodStart = text("period_start");
  out.Paths = stringsOf(o.value("paths", Json::array()));
  out.Include = stringsOf(o.value("include", Json::array()));
  out.Exclude = stringsOf(o.value("exclude", Json::array()));
  out.ExcludeVendored = flag("exclude_vendored");
  out.Mailmap = flag("mailmap");
  out.CountsByExtension = flag("counts_by_extension");
  // Without a policy object Policy stays unset, which notesOn words as the standard rules.
  if (o.contains("policy") && o["policy"].is_object()) {
    const Json& p = o["policy"];
    auto field = [&](const char* key) {
      return p.contains(key) && p[key].is_string() ? p[key].get<std::string>() : "";
    };
    out.Policy = PolicyInForce{field("profile"), field("file"), field("hash")};
  }
  return out;
}

// No value means either that the key is absent or that it holds something other than a number or a
// string.
std::optional<SummaryValue> valueOf(const Json& item, const std::string& key) {
  auto it = item.find(key);
  if (it == item.end()) return std::nullopt;
  auto v = summaryValueOf(*it);
  if (!v) return std::nullopt;
  return *v;
}

// A count or ratio equal in value is the same figure, whether the JSON wrote it as 0 or 0.0.
bool sameValue(const std::optional<SummaryValue>& a, const std::optional<SummaryValue>& b) {
  // Two absent values are equal; a value against an absent one is a change.
  if (!a || !b) return a.has_value() == b.has_value();
  auto number = [](const SummaryValue& v) -> std::optional<double> {
    if (const auto* i = std::get_if<int64_t>(&v)) return static_cast<double>(*i);
    if (const auto* d = std::get_if<double>(&v)) return *d;
    return std::nullopt;
  };
  const auto x = number(*a), y = number(*b);
  if (x && y) return *x == *y;
  // Reached when at least one side is a string. Variants holding different types are unequal, so
  // "3" and 3 differ.
  return *a == *b;
}

bool isIdentity(const Analysis& a, std::string_view key) {
  return std::ranges::find(a.Identity, key) != a.Identity.end();
}

// The scalar fields of two records of one item that differ, in the order the item lists them.
std::vector<FigureChange> itemChanges(const Analysis& a, const Json& before, const Json& after) {
  std::vector<FigureChange> out;
  // Walks the fields this run wrote: a field the baseline lacks is reported with an empty Before,
  // while one that only the baseline has is not reported. Identity fields are skipped because they
  // are what matched the two records.
  for (const auto& [key, value] : after.items()) {
    if (isIdentity(a, key) || value.is_array() || value.is_object()) continue;
    auto b = valueOf(before, key);
    auto n = valueOf(after, key);
    if (!sameValue(b, n)) out.push_back({key, b, n});
  }
  return out;
}

std::string windowText(const ReportOptions& o) {
  return o.PeriodStart + " to " + o.PeriodEnd;
}

// 0 gives "every item", 20 gives "at most 20 items".
std::string capText(int64_t cap) {
  return cap < 1 ? "every item" : "at most " + std::to_string(cap) + " items";
}

std::string listText(const std::vector<std::string>& list) {
  return list.empty() ? "none" : platform::Join(list, ", ");
}

// What differs between the two runs' windows, caps and scopes.
std::vector<std::string> notesOn(const ReportOptions& before, const ReportOptions& now) {
  std::vector<std::string> notes;
  if (before.PeriodStart != now.PeriodStart || before.PeriodEnd != now.PeriodEnd) {
    notes.push_back("The baseline covers " + windowText(before) + "; this run covers " + windowText(now) +
                    ": counts and ratios are of different windows.");
  }
  // With a baseline cap of 10 and a cap of 20 now, an item listed eleventh in this run can read as
  // new though it was there before.
  if (before.MaxResults != now.MaxResults) {
    notes.push_back("The baseline lists " + capText(before.MaxResults) + " per analysis; this run lists " +
                    capText(now.MaxResults) + ": an item beyond the shorter cut is counted new or resolved.");
  }
  // The lists are compared element by element, so the same extensions in another order count as a
  // difference.
  const std::pair<std::string, bool> scopes[] = {
      {"file extensions", before.FileExtensions != now.FileExtensions},
      {"folders (--path)", before.Paths != now.Paths},
      {"--include patterns", before.Include != now.Include},
      {"--exclude patterns", before.Exclude != now.Exclude},
      {"--exclude-vendored", before.ExcludeVendored != now.ExcludeVendored},
      {"--mailmap", before.Mailmap != now.Mailmap},
  };
  std::vector<std::string> differ;
  for (const auto& [what, differs] : scopes) {
    if (differs) differ.push_back(what);
  }
  if (!differ.empty()) {
    notes.push_back("The two runs read different files or authors (" + platform::Join(differ, ", ") +
                    "): the baseline read extensions " + listText(before.FileExtensions) + ", this run " +
                    listText(now.FileExtensions) + ".");
  }
  // A run without a named policy judged by the standard rules, whose hash it did not write.
  const auto hashOf = [](const ReportOptions& o) { return o.Policy ? o.Policy->Hash : ""; };
  // The hash decides, not the profile or file name: a policy file moved elsewhere with the same
  // hash adds no note.
  if (hashOf(before) != hashOf(now)) {
    const auto text = [](const ReportOptions& o) {
      return o.Policy ? PolicyText(*o.Policy) : std::string("the standard rules, no policy file");
    };
    notes.push_back("The baseline was made under another policy (" + text(before) + "; this run: " + text(now) +
                    "): some changes may come from the rules.");
  }
  return notes;
}

// Either pointer may be null, for an analysis only one report has; Compare skips the case where
// both are. Of keeps the address of the Analysis passed in, so that object must outlive the
// result.
AnalysisChange compareOne(const Analysis& a, const Result* before, const Result* after) {
  static const Result empty;
  const Result& b = before == nullptr ? empty : *before;
  const Result& n = after == nullptr ? empty : *after;
  AnalysisChange c;
  c.Of = &a;
  if (a.SeverityOf != nullptr) {
    if (before != nullptr) c.Before = a.SeverityOf(b);
    if (after != nullptr) c.After = a.SeverityOf(n);
  }
  // Summary figures, in key order; a key on one side only moved from or to nothing.
  std::map<std::string, std::pair<std::optional<SummaryValue>, std::optional<SummaryValue>>> figures;
  for (const auto& [k, v] : b.Summary) figures[k].first = v;
  for (const auto& [k, v] : n.Summary) figures[k].second = v;
  for (auto& [k, v] : figures) {
    // The values are moved out only after sameValue has read them.
    if (!sameValue(v.first, v.second)) c.Figures.push_back({k, std::move(v.first), std::move(v.second)});
  }
  // Without identity fields every item would get the same empty key, so the item lists stay empty
  // and only severity and figures are compared.
  if (a.Identity.empty()) return c;

  // An absent section and an empty list both become [], which makes all items of the other side
  // new or resolved.
  const Json was = b.Items.Empty() ? Json::array() : AsWritten(b.Items);
  const Json now = n.Items.Empty() ? Json::array() : AsWritten(n.Items);
  std::unordered_map<std::string, const Json*> previous;
  // The map points into was, which must not change while previous is in use. When two baseline
  // items share an identity, emplace keeps the first.
  for (const Json& item : was) previous.emplace(IdentityOf(a, item), &item);
  for (const Json& item : now) {
    std::string id = IdentityOf(a, item);
    auto it = previous.find(id);
    if (it == previous.end()) {
      c.New.push_back(item);
      c.States.emplace(std::move(id), "new");
      continue;
    }
    auto moved = itemChanges(a, *it->second, item);
    if (moved.empty()) {
      ++c.Unchanged;
      c.States.emplace(std::move(id), "unchanged");
    } else {
      // The index is taken before the push, so the first updated item gets 0. An index stays valid
      // when Changed grows or the whole AnalysisChange is moved, where a pointer to an element
      // could dangle. The id is copied here because the States line below moves it.
      c.ChangedAt.emplace(id, c.Changed.size());
      c.Changed.push_back({item, std::move(moved)});
      c.States.emplace(std::move(id), "updated");
    }
  }
  // By now States holds every identity of this run, so a baseline item missing from it is
  // resolved. With A, B, C before and B, C with a new figure, and D now: D is new, B unchanged, C
  // updated, A resolved.
  for (const Json& item : was) {
    if (!c.States.contains(IdentityOf(a, item))) c.Resolved.push_back(item);
  }
  return c;
}

// An absent value becomes null, which keeps "not there" apart from 0 and "". Visiting the variant
// keeps integers, doubles and strings in their own JSON types.
Json valueJSON(const std::optional<SummaryValue>& v) {
  if (!v) return nullptr;
  return std::visit([](const auto& x) { return Json(x); }, *v);
}

Json changesJSON(const std::vector<FigureChange>& changes) {
  Json out = Json::array();
  for (const FigureChange& f : changes) {
    Json o = Json::object();
    o["key"] = f.Key;
    o["before"] = valueJSON(f.Before);
    o["after"] = valueJSON(f.After);
    out.push_back(std::move(o));
  }
  return out;
}

// Null stands for a section that had no severity, or that its report did not have.
Json severityJSON(const std::optional<Severity>& s) {
  if (!s) return nullptr;
  return *s;
}

}  // namespace

// Any value other than critical and warning ranks 1, so a severity added later would sort with
// info until it gets a line here.
int SeverityRank(const std::optional<Severity>& s) {
  if (!s) return 0;
  if (*s == SeverityCritical) return 3;
  if (*s == SeverityWarning) return 2;
  return 1;
}

// From no severity to warning is 2 over 0, so worse; from critical to warning is 2 over 3, so not.
bool AnalysisChange::Worse() const {
  return SeverityRank(After) > SeverityRank(Before);
}

// Unchanged, States and ChangedAt are left out on purpose of the test: they describe the items
// without saying that anything moved.
bool AnalysisChange::Same() const {
  return Before == After && Figures.empty() && New.empty() && Resolved.empty() && Changed.empty();
}

// Null when neither report has the analysis. The pointer leads into Analyses and is valid only
// until that vector changes.
const AnalysisChange* Comparison::Of(std::string_view analysis) const {
  auto it = std::ranges::find_if(Analyses, [&](const AnalysisChange& c) { return c.Of->Name == analysis; });
  return it == Analyses.end() ? nullptr : &*it;
}

// Each field adds its text and a NUL, even when it is missing or not a string, so the positions
// hold: "x" then nothing gives a different key from nothing then "x".
std::string IdentityOf(const Analysis& a, const Json& item) {
  std::string key;
  for (std::string_view field : a.Identity) {
    auto it = item.find(std::string(field));
    if (it != item.end() && it->is_string()) key += it->get<std::string>();
    // A NUL cannot be part of a path, so the joined key is unambiguous.
    key += '\0';
  }
  return key;
}

Json AsWritten(const Items& items) {
  return Json::parse(platform::WriteJSON(items.ToJSON(), -1));
}

// The views in States refer to string literals, so the returned one stays valid after the change
// is gone.
std::string_view StateOf(const AnalysisChange& change, const Json& item) {
  auto it = change.States.find(IdentityOf(*change.Of, item));
  return it == change.States.end() ? std::string_view() : it->second;
}

// New and unchanged items have no entry in ChangedAt and give nullptr. The pointer leads into
// change.Changed and lives no longer than it.
const ItemChange* ChangeOf(const AnalysisChange& change, const Json& item) {
  auto it = change.ChangedAt.find(IdentityOf(*change.Of, item));
  return it == change.ChangedAt.end() ? nullptr : &change.Changed[it->second];
}

Expected<Report> ReadReport(std::string_view text, const std::string& name) {
  auto fail = [&](const Error& why) { return Fail(Error::Wrap("baseline " + platform::Quote(name), why)); };
  auto parsed = platform::ParseJSON(text, {.UniqueTopLevelKeys = true});
  if (!parsed) {
    const auto* fault = parsed.error().As<platform::JSONFault>();
    if (fault != nullptr && *fault == platform::JSONFault::Syntax) {
      return fail(Error("not JSON: " + parsed.error().Message()));
    }
    return fail(parsed.error());
  }
  const Json doc = std::move(*parsed);
  // Checked before the shape, so a report of a later format whose keys have moved is called newer,
  // not malformed. Without the key the report goes straight to the shape check.
  if (doc.is_object() && doc.contains("format")) {
    const Json& f = doc["format"];
    if (!f.is_number_integer()) return fail(Error("not a report of kestrova: \"format\" is not a number"));
    const auto format = formatOf(f);
    if (!format) return fail(Error("not a report of kestrova: \"format\" is " + f.dump() + ", not a report format"));
    // With kReportFormat at 1, a 2 is refused here as newer, while 1001 has already failed in
    // formatOf.
    if (*format > kReportFormat) {
      return fail(Error("written in report format " + std::to_string(*format) + ", newer than this version reads (" +
                        std::to_string(kReportFormat) +
                        "): use a newer kestrova, or make the baseline again with this one"));
    }
  }
  if (auto shape = checkShape(doc); !shape) return fail(shape.error());

  Report report;
  report.Options = optionsOf(doc["options"]);
  for (const auto& [key, value] : doc["results"].items()) {
    const Analysis* a = FindAnalysis(key);
    // An analysis this version does not know (a later one added it) has nothing to compare with.
    if (a == nullptr || a->ReadItems == nullptr) continue;
    auto where = [&](const std::string& what, const Error& why) {
      return fail(Error::Wrap("results." + key + what, why));
    };
    if (!value.is_object() || !value.contains("items") || !value.contains("summary") || !value["summary"].is_object()) {
      return where("", Error("not a result of kestrova"));
    }
    Result r;
    r.Name = key;
    // ReadItems restores the typed items that SeverityOf later judges in compareOne.
    auto items = a->ReadItems(value["items"]);
    if (!items) return where(".items", items.error());
    r.Items = std::move(*items);
    // Stricter than the options: one summary value that is neither number nor string refuses the
    // whole report, with its key in the error.
    for (const auto& [k, v] : value["summary"].items()) {
      auto sv = summaryValueOf(v);
      if (!sv) return where(".summary." + k, sv.error());
      r.Summary.emplace(k, std::move(*sv));
    }
    if (value.contains("execution_ms") && value["execution_ms"].is_number_integer()) {
      r.ExecutionMS = value["execution_ms"].get<int64_t>();
    }
    report.Results.emplace(key, std::move(r));
  }
  return report;
}

Expected<Report> LoadReport(const std::string& path) {
  auto text = platform::ReadWholeFile(path, kMaxBaselineBytes);
  if (!text) return Fail(Error::Wrap("baseline", std::move(text.error())));
  return ReadReport(*text, path);
}

Comparison Compare(const Report& baseline, const Report& current, std::string file) {
  Comparison c;
  c.File = std::move(file);
  c.Before = baseline.Options;
  c.Notes = notesOn(baseline.Options, current.Options);
  // A list cut by --max-results compares only the items shown.
  std::vector<std::string> cut;
  for (const Analysis& a : Analyses()) {
    if (a.Identity.empty()) continue;
    // One cut report is enough, and the break keeps the analysis from being named twice. Each
    // report is measured with its own cap: 40 items found and 10 listed is a cut.
    for (const Report* r : {&baseline, &current}) {
      const Result* result = ResultOf(*r, a.Name);
      if (result != nullptr && ItemsFound(a.Name, *result, r->Options.MaxResults) > result->Items.Len()) {
        cut.emplace_back(a.Name);
        break;
      }
    }
  }
  if (!cut.empty()) {
    c.Notes.push_back("Lists cut by --max-results compare only the items they show (" + platform::Join(cut, ", ") +
                      "): an item below the cut reads as new or resolved. Reports made with --max-results 0 "
                      "compare whole lists.");
  }
  for (const Analysis& a : Analyses()) {
    const Result* before = ResultOf(baseline, a.Name);
    const Result* after = ResultOf(current, a.Name);
    if (before == nullptr && after == nullptr) continue;
    c.Analyses.push_back(compareOne(a, before, after));
  }
  return c;
}

Json ToJSON(const Comparison& c) {
  Json out = Json::object();
  out["file"] = c.File;
  out["period_start"] = c.Before.PeriodStart;
  out["period_end"] = c.Before.PeriodEnd;
  out["max_results"] = c.Before.MaxResults;
  out["notes"] = c.Notes;
  Json analyses = Json::object();
  // Keys in byte order, as every map of the report is written.
  std::vector<const AnalysisChange*> ordered;
  for (const AnalysisChange& a : c.Analyses) ordered.push_back(&a);
  // Sorts pointers, so c.Analyses keeps the order in which the run computes them.
  std::ranges::sort(ordered, {}, [](const AnalysisChange* a) { return a->Of->Name; });
  for (const AnalysisChange* a : ordered) {
    Json o = Json::object();
    o["severity_before"] = severityJSON(a->Before);
    o["severity_after"] = severityJSON(a->After);
    o["worse"] = a->Worse();
    o["summary"] = changesJSON(a->Figures);
    // The item keys are written only for analyses whose items can be matched, so a missing "new"
    // differs from an empty one.
    if (!a->Of->Identity.empty()) {
      o["new"] = a->New;
      o["resolved"] = a->Resolved;
      Json changed = Json::array();
      for (const ItemChange& i : a->Changed) {
        Json e = Json::object();
        e["item"] = i.Item;
        e["changes"] = changesJSON(i.Figures);
        changed.push_back(std::move(e));
      }
      o["changed"] = std::move(changed);
      o["unchanged"] = a->Unchanged;
    }
    analyses[std::string(a->Of->Name)] = std::move(o);
  }
  out["analyses"] = std::move(analyses);
  return out;
}

}  // namespace kestrova::analyzer
