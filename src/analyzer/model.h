#pragma once
// The outcome of one analysis run: the options it ran with and one Result per analyzer.
//
// Note on names: inside kestrova::analyzer, `Result` is the analyzer result record below; the
// error-carrying std::expected alias is spelled Expected<T> there.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "analyzer/trends.h"
#include "platform/json.h"
#include "platform/scalar.h"
#include "policy/policy.h"

namespace kestrova::analyzer {

// A summary value is a count, a ratio or a signal word.
using SummaryValue = platform::Scalar;
// Ordered by key bytes, which is the order every writer uses.
using Summary = std::map<std::string, SummaryValue>;

// What an analyzer found: a list of its records (std::vector<Item>) or one record, of a type its
// analysis defines with a field list (FieldsOf, fields.h). Empty only in hand-made reports;
// analyzers always fill it. Copies are deep.
class Items {
 public:
  Items() = default;
  template <class T>
  requires(!std::is_same_v<std::decay_t<T>, Items>)
      Items(T value);  // defined in fields.h, where the field lists are known
  Items(const Items& o) : held_(o.held_ ? o.held_->Clone() : nullptr) {}
  Items(Items&&) noexcept = default;
  Items& operator=(const Items& o) {
    if (this != &o) held_ = o.held_ ? o.held_->Clone() : nullptr;
    return *this;
  }
  Items& operator=(Items&&) noexcept = default;

  // The value when it is a T, else nullptr.
  template <class T>
  const T* Get() const {
    const auto* h = dynamic_cast<const Held<T>*>(held_.get());
    return h == nullptr ? nullptr : &h->Value;
  }
  template <class T>
  T* Get() {
    auto* h = dynamic_cast<Held<T>*>(held_.get());
    return h == nullptr ? nullptr : &h->Value;
  }
  bool Empty() const { return held_ == nullptr; }
  // Records held: list length, 1 for a single record, 0 when empty.
  int64_t Len() const { return held_ ? held_->Len() : 0; }
  // The records under their JSON field names; null when empty.
  platform::Json ToJSON() const { return held_ ? held_->ToJSON() : platform::Json(nullptr); }

 private:
  struct Holder {
    virtual ~Holder() = default;
    virtual std::unique_ptr<Holder> Clone() const = 0;
    virtual int64_t Len() const = 0;
    virtual platform::Json ToJSON() const = 0;
  };
  template <class T>
  struct Held;
  std::unique_ptr<Holder> held_;
};

struct Result {
  // Not an aggregate, so that the members below can be left out where a result is written
  // positionally (name, items, summary, run time).
  Result() = default;
  Result(std::string name, analyzer::Items items, analyzer::Summary summary = {}, int64_t executionMS = 0)
      : Name(std::move(name)), Items(std::move(items)), Summary(std::move(summary)), ExecutionMS(executionMS) {}

