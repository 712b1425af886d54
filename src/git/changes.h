#pragma once
// What every commit reachable from HEAD changed against its first parent (a root commit: every
// path it holds), from one streamed `git log --name-only`, in the order of the commit listing.
// Git diffs the trees in its own process and only the changed names travel: for many paths over
// big trees far cheaper than reading the trees out, and far dearer for a few.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "git/git.h"

namespace kestrova::git {

class ChangeListing {
 public:
  ChangeListing(Git plain, Context ctx);
  ~ChangeListing();
  ChangeListing(const ChangeListing&) = delete;
  ChangeListing& operator=(const ChangeListing&) = delete;

  // The next commit: its full hexadecimal name and the paths it changed (files, links and
  // submodules, never folders), as git names them; false at the end, or when the output is
  // not what git prints.
  bool Next(std::string& hash, std::vector<std::string>& paths);
  // Stops git; Next answers false from then on.
  void Stop();

 private:
  bool Read(std::string& token);

  Git git_;
  Context ctx_;
  std::unique_ptr<Stream> stream_;
  bool started_ = false;
  bool ended_ = false;
  bool pending_ = false;  // the empty token that opens the next commit was read
  bool whole_ = false;    // git ended its output with success
  std::string token_;
};

}  // namespace kestrova::git
