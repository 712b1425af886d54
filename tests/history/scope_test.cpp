#include "history/scope.h"

#include <gtest/gtest.h>

#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/fake_history.h"

namespace kestrova::history {
namespace {

PathPattern P(const std::string& text) {
  auto p = PathPattern::Parse(text);
  EXPECT_TRUE(p.has_value()) << text;
  return *p;
}

TEST(PathPattern, MatchesAsGitignoreDoes) {
  struct Case {
    std::string pattern;
    std::vector<std::string> match, miss;
  };
  const std::vector<Case> cases = {
      // No slash: a file or folder name at any depth.
      {"*.min.js", {"app.min.js", "web/static/app.min.js"}, {"app.js", "min.js.map"}},
      {"testdata", {"testdata/a.go", "pkg/testdata/deep/b.go", "testdata"}, {"testdata2/a.go", "mytestdata/a.go"}},
      // Anchored at the top; a folder matches what is inside it.
      {"vendor/**", {"vendor/a.php", "vendor/x/y/z.php"}, {"src/vendor/a.php", "vendor"}},
      {"src/generated",
       {"src/generated/a.ts", "src/generated/x/b.ts"},
       {"lib/src/generated/a.ts", "src/generatedX.ts"}},
      {"/main.go", {"main.go"}, {"cmd/main.go"}},
      {"src/*.py", {"src/a.py"}, {"src/sub/a.py", "a.py"}},
      {"**/testdata/**", {"testdata/a", "x/y/testdata/b/c"}, {"x/testdatum/b"}},
      {"a/**/b.txt", {"a/b.txt", "a/x/b.txt", "a/x/y/b.txt"}, {"a/xb.txt", "b.txt"}},
      // Folders only.
      {"build/", {"build/out.js", "web/build/x.js"}, {"build", "build.js"}},
      // Single characters and classes never match '/'.
      {"file?.go", {"file1.go", "d/fileA.go"}, {"file.go", "file12.go"}},
      {"[a-c]*.rb", {"app.rb", "d/cart.rb"}, {"dog.rb"}},
      {"[!a-c]*.rb", {"dog.rb"}, {"app.rb"}},
      {"a?b", {"axb"}, {"a/b"}},
      {"\\*.txt", {"*.txt"}, {"a.txt"}},
      // An escaped '[' is a plain one, and so is a '[' inside a bracket expression.
      {"\\[abc", {"[abc", "x/[abc"}, {"a", "b"}},
      {"[[]x", {"[x", "d/[x"}, {"x", "[[]x"}},
      // A leading "./" is the top of the repository, as in a git pathspec.
      {"./setup.py", {"setup.py"}, {"src/setup.py", "./setup.py"}},
      {"./src", {"src/a.py", "src/x/b.py", "src"}, {"lib/src/a.py", "srcs/a.py"}},
      {"././src/*.py", {"src/a.py"}, {"src/sub/a.py", "lib/src/a.py"}},
      {"./docs/", {"docs/index.md"}, {"docs", "x/docs/index.md"}},
      {"/./src", {"src/a.py"}, {"lib/src/a.py"}},
      // The top folder alone: every path.
      {".", {"setup.py", "src/a/b.py", ".github/ci.yml"}, {}},
      {"./", {"setup.py", "src/a/b.py"}, {}},
      {"././", {"setup.py", "src/a/b.py"}, {}},
      // A name that merely begins with a dot is a name.
      {".github", {".github/ci.yml", "x/.github/a"}, {"github/a", "x.github"}},
  };
  for (const Case& c : cases) {
    const PathPattern p = P(c.pattern);
    for (const auto& path : c.match) EXPECT_TRUE(p.Matches(path)) << c.pattern << " should match " << path;
    for (const auto& path : c.miss) EXPECT_FALSE(p.Matches(path)) << c.pattern << " should not match " << path;
  }
}

TEST(PathPattern, RefusesPatternsThatCannotMatchAsMeant) {
  for (const std::string bad : {"", "/", "//", "[abc", "a\\", "x[]", "\\[a[bc"}) {
    EXPECT_FALSE(PathPattern::Parse(bad).has_value()) << bad;
  }
}

TEST(PathPattern, RefusesAPatternLongerThanTheLimitAndSaysIt) {
  const std::string longest = std::string(kMaxPatternBytes - 2, 'a') + "/*";
  auto ok = PathPattern::Parse(longest);
  ASSERT_TRUE(ok.has_value());
  EXPECT_TRUE(ok->Matches(std::string(kMaxPatternBytes - 2, 'a') + "/b.py"));

  auto tooLong = PathPattern::Parse(longest + "x");
  ASSERT_FALSE(tooLong.has_value());
  EXPECT_NE(tooLong.error().Message().find("4097 bytes"), std::string::npos) << tooLong.error().Message();
  EXPECT_NE(tooLong.error().Message().find("at most 4096 bytes"), std::string::npos) << tooLong.error().Message();
  EXPECT_LT(tooLong.error().Message().size(), 200U) << "the whole pattern is not repeated";
}

// The first matcher, one recursive call per way a '*' can end: exponential in the number of '*'
// for a text that fails late, and exact. The matcher must give the same answers.
bool RecursiveGlobMatch(std::string_view glob, std::string_view text) {
  auto classLength = [](std::string_view g) -> std::size_t {
    std::size_t i = 1;
    if (i < g.size() && (g[i] == '!' || g[i] == '^')) ++i;
    if (i < g.size() && g[i] == ']') ++i;
    while (i < g.size() && g[i] != ']') ++i;
    return i < g.size() ? i + 1 : 0;
  };
  auto inClass = [](std::string_view cls, char c) {
    std::string_view body = cls.substr(1, cls.size() - 2);
    bool negate = false;
    if (!body.empty() && (body.front() == '!' || body.front() == '^')) {
      negate = true;
      body.remove_prefix(1);
    }
    bool found = false;
    for (std::size_t i = 0; i < body.size(); ++i) {
      if (i + 2 < body.size() && body[i + 1] == '-') {
        if (static_cast<unsigned char>(body[i]) <= static_cast<unsigned char>(c) &&
            static_cast<unsigned char>(c) <= static_cast<unsigned char>(body[i + 2])) {
          found = true;
        }
        i += 2;
      } else if (body[i] == c) {
        found = true;
      }
    }
    return found != negate;
  };
  while (!glob.empty()) {
    if (glob.starts_with("**") && (glob.size() == 2 || glob[2] == '/')) {
      if (glob.size() == 2) return true;
      const std::string_view rest = glob.substr(3);
      if (RecursiveGlobMatch(rest, text)) return true;
      for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '/' && RecursiveGlobMatch(rest, text.substr(i + 1))) return true;
      }
      return false;
    }
    const char c = glob.front();
    if (c == '*') {
      while (!glob.empty() && glob.front() == '*') glob.remove_prefix(1);
      for (std::size_t i = 0;; ++i) {
        if (RecursiveGlobMatch(glob, text.substr(i))) return true;
        if (i == text.size() || text[i] == '/') return false;
      }
    }
    if (text.empty() || (text.front() == '/' && c != '/')) return false;
    if (c == '?') {
      glob.remove_prefix(1);
    } else if (c == '[') {
      const std::size_t n = classLength(glob);
      if (n == 0 || !inClass(glob.substr(0, n), text.front())) return false;
      glob.remove_prefix(n);
    } else {
      char want = c;
      if (c == '\\' && glob.size() > 1) {
        want = glob[1];
        glob.remove_prefix(1);
      }
      if (text.front() != want) return false;
      glob.remove_prefix(1);
    }
    text.remove_prefix(1);
  }
  return text.empty();
}

