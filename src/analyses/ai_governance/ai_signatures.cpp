/*
 * Turns the regular expressions of a rule set into RE2 objects and hands out one shared, immutable
 * set of tables per distinct rule set. SignaturesFor searches a process-wide list under a mutex
 * and, on a miss, compiles the tables through build; InitSignatures fills that list ahead of use
 * by the same path. The first pattern that does not compile ends the build, and its error goes
 * back to the caller.
 */
#include "analyses/ai_governance/ai_signatures.h"

#include <mutex>
#include <utility>

namespace kestrova::analyzer {
namespace {

Expected<std::unique_ptr<const RE2>> compile(const std::string& pattern) {
  RE2::Options opts;
  // The failure is returned with the pattern in its text, so RE2 need not log it too.
  opts.set_log_errors(false);
  auto re = std::make_unique<const RE2>(pattern, opts);
  if (!re->ok()) {
    return Fail("compile signature pattern " + pattern + ": " + re->error());
  }
  return re;
}

// Order matters: a commit is attributed to the first match.
kestrova::Status compileTable(const std::vector<policy::ToolPattern>& src, std::vector<toolPattern>& out) {
  out.reserve(src.size());
  for (const policy::ToolPattern& s : src) {
    auto re = compile(s.Pattern);
    RETURN_IF_ERROR(re);
    out.push_back({s.Tool, std::move(*re)});
  }
  return Ok();
}

Expected<SignatureTables> build(const policy::AI& rules) {
  SignatureTables t;
  if (auto s = compileTable(rules.CoAuthors, t.coAuthorPatterns); !s) return Fail(std::move(s.error()));
  if (auto s = compileTable(rules.Messages, t.messagePatterns); !s) return Fail(std::move(s.error()));
  if (auto s = compileTable(rules.Bots, t.botPatterns); !s) return Fail(std::move(s.error()));
  for (auto [from, to] : {std::pair{&rules.PullRequestMerge, &t.pullRequestMergePattern},
                          std::pair{&rules.SquashMergeSubject, &t.squashMergeSubject},
                          std::pair{&rules.ReviewTrailer, &t.reviewTrailer}}) {
    auto re = compile(*from);
    RETURN_IF_ERROR(re);
    *to = std::move(*re);
  }
  for (const std::string& forge : rules.ForgeCommitters) {
    auto re = compile(forge);
    RETURN_IF_ERROR(re);
    t.forgeCommitters.push_back(std::move(*re));
  }
  return t;
}

// Runs of a process judge by one or two sets of rules, so the kept tables stay few.
struct cache {
  std::mutex mu;
  std::vector<std::pair<policy::AI, std::shared_ptr<const SignatureTables>>> kept;
};

cache& tablesCache() {
  static cache c;
  return c;
}

}  // namespace

Expected<std::shared_ptr<const SignatureTables>> SignaturesFor(const policy::AI& rules) {
  cache& c = tablesCache();
  // Held through the build as well, so two threads asking for the same new rules compile them
  // once; build must not call back here, as the mutex is not recursive.
  std::lock_guard lock(c.mu);
  for (const auto& [kept, tables] : c.kept) {
    if (kept == rules) return tables;
  }
  auto built = build(rules);
  // A failed build leaves nothing in the list, so the next call with these rules compiles them
  // again.
  RETURN_IF_ERROR(built);
  auto tables = std::make_shared<const SignatureTables>(std::move(*built));
  c.kept.emplace_back(rules, tables);
  return tables;
}

kestrova::Status InitSignatures() {
  for (std::string_view profile : policy::Profiles()) {
    auto t = SignaturesFor(policy::Builtin(profile).AI);
    RETURN_IF_ERROR(t);
  }
  return Ok();
}

}  // namespace kestrova::analyzer
