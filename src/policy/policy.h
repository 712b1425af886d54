#pragma once
// The rules a run judges a repository by: every threshold, keyword list, bot and AI pattern and
// scope default the analyses read, as one value. Two profiles are built in: "standard", the rules
// the program has always applied (the default: its outputs are those of a run without a policy),
// and "calibrated", tuned on real repositories so that their verdicts hold. A policy file
// (.kestrova.toml, or --config) starts from a profile and sets any of these; flags win over it.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::policy {

inline constexpr std::string_view kStandard = "standard";
inline constexpr std::string_view kCalibrated = "calibrated";

// A tool a pattern names: an AI tool by its commit message, or a bot by its author name.
// Patterns are RE2 expressions, matched anywhere in the text (RE2::PartialMatch).
struct ToolPattern {
  std::string Tool;
  std::string Pattern;
  bool operator==(const ToolPattern&) const = default;
};

// What the path-based analyses read.
struct Scope {
  std::vector<std::string> Extensions;        // without their dot; {"*"} for every file
  std::vector<std::string> Include, Exclude;  // .gitignore-style patterns
  bool ExcludeVendored = false;            // leave out what .gitattributes marks vendored, generated or documentation
  std::vector<std::string> VendoredPaths;  // .gitignore-style patterns of vendored and generated code, left out
  bool CountsByExtension = false;          // the file counts cover the extension list, as the lists do
  bool TrackedOnly = false;                // the lists leave out files no longer tracked at HEAD
  bool operator==(const Scope&) const = default;
};

// Commits that change files mechanically (a sweep, a release bump): left out of hotspots,
// knowledge silos, the bus factor and temporal coupling.
struct Mechanical {
  int64_t MaxFiles = 0;               // a commit changing more files than this; 0: no limit
  std::vector<std::string> Subjects;  // RE2 patterns a commit's subject matches
  bool operator==(const Mechanical&) const = default;
};

struct Hotspots {
  int64_t WarningChanges = 8;    // a file changed this often is a warning hotspot
  int64_t CriticalChanges = 20;  // and this often, a critical one
  // The share of the window's commits the top file must draw as well for the section's warning; 0:
  // its changes alone decide. In a busy repository eight changes a year are no concentration.
  double WarningShare = 0;
  // How many of the top hotspot files have the functions inside them named (the commits that
  // changed each, its line at HEAD); 0: none, and no diff is read.
  int64_t FunctionFiles = 0;
  bool operator==(const Hotspots&) const = default;
};

struct DeadCode {
  double WarningShare = 0.25;  // the share of tracked files unchanged in the window for a warning
  double CriticalShare = 0.5;  // and for critical
  bool OldestFirst = false;    // list the files by their last change, oldest first (else by path)
  // Date every tracked file in scope, not only the dead ones listed, and give their ages since the
  // last change as a distribution (the result's code_age); the page colours the change map by it.
  bool CodeAge = false;
  bool operator==(const DeadCode&) const = default;
};

struct Silos {
  double Concentration = 0.7;  // the main contributor's share of a file's commits
  int64_t MinCommits = 3;      // commits a file needs in the window to be judged
  int64_t WarningCount = 3;    // silos for a warning
  int64_t CriticalCount = 10;  // silos for critical
  bool RankByCommits = false;  // equal shares rank by the main contributor's commits, most first
  // Silos over the files judged, for a warning and for critical (with WarningCount silos at least,
  // so that one silo in a small project is not a finding); 0: the counts alone decide.
  double WarningShare = 0;
  double CriticalShare = 0;
  bool operator==(const Silos&) const = default;
};

struct Coupling {
  double Ratio = 0.5;            // shared commits over the commits of either file
  int64_t MinSharedCommits = 2;  // commits a pair must share
  int64_t MaxFiles = 300;        // commits changing more files than this are not read for pairs
  int64_t WarningPairs = 10;     // coupled pairs for the section's warning
  // A file and its own test (conversion.rb and conversion_test.rb, req_file.py and test_req_file.py)
  // changing together is how tests are kept, not a hidden dependency: such pairs are left out.
  bool SkipOwnTests = false;
  bool operator==(const Coupling&) const = default;
};