// The first PathPattern::Matches, over the recursive matcher: every leading folder and the path
// itself for an anchored pattern, every name for one that is not.
bool RecursiveMatches(std::string_view pattern, std::string_view path) {
  std::string_view g = pattern;
  bool foldersOnly = false, anchored = false;
  while (g.ends_with('/')) {
    foldersOnly = true;
    g.remove_suffix(1);
  }
  while (g.starts_with('/')) {
    anchored = true;
    g.remove_prefix(1);
  }
  anchored = anchored || g.find('/') != std::string_view::npos;
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] != '/') continue;
    parts.push_back(anchored ? path.substr(0, i) : path.substr(start, i - start));
    start = i + 1;
  }
  if (!foldersOnly) parts.push_back(anchored ? path : path.substr(start));
  for (std::string_view part : parts) {
    if (RecursiveGlobMatch(g, part)) return true;
  }
  return false;
}

std::string Pick(std::mt19937& rng, const std::vector<std::string>& from) {
  return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(rng)];
}

TEST(PathPattern, AgreesWithTheRecursiveMatcherOnGeneratedPatterns) {
  // Pieces that meet at every kind of boundary: runs of '*' ("*" "*" is "**"), "**" next to or away
  // from '/', escapes, bracket expressions holding ']' or '/', ranges.
  const std::vector<std::string> pieces = {"a",   "b",   "ab",   "/",    "/",     "*",    "*",     "**",  "**/",
                                           "/**", "?",   "[ab]", "[!a]", "[]a]",  "[/]",  "[a-c]", "\\*", "\\/",
                                           "\\a", "***", "[",    "]",    "[^b]*", "a**b", "c"};
  const std::vector<std::string> chars = {"a", "a", "b", "b", "c", "/", "/", "*", "]"};
  std::mt19937 rng(20240611);
  std::vector<std::string> paths = {"", "a", "/", "a/b", "a//b", "ab/", "/ab", "a/b/c/a/b"};
  for (int i = 0; i < 150; ++i) {
    std::string path;
    const int n = std::uniform_int_distribution<int>(1, 12)(rng);
    for (int k = 0; k < n; ++k) path += Pick(rng, chars);
    paths.push_back(path);
  }
  int patterns = 0, matched = 0;
  for (int i = 0; i < 1500; ++i) {
    std::string pattern;
    const int n = std::uniform_int_distribution<int>(1, 7)(rng);
    for (int k = 0; k < n; ++k) pattern += Pick(rng, pieces);
    // Both matchers on the whole text (GlobMatch prepares the glob anew at each call: fewer paths).
    for (const std::string& path : std::span(paths).first(25)) {
      ASSERT_EQ(GlobMatch(pattern, path), RecursiveGlobMatch(pattern, path))
          << "GlobMatch(\"" << pattern << "\", \"" << path << "\")";
    }
    auto p = PathPattern::Parse(pattern);
    if (!p) continue;
    ++patterns;
    for (const std::string& path : paths) {
      const bool want = RecursiveMatches(pattern, path);
      ASSERT_EQ(p->Matches(path), want) << "pattern \"" << pattern << "\" on \"" << path << "\"";
      matched += want ? 1 : 0;
    }
  }
  // The generated cases are not all of one answer.
  EXPECT_GT(patterns, 1000);
  EXPECT_GT(matched, 10000);
  EXPECT_LT(matched, patterns * static_cast<int>(paths.size()) / 2);
}

