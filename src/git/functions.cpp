#include "git/functions.h"

#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <set>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "platform/files.h"
#include "platform/strings.h"

namespace kestrova::git {
namespace {

namespace fs = std::filesystem;

// Each extension git has a built-in driver for (`git help gitattributes`, "Defining a custom
// hunk-header"). A file of any other language (JavaScript and TypeScript among them) is not asked
// for: git's default would name the last line that starts with a letter, '_' or '$', an import as
// readily as a function.
constexpr std::string_view kAttributes =
    "*.adb diff=ada\n*.ads diff=ada\n"
    "*.sh diff=bash\n*.bash diff=bash\n"
    "*.bib diff=bibtex\n"
    "*.c diff=cpp\n*.h diff=cpp\n*.cc diff=cpp\n*.cpp diff=cpp\n*.cxx diff=cpp\n*.hh diff=cpp\n*.hpp diff=cpp\n"
    "*.hxx diff=cpp\n"
    "*.cs diff=csharp\n"
    "*.css diff=css\n"
    "*.dts diff=dts\n*.dtsi diff=dts\n"
    "*.ex diff=elixir\n*.exs diff=elixir\n"
    "*.f diff=fortran\n*.for diff=fortran\n*.f90 diff=fortran\n*.f95 diff=fortran\n*.f03 diff=fortran\n"
    "*.fountain diff=fountain\n"
    "*.go diff=golang\n"
    "*.html diff=html\n*.htm diff=html\n*.xhtml diff=html\n"
    "*.java diff=java\n"
    "*.kt diff=kotlin\n*.kts diff=kotlin\n"
    "*.md diff=markdown\n*.markdown diff=markdown\n"
    "*.m diff=objc\n*.mm diff=objc\n"
    "*.pas diff=pascal\n*.pp diff=pascal\n"
    "*.pl diff=perl\n*.pm diff=perl\n"
    "*.php diff=php\n"
    "*.py diff=python\n*.pyi diff=python\n"
    "*.rb diff=ruby\n*.rake diff=ruby\n*.gemspec diff=ruby\n"
    "*.rs diff=rust\n"
    "*.scm diff=scheme\n*.ss diff=scheme\n*.rkt diff=scheme\n"
    "*.tex diff=tex\n";

// Whether the attributes above give the file a driver of its language.
bool hasLanguageDriver(std::string_view path) {
  const size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  for (std::string_view rest = kAttributes; !rest.empty();) {
    const size_t nl = rest.find('\n');
    const std::string_view line = rest.substr(0, nl);
    rest.remove_prefix(nl == std::string_view::npos ? rest.size() : nl + 1);
    // "*.<extension> diff=<driver>"
    const std::string_view ext = line.substr(1, line.find(' ') - 1);
    if (name.size() > ext.size() && name.ends_with(ext)) return true;
  }
  return false;
}

Status writeFile(const fs::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.close();
  if (!out) return Fail("write " + path.string() + ": " + platform::ErrnoText(errno));
  return Ok();
}

// The file's bytes, or nullopt when there is none.
Expected<std::optional<std::string>> optionalFile(const std::string& path) {
  auto content = platform::ReadWholeFile(path, 64 * platform::kMiB);
  if (content) return std::optional<std::string>(std::move(*content));
  const auto* sys = content.error().As<SystemError>();
  if (sys != nullptr && (sys->Errno == ENOENT || sys->Errno == ENOTDIR)) return std::optional<std::string>();
  return Fail(std::move(content.error()));
}

bool nameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '!' ||
         c == '?' || c == '$';
}

std::string_view trimRight(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// A path of a "--- " or "+++ " line without its "a/" or "b/": C-quoted when git quoted it, and
// followed by a tab when it holds a space.
std::string diffPath(std::string_view text) {
  if (text.ends_with('\t')) text.remove_suffix(1);
  std::string path;
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
    text = text.substr(1, text.size() - 2);
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] != '\\' || i + 1 == text.size()) {
        path.push_back(text[i]);
        continue;
      }
      const char c = text[++i];
      if (c >= '0' && c <= '7' && i + 2 < text.size()) {
        path.push_back(static_cast<char>(((c - '0') << 6) | ((text[i + 1] - '0') << 3) | (text[i + 2] - '0')));
        i += 2;
        continue;
      }
      constexpr std::string_view from = "abtnvfr", to = "\a\b\t\n\v\f\r";
      const size_t at = from.find(c);
      path.push_back(at == std::string_view::npos ? c : to[at]);
    }
  } else {
    path = text;
  }
  if (path.size() >= 2 && (path.starts_with("a/") || path.starts_with("b/"))) path.erase(0, 2);
  return path;
}

