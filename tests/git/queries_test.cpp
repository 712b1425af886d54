/*
 * Builds argument lists for git commands, looks each one up with QueryOf and compares the row
 * found with the name expected. The names met on the way are collected and then held against the
 * whole table, so the check runs both ways, from commands to rows and from rows back to commands.
 */
#include "git/queries.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "git/window.h"

namespace kestrova::git {
namespace {

// Each command this program builds is named by its own row of the table, under folders and not,
// whatever the paths and names it carries; and every row names a command something builds.
TEST(Queries, EachCommandHasItsOwnRow) {
  const Window plain = MakeWindow(12, {});
  // The second folder reads like an option, so the lookup has to recognise the command with such a
  // name among its values.
  const Window folders = MakeWindow(3, {"src", "--merges"});
  const Window ended = MakeWindow(12, {"src"}, 1750000000);
  // Forty hex digits, the form of a full SHA-1 commit name.
  const std::string merge(40, 'a');
  // A name repeats where one command is built from different values: OlderCommitArgs with an empty
  // commit and with a full one must both find "older commit". A row added to the table needs an
  // entry here too, or the comparison of the two sets fails.
  const std::vector<std::pair<std::string_view, std::vector<std::string>>> built{
      {"head commit", HeadCommitArgs()},
      {"work tree top", WorkTreeTopArgs()},
      {"bare repository", IsBareArgs()},
      {"as-of commit", AsOfCommitArgs("--all")},
      {"as-of commit", AsOfCommitArgs("v1.0")},
      {"run start", RunStartArgs(plain)},
      {"attributes path", AttributesPathArgs()},
      {"history identity", HistoryIdentityArgs()},
      {"window start", WindowStartArgs(folders)},
      {"replace refs", ReplaceRefsArgs()},
      {"replace refs used", UseReplaceRefsArgs()},
      {"partial clone", PartialCloneArgs()},
      {"older commit", OlderCommitArgs(plain.Since, "")},
      {"older commit", OlderCommitArgs(plain.Since, merge)},
      {"commit times", CommitTimesArgs("")},
      {"commit times", CommitTimesArgs(merge)},
      {"window", WindowLogArgs(plain)},
      {"window", WindowLogArgs(folders)},
      {"window", WindowLogArgs(ended)},
      {"window merges", WindowMergesArgs(ended)},
      {"earlier commits", EarlierLogArgs(plain)},
      {"earlier commits", EarlierLogArgs(ended)},
      {"run start", RunStartArgs(ended)},
      {"window merges", WindowMergesArgs(folders)},
      {"tracked files", LsFilesArgs()},
      {"tracked files", LsFilesArgs(folders.Pathspecs)},
      {"marked paths", MarkedPathsArgs()},
      {"commit listing", CommitListingArgs()},
      {"tree reader", TreeReaderArgs()},
      {"folder reader", FolderReaderArgs()},
      {"change listing", ChangeListingArgs()},
      {"merge authors", MergeAuthorsArgs(merge)},
      {"merge commits", MergeCommitsArgs(merge)},
      {"last change", LastChangeArgs("--merges")},
      {"last change", LastChangeArgs("a^1..b")},
      {"last change", LastChangeArgs("--name-status")},
      {"commit count", HeadCommitCountArgs()},
      {"first author time", FirstAuthorTimeArgs()},
      {"authors", ShortlogArgs()},
      {"author identities", AuthorIdentsArgs()},
      {"merge base", MergeBaseArgs("--all")},
      {"merge base", MergeBaseArgs("main")},
      {"changed files", ChangedFilesArgs(merge)},
      {"change commits", ChangeCommitsArgs(merge)},
      {"last change before", LastChangeBeforeArgs(merge, ":(exclude)a b.go")},
      {"function setup", FunctionSetupArgs()},
      {"function log", FunctionLogArgs({"--name-status", "a b.rb"})},
      {"function log", FunctionLogArgs({"-z"})},
      {"function blobs", FunctionBlobsArgs()},
  };
  // The sets hold views, not copies, so the names' characters must outlive the loops that collect
  // them.
  std::set<std::string_view> named;
  for (const auto& [name, args] : built) {
    const Query* q = QueryOf(args);
    // Fatal, because the lines below read through the pointer.
    ASSERT_NE(q, nullptr) << name;
    EXPECT_EQ(q->Name, name);
    EXPECT_FALSE(q->Why.empty()) << name;
    EXPECT_FALSE(q->Reader.empty()) << name;
    named.insert(q->Name);
  }
  std::set<std::string_view> rows;
  // The second member of insert's result is false for a name already present. Without this check
  // the set would silently fold two rows of the same name into one.
  for (const Query& q : Queries()) EXPECT_TRUE(rows.insert(q.Name).second) << "two rows named " << q.Name;
  // Fails when the table has a row that no entry above reached.
  EXPECT_EQ(named, rows);
  // An unknown command and an empty argument list both give null, so QueryOf must cope with having
  // no first argument to look at.
  EXPECT_EQ(QueryOf(std::vector<std::string>{"gc"}), nullptr);
  EXPECT_EQ(QueryOf(std::vector<std::string>{}), nullptr);
}

}  // namespace
}  // namespace kestrova::git
