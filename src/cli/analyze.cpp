/*
 * Implements the analyze command, from its flags to the written report and the exit status.
 * NewAnalyzeCmd registers the flags; when the command runs, ScopeFlags::Read merges the path and
 * policy flags with the loaded policy, and the result goes as one AnalyzeOptions to runAnalyze.
 * That checks the options, loads a baseline, calls the analysis function it was given, renders the
 * report in memory and only then writes it. analyzeWithGit is such an analysis function: it
 * settles selection, repository and window end before it starts the engine. Errors travel back as
 * values, and the first one ends the run.
 */
#include "cli/analyze.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <tuple>

#include "analyzer/analyses.h"
#include "analyzer/analyzer.h"
#include "analyzer/baseline.h"
#include "cli/markdown.h"
#include "cli/progress.h"
#include "cli/summary.h"
#include "cli/table.h"
#include "cli/trends_view.h"
#include "cli/version.h"
#include "git/git.h"
#include "git/window.h"
#include "history/cache.h"
#include "narrative/narrative.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/json.h"
#include "platform/strings.h"
#include "platform/trace.h"
#include "policy/policy_file.h"
#include "report/code_quality.h"
#include "report/findings.h"
#include "report/html.h"
#include "report/sarif.h"

namespace kestrova::cli {

namespace {

constexpr const char* kAnalyzeLong =
    "Analyze a local git repository and print the Kestrova tech-debt\n"
    "metrics. No network call \u2014 the command only runs git commands locally.\n"
    "\n"
    "By default the output is a human-readable summary. Use --output=json to\n"
    "get the full structured report, or --output=html for a standalone page to share.\n"
    "--output=sarif and --output=codequality write reports for code scanning in CI,\n"
    "--output=markdown one for a CI job summary or a pull request comment.";

// Every --output value, in the order help, errors and completions list them.
const std::vector<std::string> kFormats = {"summary", "json", "html", "table", "sarif", "codequality", "markdown"};

bool KnownFormat(const std::string& f) {
  // The match is exact, case included, so "JSON" is refused.
  return std::find(kFormats.begin(), kFormats.end(), f) != kFormats.end();
}

// "a, b or c".
std::string OneOf(const std::vector<std::string>& words) {
  // One word comes back as it is and none gives an empty string. The test also keeps words.back()
  // and end() - 1 below away from an empty vector.
  if (words.size() < 2) return platform::Join(words, "");
  return platform::Join(std::vector<std::string>(words.begin(), words.end() - 1), ", ") + " or " + words.back();
}

// The terminal view's layout: colour when it goes to a terminal; the width TableWidth chooses.
TableStyle TableStyleFor(const std::ostream& out, const AnalyzeOptions& opts) {
  TableStyle style;
  style.Rows = opts.MaxResults;
  // A terminal counts only when the text really goes there: no output file, the stream is the
  // process's own std::cout, and its descriptor is a tty. A string stream therefore gets the
  // layout for no terminal, even in a process started from one.
  const bool terminal = opts.OutputFile.empty() && &out == &std::cout && ::isatty(STDOUT_FILENO) == 1;
  style.Color = UseColor(terminal, std::getenv("NO_COLOR"));
  style.UTF8 = UTF8Locale(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));
  winsize ws{};
  // Stays 0 when there is no terminal to ask or the ioctl fails; TableWidth then has the flag and
  // COLUMNS to go by.
  const int columns = terminal && ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 ? ws.ws_col : 0;
  style.Width = TableWidth(opts.Width, terminal, columns, std::getenv("COLUMNS"));
  return style;
}

// The sections of the report at or above the --fail-on level, as "Title (severity)". Against a
// baseline, only what got worse counts: a section whose severity rose to the level, or new items
// of its list whose own level (report::ItemLevelIn) reaches it, whatever the section's.
std::vector<std::string> SectionsReaching(const analyzer::Report& report, const std::string& level) {
  // Ranks are compared rather than names, so a critical section also reaches --fail-on warning.
  const auto reaches = [&](const std::optional<analyzer::Severity>& s) {
    return analyzer::SeverityRank(s) >= analyzer::SeverityRank(level);
  };
  std::vector<std::string> reached;
  for (const analyzer::SectionSeverity& s : analyzer::SectionSeverities(report)) {
    // Without a baseline the section's own level decides alone, and its items are not looked at.
    if (!report.Baseline) {
      if (reaches(s.Level)) reached.push_back(std::string(s.Of->Title) + " (" + s.Level + ")");
      continue;
    }
    const analyzer::AnalysisChange* change = report.Baseline->Of(s.Of->Name);
    // A section the comparison holds nothing for counts as having had no severity before, so a
    // level ranked above none is a rise.
    const std::optional<analyzer::Severity> before = change == nullptr ? std::nullopt : change->Before;
    std::vector<std::string> why;
    // Both tests are needed: a section that was critical and still is has not got worse, and one
    // that rose from nothing to info has not reached warning.
    if (reaches(s.Level) && analyzer::SeverityRank(s.Level) > analyzer::SeverityRank(before)) {
      why.push_back(s.Level + ", was " + (before ? *before : std::string("nothing to say")));
    }
    // New items are judged one by one, so a single new critical item can trip the gate in a
    // section whose own level did not move.
    const size_t fresh =
        change == nullptr ? 0 : std::count_if(change->New.begin(), change->New.end(), [&](const platform::Json& item) {
          return reaches(report::ItemLevelIn(report, *s.Of, item));
        });
    if (fresh > 0) why.push_back(level + ", " + std::to_string(fresh) + " new " + (fresh == 1 ? "item" : "items"));
    // Both reasons can hold at once. With --fail-on warning, a section that rose from info to
    // critical and has two new items at the level or above reads "Title (critical, was info;
    // warning, 2 new items)".
    if (!why.empty()) reached.push_back(std::string(s.Of->Title) + " (" + platform::Join(why, "; ") + ")");
  }
  return reached;
}

// The rendered report to standard output or the output file, and the note naming an HTML file.
kestrova::Status writeOutput(std::ostream& out, std::ostream& err, const AnalyzeOptions& opts,
                             const std::string& text) {
  const std::string& format = opts.Output;
  RETURN_IF_ERROR(WriteOutput(out, opts.OutputFile, text));
  if (!opts.OutputFile.empty() && format == "html") {
    err << "HTML report written to " << platform::VisibleText(opts.OutputFile) << "\n";
    // Flushed before the stream is tested, so that a write that fails late is noticed here.
    err.flush();
    if (!err) return Fail("write /dev/stderr: " + platform::ErrnoText(EIO));
  }
  return Ok();
}

}  // namespace

