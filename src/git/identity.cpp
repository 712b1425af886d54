/*
 * Asks git for its directory, two file paths and the head in one call, then builds View from the
 * environment, the replace refs and the contents of those two files. Each piece is labelled and
 * appended in a fixed order, so the same state gives the same text. The first failed query or read
 * ends the call with its error, and no partial identity is returned.
 */
#include "git/identity.h"

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/files.h"

namespace kestrova::git {
namespace {

// A file's content, "absent" when there is none, or an error.
Expected<std::string> fileState(const std::string& repo, const std::string& path) {
  const std::string full = path.starts_with('/') ? path : repo + "/" + path;
  auto content = platform::ReadWholeFile(full, 64 * platform::kMiB);
  // The size goes before the content, so content that resembles a later label cannot be mistaken
  // for one: "abc" becomes "present 3", a line feed, then "abc".
  if (content) return "present " + std::to_string(content->size()) + "\n" + *content;
  const auto* sys = content.error().As<SystemError>();
  if (sys != nullptr && (sys->Errno == ENOENT || sys->Errno == ENOTDIR)) return std::string("absent");
  return Fail(std::move(content.error()));
}

std::string envState(const char* name) {
  const char* v = std::getenv(name);
  return std::string(name) + (v == nullptr ? " unset" : std::string(" = ") + v) + "\n";
}

}  // namespace

Expected<HistoryIdentity> HistoryIdentityOf(const Context& ctx, const Git& g) {
  auto where = g.Run(ctx, HistoryIdentityArgs());
  RETURN_IF_ERROR(where);
  // Three lines, each a path as it stands (a path may end in a carriage return), and the head.
  std::vector<std::string> lines;
  for (size_t at = 0; at < where->size();) {
    const size_t nl = where->find('\n', at);
    if (nl == std::string::npos) break;
    lines.push_back(where->substr(at, nl - at));
    at = nl + 1;
  }
  // Empty output gives no lines, so the count test fails before back() could be called on an empty
  // string.
  if (lines.size() != 4 || lines[0].empty() || lines[3].empty() || where->back() != '\n') {
    return Fail("git rev-parse: unexpected answer");
  }
  HistoryIdentity id;
  id.Repository = lines[0];
  id.Head = lines[3];
  std::string& v = id.View;
  for (const char* name : {"GIT_NO_REPLACE_OBJECTS", "GIT_REPLACE_REF_BASE", "GIT_GRAFT_FILE", "GIT_SHALLOW_FILE"}) {
    v += envState(name);
  }
  auto refs = g.Run(ctx, ReplaceRefsArgs());
  RETURN_IF_ERROR(refs);
  v += "replace refs\n" + *refs;
  // With no replace refs the setting has nothing to act on, so its query is spared.
  if (!refs->empty()) {
    auto used = g.Run(ctx, UseReplaceRefsArgs());
    RETURN_IF_ERROR(used);
    v += "core.useReplaceRefs " + *used;
  }
  for (auto [label, path] : {std::pair{"grafts ", &lines[1]}, std::pair{"shallow ", &lines[2]}}) {
    auto state = fileState(g.RepoPath(), *path);
    RETURN_IF_ERROR(state);
    v += label + *state + "\n";
  }
  // The variable's value, added above, is only a path; the content is added too, so that a change
  // inside the file changes View.
  if (const char* shallow = std::getenv("GIT_SHALLOW_FILE"); shallow != nullptr && *shallow != '\0') {
    auto state = fileState(g.RepoPath(), shallow);
    RETURN_IF_ERROR(state);
    v += "shallow file " + *state + "\n";
  }
  return id;
}

}  // namespace kestrova::git
