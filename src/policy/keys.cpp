#include "policy/keys.h"

#include <algorithm>
#include <type_traits>
#include <utility>

namespace kestrova::policy {

namespace {

// The field M of the section S of a policy.
template <auto S, auto M>
Field F() {
  using T = std::remove_reference_t<decltype((std::declval<Policy&>().*S).*M)>;
  return FieldRef<T>{[](Policy& p) -> T& { return (p.*S).*M; }};
}

// The names are the user's contract: renaming one breaks every file that sets it.
const std::vector<Key> kKeys = {
    {"scope", "extensions", "File extensions the path-based analyses read, without their dot; [\"*\"] for every file",
     Kind::Extensions, F<&Policy::Scope, &Scope::Extensions>()},
    {"scope", "include", "Read only the paths matching one of these .gitignore-style patterns; [] for every path",
     Kind::PathPatterns, F<&Policy::Scope, &Scope::Include>()},
    {"scope", "exclude", "Leave out the paths matching one of these .gitignore-style patterns", Kind::PathPatterns,
     F<&Policy::Scope, &Scope::Exclude>()},
    {"scope", "exclude_vendored",
     "Leave out what .gitattributes marks linguist-vendored, linguist-generated or linguist-documentation", Kind::Flag,
     F<&Policy::Scope, &Scope::ExcludeVendored>()},
    {"scope", "vendored_paths", "Vendored and generated code, left out: .gitignore-style patterns", Kind::PathPatterns,
     F<&Policy::Scope, &Scope::VendoredPaths>()},
    {"scope", "counts_by_extension",
     "The file counts (tracked, touched, dead) cover the extension list too; false: every extension", Kind::Flag,
     F<&Policy::Scope, &Scope::CountsByExtension>()},
    {"scope", "tracked_only", "The lists leave out files no longer tracked at HEAD", Kind::Flag,
     F<&Policy::Scope, &Scope::TrackedOnly>()},

    {"mechanical", "max_files", "A commit changing more files than this is mechanical (files); 0: no limit",
     Kind::Count, F<&Policy::Mechanical, &Mechanical::MaxFiles>()},
    {"mechanical", "subjects", "A commit whose subject matches one of these RE2 patterns is mechanical", Kind::Patterns,
     F<&Policy::Mechanical, &Mechanical::Subjects>()},

    {"hotspots", "warning_changes", "A file changed this often in the window is a warning hotspot (commits)",
     Kind::PositiveCount, F<&Policy::Hotspots, &Hotspots::WarningChanges>()},
    {"hotspots", "critical_changes", "A file changed this often in the window is a critical hotspot (commits)",
     Kind::PositiveCount, F<&Policy::Hotspots, &Hotspots::CriticalChanges>()},
    {"hotspots", "warning_share",
     "The share of the window's commits the top file must draw as well for the section's warning (0 to 1); 0: its "
     "changes alone decide",
     Kind::Ratio, F<&Policy::Hotspots, &Hotspots::WarningShare>()},
    {"hotspots", "function_files",
     "How many of the top hotspot files have the functions inside them named (changes, line at HEAD); 0: none",
     Kind::Count, F<&Policy::Hotspots, &Hotspots::FunctionFiles>()},

    {"dead_code", "warning_share", "The share of tracked files unchanged in the window for a warning (0 to 1)",
     Kind::Ratio, F<&Policy::DeadCode, &DeadCode::WarningShare>()},
    {"dead_code", "critical_share", "The share of tracked files unchanged in the window for critical (0 to 1)",
     Kind::Ratio, F<&Policy::DeadCode, &DeadCode::CriticalShare>()},
    {"dead_code", "oldest_first", "List the files by their last change, oldest first; false: by path", Kind::Flag,
     F<&Policy::DeadCode, &DeadCode::OldestFirst>()},
    {"dead_code", "code_age",
     "Date every tracked file and give the distribution of their ages since the last change (code_age); false: only "
     "the dead files listed",
     Kind::Flag, F<&Policy::DeadCode, &DeadCode::CodeAge>()},

    {"knowledge_silos", "concentration", "The main contributor's share of a file's commits that makes a silo (0 to 1)",
     Kind::Ratio, F<&Policy::Silos, &Silos::Concentration>()},
    {"knowledge_silos", "min_commits", "Commits a file needs in the window to be judged (commits)", Kind::PositiveCount,
     F<&Policy::Silos, &Silos::MinCommits>()},
    {"knowledge_silos", "warning_count", "Silos for a warning (files)", Kind::PositiveCount,
     F<&Policy::Silos, &Silos::WarningCount>()},
    {"knowledge_silos", "critical_count", "Silos for critical (files)", Kind::PositiveCount,
     F<&Policy::Silos, &Silos::CriticalCount>()},
    {"knowledge_silos", "warning_share",
     "With warning_count: the share of the files changed in the window that must be silos for a warning (0 to 1); "
     "0: the count alone decides",
     Kind::Ratio, F<&Policy::Silos, &Silos::WarningShare>()},
    {"knowledge_silos", "critical_share",
     "With critical_count: the share of the files changed in the window that must be silos for critical (0 to 1); "
     "0: the count alone decides",
     Kind::Ratio, F<&Policy::Silos, &Silos::CriticalShare>()},
    {"knowledge_silos", "rank_by_commits", "Equal shares rank by the main contributor's commits, most first",
     Kind::Flag, F<&Policy::Silos, &Silos::RankByCommits>()},

    {"temporal_coupling", "ratio", "Shared commits over the commits of either file that couples a pair (0 to 1)",
     Kind::Ratio, F<&Policy::Coupling, &Coupling::Ratio>()},
    {"temporal_coupling", "min_shared_commits", "Commits a pair must share (commits)", Kind::PositiveCount,
     F<&Policy::Coupling, &Coupling::MinSharedCommits>()},
    {"temporal_coupling", "max_files", "Commits changing more files than this are not read for pairs (files)",
     Kind::PositiveCount, F<&Policy::Coupling, &Coupling::MaxFiles>()},
    {"temporal_coupling", "warning_pairs", "Coupled pairs for a warning (pairs)", Kind::PositiveCount,
     F<&Policy::Coupling, &Coupling::WarningPairs>()},
    {"temporal_coupling", "skip_own_tests",
     "Leave out the pairs of a file and its own test (conversion.rb and conversion_test.rb)", Kind::Flag,
     F<&Policy::Coupling, &Coupling::SkipOwnTests>()},

    {"velocity", "fix_keywords", "Words of a fix in a commit subject", Kind::Words,
     F<&Policy::Velocity, &Velocity::FixKeywords>()},
    {"velocity", "feature_keywords", "Words of a feature in a commit subject", Kind::Words,
     F<&Policy::Velocity, &Velocity::FeatureKeywords>()},
    {"velocity", "refactor_keywords", "Words of a refactoring in a commit subject", Kind::Words,
     F<&Policy::Velocity, &Velocity::RefactorKeywords>()},
    {"velocity", "whole_words", "Keywords match whole words only; false: anywhere (\"prefix\" holds \"fix\")",
     Kind::Flag, F<&Policy::Velocity, &Velocity::WholeWords>()},
    {"velocity", "skip_merges", "Merge commits are not counted", Kind::Flag,
     F<&Policy::Velocity, &Velocity::SkipMerges>()},
    {"velocity", "conventional_types",
     "Subjects that mostly carry a type (\"feat:\", \"fix(x):\") are read by their type", Kind::Flag,
     F<&Policy::Velocity, &Velocity::ConventionalTypes>()},
    {"velocity", "healthy", "The feature share at or above which the trend is healthy (0 to 1)", Kind::Ratio,
     F<&Policy::Velocity, &Velocity::Healthy>()},
    {"velocity", "balanced", "The feature share at or above which it is balanced (0 to 1)", Kind::Ratio,
     F<&Policy::Velocity, &Velocity::Balanced>()},
    {"velocity", "maintenance_heavy",
     "The feature share at or above which it is maintenance heavy; below, firefighting (0 to 1)", Kind::Ratio,
     F<&Policy::Velocity, &Velocity::MaintenanceHeavy>()},
    {"velocity", "severity_by_alarm", "Firefighting is rated above maintenance heavy; false: info, as healthy",
     Kind::Flag, F<&Policy::Velocity, &Velocity::SeverityByAlarm>()},
    {"velocity", "conventional_share",
     "With conventional_types: the share of subjects that must carry a type for the repository to be read by "
     "type (0 to 1)",
     Kind::Ratio, F<&Policy::Velocity, &Velocity::ConventionalShare>()},
    {"velocity", "share_of_features_and_fixes",
     "The feature share is of the feature and fix commits only; false: of every commit counted", Kind::Flag,
     F<&Policy::Velocity, &Velocity::ShareOfFeaturesAndFixes>()},

    {"merge_discipline", "solo_by_mergers", "Solo only when one person merges; false: by reviewer diversity",
     Kind::Flag, F<&Policy::Merges, &Merges::SoloByMergers>()},
    {"merge_discipline", "solo_diversity", "Mergers over merges at or below which the project reads as solo (0 to 1)",
     Kind::Ratio, F<&Policy::Merges, &Merges::SoloDiversity>()},
    {"merge_discipline", "solo_merges", "Merges at or below which the project reads as solo (merges)", Kind::Count,
     F<&Policy::Merges, &Merges::SoloMerges>()},
    {"merge_discipline", "exemplary_self_merges",
     "The self-merge share at or below which merging is exemplary (0 to 1)", Kind::Ratio,
     F<&Policy::Merges, &Merges::ExemplarySelfMerges>()},
    {"merge_discipline", "exemplary_diversity", "And the reviewer diversity it needs at least (0 to 1)", Kind::Ratio,
     F<&Policy::Merges, &Merges::ExemplaryDiversity>()},
    {"merge_discipline", "weak_self_merges", "The self-merge share at or above which merging is weak (0 to 1)",
     Kind::Ratio, F<&Policy::Merges, &Merges::WeakSelfMerges>()},

    {"ai_governance", "co_authors", "AI tools by a co-author trailer: RE2 patterns against the commit message",
     Kind::Tools, F<&Policy::AI, &AI::CoAuthors>()},
    {"ai_governance", "messages", "AI tools by the signature they write: RE2 patterns against the commit message",
     Kind::Tools, F<&Policy::AI, &AI::Messages>()},
    {"ai_governance", "bots", "Bots: RE2 patterns against the author name", Kind::Tools, F<&Policy::AI, &AI::Bots>()},
    {"ai_governance", "pull_request_merge", "A forge's pull-request merge: an RE2 pattern against a merge's message",
     Kind::Pattern, F<&Policy::AI, &AI::PullRequestMerge>()},
    {"ai_governance", "squash_merges_reviewed",
     "A forge's squash merge (subject ending \"(#N)\", committed by the forge) counts as reviewed", Kind::Flag,
     F<&Policy::AI, &AI::SquashMergesReviewed>()},
    {"ai_governance", "review_trailers", "Reviewed-by: and Approved-by: trailers count as review", Kind::Flag,
     F<&Policy::AI, &AI::ReviewTrailers>()},
    {"ai_governance", "squash_merge_subject",
     "With squash_merges_reviewed: an RE2 pattern against the subject of a forge's squash merge", Kind::Pattern,
     F<&Policy::AI, &AI::SquashMergeSubject>()},
    {"ai_governance", "forge_committers",
     "With squash_merges_reviewed: RE2 patterns against the committer (\"name <email>\") of a forge's squash merge",
     Kind::Patterns, F<&Policy::AI, &AI::ForgeCommitters>()},
    {"ai_governance", "review_trailer",
     "With review_trailers: an RE2 pattern against the message, a trailer naming a reviewer", Kind::Pattern,
     F<&Policy::AI, &AI::ReviewTrailer>()},
    {"ai_governance", "governed", "The unreviewed share of AI commits at or below which AI use is governed (0 to 1)",
     Kind::Ratio, F<&Policy::AI, &AI::Governed>()},
    {"ai_governance", "uncontrolled", "And at or above which it is uncontrolled (0 to 1)", Kind::Ratio,
     F<&Policy::AI, &AI::Uncontrolled>()},

    {"former_contributors", "enabled",
     "Report the files led by authors who left and what the most active authors would orphan (as "
     "--with-former-contributors)",
     Kind::Flag, F<&Policy::FormerContributors, &FormerContributors::Enabled>()},
    {"former_contributors", "inactive_months",
     "An author with no commit this long before the window's end has left (months)", Kind::PositiveCount,
     F<&Policy::FormerContributors, &FormerContributors::InactiveMonths>()},
    {"former_contributors", "ownership_months",
     "The months before the window's end over which a file's main contributor is decided; at least the window",
     Kind::PositiveCount, F<&Policy::FormerContributors, &FormerContributors::OwnershipMonths>()},
    {"former_contributors", "top_authors", "The most active current authors whose leaving is weighed (authors)",
     Kind::PositiveCount, F<&Policy::FormerContributors, &FormerContributors::TopAuthors>()},
    {"former_contributors", "second_owner_share",
     "Another current author with this share of a file's commits knows it too: the file is not orphaned (0 to 1)",
     Kind::Ratio, F<&Policy::FormerContributors, &FormerContributors::SecondOwnerShare>()},
};

const std::vector<Section> kSections = {
    {"scope", "What the path-based analyses read. The flags --ext, --include, --exclude and --exclude-vendored win."},
    {"mechanical",
     "Commits that change files mechanically (a sweep, a release bump): left out of hotspots, knowledge silos, the "
     "bus factor and temporal coupling."},
    {"hotspots", "Files changed most often."},
    {"dead_code", "Tracked files unchanged in the window."},
    {"knowledge_silos", "Files one person changes almost alone."},
    {"temporal_coupling", "Pairs of files that change together."},
    {"velocity", "The balance of features, fixes and refactorings, read from commit subjects."},
    {"merge_discipline", "Who merges, and whether merges are reviewed."},
    {"ai_governance", "Commits written with AI tools, and whether they were reviewed."},
    {"former_contributors", "Knowledge that has left: files whose main contributor stopped committing."},
};

}  // namespace

std::string Key::Path() const {
  return std::string(Section) + "." + std::string(Name);
}

const std::vector<Section>& Sections() {
  return kSections;
}

const std::vector<Key>& Keys() {
  return kKeys;
}

const Key* FindKey(std::string_view section, std::string_view name) {
  auto it = std::ranges::find_if(kKeys, [&](const Key& k) { return k.Section == section && k.Name == name; });
  return it == kKeys.end() ? nullptr : &*it;
}

}  // namespace kestrova::policy