// Writes text to file, or to standard output when file is empty. An error from creating the file
// is wrapped to say so; one from Commit is returned as it is.
kestrova::Status WriteOutput(std::ostream& out, const std::string& file, const std::string& text) {
  if (file.empty()) return WriteStandardOutput(out, text);
  auto created = platform::OutputFile::Create(file);
  if (!created) return Fail(Error::Wrap("create output file", std::move(created.error())));
  return created->Commit(text);
}

// Returns rules with the function listing, the code ages and the former contributors switched off.
// The policy is shared and const, so the change is made to a copy; when rules is null or has none
// of the three on, the same pointer comes back.
std::shared_ptr<const policy::Policy> WithoutAnalyzeExtras(const std::shared_ptr<const policy::Policy>& rules) {
  if (!rules || (rules->Hotspots.FunctionFiles == 0 && !rules->DeadCode.CodeAge && !rules->FormerContributors.Enabled))
    return rules;
  auto plain = std::make_shared<policy::Policy>(*rules);
  plain->Hotspots.FunctionFiles = 0;
  plain->DeadCode.CodeAge = false;
  plain->FormerContributors.Enabled = false;
  return plain;
}

// Gives the policy to record in the report's options, or an empty optional when named is false,
// which is no error. With null rules, the profile and hash recorded are those of the standard
// policy.
Expected<std::optional<analyzer::PolicyInForce>> NamedPolicy(const std::shared_ptr<const policy::Policy>& rules,
                                                             const std::string& file, bool named) {
  if (!named) return std::optional<analyzer::PolicyInForce>();
  const policy::Policy& inForce = rules ? *rules : policy::Standard();
  auto hash = policy::Hash(inForce);
  RETURN_IF_ERROR(hash);
  return std::optional<analyzer::PolicyInForce>(analyzer::PolicyInForce{inForce.Profile, file, std::move(*hash)});
}

kestrova::Status WriteStandardOutput(std::ostream& out, const std::string& text) {
  // The process's own standard output is written with write(2), whose errno says what went wrong
  // (a full disk, a closed pipe); a stream only knows that something did.
  if (&out == &std::cout) {
    // What the stream still buffers has to go out first: WriteAll bypasses that buffer, and
    // earlier output could otherwise appear after the text.
    out.flush();
    return platform::WriteAll(STDOUT_FILENO, text, "/dev/stdout");
  }
  // Another stream offers no errno to report, so its state after the flush is the only sign of a
  // failure, and EIO stands for whatever went wrong.
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.flush();
  if (!out) return Fail("write /dev/stdout: " + platform::ErrnoText(EIO));
  return Ok();
}

// Runs the analyses on the repository at opts.Path. What can refuse the options comes first: the
// patterns are parsed, the repository must have a commit, and --as-of is resolved. Only then does
// the engine start.
Expected<analyzer::Report> analyzeWithGit(const Context& ctx, const AnalyzeOptions& opts) {
  auto selection = parseSelection(opts.Include, opts.Exclude, opts.ExcludeVendored, opts.Folders, opts.ExtensionsGiven);
  RETURN_IF_ERROR(selection);
  // Without Rules the selection holds just what the options say; a policy can add its own vendored
  // paths to it.
  if (opts.Rules) {
    RETURN_IF_ERROR(history::AddPolicyScope(*selection, opts.Rules->Scope.VendoredPaths, opts.ExcludeVendoredFlag));
  }
  const git::Git g = RepoGit(opts.Path, opts.Mailmap);
  RETURN_IF_ERROR(requireCommits(ctx, g));
  auto asOf = ResolveAsOf(ctx, g, opts.AsOf);
  RETURN_IF_ERROR(asOf);
  // Cleared when the analysis ends, before anything is printed.
  // A trace shares standard error, line by line.
  const auto line = opts.Quiet || platform::Tracing() ? nullptr : ProgressLine::OnTerminal(STDERR_FILENO);
  // Left empty when no line is shown. The callback refers to line, so line has to outlive the
  // RunAll call.
  analyzer::ProgressFunc progress;
  if (line) {
    progress = [&line](std::string_view name, size_t done, size_t total) {
      // The + 1 turns a count from 0 into a position: done 2 of total 9 shows as "3/9".
      line->Set(std::string(name) + " " + std::to_string(done + 1) + "/" + std::to_string(total));
    };
  }
  // The html output gets the trends and file sizes whether or not --with-trends was given; for the
  // other outputs trends need the flag, and file sizes are not asked for.
  auto report = analyzer::RunAll(ctx, g, opts.Period, opts.MaxResults, opts.CostPerDevDayCents, opts.Extensions,
                                 *selection, progress,
                                 {.Trends = opts.WithTrends || opts.Output == "html",
                                  .FileSizes = opts.Output == "html",
                                  .CacheDir = CacheDirFor(opts.NoCache),
                                  .Rules = opts.Rules,
                                  .AsOf = *asOf,
                                  .DateDeadFiles = opts.DateDeadFiles,
                                  .FormerContributors = opts.WithFormerContributors});
  // The engine's error passes through explainFailure, which can name a partial clone as the cause.
  if (!report) return Fail(explainFailure(ctx, g, std::move(report.error())));
  // RunAll receives the mailmap choice only through g, so the report's options are completed here.
  report->Options.Mailmap = opts.Mailmap;
  return report;
}

