#include "git/queries.h"

#include <algorithm>
#include <cstdlib>
#include <initializer_list>

#include "git/window.h"

namespace kestrova::git {
namespace {

// "--full-history", "--" and the pathspecs; nothing for none.
void appendPaths(std::vector<std::string>& args, const std::vector<std::string>& paths, bool walk = true) {
  if (paths.empty()) return;
  if (walk) args.push_back("--full-history");
  args.push_back("--");
  args.insert(args.end(), paths.begin(), paths.end());
}

LogOptions windowLog(const Window& w, std::string_view format) {
  LogOptions o;
  o.Format = format;
  o.Since = w.Since;
  o.Until = w.Until;
  o.Paths = w.Pathspecs;
  return o;
}

// The commits reachable from the merge but not from its first parent: the merge commit itself and
// what it brought in.
std::vector<std::string> mergeRangeArgs(const std::string& merge, std::string_view format) {
  LogOptions o;
  o.Format = format;
  o.RevisionRange = merge + "^1.." + merge;
  return LogArgs(o);
}

// These arguments after the settings of a git that reads objects from all over the history: pack
// files mapped through 32 MiB windows, at most 128 MiB of them. git maps up to 8 GiB and keeps what
// it read mapped: over a gigabyte on a million commits. Listings of the window read a bounded part
// of history and keep git's defaults.
std::vector<std::string> wholeHistory(std::vector<std::string> args) {
  args.insert(args.begin(), {"-c", "core.packedGitLimit=128m", "-c", "core.packedGitWindowSize=32m"});
  return args;
}

// How a row knows its command lines: the subcommand, then words each of which must stand among the
// options before "--" ("x*": one starting with x; "*x*": one holding x). The first row
// that fits names it.
struct Shape {
  std::string_view Subcommand;
  std::initializer_list<std::string_view> Words;
};

struct Row {
  Query Info;
  Shape Is;
};

// In the order a run starts them.
const Row kRows[] = {
    {{"head commit", "whether the folder is a repository with a commit at HEAD", "Git::Locate"},
     {"rev-parse", {"--verify", "--quiet"}}},
    {{"work tree top", "which work tree a folder that is no repository lies in", "Git::Locate"},
     {"rev-parse", {"--show-toplevel"}}},
    {{"bare repository", "whether a folder in no work tree is a bare repository", "Git::Locate"},
     {"rev-parse", {"--is-bare-repository"}}},
    {{"as-of commit", "the commit --as-of names and its committer time, where the window ends", "ResolveCommit"},
     {"log", {"--no-walk", "--format=%H %ct"}}},
    {{"run start", "the git directory, the files that change parents, the window's start and the head, in one answer",
      "SplitRunStart, then each part's reader"},
     {"rev-parse", {"--absolute-git-dir", "--since=*"}}},
    {{"history identity", "which repository and view of its history the cache keeps", "HistoryIdentityOf"},
     {"rev-parse", {"--absolute-git-dir"}}},
    {{"window start", "where git reads the window's start", "OpenWindow"}, {"rev-parse", {"--since=*"}}},
    {{"function setup", "where a git directory of the run's own reads the repository's objects, for the functions",
      "git::FunctionChanges"},
     {"rev-parse", {"--path-format=absolute"}}},
    {{"attributes path", "where info/attributes is, which is checked before git reads it", "CheckLocalFiles"},
     {"rev-parse", {"--git-path"}}},
    {{"replace refs", "the replace refs, which change the parents git shows", "HistoryIdentityOf"},
     {"for-each-ref", {}}},
    {{"replace refs used", "whether git uses the replace refs", "HistoryIdentityOf"},
     {"config", {"core.useReplaceRefs"}}},
    {{"partial clone", "after a failure: whether the clone left objects on its server, which no run fetches",
      "cli::explainFailure"},
     {"config", {"--get-regexp"}}},
    {{"tracked files", "the files tracked now: dead code, the scope's checks, the change map", "SplitNul"},
     {"ls-files", {}}},
    {{"older commit", "whether any commit is older than the window's start", "OpenWindow"},
     {"rev-list", {"-1", "--until=*"}}},
    {{"commit times", "the earliest committer date, where the window reaches back past every commit", "OpenWindow"},
     {"rev-list", {"--timestamp", "--end-of-options"}}},
    {{"earlier commits",
      "the commits of the ownership horizon before the window, where knowledge that has left is asked for",
      "history::ParseCommits"},
     {"log", {"--name-status", "--no-merges"}}},
    {{"window", "the window's commits, each with its committer and what it changed", "history::ParseCommits"},
     {"log", {"--name-status"}}},
    {{"window merges", "every merge of the window, where folders leave some out of the window's listing",
      "history::ParseCommits"},
     {"log", {"--merges", "-z"}}},
    {{"marked paths", "the paths .gitattributes marks vendored, generated or documentation", "ParseMarkedPaths"},
     {"check-attr", {}}},
    {{"function log", "the hunk headers of the top hotspots' changes in the window, which name their functions",
      "ParseFunctionLog"},
     {"log", {"-U0"}}},
    {{"function blobs", "the top hotspots at head, where each function's line is found", "git::FunctionChanges"},
     {"cat-file", {"--batch"}}},
    {{"commit listing", "every commit with its parents, tree, date and author: merge ranges, the last-change walk",
      "CommitListing"},
     {"rev-list", {"--parents"}}},
    {{"tree reader", "tree objects the last-change walk compares", "TreeReader"}, {"cat-file", {"--batch-command"}}},
    {{"folder reader", "the objects at folders of commits, which git resolves itself", "TreeReader"},
     {"cat-file", {"--batch-command=%(objectname)"}}},
    {{"change listing", "what each commit changed against its first parent, while many paths wait for a date",
      "ChangeListing"},
     {"log", {"--no-renames", "--diff-merges=first-parent"}}},
    {{"merge authors", "who made the commits a merge brought in, where the listing cannot say", "MergedAuthors"},
     {"log", {"--format=format:%an", "*^1..*"}}},
    {{"merge commits", "the commits a merge brought in, where the listing cannot say", "MergedCommits"},
     {"log", {"--format=format:%H", "*^1..*"}}},
    {{"last change", "a path's last change, where the walk cannot say", "Git::LogFileLastDate"},
     {"log", {"-1", "--format=%cI"}}},
    {{"commit count", "the commits on HEAD, for the report", "CommitCount"}, {"rev-list", {"--count"}}},
    {{"first author time", "the repository's age, for the report", "FirstCommitTime"}, {"log", {"--reverse"}}},
    {{"authors", "the authors over all refs by the .mailmap, for the report", "Git::Shortlog"}, {"shortlog", {}}},
    {{"author identities", "the authors over all refs as written, when the .mailmap cannot be read", "Git::Shortlog"},
     {"log", {"--all"}}},
    {{"merge base", "where the reviewed change starts: the merge base of --base and HEAD", "cli::ResolveBase"},
     {"merge-base", {}}},
    {{"changed files", "the files the reviewed change touches, renames with their old path", "cli::ParseNameStatus"},
     {"diff", {"--name-status"}}},
    {{"change commits", "the reviewed change's commits and their authors", "cli::ReadChange"},
     {"log", {"--format=format:%H%x00%a*"}}},
    {{"last change before", "when a dormant file the reviewed change brings back last changed before it",
      "cli::DormantSince"},
     {"log", {"--format=format:%cI", "-1"}}},
};

bool fits(const Shape& shape, std::span<const std::string> args) {
  if (args.empty() || args.front() != shape.Subcommand) return false;
  // What follows "--" are paths, which can read like any option.
  auto rest = args.subspan(1);
  rest = rest.first(static_cast<size_t>(std::find(rest.begin(), rest.end(), "--") - rest.begin()));
  return std::all_of(shape.Words.begin(), shape.Words.end(), [&](std::string_view word) {
    return std::any_of(rest.begin(), rest.end(), [&](const std::string& a) {
      if (word.starts_with('*') && word.ends_with('*')) {
        return a.find(word.substr(1, word.size() - 2)) != std::string::npos;
      }
      if (word.ends_with('*')) return std::string_view(a).starts_with(word.substr(0, word.size() - 1));
      return a == word;
    });
  });
}

}  // namespace

std::vector<std::string> LogArgs(const LogOptions& o) {
  std::vector<std::string> args{"log"};
  if (!o.Format.empty()) args.push_back("--format=" + o.Format);
  if (!o.Since.empty()) args.push_back("--since=" + o.Since);
  if (!o.Until.empty()) args.push_back("--until=" + o.Until);
  args.insert(args.end(), o.ExtraArgs.begin(), o.ExtraArgs.end());
  if (!o.RevisionRange.empty()) args.push_back(o.RevisionRange);
  appendPaths(args, o.Paths);
  return args;
}

std::vector<std::string> HeadCommitArgs() {
  return {"rev-parse", "--verify", "--quiet", "--end-of-options", "HEAD^{commit}"};
}

std::vector<std::string> WorkTreeTopArgs() {
  return {"rev-parse", "--show-toplevel", "--show-prefix"};
}

std::vector<std::string> IsBareArgs() {
  return {"rev-parse", "--is-bare-repository"};
}

// "--" keeps a name that is also a path a revision; after --end-of-options no name reads as an option.
std::vector<std::string> AsOfCommitArgs(const std::string& revision) {
  return {"log", "-1", "--no-walk", "--format=%H %ct", "--end-of-options", revision + "^{commit}", "--"};
}

std::vector<std::string> RunStartArgs(const Window& w) {
  return {"rev-parse",          "--absolute-git-dir", "--git-path",       "info/attributes",
          "--git-path",         "info/grafts",        "--git-path",       "shallow",
          "--since=" + w.Since, "--verify",           "--end-of-options", "HEAD^{commit}"};
}

std::vector<std::string> AttributesPathArgs() {
  return {"rev-parse", "--git-path", "info/attributes"};
}

std::vector<std::string> HistoryIdentityArgs() {
  return {"rev-parse", "--absolute-git-dir", "--git-path",       "info/grafts",  "--git-path",
          "shallow",   "--verify",           "--end-of-options", "HEAD^{commit}"};
}

std::vector<std::string> WindowStartArgs(const Window& w) {
  return {"rev-parse", "--since=" + w.Since};
}

std::vector<std::string> ReplaceRefsArgs() {
  const char* base = std::getenv("GIT_REPLACE_REF_BASE");
  std::string refBase = base != nullptr && *base != '\0' ? base : "refs/replace/";
  while (refBase.size() > 1 && refBase.ends_with('/')) refBase.pop_back();
  return {"for-each-ref", "--format=%(objectname) %(refname)", "--end-of-options", refBase};
}

std::vector<std::string> UseReplaceRefsArgs() {
  return {"config", "--type=bool", "--default=true", "--get", "core.useReplaceRefs"};
}

std::vector<std::string> PartialCloneArgs() {
  return {"config", "--get-regexp", R"(^(extensions\.partialclone|remote\..*\.promisor)$)"};
}

std::vector<std::string> OlderCommitArgs(const std::string& since, const std::string& head) {
  return {"rev-list", "-1", "--timestamp", "--until=" + since, head.empty() ? "HEAD" : head};
}

// A commit's committer date may be older than its parent's: the earliest is not always a root's.
std::vector<std::string> CommitTimesArgs(const std::string& head) {
  return {"rev-list", "--timestamp", "--end-of-options", head.empty() ? "HEAD" : head};
}

std::vector<std::string> WindowLogArgs(const Window& w) {
  LogOptions o = windowLog(w, CommitLogFormat);
  o.ExtraArgs = {"-z", "--name-status"};
  if (!w.Pathspecs.empty()) o.ExtraArgs.emplace_back("--diff-merges=first-parent");
  return LogArgs(o);
}

std::vector<std::string> EarlierLogArgs(const Window& w) {
  LogOptions o = windowLog(w, CommitLogFormat);
  o.ExtraArgs = {"-z", "--name-status", "--no-merges"};
  return LogArgs(o);
}

std::vector<std::string> WindowMergesArgs(const Window& w) {
  LogOptions o = windowLog(w, CommitLogFormat);
  o.ExtraArgs = {"-z", "--merges"};
  o.Paths.clear();
  return LogArgs(o);
}

std::vector<std::string> LsFilesArgs(const std::vector<std::string>& paths) {
  std::vector<std::string> args{"ls-files", "-z"};
  appendPaths(args, paths, false);
  return args;
}

std::vector<std::string> MarkedPathsArgs() {
  return {"check-attr", "--stdin", "-z", "linguist-vendored", "linguist-generated", "linguist-documentation"};
}

std::vector<std::string> CommitListingArgs() {
  return wholeHistory({"rev-list", "--timestamp", "--parents", "--format=%x1f%T%x1f%cI%x1f%an", "HEAD"});
}

// Trees are read from all over the history, and stored as deltas of one another, so the cache of
// delta bases stays at git's usual size, whatever the user's settings: with 8 MiB, dating every
// dead file of a 100,000-commit history took 1.8 times as long. Answers are buffered by git until
// asked for with "flush", so that they come in few writes.
std::vector<std::string> TreeReaderArgs() {
  return wholeHistory({"-c", "core.deltaBaseCacheLimit=96m", "cat-file", "--batch-command", "--buffer"});
}

// Only names are printed: asking an object's type would walk its delta chain, all over the pack.
// The small cache of delta bases costs nothing measurable here.
std::vector<std::string> FolderReaderArgs() {
  return wholeHistory({"-c", "core.deltaBaseCacheLimit=8m", "cat-file", "--batch-command=%(objectname)", "--buffer"});
}

// Renames are a deletion and an addition here, as git's own simplification of history sees them;
// a merge is diffed against its first parent; the listing walks as `git rev-list HEAD` does.
std::vector<std::string> ChangeListingArgs() {
  return wholeHistory({"log", "-z", "--name-only", "--no-renames", "--no-relative", "--diff-merges=first-parent",
                       "--format=%x00%H", "HEAD"});
}

std::vector<std::string> MergeAuthorsArgs(const std::string& merge) {
  return mergeRangeArgs(merge, "format:%an");
}

std::vector<std::string> MergeCommitsArgs(const std::string& merge) {
  return mergeRangeArgs(merge, "format:%H");
}

std::vector<std::string> LastChangeArgs(const std::string& path) {
  return {"log", "-1", "--format=%cI", "--", path};
}

std::vector<std::string> HeadCommitCountArgs() {
  return {"rev-list", "--count", "HEAD"};
}

std::vector<std::string> FirstAuthorTimeArgs() {
  return {"log", "--reverse", "--format=%at"};
}

std::vector<std::string> ShortlogArgs() {
  return {"shortlog", "-sne", "--all"};
}

std::vector<std::string> AuthorIdentsArgs() {
  return {"log", "--all", "--format=%an <%ae>"};
}

std::vector<std::string> MergeBaseArgs(const std::string& revision) {
  return {"merge-base", "--end-of-options", revision, "HEAD"};
}

// No rename limit of the user's decides which renames are seen; --no-relative reads every path
// from the top, whatever diff.relative says.
std::vector<std::string> ChangedFilesArgs(const std::string& base) {
  return {"diff", "-z", "--name-status", "-M", "--no-relative", "--no-ext-diff", "--end-of-options", base,
          "HEAD", "--"};
}

std::vector<std::string> LastChangeBeforeArgs(const std::string& base, const std::string& path) {
  LogOptions o;
  o.Format = "format:%cI";
  o.ExtraArgs = {"-1", "--end-of-options"};
  o.RevisionRange = base;
  std::vector<std::string> args = LogArgs(o);
  args.push_back("--");
  args.push_back(":(literal)" + path);
  return args;
}

std::vector<std::string> ChangeCommitsArgs(const std::string& base) {
  LogOptions o;
  o.Format = "format:%H%x00%an";
  o.ExtraArgs = {"-z", "--end-of-options"};
  o.RevisionRange = base + "..HEAD";
  std::vector<std::string> args = LogArgs(o);
  args.push_back("--");
  return args;
}

std::vector<std::string> FunctionSetupArgs() {
  return {"rev-parse",
          "--path-format=absolute",
          "--git-path",
          "objects",
          "--git-path",
          "shallow",
          "--git-path",
          "info/grafts",
          "--show-object-format",
          "--verify",
          "--end-of-options",
          "HEAD^{commit}"};
}

// Only the commits given are diffed, none walked. Colour, rename detection and the patch's options
// are held here, as no configuration of the user's or the repository's reaches the git directory
// this runs in.
std::vector<std::string> FunctionLogArgs(const std::vector<std::string>& files) {
  std::vector<std::string> args = {"log",
                                   "--no-walk=unsorted",
                                   "--stdin",
                                   "--format=%x00%H",
                                   "--no-renames",
                                   "--no-textconv",
                                   "--no-ext-diff",
                                   "--no-color",
                                   "-p",
                                   "-U0"};
  appendPaths(args, files, false);
  return args;
}

std::vector<std::string> FunctionBlobsArgs() {
  return {"cat-file", "--batch"};
}

std::span<const Query> Queries() {
  static const std::vector<Query> queries = [] {
    std::vector<Query> q;
    for (const Row& r : kRows) q.push_back(r.Info);
    return q;
  }();
  return queries;
}

const Query* QueryOf(std::span<const std::string> args) {
  // Settings given with -c come before the subcommand.
  while (args.size() >= 2 && args.front() == "-c") args = args.subspan(2);
  const std::span<const Query> all = Queries();
  for (size_t i = 0; i < all.size(); ++i) {
    if (fits(kRows[i].Is, args)) return &all[i];
  }
  return nullptr;
}

}  // namespace kestrova::git