  std::string Name;
  analyzer::Items Items;
  analyzer::Summary Summary;
  int64_t ExecutionMS = 0;
  // Keys its JSON holds after the run time, in this order, when the analysis was asked for more
  // than its list (dead code's code_age).
  std::vector<std::pair<std::string, platform::Json>> Sections;
  // Neither of these is written to the JSON, whose keys stay as they are.
  // How many items a ranked list held before --max-results cut it; unset when the analysis did
  // not count them (ItemsFound then infers it).
  std::optional<int64_t> Found;
  // Figures other outputs (the payload) read that the JSON does not carry, by name.
  analyzer::Summary Internal;
  // The rules it was judged by, for its severity and words; none (a result read back from a
  // report): the standard profile's.
  std::shared_ptr<const policy::Policy> Rules;
};

// The key in Result::Internal of a file's whole months since its last change: this, then its path.
// Dead code writes one for every file it dates under code age; the page's change map reads them.
inline constexpr std::string_view kFileAgeKey = "age_months:";

// The rules a result was judged by.
inline const policy::Policy& RulesOf(const Result& r) {
  return r.Rules ? *r.Rules : policy::Standard();
}

// The policy a run judged by, named in every output when it is not the default (a policy file was
// read, or a profile other than standard chosen).
struct PolicyInForce {
  std::string Profile;
  std::string File;  // as the run named it; empty when none was read
  std::string Hash;  // policy::Hash of the rules in force: "sha256:<hex>"
  bool operator==(const PolicyInForce&) const = default;
};

// "calibrated profile, .kestrova.toml (sha256:0123456789ab)": the policy in a line.
std::string PolicyText(const PolicyInForce& p);

// Where a run's window ends under --as-of, in place of now.
struct WindowEnd {
  int64_t Time = 0;    // seconds since 1970
  std::string Commit;  // the commit --as-of named, when it named a revision
  bool operator==(const WindowEnd&) const = default;
};

// "2026-08-01T12:00:00Z": a moment in UTC, to the second.
std::string UTCText(int64_t unixSeconds);
// "2026-08-01T12:00:00Z", then " (commit <first 12 of the hash>)" for a revision.
std::string WindowEndText(const WindowEnd& end);

struct ReportOptions {
  int64_t CostPerDevDayCents = 0;
  std::vector<std::string> FileExtensions;
  int64_t MaxResults = 0;
  std::string PeriodEnd;
  std::string PeriodStart;
  std::vector<std::string> Paths;  // the folders the run was limited to; written only when there are some
  // The rest of the run's scope, each written only when given: the --include and --exclude patterns
  // as typed, --exclude-vendored, --mailmap, and whether --ext was given (its list then bounds the
  // file counts too, which otherwise cover every extension).
  std::vector<std::string> Include, Exclude;
  bool ExcludeVendored = false;
  bool Mailmap = false;
  bool CountsByExtension = false;
  // The window reached back past every commit: the whole history was read, and PeriodStart is the
  // earliest committer date of it. The outputs say so in words; the JSON says it by that date.
  bool FromFirstCommit = false;
  // The policy in force, written only when the outputs name it; none: the standard rules.
  std::optional<PolicyInForce> Policy = std::nullopt;
  // --as-of: where the window ends, named in every output; none: it ended when the run began.
  std::optional<WindowEnd> AsOf = std::nullopt;
};

struct Comparison;          // baseline.h
struct FormerContributors;  // analyses/knowledge_silos/former_contributors.h

struct Report {
  ReportOptions Options;
  std::map<std::string, Result> Results;
  // Said on standard error, never written to the report: a scope flag that selects nothing.
  std::vector<std::string> Warnings;
  // The window month by month, when the run was asked for it.
  std::optional<analyzer::Trends> Trends;
  // Every tracked file the lists read, with its lines and changes, when the run was asked for it.
  std::optional<std::vector<analyzer::FileSize>> FileSizes;
  // Knowledge that has left, when the run was asked for it.
  std::shared_ptr<const analyzer::FormerContributors> FormerContributors;
  // The change since the report given as --baseline, when one was.
  std::shared_ptr<const Comparison> Baseline;
  // The rules of the run; none: the standard profile's.
  std::shared_ptr<const policy::Policy> Rules;
  // The files tracked at HEAD that the run's scope keeps, so that code scanning points only at files
  // that exist; none (a report built by hand or read from a file): every file listed is taken to.
  // Never written to the JSON.
  std::shared_ptr<const std::unordered_set<std::string>> TrackedAtHead;
};

// Lenient summary readers: a missing key or a value of another kind reads as 0, 0.0 or "".
// A count stored as a double is truncated toward zero; a ratio stored as an integer is converted.
int64_t SummaryInt(const Summary& s, const std::string& key);
double SummaryFloat(const Summary& s, const std::string& key);
std::string SummaryText(const Summary& s, const std::string& key);

// The number of records in Items: list length, 1 for a single record, 0 for nothing.
inline int64_t ItemsLen(const Items& items) {
  return items.Len();
}

// How many items the named analysis found before --max-results cut its list: Result::Found when
// it counted them; else, for a ranked list that reached the cap, its totals key; else the items
// held (a single record is never capped). Fewer items held than this means the list was cut.
int64_t ItemsFound(std::string_view analysis, const Result& r, int64_t maxResults);

// JSON form of the report and its parts (records in declared order, maps in key order).
platform::Json ToJSON(const Report& r);
platform::Json ToJSON(const Result& r);
platform::Json ToJSON(const Summary& s);
// {"file": ..., "hash": ..., "profile": ...}, the file only when one was read.
platform::Json ToJSON(const PolicyInForce& p);

}  // namespace kestrova::analyzer