// "<start>[,<count>]": the count, 1 when git leaves it out; nullopt when malformed.
std::optional<int64_t> rangeCount(std::string_view range) {
  const size_t comma = range.find(',');
  if (comma == std::string_view::npos) return 1;
  int64_t n = 0;
  const std::string_view digits = range.substr(comma + 1);
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (ec != std::errc() || end != digits.data() + digits.size() || n < 0) return std::nullopt;
  return n;
}

}  // namespace

std::string_view BuiltinDriverAttributes() {
  return kAttributes;
}

Expected<std::unique_ptr<SealedGitDir>> SealedGitDir::Make(const Context& ctx, const Git& g) {
  auto said = g.Run(ctx, FunctionSetupArgs());
  RETURN_IF_ERROR(said);
  // Five lines: the objects, shallow and grafts paths, the object format, the head.
  std::vector<std::string_view> lines;
  for (std::string_view rest = *said; !rest.empty();) {
    const size_t nl = rest.find('\n');
    if (nl == std::string_view::npos) break;
    lines.push_back(rest.substr(0, nl));
    rest.remove_prefix(nl + 1);
  }
  if (lines.size() != 5 || lines[4].empty() || !lines[0].starts_with('/') ||
      lines[4].find_first_not_of("0123456789abcdef") != std::string_view::npos) {
    return Fail("git rev-parse: unexpected answer");
  }
  std::string templ = (fs::temp_directory_path() / "kestrova-functions-XXXXXX").string();
  if (::mkdtemp(templ.data()) == nullptr) {
    return Fail("create a temporary git directory: " + platform::ErrnoText(errno));
  }
  std::unique_ptr<SealedGitDir> dir(new SealedGitDir(templ, std::string(lines[4])));
  const fs::path at(templ);
  std::error_code ec;
  for (const char* sub : {"objects/info", "refs", "info"}) {
    fs::create_directories(at / sub, ec);
    if (ec) return Fail("create " + (at / sub).string() + ": " + ec.message());
  }
  const bool sha256 = lines[3] == "sha256";
  std::string config = "[core]\n\trepositoryformatversion = " + std::string(sha256 ? "1" : "0") + "\n\tbare = true\n";
  if (sha256) config += "[extensions]\n\tobjectformat = sha256\n";
  RETURN_IF_ERROR(writeFile(at / "config", config));
  RETURN_IF_ERROR(writeFile(at / "HEAD", std::string(lines[4]) + "\n"));
  RETURN_IF_ERROR(writeFile(at / "objects/info/alternates", std::string(lines[0]) + "\n"));
  RETURN_IF_ERROR(writeFile(at / "info/attributes", kAttributes));
  // A shallow clone's boundary, else git would look for the parents it never fetched.
  for (auto [from, to] : {std::pair{lines[1], "shallow"}, std::pair{lines[2], "info/grafts"}}) {
    auto content = optionalFile(std::string(from));
    RETURN_IF_ERROR(content);
    if (*content) RETURN_IF_ERROR(writeFile(at / to, **content));
  }
  return dir;
}

