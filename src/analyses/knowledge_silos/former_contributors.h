#pragma once
// Knowledge that has left: the tracked files whose main contributor over the ownership horizon no
// longer commits, and what each of the most active authors would leave without a second owner.
// Computed only when a run asks for it (--with-former-contributors, or the policy's
// former_contributors.enabled); its own key of the JSON, beside the analyses' results.
//
// An author is who the knowledge silos name (the listing's author, by the .mailmap with --mailmap).
// A file's main contributor is the author of most of its commits over the horizon (mechanical
// commits left out, as for the silos); on a tie, the one of its latest commit. An author has left
// when their last commit (merges included) is older than inactive_months before the window's end.
// Bots (the ai_governance bot patterns against the author) neither leave nor orphan a file.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "analyzer/trends.h"
#include "platform/error.h"
#include "platform/json.h"
#include "policy/policy.h"

namespace kestrova::history {
class History;
}  // namespace kestrova::history

namespace kestrova::analyzer {

// A former contributor and the files of the scope they still lead.
struct FormerOwner {
  std::string Author;
  std::string LastCommit;  // YYYY-MM-DD, UTC
  int64_t Files = 0, Lines = 0;
  double FileShare = 0, LineShare = 0;  // of the scope's tracked files and their lines
};

// A file of the scope a former contributor leads.
struct HeldFile {
  std::string Filepath;
  std::string Owner;
  int64_t OwnerCommits = 0, TotalCommits = 0;  // over the horizon
  int64_t Lines = 0;
};

// One of the most active current authors, and the files they lead that no other current author
// knows: no other author who has not left made SecondOwnerShare of the file's commits.
struct LeavingRisk {
  std::string Author;
  int64_t WindowCommits = 0;  // non-merge commits in the window
  int64_t Files = 0, Lines = 0;
  double FileShare = 0, LineShare = 0;
};

struct FormerContributors {
  int64_t InactiveMonths = 0, OwnershipMonths = 0;  // the horizon read: at least the window
  double SecondOwnerShare = 0;                      // the share of a file's commits that knows it
  std::string ActiveSince;                          // YYYY-MM-DD, UTC: a commit since then is current
  int64_t FilesInScope = 0, LinesInScope = 0;       // the scope's tracked files at HEAD
  int64_t FilesOwned = 0;                           // of those, the ones with a commit over the horizon
  int64_t Authors = 0;                              // former contributors: commits in the horizon, none since
  int64_t FilesHeld = 0, LinesHeld = 0;             // files led by one of them, and their lines
  std::vector<FormerOwner> Owners;                  // those who lead a file, most files first, ties by name
  std::vector<HeldFile> Files;                      // most lines first, ties by path; cut to --max-results
  std::vector<LeavingRisk> Current;                 // the top_authors by window commits, most first
  int64_t OwnersFound = 0;                          // before the cut; not written to the JSON
};

// The months the figures read before the window's end: the rules' ownership months, at least the window.
int64_t FormerHorizon(const policy::Policy& rules, int64_t months);

// The figures over the history's horizon of the rules, for a window of `months` ending at `end`
// (now when none); the lists of owners and files are cut to maxResults (below 1: all of them).
// `sizes`, when the run counted them already (the page's change map), are the tracked files' lines;
// else they are counted here.
Expected<FormerContributors> ComputeFormerContributors(const history::History& history, const policy::Policy& rules,
                                                       int64_t months, std::optional<int64_t> end, int64_t maxResults,
                                                       const std::vector<FileSize>* sizes = nullptr);

// What the JSON holds under "former_contributors" (docs/report.schema.json).
platform::Json ToJSON(const FormerContributors& f);

}  // namespace kestrova::analyzer
