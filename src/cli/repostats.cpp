#include "cli/repostats.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <unordered_map>
#include <utility>

#include "platform/gofmt.h"
#include "platform/strconv.h"

namespace kestrova::cli {

namespace {

// Through the runner, in the repository's directory. A failure reads as the bare process outcome
// ("exit status 128"), as these statistics have always reported it.
Expected<std::string> runGit(const Context& ctx, const std::string& repoPath, std::vector<std::string> args) {
  auto out = git::Git(repoPath).Run(ctx, args);
  if (!out) return Fail(out.error().Cause() != nullptr ? *out.error().Cause() : out.error());
  return out;
}

std::string languageLabel(const std::string& ext) {
  if (ext == "go") return "Go";
  if (ext == "js" || ext == "cjs" || ext == "mjs" || ext == "jsx") return "JavaScript";
  if (ext == "ts" || ext == "tsx") return "TypeScript";
  if (ext == "py") return "Python";
  if (ext == "rb") return "Ruby";
  if (ext == "php") return "PHP";
  return platform::ToUpperASCII(ext);
}

}  // namespace

Expected<int64_t> countCommits(const Context& ctx, const std::string& repoPath) {
  auto out = runGit(ctx, repoPath, {"rev-list", "--count", "HEAD"});
  RETURN_IF_ERROR(out);
  return platform::strconv::Atoi(platform::TrimSpace(*out));
}

Expected<int64_t> repoAgeDays(const Context& ctx, const std::string& repoPath) {
  auto out = runGit(ctx, repoPath, {"log", "--reverse", "--format=%at"});
  RETURN_IF_ERROR(out);
  std::string_view text = platform::TrimSpace(*out);
  const std::string_view first = text.substr(0, text.find('\n'));
  if (first.empty()) return 0;
  auto t = platform::strconv::ParseInt(platform::TrimSpace(first), 10);
  if (!t) return t;
  const auto nowNs =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  const double hours = (static_cast<double>(nowNs) - static_cast<double>(*t) * 1e9) / 3.6e12;
  const double days = std::trunc(hours / 24);
  if (!(days > 0)) return 0;
  return static_cast<int64_t>(days);
}

std::string detectPrimaryLanguage(const std::vector<std::string>& paths) {
  std::unordered_map<std::string, int64_t> counts;
  for (const std::string& p : paths) {
    const size_t sep = p.find_last_of("/\\");
    const std::string_view elem = sep == std::string::npos ? std::string_view(p) : std::string_view(p).substr(sep + 1);
    const size_t dot = elem.rfind('.');
    if (dot == std::string_view::npos) continue;
    std::string ext = platform::ToLowerASCII(elem.substr(dot + 1));
    if (ext.empty()) continue;
    ++counts[ext];
  }
  if (counts.empty()) return "unknown";
  std::vector<std::pair<std::string, int64_t>> kv(counts.begin(), counts.end());
  std::stable_sort(kv.begin(), kv.end(), [](const auto& a, const auto& b) {
    if (a.second != b.second) return a.second > b.second;
    return a.first < b.first;
  });
  return languageLabel(kv.front().first);
}

Expected<RepoStats> gatherRepoStats(const Context& ctx, const git::Git& g) {
  RepoStats s;
  auto files = g.LsFiles(ctx);
  RETURN_IF_ERROR(files);
  s.Files = static_cast<int64_t>(files->size());

  auto commits = countCommits(ctx, g.RepoPath());
  RETURN_IF_ERROR(commits);
  s.Commits = *commits;

  auto authors = g.Shortlog(ctx);
  RETURN_IF_ERROR(authors);
  s.Authors = static_cast<int64_t>(authors->size());

  auto age = repoAgeDays(ctx, g.RepoPath());
  RETURN_IF_ERROR(age);
  s.AgeDays = *age;

  s.PrimaryLanguage = detectPrimaryLanguage(*files);
  return s;
}

}  // namespace kestrova::cli