// The top hotspot files --with-functions reads, where the policy asks for none.
constexpr int64_t kFunctionFiles = 10;

// Registers --as-of. The string returned is filled when the command line is parsed; left empty, it
// makes ResolveAsOf set no end, and the window ends now.
std::string* AsOfFlag(platform::cli::Command& cmd) {
  return cmd.Flags().String("as-of", "",
                            "End the window at this revision's commit (its committer time) or at this date or "
                            "date-time (2026-08-01 is midnight UTC; 2026-08-01T14:00:00+02:00), instead of now; "
                            "the same command then gives the same report");
}

// Has three outcomes: an empty optional when the text does not begin like a date, so that the
// caller can try it as a revision; seconds since 1970 for a valid date; and an error for text that
// begins like a date but is none. 2026-13-01 is thus an error and is not looked up as a revision.
Expected<std::optional<int64_t>> ParseAsOfDate(std::string_view text) {
  const auto digitAt = [&](size_t i) { return i < text.size() && text[i] >= '0' && text[i] <= '9'; };
  // YYYY-M: anything else is a revision.
  if (!(digitAt(0) && digitAt(1) && digitAt(2) && digitAt(3) && text.size() > 5 && text[4] == '-' && digitAt(5))) {
    return std::nullopt;
  }
  const auto invalid = [&] {
    return Fail("invalid argument " + platform::Quote(text) +
                " for \"--as-of\" flag: expected a revision, a date (2026-08-01) or a date-time "
                "(2026-08-01T12:00:00Z, 2026-08-01T14:00:00+02:00) from 1970 on");
  };
  // The read position, shared by number and sign. Each moves it past what it has read and leaves
  // it where it was on a mismatch, so the calls below have to follow the order of the text.
  size_t at = 0;
  // n digits at `at`, read as a number; -1 when they are not there.
  const auto number = [&](size_t n) -> int {
    int v = 0;
    for (size_t i = 0; i < n; ++i) {
      if (!digitAt(at + i)) return -1;
      v = v * 10 + (text[at + i] - '0');
    }
    at += n;
    return v;
  };
  const auto sign = [&](char c) {
    if (at >= text.size() || text[at] != c) return false;
    ++at;
    return true;
  };
  // A missing number is not refused at once: its -1 stays in the variable until the range test,
  // unless the next separator fails first. In 2026-8-01, number(2) finds no two digits at "8-",
  // the position stays on the 8, and the sign('-') after it refuses the text.
  const int year = number(4);
  if (!sign('-')) return invalid();
  const int month = number(2);
  if (!sign('-')) return invalid();
  const int day = number(2);
  // A date alone keeps these zeros and so means midnight UTC.
  int hour = 0, minute = 0, second = 0;
  int64_t offset = 0;
  if (at < text.size()) {
    if (!sign('T') && !sign(' ')) return invalid();
    hour = number(2);
    if (!sign(':')) return invalid();
    minute = number(2);
    // Seconds may be left out, and so may the zone: a time with neither Z nor an offset is read as
    // UTC.
    if (sign(':')) second = number(2);
    // Z only has to be consumed, since offset is already 0.
    if (sign('Z')) {
    } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
      const int64_t direction = text[at++] == '+' ? 1 : -1;
      const int hours = number(2);
      // The result is ignored because the colon is optional: +0200 and +02:00 read alike.
      sign(':');
      const int minutes = number(2);
      // These two numbers exist only in this branch, so a -1 in them must be refused here; the
      // range test below does not see them.
      if (hours < 0 || hours > 23 || minutes < 0 || minutes > 59) return invalid();
      // Seconds east of UTC, subtracted when the moment is put together: 14:00 at +02:00 has the
      // offset 7200 and becomes 12:00 UTC.
      offset = direction * (hours * 3600 + minutes * 60);
    }
  }
  // Refuses text left over after the last part read, as in 2026-08-01T12:00Zx, and the -1 of a
  // number that was not there. The day has no upper bound here, because that depends on the month.
  if (at != text.size() || year < 1970 || month < 1 || month > 12 || day < 1 || hour < 0 || hour > 23 || minute < 0 ||
      minute > 59 || second < 0 || second > 59) {
    return invalid();
  }
  const std::chrono::year_month_day date{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                                         std::chrono::day{static_cast<unsigned>(day)}};
  // Catches days the month does not have, such as 2026-02-30.
  if (!date.ok()) return invalid();
  // sys_days counts whole days from 1970-01-01, so 1970-01-02T00:00+02:00 gives 86400 - 7200 =
  // 79200.
  const int64_t t =
      std::chrono::sys_days{date}.time_since_epoch().count() * 86400 + hour * 3600 + minute * 60 + second - offset;
  // The year test alone is not enough: 1970-01-01T00:00+01:00 passes it and comes out at -3600.
  if (t < 0) return invalid();
  return std::optional<int64_t>(t);
}

