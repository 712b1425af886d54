/*
 * Turns a report into one flat vector of findings by walking the registry of analyses: an analysis
 * with Identity fields gives a finding per list item, one that has only Words gives at most one
 * for its section. Both routes take levels from the same severity rules and build the fingerprint
 * from the rule name and the item's identity; against a baseline they also set each finding's
 * state. The vector can then be passed through a Carrier, whose counts depend on the order of the
 * calls. The other functions place a finding at a file and write its path.
 */
#include "report/findings.h"

#include <algorithm>
#include <tuple>

#include "analyzer/baseline.h"
#include "platform/digest.h"

namespace kestrova::report {

namespace {

using analyzer::Analysis;
using analyzer::Severity;
using platform::Json;

// Its section's severity in this run: none where the section has nothing to say, and none for a
// section a dormant window silences (as the narrative and --fail-on read it).
std::optional<Severity> severityIn(const analyzer::Report& report, const Analysis& a, bool dormant) {
  if (a.SeverityOf == nullptr || (dormant && !a.KeepWhenDormant)) return std::nullopt;
  return a.SeverityOf(analyzer::ResultOrEmpty(report, a.Name));
}

bool isIdentity(const Analysis& a, std::string_view key) {
  for (std::string_view field : a.Identity) {
    if (field == key) return true;
  }
  return false;
}

// An item of a list as a finding; `item` is as this run holds it or as a baseline's JSON wrote it.
Expected<Finding> itemFinding(const Analysis& a, const Json& item, std::optional<Severity> level) {
  auto fingerprint = FingerprintOf(a, item);
  RETURN_IF_ERROR(fingerprint);
  Finding f;
  f.Of = &a;
  f.Level = std::move(level);
  // Without an ItemMessage the rule's short text serves, so all items of that rule read the same.
  f.Message = a.ItemMessage != nullptr ? a.ItemMessage(item) : std::string(a.Rule.Short);
  for (std::string_view field : a.Identity) f.Files.push_back(analyzer::ItemText(item, field));
  if (a.ItemLine != nullptr) f.Line = a.ItemLine(item);
  for (const auto& [key, value] : item.items()) {
    if (!isIdentity(a, key)) f.Properties[key] = value;
  }
  f.Fingerprint = std::move(*fingerprint);
  return f;
}

// The items of a list analysis: this run's, then, against a baseline, those it no longer lists.
kestrova::Status listFindings(const analyzer::Report& report, const Analysis& a, std::vector<Finding>& out) {
  // Null without a baseline, and also when the baseline has no entry for this analysis. The loop
  // below tells the two apart: the state stays empty in the first case and is "new" in the second.
  const analyzer::AnalysisChange* change = report.Baseline ? report.Baseline->Of(a.Name) : nullptr;
  if (const analyzer::Result* r = analyzer::ResultOf(report, a.Name); r != nullptr && !r->Items.Empty()) {
    const Json items = r->Items.ToJSON();
    // The baseline compared the items as the JSON report writes them (text made valid UTF-8); the
    // fingerprint and the files keep this run's bytes.
    const Json written = report.Baseline ? analyzer::AsWritten(r->Items) : Json();
    // One index reads both items and written, so the two must keep the same order. written is read
    // only when change is set, which implies a baseline and so a filled array.
    for (size_t i = 0; i < items.size(); ++i) {
      auto f = itemFinding(a, items[i], ItemLevelIn(report, a, items[i]));
      RETURN_IF_ERROR(f);
      if (report.Baseline) f->BaselineState = change == nullptr ? "new" : analyzer::StateOf(*change, written[i]);
      out.push_back(std::move(*f));
    }
  }
  if (change == nullptr) return Ok();
  for (const Json& item : change->Resolved) {
    // A resolved item exists only in the baseline's JSON, so its fingerprint and files come from
    // there, while its level follows this run's rules.
    auto f = itemFinding(a, item, ItemLevelIn(report, a, item));
    RETURN_IF_ERROR(f);
    f->BaselineState = "absent";
    out.push_back(std::move(*f));
  }
  return Ok();
}

// The section of an analysis of the whole repository, when it has something to say; against a
// baseline, also when only the baseline's had.
kestrova::Status sectionFindings(const analyzer::Report& report, const Analysis& a, bool dormant,
                                 std::vector<Finding>& out) {
  const analyzer::AnalysisChange* change = report.Baseline ? report.Baseline->Of(a.Name) : nullptr;
  const analyzer::Result* r = analyzer::ResultOf(report, a.Name);
  // No result means no level, so wherever level is set below, r is not null and can be
  // dereferenced.
  const std::optional<Severity> level = r == nullptr ? std::nullopt : severityIn(report, a, dormant);
  auto fingerprint = FingerprintOf(a, Json::object());
  RETURN_IF_ERROR(fingerprint);
  Finding f;
  f.Of = &a;
  f.Fingerprint = std::move(*fingerprint);
  if (level) {
    f.Level = level;
    f.Message = a.Words(*r, *level);
    f.Properties = analyzer::ToJSON(r->Summary);
    if (report.Baseline) {
      if (change == nullptr || !change->Before) {
        f.BaselineState = "new";
      } else {
        // Equal severities are not enough for "unchanged": a section that stayed at warning while
        // one of its figures moved is "updated".
        f.BaselineState = change->Before != change->After || !change->Figures.empty() ? "updated" : "unchanged";
      }
    }
    out.push_back(std::move(f));
  } else if (change != nullptr && change->Before) {
    // The section had a severity in the baseline and has none now, which includes a section
    // silenced by a dormant window. It is listed at its old severity, with Properties left empty.
    f.Level = change->Before;
    f.Message = std::string(a.Title) + " had a finding of severity " + *change->Before +
                " in the baseline and has nothing to report in this run.";
    f.BaselineState = "absent";
    out.push_back(std::move(f));
  }
  return Ok();
}

}  // namespace

Expected<std::vector<Finding>> FindingsOf(const analyzer::Report& report) {
  const bool dormant = analyzer::IsDormant(report);
  std::vector<Finding> out;
  for (const Analysis& a : analyzer::Analyses()) {
    kestrova::Status done = Ok();
    // Identity is tested first, so an analysis with both Identity and Words is listed item by
    // item; one with neither adds nothing.
    if (!a.Identity.empty()) {
      done = listFindings(report, a, out);
    } else if (a.Words != nullptr) {
      done = sectionFindings(report, a, dormant, out);
    }
    RETURN_IF_ERROR(done);
  }
  return out;
}

std::optional<Severity> ItemLevelIn(const analyzer::Report& report, const Analysis& a, const Json& item) {
  const bool dormant = analyzer::IsDormant(report);
  // For a silenced analysis severityIn repeats the dormant test and returns nullopt, so ItemLevel
  // is not asked.
  if (a.ItemLevel == nullptr || (dormant && !a.KeepWhenDormant)) return severityIn(report, a, dormant);
  return a.ItemLevel(analyzer::ResultOrEmpty(report, a.Name), item);
}

// Each call changes the counts, so a finding is to be passed once. With PerRule 2, the third
// finding of a rule that passes the level returns false and raises overCap_ to 1, while the rule's
// own count stays at 2.
bool Carrier::Carry(const Finding& f) {
  // At info the ranks are not compared, so a finding without a level is carried too, whatever rank
  // nullopt has.
  if (cut_.Level != analyzer::SeverityInfo && analyzer::SeverityRank(f.Level) < analyzer::SeverityRank(cut_.Level)) {
    ++belowLevel_;
    return false;
  }
  // Rules are told apart by the address of their Analysis, so a copy of one would get a count and
  // a cap of its own.
  auto it = std::find_if(carried_.begin(), carried_.end(), [&](const auto& c) { return c.first == f.Of; });
  if (it == carried_.end()) it = carried_.insert(carried_.end(), {f.Of, 0});
  if (cut_.PerRule > 0 && it->second >= cut_.PerRule) {
    ++overCap_;
    return false;
  }
  ++it->second;
  return true;
}

std::optional<std::string> RepositoryFile(const analyzer::Report& report) {
  if (!report.TrackedAtHead) return std::nullopt;
  // Nearest the top, then a README, then byte order.
  auto rank = [](const std::string& path) {
    const size_t slash = path.rfind('/');
    std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    const bool readme = name == "readme" || name.starts_with("readme.");
    // Tuples compare from the left and false sorts before true: "z/README.md" (1, false) beats
    // "a/main.c" (1, true), and "main.c" (0, true) beats both.
    return std::tuple(std::count(path.begin(), path.end(), '/'), !readme, std::string_view(path));
  };
  const std::string* best = nullptr;
  for (const std::string& path : *report.TrackedAtHead) {
    if (best == nullptr || rank(path) < rank(*best)) best = &path;
  }
  if (best == nullptr) return std::nullopt;
  return *best;
}

std::string AtRepositoryFile(const Finding& f, const std::string& file) {
  return f.Message + " (This finding is about the repository as a whole, not about " + file +
         ": it is shown there because code scanning places every finding at a file.)";
}

bool AtHead(const analyzer::Report& report, const Finding& f) {
  if (!report.TrackedAtHead) return true;
  return std::all_of(f.Files.begin(), f.Files.end(),
                     [&](const std::string& file) { return report.TrackedAtHead->contains(file); });
}

Expected<std::string> FingerprintOf(const Analysis& a, const Json& item) {
  std::string key(a.Name);
  // The zero byte marks where the name ends, so that name "ab" with identity "c" and name "a" with
  // identity "bc" hash differently.
  key += '\0';
  key += analyzer::IdentityOf(a, item);
  auto digest = platform::Sha256Hex(key, 16);
  if (!digest) return Fail("fingerprint: " + digest.error().Message());
  return digest;
}

std::string PathURI(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : path) {
    // Where char is signed, a byte above 0x7F would be negative and index outside kHex. As
    // unsigned, the UTF-8 bytes C3 A9 become "%C3%A9".
    const auto b = static_cast<unsigned char>(c);
    const bool unreserved = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' ||
                            b == '.' || b == '_' || b == '~' || b == '/';
    if (unreserved) {
      out += c;
    } else {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 0xf];
    }
  }
  return out;
}

}  // namespace kestrova::report
