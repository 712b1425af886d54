#include "git/local_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/format.h"
#include "platform/path_text.h"
#include "platform/strings.h"

namespace kestrova::git {
namespace {

// Fails, naming the file, unless it is absent or a regular file (with followLinks, what a link
// leads to; without, a link itself is fine, as git does not follow it).
Status CheckRegular(const std::string& path, bool followLinks) {
  struct stat st {};
  const int r = followLinks ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  // What cannot be looked at cannot be opened either: git passes over it.
  if (r != 0) return Ok();
  if (S_ISREG(st.st_mode) || (!followLinks && S_ISLNK(st.st_mode))) return Ok();
  std::string what = "not a regular file";
  if (S_ISFIFO(st.st_mode)) {
    what = "a FIFO, not a regular file: git would wait on it for ever";
  } else if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) {
    what = "a device, not a regular file: git would read it without end";
  } else if (S_ISDIR(st.st_mode)) {
    what = "a directory, not a regular file";
  }
  return Fail(platform::Quote(path) + " is " + what);
}

}  // namespace

Status CheckMailmap(const std::string& repoPath) {
  return CheckRegular(platform::JoinPath(repoPath, ".mailmap"), false);
}

Status CheckLocalFiles(const Context& ctx, const Git& g, const std::vector<std::string>& paths) {
  const std::string& top = g.RepoPath();
  if (g.Mailmap()) {
    if (auto st = CheckMailmap(top); !st) return Fail(Error::Wrap("--mailmap", std::move(st.error())));
  }
  // Where the git directory keeps it (a linked work tree shares its repository's).
  auto info = g.Run(ctx, AttributesPathArgs());
  RETURN_IF_ERROR(info);
  std::string_view infoPath = *info;
  if (infoPath.ends_with('\n')) infoPath.remove_suffix(1);
  if (!infoPath.empty()) {
    const std::string full = infoPath.front() == '/' ? std::string(infoPath) : platform::JoinPath(top, infoPath);
    if (auto st = CheckRegular(full, true); !st) return st;
  }
  // Every folder above a path, once, in byte order.
  std::unordered_set<std::string_view> seen{""};
  std::vector<std::string_view> folders{""};
  for (const std::string_view p : paths) {
    // From the deepest up: the folders above one already seen were seen with it.
    for (size_t slash = p.rfind('/'); slash != std::string_view::npos && slash > 0; slash = p.rfind('/', slash - 1)) {
      const std::string_view folder = p.substr(0, slash);
      if (!seen.insert(folder).second) break;
      folders.push_back(folder);
    }
  }
  std::sort(folders.begin(), folders.end());
  for (std::string_view f : folders) {
    if (auto st = CheckRegular(platform::JoinPath(top, platform::JoinPath(f, ".gitattributes")), false); !st) return st;
  }
  return Ok();
}

}  // namespace kestrova::git