SealedGitDir::~SealedGitDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

// The patterns read bytes as the C locale does, whatever the user's: in a UTF-8 one, a line that is
// not valid UTF-8 would match none of them, and the hunk would take another function's name.
Env SealedGitDir::Environment() const {
  return {{"GIT_DIR", path_},           {"LC_ALL", "C"},
          {"GIT_CONFIG_NOSYSTEM", "1"}, {"GIT_CONFIG_GLOBAL", "/dev/null"},
          {"GIT_ATTR_NOSYSTEM", "1"},   {"GIT_LITERAL_PATHSPECS", "1"}};
}

std::string FunctionKey(std::string_view header) {
  header = trimRight(header);
  for (size_t i = 1; i < header.size(); ++i) {
    if (header[i] == '(' && nameChar(header[i - 1])) return std::string(trimRight(header.substr(0, i)));
  }
  return std::string(header);
}

std::vector<std::map<std::string, int64_t>> ParseFunctionLog(std::string_view out,
                                                             const std::vector<std::string>& files) {
  std::vector<std::map<std::string, int64_t>> counts(files.size());
  std::unordered_map<std::string, size_t> index;
  for (size_t i = 0; i < files.size(); ++i) index.emplace(files[i], i);
  constexpr size_t kNone = static_cast<size_t>(-1);
  std::set<std::pair<size_t, std::string>> seen;  // of the commit being read
  size_t file = kNone;
  std::string oldPath;
  int64_t skip = 0;
  while (!out.empty()) {
    const size_t nl = out.find('\n');
    std::string_view line = out.substr(0, nl);
    out.remove_prefix(nl == std::string_view::npos ? out.size() : nl + 1);
    if (skip > 0) {
      if (!line.starts_with('\\')) --skip;
      continue;
    }
    if (line.starts_with('\0')) {
      seen.clear();
      file = kNone;
    } else if (line.starts_with("diff ")) {
      file = kNone;
    } else if (line.starts_with("--- ")) {
      oldPath = diffPath(line.substr(4));
    } else if (line.starts_with("+++ ")) {
      const std::string newPath = diffPath(line.substr(4));
      const auto it = index.find(newPath == "/dev/null" ? oldPath : newPath);
      file = it == index.end() ? kNone : it->second;
    } else if (line.starts_with("@@ -")) {
      const size_t plus = line.find(" +", 4);
      const size_t close = plus == std::string_view::npos ? plus : line.find(" @@", plus);
      if (close == std::string_view::npos) continue;
      const auto removed = rangeCount(line.substr(4, plus - 4));
      const auto added = rangeCount(line.substr(plus + 2, close - plus - 2));
      if (!removed || !added) continue;
      skip = *removed + *added;
      std::string_view header = line.substr(close + 3);
      if (file == kNone || !header.starts_with(' ')) continue;
      std::string key = FunctionKey(header.substr(1));
      if (key.empty()) continue;
      if (seen.emplace(file, key).second) ++counts[file][key];
    }
  }
  return counts;
}

int64_t LineOfFunction(std::string_view blob, std::string_view key) {
  if (key.empty()) return 0;
  // git cuts a hunk header at 80 bytes: a key that long may end inside a name.
  const bool cut = key.size() >= 79;
  int64_t n = 0;
  while (!blob.empty()) {
    ++n;
    const size_t nl = blob.find('\n');
    std::string_view line = blob.substr(0, nl);
    blob.remove_prefix(nl == std::string_view::npos ? blob.size() : nl + 1);
    line.remove_prefix(std::min(line.find_first_not_of(" \t"), line.size()));
    if (!line.starts_with(key)) continue;
    const std::string_view rest = line.substr(key.size());
    if (cut || rest.empty() || rest.front() == '(' || !nameChar(rest.front())) return n;
  }
  return 0;
}

