#pragma once
// Real git repositories for tests, built in a temporary directory with fixed identities and
// dates relative to now, and helpers to run the built binary.
#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace kestrova::testing {

// A directory under $TMPDIR removed (recursively) when this goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

struct Author {
  std::string name = "Alice";
  std::string email = "alice@example.com";
};

class TestRepo {
 public:
  // git init with "main" as the first branch; no commits yet.
  TestRepo();
  const std::string& Path() const { return dir_.Path(); }

  // Writes (creating parent folders) or removes a file in the work tree.
  void Write(const std::string& path, const std::string& content);
  void Remove(const std::string& path);

  // Stages everything and commits, dated `daysAgo` days before now (author and committer date).
  // The committer is the author unless given. Returns the new commit's hash.
  std::string Commit(const std::string& message, const Author& author = {}, double daysAgo = 1,
                     const Author* committer = nullptr);
  // Shortcut: write the files (path -> content) and commit.
  std::string CommitFiles(const std::map<std::string, std::string>& files, const std::string& message,
                          const Author& author = {}, double daysAgo = 1);

  // A merge commit of `branch` into the current branch (always a real merge, --no-ff).
  std::string Merge(const std::string& branch, const std::string& message, const Author& author = {},
                    double daysAgo = 1);

  // The same two at a fixed date, in any form git reads ("2025-04-01T01:30:00+02:00"): the
  // committer's date, and the author's unless given apart.
  std::string CommitAt(const std::string& message, const std::string& date, const Author& author = {},
                       const std::string& authorDate = "");
  std::string MergeAt(const std::string& branch, const std::string& message, const std::string& date,
                      const Author& author = {});

  // Runs git in the repository; fails the test on a non-zero exit. Returns standard output.
  std::string Git(const std::vector<std::string>& args, double daysAgo = 1, const Author& author = {},
                  const Author* committer = nullptr);

 private:
  std::string RunGit(const std::vector<std::string>& args, const std::string& authorDate,
                     const std::string& committerDate, const Author& author, const Author* committer);
  std::string Head();

  TempDir dir_;
};

struct RunResult {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// Runs a program (looked up on PATH unless it contains a slash) with extra environment variables,
// in `dir` (empty = current directory).
RunResult Run(const std::vector<std::string>& argv, const std::vector<std::pair<std::string, std::string>>& env = {},
              const std::string& dir = "");

// Runs the built kestrova binary with these arguments.
RunResult RunBinary(const std::vector<std::string>& args,
                    const std::vector<std::pair<std::string, std::string>>& env = {}, const std::string& dir = "");
// The same, killed should it still run after `limit` (exit_code -1, err saying so): a test of a
// hang fails instead of hanging.
RunResult RunBinaryWithin(std::chrono::seconds limit, const std::vector<std::string>& args,
                          const std::vector<std::pair<std::string, std::string>>& env = {},
                          const std::string& dir = "");

// Reads or writes a whole file.
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& content);

}  // namespace kestrova::testing
