#pragma once
// A `git` script put first on PATH while the object lives: it runs a few shell lines of its own
// (to fail or stall one particular query) and hands everything else to the real git. Used only
// where a real repository cannot show the fault.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>

#include "platform/context.h"
#include "support/repo.h"

namespace kestrova::testing {

class StubGit {
 public:
  explicit StubGit(const std::string& shellLines) {
    const char* path = std::getenv("PATH");
    oldPath_ = path ? path : "";
    std::string realGit;
    std::stringstream dirs(oldPath_);
    for (std::string d; std::getline(dirs, d, ':');) {
      std::string candidate = (d.empty() ? "." : d) + "/git";
      if (::access(candidate.c_str(), X_OK) == 0) {
        realGit = candidate;
        break;
      }
    }
    std::string script = dir_.Path() + "/git";
    WriteFile(script, "#!/bin/sh\n" + shellLines + "\nexec '" + realGit + "' \"$@\"\n");
    ::chmod(script.c_str(), 0755);
    ::setenv("PATH", (dir_.Path() + ":" + oldPath_).c_str(), 1);
  }
  ~StubGit() { ::setenv("PATH", oldPath_.c_str(), 1); }
  StubGit(const StubGit&) = delete;
  StubGit& operator=(const StubGit&) = delete;

  // A scratch directory the script may use (for example to signal that it started).
  const std::string& Dir() const { return dir_.Path(); }

 private:
  TempDir dir_;
  std::string oldPath_;
};

// Shell lines that make the stub fail, as git does, for any query whose arguments contain `word`.
inline std::string FailWhenArg(const std::string& word) {
  return "for a in \"$@\"; do [ \"$a\" = '" + word + "' ] && { echo 'fatal: stub refused " + word +
         "' >&2; exit 128; }; done";
}

// Shell lines that make the commit listing fail, so that every merge range and every last-change
// date is asked of git one query at a time (the route taken when the listing cannot answer),
// followed by `lines`.
// The listing is the rev-list after any "-c <setting>" pairs.
inline std::string WithoutListing(const std::string& lines) {
  return "sub=; skip=; for a in \"$@\"; do if [ -n \"$skip\" ]; then skip=; elif [ \"$a\" = -c ]; then skip=1; "
         "else sub=$a; break; fi; done\n"
         "[ \"$sub\" = rev-list ] && { echo 'fatal: stub refused rev-list' >&2; exit 128; }\n" +
         lines;
}

// Shell lines that make the stub create `marker` (in the repository, where git runs) and then hang,
// for any query with an argument matching the shell pattern `like`.
inline std::string HangWhenArgLike(const std::string& like, const std::string& marker) {
  return "for a in \"$@\"; do case \"$a\" in " + like + ") : > '" + marker + "'; exec sleep 60;; esac; done";
}

// Cancels `ctx` as soon as `path` exists (after a minute at the latest, so a broken test still ends).
class CancelWhenCreated {
 public:
  CancelWhenCreated(Context ctx, std::string path)
      : thread_([ctx, path = std::move(path)] {
          for (int i = 0; i < 6000 && !std::filesystem::exists(path); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
          }
          ctx.Cancel();
        }) {}

 private:
  std::jthread thread_;
};

}  // namespace kestrova::testing
