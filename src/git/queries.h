#pragma once
// Every git command line this program starts is built here and nowhere else, and the table below
// says of each what it is called, why a run starts it and which reader reads its output
// (KESTROVA_TRACE names each child by it as it runs).
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::git {

struct Window;

// `git log` with these options, in this order: the format, the dates, the extra arguments, one
// revision argument, then the pathspecs after "--".
struct LogOptions {
  std::string Format;                  // "--format=<Format>"
  std::string Since;                   // "--since=<Since>"
  std::string Until;                   // "--until=<Until>"
  std::vector<std::string> ExtraArgs;  // copied in order
  std::string RevisionRange;           // one revision argument
  // Pathspecs, placed last after "--". The history is then walked in full (--full-history): every
  // commit that changed them is listed, none simplified away, and a merge when it differs from
  // any of its parents there.
  std::vector<std::string> Paths;
};
std::vector<std::string> LogArgs(const LogOptions& o);

// Each commit of a listing as eight fields, each ended by a NUL: hash, parents, author, committer
// name, email and time, subject and raw message (history::ParseCommits reads it, with -z and
// --name-status).
inline constexpr std::string_view CommitLogFormat = "format:%H%x00%P%x00%an%x00%cn%x00%ce%x00%ct%x00%s%x00%B%x00";

// Where a folder stands: whether HEAD names a commit, and the work tree a folder lies in.
std::vector<std::string> HeadCommitArgs();
std::vector<std::string> WorkTreeTopArgs();
std::vector<std::string> IsBareArgs();
// The commit a revision names (peeled, read only as a revision) and its committer time, for --as-of.
std::vector<std::string> AsOfCommitArgs(const std::string& revision);

// What every run asks first, in one rev-parse: the git directory, where info/attributes, the
// grafts and the shallow file are, where git reads the window's start, and the head.
std::vector<std::string> RunStartArgs(const Window& w);
// Its parts, each asked alone where the run's answer could not be read.
std::vector<std::string> AttributesPathArgs();
std::vector<std::string> HistoryIdentityArgs();
std::vector<std::string> WindowStartArgs(const Window& w);
// The replace refs (which change the parents git shows) and whether they are used.
std::vector<std::string> ReplaceRefsArgs();
std::vector<std::string> UseReplaceRefsArgs();
// Whether the repository is a partial clone, which leaves objects on its server.
std::vector<std::string> PartialCloneArgs();

// A commit of head's history older than the window's start, and the committer time of every commit
// of head's history: together they tell whether the window reaches back past every commit, and
// where such a window starts.
std::vector<std::string> OlderCommitArgs(const std::string& since, const std::string& head);
std::vector<std::string> CommitTimesArgs(const std::string& head);

// The window's one listing: its commits, newest first, each with the paths it changed and how.
// Under folders git walks the history in full and lists the commits that changed something there,
// a merge when it differs there from any of its parents, with what it changed there against its
// first parent.
std::vector<std::string> WindowLogArgs(const Window& w);
// The commits of a span the window's listing does not reach (w.Until: where the window starts),
// listed as the window's are, without merges: a view that decides who leads a file over a longer
// horizon than the window reads them.
std::vector<std::string> EarlierLogArgs(const Window& w);
// Every merge of the window, whatever the folders, without paths: asked only under folders, where
// the window's listing does not hold them all.
std::vector<std::string> WindowMergesArgs(const Window& w);
// The files tracked now (under the pathspecs, when given).
std::vector<std::string> LsFilesArgs(const std::vector<std::string>& paths = {});
// Which of the paths written to its input the attributes mark vendored, generated or documentation.
std::vector<std::string> MarkedPathsArgs();

// The whole history's readers, each a long-running child: every commit with its parents, tree,
// date and author; tree objects on request; the object at a folder of a commit on request; and
// what each commit changed against its first parent.
std::vector<std::string> CommitListingArgs();
std::vector<std::string> TreeReaderArgs();
std::vector<std::string> FolderReaderArgs();
std::vector<std::string> ChangeListingArgs();

// Per item, where the readers above cannot answer (and always on the per-item route): what a merge
// brought in, its authors or its commits; a path's last change, with GIT_LITERAL_PATHSPECS=1.
std::vector<std::string> MergeAuthorsArgs(const std::string& merge);
std::vector<std::string> MergeCommitsArgs(const std::string& merge);
std::vector<std::string> LastChangeArgs(const std::string& path);

// The repository as a whole, for the report command: commits on HEAD, the first commit's author
// time, and the authors over all refs (by the .mailmap, or each identity as written).
std::vector<std::string> HeadCommitCountArgs();
std::vector<std::string> FirstAuthorTimeArgs();
std::vector<std::string> ShortlogArgs();
std::vector<std::string> AuthorIdentsArgs();

// The review of a change: the merge base of a revision (read only as a revision) and HEAD; the
// files changed from it to HEAD, renames with their old path; its commits with their authors.
std::vector<std::string> MergeBaseArgs(const std::string& revision);
std::vector<std::string> ChangedFilesArgs(const std::string& base);
std::vector<std::string> ChangeCommitsArgs(const std::string& base);
// The committer date (strict ISO 8601) of the last commit up to base that changed path, read as a
// literal path.
std::vector<std::string> LastChangeBeforeArgs(const std::string& base, const std::string& path);

// The functions inside some files: where a git directory made for the purpose reads the
// repository's objects from, its shallow boundary and grafts, the object format and the head (as
// absolute paths, then the commit); the commits named on its input, each with its changes to the
// files and only its hunk headers worth reading (-U0, no text conversion, no external diff); the
// blobs named on its input.
std::vector<std::string> FunctionSetupArgs();
std::vector<std::string> FunctionLogArgs(const std::vector<std::string>& files);
std::vector<std::string> FunctionBlobsArgs();

// One row of the table.
struct Query {
  std::string_view Name;    // a few words, as the trace prints them
  std::string_view Why;     // why a run starts it
  std::string_view Reader;  // what reads its output
};
std::span<const Query> Queries();
// The row of a command line (the arguments after "git"); nullptr for one this program never builds.
const Query* QueryOf(std::span<const std::string> args);

}  // namespace kestrova::git