// Turns the --as-of text into the end of the window. A date is tried first, so a branch called
// 2026-08-01 is read as the date; other text is looked up as a commit, whose time and hash are
// both kept. Empty text gives an empty optional.
Expected<std::optional<analyzer::WindowEnd>> ResolveAsOf(const Context& ctx, const git::Git& g,
                                                         const std::string& given) {
  if (given.empty()) return std::nullopt;
  auto date = ParseAsOfDate(given);
  RETURN_IF_ERROR(date);
  // date is an Expected around an optional: *date asks whether a date was read, **date is its
  // seconds. An end given this way has no commit hash.
  if (*date) return std::optional<analyzer::WindowEnd>(analyzer::WindowEnd{**date, ""});
  auto commit = git::ResolveCommit(ctx, g, given);
  RETURN_IF_ERROR(commit);
  // A name without a commit arrives as an empty optional and not as an error, so the message can
  // cover both readings that failed, revision and date.
  if (!*commit) {
    return Fail("invalid argument " + platform::Quote(given) + " for \"--as-of\" flag: " + g.RepoPath() +
                " has no commit of that name, and it is no date (2026-08-01) or date-time (2026-08-01T12:00:00Z)");
  }
  return std::optional<analyzer::WindowEnd>(analyzer::WindowEnd{(*commit)->Time, (*commit)->Hash});
}

int64_t* TableWidthFlag(platform::cli::Command& cmd, const std::string& usage) {
  return cmd.Flags().Int64("width", 0, usage);
}

kestrova::Status CheckTableWidth(const platform::cli::Command& cmd, int64_t width) {
  // 0 is also the flag's default, so Changed has to be asked: a run without --width passes, while
  // --width 0 is refused.
  if (!cmd.Flags().Changed("width") || width > 0) return Ok();
  return Fail("invalid argument " + platform::Quote(std::to_string(width)) +
              " for \"--width\" flag: expected a number of columns, 1 or more");
}

std::optional<std::string> CacheDirFor(bool noCache) {
  // The empty result is how analyzeWithGit passes --no-cache on to the engine.
  if (noCache) return std::nullopt;
  return history::DefaultCacheDir();
}

bool* NoCacheFlag(platform::cli::Command& cmd) {
  return cmd.Flags().Bool("no-cache", 0, false,
                          "Neither read nor keep what runs learn of the repository's history (kept in "
                          "$XDG_CACHE_HOME/kestrova, else ~/.cache/kestrova)");
}

// Builds the selection from pattern texts. The patterns keep their order, and the first that does
// not parse ends the call with an error naming its flag and text. Folders are taken as they stand;
// parseFolders is where they are checked and normalised.
Expected<history::PathSelection> parseSelection(const std::vector<std::string>& include,
                                                const std::vector<std::string>& exclude, bool excludeVendored,
                                                const std::vector<std::string>& folders, bool countByExtension) {
  history::PathSelection sel;
  sel.ExcludeMarked = excludeVendored;
  sel.CountByExtension = countByExtension;
  sel.Folders = folders;
  // One loop serves both lists. Each tuple holds the flag's name for the message, the texts given
  // and, by pointer, the list in sel that the parsed patterns go to.
  for (auto [flag, given, into] :
       {std::tuple{"--include", &include, &sel.Include}, std::tuple{"--exclude", &exclude, &sel.Exclude}}) {
    for (const std::string& text : *given) {
      auto p = history::PathPattern::Parse(text);
      if (!p) {
        return Fail("invalid argument " + platform::Quote(text) + " for " + platform::Quote(flag) +
                    " flag: " + p.error().Message());
      }
      into->push_back(std::move(*p));
    }
  }
  return sel;
}

// Registers the flags that choose what is read and by which rules, and keeps pointers to their
// values, which Read follows after the command line is parsed. The command is held by address,
// because Read also asks it which flags were given.
ScopeFlags::ScopeFlags(platform::cli::Command& cmd)
    : cmd_(&cmd),
      ext_(cmd.Flags().String("ext", platform::Join(analyzer::DefaultFileExtensions(), ","),
                              "File extensions the path-based analyses read, comma-separated, or * for every file")),
      include_(cmd.Flags().StringArray("include",
                                       "Read only paths matching this pattern (repeatable; vendor/**, *.min.js)")),
      exclude_(cmd.Flags().StringArray("exclude",
                                       "Leave out paths matching this pattern (repeatable; vendor/**, *.min.js)")),
      mailmap_(cmd.Flags().Bool("mailmap", 0, false,
                                "Name and count authors as the repository's .mailmap says (one person, one author)")),
      excludeVendored_(cmd.Flags().Bool(
          "exclude-vendored", 0, false,
          "Leave out what .gitattributes marks linguist-vendored, linguist-generated or linguist-documentation")),
      folders_(cmd.Flags().StringArray(
          "path", "Read only the commits and files under this folder of the repository (repeatable)")),
      profile_(cmd.Flags().String("profile", std::string(policy::kStandard),
                                  "The rules the analyses judge by: standard, or calibrated (tuned on real "
                                  "repositories); wins over the policy file's profile")),
      config_(cmd.Flags().String("config", "",
                                 "Read the policy from this TOML file instead of the repository's .kestrova.toml")),
      noConfig_(
          cmd.Flags().Bool("no-config", 0, false, "Read no policy file, even if the repository has a .kestrova.toml")) {
  std::vector<std::string> profiles;
  for (std::string_view p : policy::Profiles()) profiles.emplace_back(p);
  cmd.Flags().Choices("profile", profiles);
}

