#include "git/functions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "support/repo.h"

namespace kestrova::git {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::TempDir;
using testing::TestRepo;

using Counts = std::map<std::string, int64_t>;

TEST(FunctionKey, IsTheHeaderUpToItsParameters) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"def save(validate: true)", "def save"},
      {"def save!(*)", "def save!"},
      {"    def run(self):  ", "    def run"},
      {"func (s *Server) Run(ctx context.Context) error {", "func (s *Server) Run"},
      {"class Post < ApplicationRecord", "class Post < ApplicationRecord"},
      {"class Parser(object):", "class Parser"},
      {"def each_pair ", "def each_pair"},
      {"static int (*pick)(int)", "static int (*pick)(int)"},
      {"", ""},
  };
  for (const auto& [header, key] : cases) EXPECT_EQ(FunctionKey(header), key) << header;
}

TEST(FunctionLog, CountsEachCommitOncePerFunctionAndReadsOnlyHunkHeaders) {
  const std::vector<std::string> files = {"app/model.rb", "lib/with space.py", "gone.py", "caf\xc3\xa9.rb"};
  const std::string log = std::string(1, '\0') + "1111\n" +
                          "diff --git a/app/model.rb b/app/model.rb\n"
                          "index 1..2 100644\n"
                          "--- a/app/model.rb\n"
                          "+++ b/app/model.rb\n"
                          "@@ -3 +3 @@ def save(validate: true)\n"
                          "-  a\n"
                          "+  b\n"
                          // Two hunks of one function in one commit count once.
                          "@@ -9,0 +10,2 @@ def save(validate: false)\n"
                          // Added lines that read like a file's header or a hunk's are content.
                          "++++ b/gone.py\n"
                          "+@@ -1 +1 @@ def fake\n"
                          "@@ -20,2 +21 @@ def destroy\n"
                          "-x\n"
                          "-y\n"
                          "\\ No newline at end of file\n"
                          "+z\n"
                          "\\ No newline at end of file\n"
                          "@@ -1 +1 @@\n"
                          "-top\n"
                          "+top\n"
                          "diff --git a/other.rb b/other.rb\n"
                          "--- a/other.rb\n"
                          "+++ b/other.rb\n"
                          "@@ -1 +1 @@ def elsewhere\n"
                          "-a\n"
                          "+b\n" +
                          std::string(1, '\0') + "2222\n" +
                          "diff --git a/app/model.rb b/app/model.rb\n"
                          "--- a/app/model.rb\n"
                          "+++ b/app/model.rb\n"
                          "@@ -5 +5 @@ def save\n"
                          "-a\n"
                          "+b\n"
                          "diff --git \"a/lib/with space.py\" \"b/lib/with space.py\"\n"
                          "--- a/lib/with space.py\t\n"
                          "+++ b/lib/with space.py\t\n"
                          "@@ -7,0 +8 @@ class Parser(object):\n"
                          "+    pass\n"
                          "diff --git a/gone.py b/gone.py\n"
                          "deleted file mode 100644\n"
                          "--- a/gone.py\n"
                          "+++ /dev/null\n"
                          "@@ -1,3 +0,0 @@ def old():\n"
                          "-1\n"
                          "-2\n"
                          "-3\n"
                          "diff --git \"a/caf\\303\\251.rb\" \"b/caf\\303\\251.rb\"\n"
                          "--- \"a/caf\\303\\251.rb\"\n"
                          "+++ \"b/caf\\303\\251.rb\"\n"
                          "@@ -2 +2 @@ module Menu\n"
                          "-a\n"
                          "+b\n";
  const auto counts = ParseFunctionLog(log, files);
  ASSERT_EQ(counts.size(), files.size());
  EXPECT_EQ(counts[0], (Counts{{"def save", 2}, {"def destroy", 1}}));
  EXPECT_EQ(counts[1], (Counts{{"class Parser", 1}}));
  EXPECT_EQ(counts[2], (Counts{{"def old", 1}}));
  EXPECT_EQ(counts[3], (Counts{{"module Menu", 1}}));
  EXPECT_THAT(ParseFunctionLog("", files), ElementsAre(IsEmpty(), IsEmpty(), IsEmpty(), IsEmpty()));
}

TEST(FunctionLine, IsTheFirstLineThatDeclaresIt) {
  const std::string blob =
      "class Post\n"
      "  def save_all\n"
      "  end\n"
      "\tdef save(validate: true)\n"
      "  end\n"
      "  def save\n"
      "def save_and_quit\r\n"
      "func (s *Server) Run(ctx context.Context) {\n";
  EXPECT_EQ(LineOfFunction(blob, "def save"), 4);
  EXPECT_EQ(LineOfFunction(blob, "def save_all"), 2);
  EXPECT_EQ(LineOfFunction(blob, "def save_and_quit"), 7);
  EXPECT_EQ(LineOfFunction(blob, "class Post"), 1);
  EXPECT_EQ(LineOfFunction(blob, "func (s *Server) Run"), 8);
  EXPECT_EQ(LineOfFunction(blob, "def destroy"), 0);
  EXPECT_EQ(LineOfFunction(blob, ""), 0);
}

