#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "analyzer/analyzer.h"
#include "analyzer/model.h"
#include "git/git.h"
#include "platform/cli.h"
#include "platform/context.h"
#include "platform/error.h"
#include "policy/policy.h"

namespace kestrova::cli {

// One run of the command, as its command line gave it.
struct AnalyzeOptions {
  std::string Path;  // the repository, as typed
  int64_t Period = 12;
  int64_t MaxResults = 50;
  std::string Output = "summary";  // summary, json, html, table, sarif or codequality
  std::string OutputFile;          // empty: standard output
  int64_t CostPerDevDayCents = 50000;
  std::vector<std::string> Extensions = analyzer::DefaultFileExtensions();  // or {"*"}: every file
  std::string FailOn;                         // "", "warning" or "critical": exit 3 once a section reaches it
  std::vector<std::string> Include, Exclude;  // path patterns, as given
  bool Mailmap = false;                       // authors as the repository's .mailmap names them
  bool ExcludeVendored = false;      // leave out what .gitattributes marks vendored, generated or documentation
  bool Quiet = false;                // no progress line on a terminal
  std::vector<std::string> Folders;  // --path: the folders the run is limited to (none: everything)
  bool ExtensionsGiven = false;      // --ext was given: its list bounds the file counts too
  bool WithTrends = false;           // the window month by month in the JSON and the table
  bool MaxResultsGiven = false;      // --max-results was on the command line
  std::string Baseline = {};         // a JSON report written earlier, to show the change since; "" for none
  bool NoCache = false;              // neither read nor keep the history cache
  // The rules the analyses judge by; none: the standard profile's.
  std::shared_ptr<const policy::Policy> Rules = nullptr;
  // The policy file read, as named ("" for none), and whether the outputs name the policy in force
  // (a file was read or a profile other than standard chosen).
  std::string PolicyFile = {};
  bool PolicyNamed = false;
  // --exclude-vendored was given where the policy does not read the attributes already: attributes
  // that mark nothing are then worth a warning.
  bool ExcludeVendoredFlag = false;
  // What sarif and codequality carry: the findings at or above this level, at most this many per
  // analysis (0: no cap).
  std::string FindingsLevel = "warning";
  int64_t FindingsPerRule = 20;
  std::string AsOf = {};                // --as-of as given: where the window ends; "" for now
  int64_t Width = 0;                    // --width: the table's columns; 0: as TableWidth chooses without it
  bool WithFormerContributors = false;  // knowledge that has left, whatever the policy says

  // Dead code dates the files it lists (RunInputs::DateDeadFiles).
  bool DateDeadFiles = true;

  bool operator==(const AnalyzeOptions&) const = default;
};

// Produces the report of opts.Path. The command's own runs the analyzers through git; another can
// stand in to exercise the formats and the output file alone.
using AnalyzeFunc = std::function<Expected<analyzer::Report>(const Context& ctx, const AnalyzeOptions& opts)>;

// The eight analyses through git, with the default file extensions.
Expected<analyzer::Report> analyzeWithGit(const Context& ctx, const AnalyzeOptions& opts);

std::unique_ptr<platform::cli::Command> NewAnalyzeCmd(AnalyzeFunc analyze = analyzeWithGit);

// The command's work after its command line is read: the report goes to out (or the output file),
// notes to err. Nothing is written when the analysis or the rendering fails.
kestrova::Status runAnalyze(const Context& ctx, std::ostream& out, std::ostream& err, const AnalyzeOptions& opts,
                            const AnalyzeFunc& analyze);

// The refusal of a path that is not the top of a git repository: inside one, it names the top and
// the --path that limits a run to the folder; elsewhere "<path> is not a git repository".
kestrova::Error notARepository(const Context& ctx, const std::string& path);

// "<path>: no commits yet" when the repository has nothing to read, before any analysis asks.
kestrova::Status requireCommits(const Context& ctx, const git::Git& g);
// A failed run's error, with what to do when the repository is a partial clone: git then needs
// objects the clone left on its server, which no run fetches.
kestrova::Error explainFailure(const Context& ctx, const git::Git& g, kestrova::Error err);

// Findings per analysis in the terminal view when --max-results is not given.
inline constexpr int64_t kTableRows = 10;

// The exit status of a run whose report reached --fail-on.
inline constexpr int kExitGateReached = 3;

// The exit statuses, as the commands' help lists them.
inline constexpr const char* kExitStatusHelp =
    "Exit status:\n"
    "  0         success (a report queued for later included)\n"
    "  1         the run failed\n"
    "  3         analyze or review --fail-on reached (the output was written in full)\n"
    "  130, 143  interrupted by SIGINT or SIGTERM\n";

// The extension list of --ext: comma-separated, spaces around items and one leading '.' dropped,
// duplicates dropped, "*" alone for every file. Errors name the flag: "invalid argument ... for
// \"--ext\" flag: ...".
Expected<std::vector<std::string>> parseExtensions(std::string_view list);

// The folders of --path, each relative to the top of the repository: "./" and "." steps, repeated
// and trailing '/' dropped, repeats dropped. "." is the whole repository, and so no limit at all.
// An absolute path, a ".." step or an empty value is an error naming the flag.
Expected<std::vector<std::string>> parseFolders(const std::vector<std::string>& given);

// What the analyses read, as --path, --ext, --include, --exclude, --mailmap and --exclude-vendored
// gave it.
struct Scope {
  std::vector<std::string> Extensions, Include, Exclude;
  bool Mailmap = false;
  bool ExcludeVendored = false;
  std::vector<std::string> Folders;
  bool ExtensionsGiven = false;  // --ext was on the command line, or the policy's list bounds the counts
  // The rules of the run, from --profile and the policy file; their scope is the default of the
  // flags above, and the flags given are written back into it.
  std::shared_ptr<const policy::Policy> Rules;
  std::string PolicyFile;                            // as named; empty when none was read
  std::map<std::string, std::string> PolicySources;  // policy::Loaded::Sources, with the flags given
  bool PolicyNamed = false;                          // policy::Loaded::Named()
  bool ExcludeVendoredFlag = false;  // --exclude-vendored was given where the policy did not read the attributes
};

// The flags of a command that analyses that choose what it reads.
class ScopeFlags {
 public:
  explicit ScopeFlags(platform::cli::Command& cmd);
  // The values given, checked, with the policy file of the repository at `repo` (or --config's):
  // a bad list, pattern or policy file fails before anything runs.
  Expected<Scope> Read(const std::string& repo) const;