TEST(PathPattern, PatternsOfManyStarsEndOnPathsThatFailLate) {
  // Each of these takes the recursive matcher longer than anyone waits (30 "*?" pairs: about
  // C(130, 30) ways to split a 100-byte name); they must answer.
  std::string pairs;
  for (int i = 0; i < 30; ++i) pairs += "*?";
  std::string folders;
  while (folders.size() + 4 < kMaxPatternBytes) folders += "**/";
  std::string stars;
  for (int i = 0; i < 40; ++i) stars += "a*";
  const std::string name(100, 'a');
  std::string deep;
  for (int i = 0; i < 60; ++i) deep += "a/";
  deep += name;
  struct Case {
    std::string pattern, path;
    bool match;
  };
  const std::vector<Case> cases = {
      {pairs + "x", name, false},   {pairs + "x", "src/" + name + "/" + name + ".py", false},
      {pairs + "a", name, true},    {"/" + pairs + "/" + pairs + "x", name + "/" + name, false},
      {folders + "x", deep, false}, {folders + "a", deep, true},
      {stars + "x", name, false},   {"**/" + stars + "/**/x", deep + "/" + deep, false},
  };
  for (const Case& c : cases) {
    auto p = PathPattern::Parse(c.pattern);
    ASSERT_TRUE(p.has_value()) << c.pattern.size();
    EXPECT_EQ(p->Matches(c.path), c.match) << c.pattern << " on " << c.path;
  }
  EXPECT_FALSE(GlobMatch(pairs + "x", name));
}