// Loads the policy, lays the given flags over its scope and returns the outcome. The flags are
// written into rules before the patterns are checked, the lists are copied into the Scope and the
// policy is shared, so that these agree with one another.
Expected<Scope> ScopeFlags::Read(const std::string& repo) const {
  const bool profileGiven = cmd_->Flags().Changed("profile");
  if (profileGiven) {
    const std::vector<std::string_view> profiles = policy::Profiles();
    if (std::find(profiles.begin(), profiles.end(), *profile_) == profiles.end()) {
      return Fail("invalid argument " + platform::Quote(*profile_) + " for \"--profile\" flag: expected " +
                  OneOf(std::vector<std::string>(profiles.begin(), profiles.end())));
    }
  }
  const bool configGiven = cmd_->Flags().Changed("config");
  if (configGiven && *noConfig_) return Fail("--config and --no-config cannot be given together");
  if (configGiven && config_->empty()) return Fail("invalid argument \"\" for \"--config\" flag: no file given");
  // The repository's own file is the default. The checks above rule out --config together with
  // --no-config, so at most one of the next two lines replaces it.
  policy::FileChoice file{policy::FileChoice::Where::Repository, repo};
  if (*noConfig_) file = {policy::FileChoice::Where::None, ""};
  if (configGiven) file = {policy::FileChoice::Where::Given, *config_};
  // An empty name says that no profile was asked for. Passing the flag's default instead would
  // look like a request for the standard profile and override the one in the policy file.
  auto loaded = policy::Load(profileGiven ? std::string_view(*profile_) : std::string_view(), file);
  RETURN_IF_ERROR(loaded);
  // Asked before Rules is moved out of loaded, while the object is still whole.
  const bool named = loaded->Named();
  policy::Policy rules = std::move(loaded->Rules);
  // A flag given wins over the policy's scope, and is what the policy in force holds.
  const bool extGiven = cmd_->Flags().Changed("ext");
  if (extGiven) {
    auto extensions = parseExtensions(*ext_);
    RETURN_IF_ERROR(extensions);
    rules.Scope.Extensions = std::move(*extensions);
  }
  for (auto [flag, given, into] :
       {std::tuple{"include", include_, &rules.Scope.Include}, std::tuple{"exclude", exclude_, &rules.Scope.Exclude}}) {
    if (cmd_->Flags().Changed(flag)) *into = *given;
  }
  // The flag alone asks for the attributes to be read: a profile or file that reads them already
  // says nothing of a repository that marks no file.
  const bool askedForMarks = *excludeVendored_ && !rules.Scope.ExcludeVendored;
  // Has to follow askedForMarks, which compares the flag with the policy's own value.
  if (*excludeVendored_) rules.Scope.ExcludeVendored = true;
  for (const char* flag : {"ext", "include", "exclude", "exclude-vendored"}) {
    if (!cmd_->Flags().Changed(flag)) continue;
    // Records the flag as the source of the setting, under the policy's key: exclude-vendored
    // becomes scope.exclude_vendored. For ext the key is not the flag's name but scope.extensions,
    // hence the case below.
    std::string key = std::string("scope.") + flag;
    std::replace(key.begin(), key.end(), '-', '_');
    loaded->Sources[key == "scope.ext" ? "scope.extensions" : key] = std::string("--") + flag;
  }
  // Parsed here only to refuse a bad pattern early, whether it came from a flag or from the
  // policy. The result is dropped: the Scope carries the texts, and analyzeWithGit parses them
  // again.
  auto selection = parseSelection(rules.Scope.Include, rules.Scope.Exclude);
  RETURN_IF_ERROR(selection);
  auto folders = parseFolders(*folders_);
  RETURN_IF_ERROR(folders);
  Scope scope{rules.Scope.Extensions,
              rules.Scope.Include,
              rules.Scope.Exclude,
              *mailmap_,
              rules.Scope.ExcludeVendored,
              std::move(*folders),
              extGiven || rules.Scope.CountsByExtension,
              nullptr,
              std::move(loaded->File),
              std::move(loaded->Sources),
              named,
              askedForMarks};
  // Moved last, because the list above still copies from rules. From here on the policy is shared
  // as const, and whoever wants it different makes a copy, as NewAnalyzeCmd does.
  scope.Rules = std::make_shared<const policy::Policy>(std::move(rules));
  return scope;
}

// Normalises the --path values to folders relative to the repository's top, in the order given and
// without repeats. An empty result stands for the whole repository, which is what no value at all
// gives too.
Expected<std::vector<std::string>> parseFolders(const std::vector<std::string>& given) {
  std::vector<std::string> out;
  bool everything = false;
  for (const std::string& text : given) {
    auto invalid = [&](const std::string& why) {
      return Fail("invalid argument " + platform::Quote(text) + " for \"--path\" flag: " + why);
    };
    if (text.empty()) return invalid("no folder given (use . for the whole repository)");
    if (text.starts_with('/')) return invalid("a folder of the repository, relative to its top, is expected");
    std::string folder;
    std::string_view rest = text;
    // Takes one step between slashes at a time and drops empty and "." steps: "./src//api/"
    // becomes "src/api", and a repeat spelled differently is recognised below.
    while (!rest.empty()) {
      const size_t slash = rest.find('/');
      const std::string_view step = rest.substr(0, slash);
      rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
      if (step.empty() || step == ".") continue;
      // Refused wherever it stands, even where the path would stay inside the repository, as in
      // src/../lib.
      if (step == "..") return invalid("a folder inside the repository is expected");
      if (!folder.empty()) folder += '/';
      folder += step;
    }
    // No step left means that the top itself was named, as by "." or "./".
    if (folder.empty()) {
      everything = true;
    } else if (std::find(out.begin(), out.end(), folder) == out.end()) {
      out.push_back(std::move(folder));
    }
  }
  // One value naming the top widens the run to everything, so --path src --path . is the same as
  // no --path. Decided after the loop, so that a bad value following the "." is still refused.
  if (everything) out.clear();
  return out;
}