struct Velocity {
  std::vector<std::string> FixKeywords{"fix", "bug", "hotfix", "patch"};
  std::vector<std::string> FeatureKeywords{"feat", "feature", "add", "implement"};
  std::vector<std::string> RefactorKeywords{"refactor"};
  bool WholeWords = false;         // keywords match whole words only (else anywhere: "prefix" holds "fix")
  bool SkipMerges = false;         // merge commits are not counted
  bool ConventionalTypes = false;  // subjects that mostly carry a type ("feat:", "fix(x):") are read by it
  // Feature shares at or above which the trend is healthy, balanced, maintenance heavy; below the
  // last, firefighting.
  double Healthy = 0.7, Balanced = 0.5, MaintenanceHeavy = 0.3;
  bool SeverityByAlarm = false;  // firefighting is rated above maintenance heavy (else info, as healthy)
  // With ConventionalTypes: the share of the counted subjects that must carry a type for the
  // repository's subjects to be read by their types.
  double ConventionalShare = 0.5;
  // The feature share is of the feature and fix commits only (else of every counted commit): the
  // upkeep that is neither (docs, tests, dependency bumps) tells nothing of fixing against shipping.
  bool ShareOfFeaturesAndFixes = false;
  bool operator==(const Velocity&) const = default;
};

struct Merges {
  bool SoloByMergers = false;  // solo only when one person merges (else by reviewer diversity)
  double SoloDiversity = 0.1;  // mergers over merges at or below which the project reads as solo
  int64_t SoloMerges = 2;      // merges at or below which it reads as solo
  double ExemplarySelfMerges = 0.2, ExemplaryDiversity = 0.3;
  double WeakSelfMerges = 0.7;
  bool operator==(const Merges&) const = default;
};

struct AI {
  std::vector<ToolPattern> CoAuthors;  // against the message: a co-author trailer naming the tool
  std::vector<ToolPattern> Messages;   // against the message: a signature the tool writes
  std::vector<ToolPattern> Bots;       // against the author name
  std::string PullRequestMerge;        // against a merge's message: a forge's pull-request merge
  // Review beyond merge commits: a forge's squash merge (subject ending "(#N)", committed by the
  // forge), and Reviewed-by: / Approved-by: trailers.
  bool SquashMergesReviewed = false;
  bool ReviewTrailers = false;
  double Governed = 0.1;      // unreviewed share of AI commits at or below which AI use is governed
  double Uncontrolled = 0.7;  // and at or above which it is uncontrolled
  // With SquashMergesReviewed: the subject of a forge's squash merge, and the forges as committers
  // (each against "name <email>").
  std::string SquashMergeSubject = "\\(#\\d+\\)$";
  std::vector<std::string> ForgeCommitters{"^GitHub <noreply@github\\.com>$"};
  // With ReviewTrailers: against the message, a trailer naming a reviewer.
  std::string ReviewTrailer = "(?im)^(reviewed|approved)-by:";
  bool operator==(const AI&) const = default;
};

// Knowledge that has left: files led by authors who stopped committing, and what the most active
// authors would leave without a second owner. Off unless enabled (or --with-former-contributors).
struct FormerContributors {
  bool Enabled = false;
  int64_t InactiveMonths = 6;  // an author with no commit this long before the window's end has left
  // Months before the window's end over which a file's main contributor is decided (at least the
  // window): two years spans a release cycle or two of a large project and still forgets the
  // authors of code rewritten since.
  int64_t OwnershipMonths = 24;
  int64_t TopAuthors = 10;  // the most active current authors whose leaving is weighed
  // Another current author with this share of a file's commits over the horizon knows it too.
  double SecondOwnerShare = 0.2;
  bool operator==(const FormerContributors&) const = default;
};

struct Policy {
  std::string Profile{kStandard};
  policy::Scope Scope;
  policy::Mechanical Mechanical;
  policy::Hotspots Hotspots;
  policy::DeadCode DeadCode;
  policy::Silos Silos;
  policy::Coupling Coupling;
  policy::Velocity Velocity;
  policy::Merges Merges;
  policy::AI AI;
  policy::FormerContributors FormerContributors;  // knowledge that has left
  bool operator==(const Policy&) const = default;
};

// The profiles built in, in the order help lists them.
std::vector<std::string_view> Profiles();

// The built-in values of a profile (one of Profiles()); nullptr-free: an unknown name reads as standard.
Policy Builtin(std::string_view profile);

// The policy of a run without a policy file or profile: the standard profile.
const Policy& Standard();

}  // namespace kestrova::policy
