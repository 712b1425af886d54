#pragma once
// The functions inside some files that the window's commits changed, as git's own hunk headers
// name them. git reads the repository's objects through a git directory made for the run, whose
// configuration and attributes are ours: nothing the repository sets or holds can choose the
// patterns that name a function, nor make git run a program while it diffs.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "git/git.h"
#include "platform/context.h"
#include "platform/error.h"

namespace kestrova::git {

struct FunctionChange {
  std::string Name;     // the hunk header up to its parameter list
  int64_t Line = 0;     // where head has it (1-based)
  int64_t Changes = 0;  // commits of the window that changed it, each once
};

// A git directory of the run's own, removed with it: HEAD at the repository's head, the
// repository's objects as an alternate, its shallow boundary and grafts copied, a config that says
// nothing but the repository format, and attributes that give each known extension git's built-in
// diff driver of its language.
class SealedGitDir {
 public:
  static Expected<std::unique_ptr<SealedGitDir>> Make(const Context& ctx, const Git& g);
  ~SealedGitDir();
  SealedGitDir(const SealedGitDir&) = delete;
  SealedGitDir& operator=(const SealedGitDir&) = delete;

  const std::string& Path() const { return path_; }
  const std::string& Head() const { return head_; }
  // What a git child needs to read it and nothing else: GIT_DIR, no system or global settings, no
  // system attributes, literal pathspecs, the C locale.
  Env Environment() const;

 private:
  SealedGitDir(std::string path, std::string head) : path_(std::move(path)), head_(std::move(head)) {}
  std::string path_, head_;
};

// The line git's attributes map to a built-in driver, as the sealed directory's info/attributes
// holds them.
std::string_view BuiltinDriverAttributes();

// The name a hunk header gives a function, without its parameters: the text before the first "("
// that follows a name ("def save(validate: true)" is "def save", "func (s *Server) Run(ctx)" is
// "func (s *Server) Run"), else the whole header.
std::string FunctionKey(std::string_view header);

// Per file of `files`, the commits of `git log -p -U0 --format=%x00%H` output that changed each
// function (by FunctionKey), each commit once however many of its hunks name it. Only hunk headers
// are read; the lines of each hunk are passed over by its counts.
std::vector<std::map<std::string, int64_t>> ParseFunctionLog(std::string_view out,
                                                             const std::vector<std::string>& files);

// The first line of blob (1-based) that declares the function `key` names: after its indentation
// it starts with key, followed by its parameters or nothing of a name; 0 when no line does.
int64_t LineOfFunction(std::string_view blob, std::string_view key);

// Per file of `files` (paths at head, as git lists them), the `perFile` functions that `commits`
// (full names, none a merge) changed most, with their lines at head, most changed first (then by
// line). A function no longer at head is left out. One git log for every file and commit, one
// cat-file for the blobs.
Expected<std::vector<std::vector<FunctionChange>>> FunctionChanges(const Context& ctx, const Git& g,
                                                                   const std::vector<std::string>& commits,
                                                                   const std::vector<std::string>& files,
                                                                   size_t perFile);

}  // namespace kestrova::git
