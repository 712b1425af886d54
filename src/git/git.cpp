#include "git/git.h"

#include <sys/stat.h>

#include <atomic>

#include "platform/gofmt.h"
#include "platform/process.h"

namespace kestrova::git {
namespace {

std::atomic<long long> processCount{0};

std::string JoinArgs(const std::vector<std::string>& args) {
  std::string s = "[";
  for (size_t i = 0; i < args.size(); ++i) {
    if (i) s += ' ';
    s += args[i];
  }
  s += ']';
  return s;
}

}  // namespace

bool IsRepository(const std::string& path) {
  std::string p = path.empty() ? "." : path;
  if (p.back() != '/') p += '/';
  p += ".git";
  struct stat st{};
  if (::stat(p.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) || S_ISREG(st.st_mode);
}

Result<std::string> Git::Run(const Context& ctx, const std::vector<std::string>& args,
                             const std::vector<std::pair<std::string, std::string>>& extraEnv) const {
  platform::ProcessSpec spec;
  spec.argv.reserve(args.size() + 1);
  spec.argv.push_back("git");
  spec.argv.insert(spec.argv.end(), args.begin(), args.end());
  spec.dir = repoPath_;
  spec.extra_env = extraEnv;
  processCount.fetch_add(1, std::memory_order_relaxed);
  platform::ProcessOutput out = platform::RunProcess(ctx, spec);
  if (out.failure) {
    std::string msg = "git " + JoinArgs(args) + " failed: " + out.failure->Message() + ": " + out.err;
    return Fail(Error(std::move(msg), std::move(*out.failure)));
  }
  return std::move(out.out);
}

std::vector<std::string> SplitLines(std::string_view out) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < out.size()) {
    size_t nl = out.find('\n', pos);
    size_t end = nl == std::string_view::npos ? out.size() : nl;
    size_t len = end - pos;
    if (len > 0 && out[end - 1] == '\r') --len;
    lines.emplace_back(out.substr(pos, len));
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  return lines;
}

std::vector<std::string> SplitNul(std::string_view out) {
  std::vector<std::string> parts;
  size_t pos = 0;
  while (pos < out.size()) {
    size_t z = out.find('\0', pos);
    size_t end = z == std::string_view::npos ? out.size() : z;
    if (end > pos) parts.emplace_back(out.substr(pos, end - pos));
    if (z == std::string_view::npos) break;
    pos = z + 1;
  }
  return parts;
}

std::string UnquotePath(std::string_view line) {
  std::string_view s = platform::TrimSpace(line);
  if (s.size() < 2 || s.front() != '"' || s.back() != '"') return std::string(s);
  s = s.substr(1, s.size() - 2);
  std::string raw;
  raw.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c != '\\' || i + 1 >= s.size()) {
      raw += c;
      continue;
    }
    char e = s[++i];
    switch (e) {
      case 'a': raw += '\a'; break;
      case 'b': raw += '\b'; break;
      case 'f': raw += '\f'; break;
      case 'n': raw += '\n'; break;
      case 'r': raw += '\r'; break;
      case 't': raw += '\t'; break;
      case 'v': raw += '\v'; break;
      case '"': raw += '"'; break;
      case '\\': raw += '\\'; break;
      default:
        if (e >= '0' && e <= '3' && i + 2 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '7' && s[i + 2] >= '0' &&
            s[i + 2] <= '7') {
          raw += static_cast<char>(((e - '0') << 6) | ((s[i + 1] - '0') << 3) | (s[i + 2] - '0'));
          i += 2;
        } else {
          raw += '\\';
          raw += e;
        }
    }
  }
  return raw;
}

long long ProcessCount() { return processCount.load(); }

Result<std::vector<std::string>> Git::LsFiles(const Context& ctx) const {
  auto out = Run(ctx, {"ls-files", "-z"});
  if (!out) return Fail(std::move(out.error()));
  return SplitNul(*out);
}

Result<std::vector<std::string>> Git::Log(const Context& ctx, const LogOptions& o) const {
  std::vector<std::string> args{"log"};
  if (!o.Format.empty()) args.push_back("--format=" + o.Format);
  if (!o.Since.empty()) args.push_back("--since=" + o.Since);
  if (!o.Until.empty()) args.push_back("--until=" + o.Until);
  args.insert(args.end(), o.ExtraArgs.begin(), o.ExtraArgs.end());
  if (!o.RevisionRange.empty()) args.push_back(o.RevisionRange);
  if (!o.Path.empty()) {
    args.push_back("--");
    args.push_back(o.Path);
  }
  auto out = Run(ctx, args);
  if (!out) return Fail(std::move(out.error()));
  return SplitLines(*out);
}

namespace {
Result<std::vector<std::string>> Lines(Result<std::string> out) {
  if (!out) return Fail(std::move(out.error()));
  return SplitLines(*out);
}
}  // namespace

Result<std::vector<std::string>> Git::Shortlog(const Context& ctx) const {
  return Lines(Run(ctx, {"shortlog", "-sne", "--all"}));
}

Result<std::vector<std::string>> Git::LogAuthorsWithFiles(const Context& ctx, const std::string& since) const {
  std::vector<std::string> args{"log", "--format=::%an", "--name-only"};
  if (!since.empty()) args.push_back("--since=" + since);
  return Lines(Run(ctx, args));
}

Result<std::vector<std::string>> Git::LogNameOnly(const Context& ctx, const std::string& since) const {
  std::vector<std::string> args{"log", "--format=format:", "--name-only"};
  if (!since.empty()) args.push_back("--since=" + since);
  return Lines(Run(ctx, args));
}

Result<std::vector<std::string>> Git::LogWithCommitMarker(const Context& ctx, const std::string& marker,
                                                          const std::string& since) const {
  std::vector<std::string> args{"log", "--format=format:" + marker, "--name-only"};
  if (!since.empty()) args.push_back("--since=" + since);
  return Lines(Run(ctx, args));
}

Result<std::string> Git::LogFileLastDate(const Context& ctx, const std::string& path) const {
  auto out = Run(ctx, {"log", "-1", "--format=%cI", "--", path}, {{"GIT_LITERAL_PATHSPECS", "1"}});
  if (!out) return Fail(std::move(out.error()));
  return std::string(platform::TrimSpace(*out));
}

}  // namespace kestrova::git
