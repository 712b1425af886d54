#include "analyzer/paths.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrova::analyzer {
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
  };
  for (const Case& c : cases) {
    const PathPattern p = P(c.pattern);
    for (const auto& path : c.match) EXPECT_TRUE(p.Matches(path)) << c.pattern << " should match " << path;
    for (const auto& path : c.miss) EXPECT_FALSE(p.Matches(path)) << c.pattern << " should not match " << path;
  }
}

TEST(PathPattern, RefusesPatternsThatCannotMatchAsMeant) {
  for (const std::string bad : {"", "/", "//", "[abc", "a\\"}) {
    EXPECT_FALSE(PathPattern::Parse(bad).has_value()) << bad;
  }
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

}  // namespace
}  // namespace kestrova::analyzer