namespace {

// All a child prints for this input, written to it whole first (git reads the whole of it before it
// prints anything), then the child's end.
Expected<std::string> runWithInput(const Context& ctx, const Git& g, std::vector<std::string> args,
                                   const std::string& input, const Env& env) {
  auto s = g.Start(ctx, std::move(args), true, env);
  RETURN_IF_ERROR(s);
  platform::StreamingProcess& proc = (*s)->Process();
  // A child that stops reading has failed; Finish says how.
  if (proc.Write(input)) proc.CloseInput();
  while (proc.Fill()) {
  }
  std::string out(proc.Buffered());
  auto finished = (*s)->Finish();
  RETURN_IF_ERROR(finished);
  return out;
}

}  // namespace

Expected<std::vector<std::vector<FunctionChange>>> FunctionChanges(const Context& ctx, const Git& g,
                                                                   const std::vector<std::string>& commits,
                                                                   const std::vector<std::string>& files,
                                                                   size_t perFile) {
  std::vector<std::vector<FunctionChange>> out(files.size());
  std::vector<std::string> known;
  std::vector<size_t> knownAt;
  for (size_t i = 0; i < files.size(); ++i) {
    if (!hasLanguageDriver(files[i])) continue;
    known.push_back(files[i]);
    knownAt.push_back(i);
  }
  if (known.empty() || commits.empty()) return out;
  auto sealed = SealedGitDir::Make(ctx, g);
  RETURN_IF_ERROR(sealed);
  const Env env = (*sealed)->Environment();
  std::string names;
  for (const std::string& c : commits) names += c + "\n";
  auto log = runWithInput(ctx, g, FunctionLogArgs(known), names, env);
  RETURN_IF_ERROR(log);
  std::vector<std::map<std::string, int64_t>> counts(files.size());
  {
    std::vector<std::map<std::string, int64_t>> read = ParseFunctionLog(*log, known);
    for (size_t k = 0; k < knownAt.size() && k < read.size(); ++k) counts[knownAt[k]] = std::move(read[k]);
  }

  // The blobs at head, in the order asked; a path git cannot be asked for on a line has none.
  std::string input;
  std::vector<size_t> asked;
  for (size_t i = 0; i < files.size(); ++i) {
    if (counts[i].empty() || files[i].find('\n') != std::string::npos) continue;
    input += (*sealed)->Head() + ":" + files[i] + "\n";
    asked.push_back(i);
  }
  if (asked.empty()) return out;
  auto blobs = runWithInput(ctx, g, FunctionBlobsArgs(), input, env);
  RETURN_IF_ERROR(blobs);
  std::string_view batch = *blobs;
  for (size_t i : asked) {
    const size_t nl = batch.find('\n');
    if (nl == std::string_view::npos) break;
    const std::string_view head = batch.substr(0, nl);
    batch.remove_prefix(nl + 1);
    // "<object> <type> <size>" and the content, or "<name> missing" (or "ambiguous") alone.
    if (head.ends_with(" missing") || head.ends_with(" ambiguous")) continue;
    uint64_t size = 0;
    const std::string_view digits = head.substr(head.rfind(' ') + 1);
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), size);
    if (ec != std::errc() || end != digits.data() + digits.size() || size + 1 > batch.size()) break;
    const std::string_view blob = batch.substr(0, size);
    batch.remove_prefix(size + 1);
    if (head.find(" blob ") == std::string_view::npos) continue;
    for (const auto& [key, changes] : counts[i]) {
      const int64_t line = LineOfFunction(blob, key);
      if (line > 0) out[i].push_back({key, line, changes});
    }
    std::sort(out[i].begin(), out[i].end(), [](const FunctionChange& a, const FunctionChange& b) {
      return std::tie(b.Changes, a.Line, a.Name) < std::tie(a.Changes, b.Line, b.Name);
    });
    if (out[i].size() > perFile) out[i].resize(perFile);
  }
  return out;
}

}  // namespace kestrova::git