// Words the error for a path that git::IsRepository refused, by asking where the path stands.
// Inside a repository it names the top to analyse, with the --path that limits the run unless the
// folder is empty; for a bare repository it suggests a clone. When Locate fails, the plain message
// is left.
kestrova::Error notARepository(const Context& ctx, const std::string& path) {
  auto standing = git::Git(path).Locate(ctx);
  if (standing && standing->Is == git::Standing::Kind::Inside) {
    const std::string limit = standing->Folder.empty() ? "" : ", or limit the run with --path " + standing->Folder;
    return Error(path + " is inside the git repository " + standing->Top + ": analyse " + standing->Top + limit);
  }
  if (standing && standing->Is == git::Standing::Kind::Bare) {
    return Error(path + ": a bare repository has no work tree to analyse; analyse a clone of it (git clone " +
                 platform::Quote(path) + ")");
  }
  return Error(path + " is not a git repository");
}

// Looks for a partial clone behind a failed analysis and, if there is one, wraps err in a message
// that says so. In the other cases, a failing configuration query included, err comes back
// unchanged.
kestrova::Error explainFailure(const Context& ctx, const git::Git& g, kestrova::Error err) {
  // A run that was cancelled needs no further cause, and no more git commands are started for it.
  if (ctx.Done()) return err;
  // "<key> <value>" a line; a promisor remote set to false leaves the clone whole.
  auto partial = g.Run(ctx, git::PartialCloneArgs());
  if (!partial) return err;
  bool leftObjects = false;
  for (const std::string& line : git::SplitLines(*partial)) {
    const size_t space = line.find(' ');
    // A line without a space has no value and does not count. One line with a value other than
    // "false" is enough, whatever the other lines say.
    const std::string_view value = space == std::string::npos ? "" : std::string_view(line).substr(space + 1);
    leftObjects = leftObjects || (!value.empty() && value != "false");
  }
  if (!leftObjects) return err;
  return Error::Wrap(g.RepoPath() +
                         " is a partial clone: git needs objects it left on its server, and kestrova never "
                         "fetches; analyse a full clone (git clone without --filter)",
                     std::move(err));
}

// Refuses a repository that has no commit, with a message of its own, before the analyses start.
// Other standings pass, and an error from Locate is returned as it is.
kestrova::Status requireCommits(const Context& ctx, const git::Git& g) {
  auto standing = g.Locate(ctx);
  RETURN_IF_ERROR(standing);
  if (standing->Is == git::Standing::Kind::NoCommits) return Fail(g.RepoPath() + ": no commits yet");
  return Ok();
}

git::Git RepoGit(const std::string& path, bool mailmap) {
  git::Git g(path);
  return mailmap ? g.WithMailmap() : g;
}