 private:
  const platform::cli::Command* cmd_;
  std::string* ext_;
  std::vector<std::string>* include_;
  std::vector<std::string>* exclude_;
  bool* mailmap_;
  bool* excludeVendored_;
  std::vector<std::string>* folders_;
  std::string* profile_;
  std::string* config_;
  bool* noConfig_;
};

// The --as-of flag of a command that analyses: the window ends at a revision's commit or a moment.
std::string* AsOfFlag(platform::cli::Command& cmd);
// A date or date-time of --as-of in seconds since 1970: "2026-08-01" is midnight UTC starting that
// day; "2026-08-01T12:00[:00]" is UTC, unless "Z" or an offset ("+02:00", "-0500") follows. nullopt
// for text that does not start as a date (a revision); an error, naming the flag, for one that
// does but is no valid date-time, or is before 1970.
Expected<std::optional<int64_t>> ParseAsOfDate(std::string_view text);
// The end --as-of gives: the moment of a date, else the commit git resolves the revision to, at its
// committer time; none for "". A revision git cannot resolve fails naming the flag.
Expected<std::optional<analyzer::WindowEnd>> ResolveAsOf(const Context& ctx, const git::Git& g,
                                                         const std::string& given);

// The --width flag of a command with --output table, with its help text, and its check: 0 and
// below are refused when given (0, its default, leaves the width to the command).
int64_t* TableWidthFlag(platform::cli::Command& cmd, const std::string& usage);
kestrova::Status CheckTableWidth(const platform::cli::Command& cmd, int64_t width);

// The folder of the history cache, unless noCache (--no-cache) or no folder can be named.
std::optional<std::string> CacheDirFor(bool noCache);

// The --no-cache flag of a command that analyses.
bool* NoCacheFlag(platform::cli::Command& cmd);

// The git runner of a run: the repository, with its .mailmap when asked for.
git::Git RepoGit(const std::string& path, bool mailmap);

// What a run reads: the patterns of --include and --exclude (an error names the flag and the
// pattern), with --exclude-vendored and the folders of --path as given.
// When --ext was given (countByExtension), its list bounds the file counts too.
Expected<history::PathSelection> parseSelection(const std::vector<std::string>& include,
                                                const std::vector<std::string>& exclude, bool excludeVendored = false,
                                                const std::vector<std::string>& folders = {},
                                                bool countByExtension = false);

// A command's output on out: the process's standard output through write(2), so that a failure
// says why; another stream (a test's) as it is.
kestrova::Status WriteStandardOutput(std::ostream& out, const std::string& text);

// The output to the file of --output-file, written whole or not at all; to out when file is empty.
kestrova::Status WriteOutput(std::ostream& out, const std::string& file, const std::string& text);

// The rules with what only analyze's outputs show switched off (the functions inside hotspots, code
// age, knowledge that has left): for review and report, which show none of them and would read
// them for nothing. The same pointer when none is on.
std::shared_ptr<const policy::Policy> WithoutAnalyzeExtras(const std::shared_ptr<const policy::Policy>& rules);

// The policy the outputs name (when named: a policy file was read or a profile other than standard
// chosen), with its hash; nullopt for the default.
Expected<std::optional<analyzer::PolicyInForce>> NamedPolicy(const std::shared_ptr<const policy::Policy>& rules,
                                                             const std::string& file, bool named);

// The report's warnings on err, one "Warning: ..." line each.
void PrintWarnings(std::ostream& err, const analyzer::Report& report);

// The report as one indented JSON document followed by a newline.
Expected<std::string> renderJSON(const analyzer::Report& report);

// The standalone HTML page for the report of the repository at repoPath (as typed).
Expected<std::string> reportRenderHTML(const analyzer::Report& report, const std::string& repoPath);

}  // namespace kestrova::cli