TEST(PathFilter, ExtensionsThenIncludesThenExcludes) {
  const PathFilter f({{".py", ".go"}}, {P("src/"), P("tools/*.py")}, {P("**/_vendor/**"), P("*_test.go")});
  EXPECT_TRUE(f.Passes("src/app.py"));
  EXPECT_TRUE(f.Passes("src/pkg/a.go"));
  EXPECT_TRUE(f.Passes("tools/gen.py"));
  EXPECT_TRUE(f.Passes("src/App.PY"));           // extensions compare without case
  EXPECT_FALSE(f.Passes("src/app.js"));          // not a listed extension
  EXPECT_FALSE(f.Passes("docs/conf.py"));        // matches no include
  EXPECT_FALSE(f.Passes("src/_vendor/six.py"));  // excluded
  EXPECT_FALSE(f.Passes("src/pkg/a_test.go"));
  // No patterns: the extensions alone; nothing at all: every path.
  EXPECT_TRUE(PathFilter({{".py"}}).Passes("docs/conf.py"));
  EXPECT_TRUE(PathFilter().Passes("Makefile"));
}

// Every pass that brings a listing into the scope looks at the run's context: once it is cancelled,
// each answers with an error, not with a listing.
TEST(PathScope, ACancelledRunStopsEveryPass) {
  auto history = [](const Context& ctx) {
    auto h = std::make_unique<testing::FakeHistory>(PathFilter({{".py"}}, {}, {P("*_test.py")}),
                                                    PathFilter(std::nullopt, {}, {P("*_test.py")}), ctx);
    for (int i = 0; i < 1000; ++i) {
      const std::string n = std::to_string(i);
      h->Window.push_back({"h" + n, "Ann", "change " + n, {"src/a" + n + ".py", "src/a" + n + "_test.py"}});
      h->Tracked.push_back("src/a" + n + ".py");
    }
    return h;
  };
  const Context running = Context::WithCancel();
  const auto whole = history(running);
  ASSERT_TRUE(whole->ChangedPaths().has_value());
  EXPECT_EQ(whole->ChangedPaths()->Items.order.size(), 1000U);
  EXPECT_EQ(whole->TrackedFiles()->Counted.size(), 1000U);
  EXPECT_EQ(whole->AuthorsWithFiles()->size(), 1000U);
  EXPECT_EQ(whole->CommitGroups()->size(), 1000U);

  const Context cancelled = Context::WithCancel();
  cancelled.Cancel();
  const auto stopped = history(cancelled);
  EXPECT_FALSE(stopped->ChangedPaths().has_value());
  EXPECT_FALSE(stopped->TrackedFiles().has_value());
  EXPECT_FALSE(stopped->AuthorsWithFiles().has_value());
  EXPECT_FALSE(stopped->CommitGroups().has_value());
}

}  // namespace
}  // namespace kestrova::history
