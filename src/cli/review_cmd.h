#pragma once
// `kestrova review <path> --base <rev>`: the risk of a change rather than of the repository. The
// files changed between the merge base of <rev> and HEAD are read against the history before the
// change: the analyses run with their window ending at the merge base's commit.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analyzer/model.h"
#include "platform/cli.h"
#include "platform/json.h"

namespace kestrova::cli {

// One path of `git diff --name-status` between the merge base and HEAD.
struct ChangedFile {
  char Status = 'M';    // A, C, D, M, R or T, as git gives it
  std::string Path;     // byte-exact, relative to the top of the repository
  std::string OldPath;  // where a rename or copy came from; the history is read under it
};

// The change as git gives it: the files, and the commits' authors (names as the run's git gives them).
struct Change {
  std::string Base;  // the merge base's hash
  std::vector<ChangedFile> Files;
  int64_t Commits = 0;
  std::vector<std::string> Authors;  // each once, in order of their first commit listed
};

// `git diff -z --name-status -M` output as files; nullopt for output that is not of that shape.
std::optional<std::vector<ChangedFile>> ParseNameStatus(std::string_view out);

// One thing a reviewer should know, at its level (info, warning or critical).
struct ReviewFinding {
  std::string Kind;  // a rule id: coupled-file-left-out, silo-of-another-author, hotspot, dormant-file, new-file
  std::string Level;
  std::string File;     // the changed file, as HEAD names it
  std::string Message;  // plain text; outputs escape it as they escape any outside text
  std::string Other;    // the coupled partner or the silo's owner, where the finding names one
  double Ratio = 0;     // the pair's coupling ratio, or the owner's share of the silo's commits
};

// What the history before the change says of one changed file in scope.
struct ReviewedFile {
  ChangedFile Change;
  bool New = false;                         // no history under its name before the change
  std::optional<int64_t> HotspotRank;       // 1 for the most changed file of the window
  std::optional<int64_t> Changes;           // its commits in the window
  std::optional<std::string> HotspotLevel;  // its own level in the hotspots list
  std::optional<int64_t> Lines;             // complexity × churn: its lines and score
  std::optional<double> Score;
  std::optional<std::string> SiloOwner;
  std::optional<std::string> DormantSince;  // dead code's last change, when the change brings it back
};

struct Review {
  Change Of;
  int64_t OutOfScope = 0;  // changed files the scope leaves out
  std::vector<ReviewedFile> Files;
  std::vector<ReviewFinding> Findings;  // most severe first, then by file
  // The policy judged by, when the outputs name it (a policy file read, or a profile other than
  // standard): analyze's rule.
  std::optional<analyzer::PolicyInForce> Policy;
};

// The findings of the change against the report of the history before it (a run with no cap on
// the lists, which need not date its dead files). inScope tells which changed paths the run's
// scope reads; lastChange, when a dormant file last changed before the change ("" unknown).
Review ReviewChange(const Change& change, const analyzer::Report& before,
                    const std::function<bool(const std::string&)>& inScope,
                    const std::function<std::string(const std::string&)>& lastChange);

// The review as JSON (docs/review.schema.json).
platform::Json ReviewJSON(const Review& r);

std::unique_ptr<platform::cli::Command> NewReviewCmd();

}  // namespace kestrova::cli