// A Ruby class: touch (when its body is given), save with a body of five lines, destroy.
std::string rubyModel(const std::string& touch, const std::string& first, const std::string& last,
                      const std::string& destroy) {
  std::string out = "class Post\n";
  if (!touch.empty()) out += "  def touch\n    " + touch + "\n  end\n\n";
  out += "  def save(validate: true)\n    " + first + "\n    k\n    k\n    k\n    " + last + "\n  end\n\n";
  return out + "  def destroy\n    " + destroy + "\n  end\nend\n";
}

std::string pythonParser(const std::string& value) {
  return "import os\n\n\nclass Parser:\n    def run(self):\n        return " + value + "\n";
}

// save is changed by three commits (the last of them in two hunks), touch by one before a commit
// removes it (a hunk git names by the class, the line above), destroy by one, run by one.
void BuildFunctionHistory(TestRepo& repo) {
  repo.CommitFiles({{"app/post.rb", rubyModel("1", "a1", "z1", "d1")}, {"lib/parse.py", pythonParser("1")}},
                   "feat: start", {}, 40);
  // git has no pattern of JavaScript's own: its default would name the import above the change.
  repo.CommitFiles({{"app/post.rb", rubyModel("1", "a2", "z1", "d1")}, {"web/app.js", "import { a } from 'b';\n1;\n"}},
                   "fix: save", {}, 30);
  repo.CommitFiles({{"web/app.js", "import { a } from 'b';\n2;\n"}}, "fix: app", {}, 25);
  repo.CommitFiles({{"app/post.rb", rubyModel("2", "a3", "z1", "d1")}, {"lib/parse.py", pythonParser("2")}},
                   "fix: save, touch and run", {}, 20);
  repo.CommitFiles({{"app/post.rb", rubyModel("2", "a4", "z4", "d1")}}, "fix: save twice", {}, 15);
  repo.CommitFiles({{"app/post.rb", rubyModel("", "a4", "z4", "d1")}}, "refactor: drop touch", {}, 10);
  repo.CommitFiles({{"app/post.rb", rubyModel("", "a4", "z4", "d2")}}, "fix: destroy", {}, 5);
}

using Named = std::vector<std::tuple<std::string, int64_t, int64_t>>;  // name, line, changes

Named named(const std::vector<FunctionChange>& functions) {
  Named out;
  for (const FunctionChange& f : functions) out.emplace_back(f.Name, f.Line, f.Changes);
  return out;
}

// The commits from a revision back, newest first.
std::vector<std::string> commitsFrom(const std::string& top, const std::string& revision) {
  const testing::RunResult r = testing::Run({"git", "rev-list", revision}, {}, top);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::string> out;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) out.push_back(line);
  return out;
}

TEST(FunctionChanges, NameTheFunctionsAtTheirLinesAtHead) {
  TestRepo repo;
  BuildFunctionHistory(repo);
  TempDir elsewhere;
  const std::string linked = elsewhere.Path() + "/linked";
  repo.Git({"worktree", "add", "-q", linked});
  const std::vector<std::string> all = commitsFrom(repo.Path(), "HEAD");
  // The objects of a linked work tree lie in the repository's common directory.
  for (const std::string& top : {repo.Path(), linked}) {
    SCOPED_TRACE(top);
    auto got = FunctionChanges(Context::Background(), Git(top), all,
                               {"app/post.rb", "lib/parse.py", "README.md", "web/app.js"}, 5);
    ASSERT_TRUE(got) << got.error().Message();
    ASSERT_EQ(got->size(), 4u);
    // The first commit added every line: no hunk of it names a function. touch is gone at head.
    EXPECT_EQ(named((*got)[0]), (Named{{"def save", 2, 3}, {"class Post", 1, 1}, {"def destroy", 10, 1}}));
    EXPECT_EQ(named((*got)[1]), (Named{{"def run", 5, 1}}));
    EXPECT_THAT((*got)[2], IsEmpty());
    EXPECT_THAT((*got)[3], IsEmpty());
  }

  // At most perFile a file, the most changed first; only the commits given count.
  auto one = FunctionChanges(Context::Background(), Git(repo.Path()), all, {"app/post.rb"}, 1);
  ASSERT_TRUE(one) << one.error().Message();
  EXPECT_EQ(named((*one)[0]), (Named{{"def save", 2, 3}}));
  auto older =
      FunctionChanges(Context::Background(), Git(repo.Path()), commitsFrom(repo.Path(), "HEAD~2"), {"app/post.rb"}, 5);
  ASSERT_TRUE(older) << older.error().Message();
  EXPECT_EQ(named((*older)[0]), (Named{{"def save", 2, 3}}));
}

// A shallow clone knows only the commits it fetched: its boundary is copied, and the diff stops
// there (the boundary commit adds every line) instead of failing on a parent it never had.
TEST(FunctionChanges, ReadAShallowCloneUpToItsBoundary) {
  TestRepo repo;
  BuildFunctionHistory(repo);
  TempDir dir;
  const std::string shallow = dir.Path() + "/shallow";
  testing::Run({"git", "clone", "-q", "--depth", "3", "file://" + repo.Path(), shallow});
  ASSERT_TRUE(std::filesystem::exists(shallow + "/.git/shallow"));
  auto got = FunctionChanges(Context::Background(), Git(shallow), commitsFrom(shallow, "HEAD"), {"app/post.rb"}, 5);
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(named((*got)[0]), (Named{{"class Post", 1, 1}, {"def destroy", 10, 1}}));
}

}  // namespace
}  // namespace kestrova::git