// Splits a comma-separated list into extensions without their dot, leaving out blanks and repeats:
// " .ts, tsx,,ts" gives ts and tsx.
Expected<std::vector<std::string>> parseExtensions(std::string_view list) {
  // Keeps a copy of the whole list for the messages, since the loop shortens list as it goes.
  auto invalid = [given = std::string(list)](const std::string& why) {
    return Fail("invalid argument " + platform::Quote(given) + " for \"--ext\" flag: " + why);
  };
  std::vector<std::string> out;
  while (true) {
    const size_t comma = list.find(',');
    std::string_view item = platform::TrimSpace(list.substr(0, comma));
    if (item.starts_with('.')) item.remove_prefix(1);
    // The wildcard makes the other items pointless, so it is returned alone and items after it are
    // not looked at. This has to come before the next test, which refuses a "*".
    if (item == history::kEveryExtension) return std::vector<std::string>{std::string(history::kEveryExtension)};
    // Without this, *.ts or src/a would be taken as an extension and could quietly match no file.
    if (item.find_first_of("/*?[") != std::string_view::npos) {
      return invalid(platform::Quote(std::string(item)) + " is not a file extension");
    }
    if (!item.empty() && std::find(out.begin(), out.end(), item) == out.end()) out.emplace_back(item);
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  if (out.empty()) return invalid("no extension given (use * for every file)");
  return out;
}

// Takes one run from its options to its exit status. The options are checked before analyze is
// called, so that a bad value does not cost an analysis, and the report is written before the gate
// is judged, so that a run failing --fail-on still leaves its report.
kestrova::Status runAnalyze(const Context& ctx, std::ostream& out, std::ostream& err, const AnalyzeOptions& opts,
                            const AnalyzeFunc& analyze) {
  const std::string& path = opts.Path;
  if (!git::IsRepository(path)) return Fail(notARepository(ctx, path));

  // The format is checked before anything runs or any file is touched, so a typo costs nothing.
  const std::string& format = opts.Output;
  if (!KnownFormat(format)) {
    return Fail("unknown output format " + platform::Quote(format) + " (expected " + OneOf(kFormats) + ")");
  }
  // An empty level means no gate. Info is not accepted here, unlike for the findings level below.
  if (!opts.FailOn.empty() && opts.FailOn != narrative::SeverityWarning && opts.FailOn != narrative::SeverityCritical) {
    return Fail("invalid argument " + platform::Quote(opts.FailOn) +
                " for \"--fail-on\" flag: expected critical or warning");
  }

  if (opts.FindingsLevel != analyzer::SeverityInfo && opts.FindingsLevel != analyzer::SeverityWarning &&
      opts.FindingsLevel != analyzer::SeverityCritical) {
    return Fail("invalid argument " + platform::Quote(opts.FindingsLevel) +
                " for \"--findings-level\" flag: expected info, warning or critical");
  }
  if (opts.FindingsPerRule < 0) {
    return Fail("invalid argument " + platform::Quote(std::to_string(opts.FindingsPerRule)) +
                " for \"--findings-per-rule\" flag: expected 0 (no cap) or more");
  }

  // A baseline that cannot be read stops the run before anything runs.
  std::optional<analyzer::Report> baseline;
  if (!opts.Baseline.empty()) {
    auto read = analyzer::LoadReport(opts.Baseline);
    RETURN_IF_ERROR(read);
    baseline = std::move(*read);
  }

  // Lists compare like with like: without --max-results, a run lists as many items as its
  // baseline did.
  AnalyzeOptions run = opts;
  // Only run, the copy handed to analyze, takes the baseline's limit; the table and markdown views
  // still show opts.MaxResults rows.
  if (baseline && !opts.MaxResultsGiven) run.MaxResults = baseline->Options.MaxResults;
  auto report = analyze(ctx, run);
  RETURN_IF_ERROR(report);
  // The policy is put into the report's options before the comparison and the renderers read them.
  auto named = NamedPolicy(opts.Rules, opts.PolicyFile, opts.PolicyNamed);
  RETURN_IF_ERROR(named);
  report->Options.Policy = std::move(*named);
  if (baseline) {
    report->Baseline = std::make_shared<analyzer::Comparison>(analyzer::Compare(*baseline, *report, opts.Baseline));
  }
  // Sent to err, so that warnings do not mix with a report on standard output.
  PrintWarnings(err, *report);

  // Render completely in memory; only then create or truncate the output file.
  std::string text;
  if (format == "summary") {
    text = renderSummary(path, opts.Period, *report);
  } else if (format == "table") {
    text = renderTable(path, opts.Period, *report, TableStyleFor(out, opts));
  } else if (format == "markdown") {
    text = renderMarkdown(path, opts.Period, *report, Version, MarkdownStyle{.Rows = opts.MaxResults});
  } else if (format == "json") {
    auto j = renderJSON(*report);
    RETURN_IF_ERROR(j);
    text = std::move(*j);
  } else if (format == "sarif" || format == "codequality") {
    // The level and the cap trim these two formats only; the gate further down still judges the
    // full report.
    const report::FindingsCut cut{opts.FindingsLevel, opts.FindingsPerRule};
    auto t = format == "sarif" ? report::RenderSARIF(*report, Version, cut) : report::RenderCodeQuality(*report, cut);
    RETURN_IF_ERROR(t);
    text = std::move(*t);
  } else {
    // This branch is html: KnownFormat lets through only the names in kFormats, and the others are
    // handled above. A name added to kFormats without a branch of its own would be rendered as
    // html.
    auto h = reportRenderHTML(*report, path);
    RETURN_IF_ERROR(h);
    text = std::move(*h);
  }

  auto written = writeOutput(out, err, opts, text);
  RETURN_IF_ERROR(written);
  if (opts.FailOn.empty()) return Ok();
  const std::vector<std::string> reached = SectionsReaching(*report, opts.FailOn);
  if (reached.empty()) return Ok();
  // Said once, in its own words: the run itself went well.
  err << "fail-on " << opts.FailOn << ": reached by " << platform::Join(reached, ", ") << "\n";
  err.flush();
  // The error carries the exit status as a detail, so that a reached gate can be told from a run
  // that went wrong.
  return Fail(Error::WithDetail("fail-on " + opts.FailOn + " reached", ExitStatus{kExitGateReached}));
}

void PrintWarnings(std::ostream& err, const analyzer::Report& report) {
  for (const std::string& w : report.Warnings) err << "Warning: " << platform::VisibleLines(w) << "\n";
  err.flush();
}

Expected<std::string> renderJSON(const analyzer::Report& report) {
  auto doc = platform::EncodeJSON(analyzer::ToJSON(report), 4);
  RETURN_IF_ERROR(doc);
  *doc += '\n';
  // The newline is added once encoding has succeeded, so that the output ends with a complete
  // line.
  return doc;
}

Expected<std::string> reportRenderHTML(const analyzer::Report& report, const std::string& repoPath) {
  return report::RenderHTML(narrative::Build(report), repoPath, Version, report);
}

// Builds the command around the analysis function it is given, so a caller can put another in the
// place of analyzeWithGit. The flags are registered here, but their values are read inside Run,
// when parsing has filled them.
std::unique_ptr<platform::cli::Command> NewAnalyzeCmd(AnalyzeFunc analyze) {
  auto cmd = std::make_unique<platform::cli::Command>();
  cmd->Use = "analyze <path>";
  cmd->Short = "Run the Kestrova git analysis engine on a local repository";
  cmd->Long = kAnalyzeLong;
  cmd->Footer = kExitStatusHelp;
  cmd->Args = platform::cli::ExactArgs(1);
  int64_t* period = cmd->Flags().Int64("period", 12, "Analysis window in months (3, 6, 12)");
  int64_t* maxResults = cmd->Flags().Int64("max-results", 50, "Maximum items returned per analyzer");
  std::string* output = cmd->Flags().String("output", "summary", "Output format: " + OneOf(kFormats));
  cmd->Flags().Choices("output", kFormats);
  std::string* outputFile =
      cmd->Flags().String("output-file", "", "Write output to this file instead of stdout (recommended for html)");
  int64_t* cost = cmd->Flags().Int64(
      "cost-per-dev-day-cents", 50000,
      "Cost per developer day in cents: only recorded, as cost_per_dev_day_cents in the json output's options; no "
      "other output shows it, and report does not send it");
  // Holds the address of the command. Returning the unique_ptr moves only the pointer, not the
  // command, so the copy of scopeFlags captured by Run stays valid.
  const ScopeFlags scopeFlags(*cmd);
  bool* quiet = cmd->Flags().Bool("quiet", 'q', false, "Show no progress line while the analyses run");
  std::string* failOn = cmd->Flags().String(
      "fail-on", "", "Exit with status 3 once a report section reaches this severity: critical or warning");
  cmd->Flags().Choices("fail-on", {std::string(narrative::SeverityCritical), std::string(narrative::SeverityWarning)});
  bool* withTrends = cmd->Flags().Bool(
      "with-trends", 0, false,
      "Add the window month by month and the bus factor: under \"trends\" in json, as sparklines ending the table");
  bool* withFunctions = cmd->Flags().Bool(
      "with-functions", 0, false,
      "Name the functions changed most inside the top 10 hotspot files (or as many as hotspots.function_files says)");
  std::string* baseline = cmd->Flags().String(
      "baseline", "",
      "Show what changed since this report (written earlier by --output json); --fail-on then counts only what got "
      "worse");
  bool* noCache = NoCacheFlag(*cmd);
  bool* withCodeAge = cmd->Flags().Bool("with-code-age", 0, false,
                                        "Date every tracked file: their ages since the last change under "
                                        "\"code_age\" in json, on the page and beside dead files (dead_code.code_age)");
  std::string* findingsLevel = cmd->Flags().String(
      "findings-level", "warning",
      "sarif and codequality carry the findings at or above this level: info (every one), warning or critical");
  cmd->Flags().Choices("findings-level", {std::string(analyzer::SeverityInfo), std::string(analyzer::SeverityWarning),
                                          std::string(analyzer::SeverityCritical)});
  int64_t* findingsPerRule = cmd->Flags().Int64(
      "findings-per-rule", 20, "sarif and codequality carry at most this many findings per analysis, 0 for no cap");
  std::string* asOf = AsOfFlag(*cmd);
  int64_t* width = TableWidthFlag(*cmd,
                                  "Columns of --output table; without it, the terminal's width, or off a terminal the "
                                  "COLUMNS variable (a positive whole number), else 80");
  bool* withFormer =
      cmd->Flags().Bool("with-former-contributors", 0, false,
                        "Add the files led by authors who stopped committing, and what the most active "
                        "authors would orphan: under \"former_contributors\" in json, a section in table, "
                        "markdown and html");
  // The capture copies the pointers to the flag values and not the values, so the command sees
  // what was parsed. analyze is moved in because the parameter ends with this function.
  cmd->Run = [=, analyze = std::move(analyze)](platform::cli::Command& c,
                                               const std::vector<std::string>& args) -> kestrova::Status {
    auto scope = scopeFlags.Read(args[0]);
    RETURN_IF_ERROR(scope);
    // The shared policy is const, so a changed copy takes its place. A policy that already asks
    // for the ages is left alone.
    if (*withCodeAge && !scope->Rules->DeadCode.CodeAge) {
      auto rules = std::make_shared<policy::Policy>(*scope->Rules);
      rules->DeadCode.CodeAge = true;
      scope->Rules = std::move(rules);
    }
    // A number set in the policy wins: with function_files at 3, --with-functions still means 3,
    // and only 0 becomes kFunctionFiles. The copy is taken from scope->Rules as it now stands, so
    // a change made for --with-code-age is kept.
    if (*withFunctions && scope->Rules->Hotspots.FunctionFiles == 0) {
      auto rules = std::make_shared<policy::Policy>(*scope->Rules);
      rules->Hotspots.FunctionFiles = kFunctionFiles;
      scope->Rules = std::move(rules);
    }
    // The terminal view shows ten findings an analysis unless told otherwise, Markdown five.
    int64_t rows = *maxResults;
    // Changed is asked rather than the value, so --max-results 50 is respected although it equals
    // the default.
    if (!c.Flags().Changed("max-results") && *output == "table") rows = kTableRows;
    if (!c.Flags().Changed("max-results") && *output == "markdown") rows = kMarkdownRows;
    // Checked for each output format, so --width 0 is refused with json as well, before any
    // analysis starts.
    RETURN_IF_ERROR(CheckTableWidth(c, *width));
    // The values are matched to the fields by position. Neighbours of the same type, such as
    // *output and *outputFile, could be swapped without an error from the compiler, so a new field
    // needs its value at the same place here.
    const AnalyzeOptions opts{args[0],
                              *period,
                              rows,
                              *output,
                              *outputFile,
                              *cost,
                              scope->Extensions,
                              *failOn,
                              scope->Include,
                              scope->Exclude,
                              scope->Mailmap,
                              scope->ExcludeVendored,
                              *quiet,
                              scope->Folders,
                              scope->ExtensionsGiven,
                              *withTrends,
                              c.Flags().Changed("max-results"),
                              *baseline,
                              *noCache,
                              scope->Rules,
                              scope->PolicyFile,
                              scope->PolicyNamed,
                              scope->ExcludeVendoredFlag,
                              *findingsLevel,
                              *findingsPerRule,
                              *asOf,
                              *width,
                              *withFormer};
    return runAnalyze(c.Ctx(), c.Out(), c.Err(), opts, analyze);
  };
  return cmd;
}

}  // namespace kestrova::cli
