#pragma once
// Commits with an AI co-author or AI signature, bot commits, and whether review saw them: the record its report lists.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "analyzer/analyzer.h"
#include "analyzer/fields.h"

namespace kestrova::analyzer {

struct Analysis;

// The key of its result and of its JSON.
namespace name {
inline constexpr std::string_view AIGovernance = "ai_governance";
}  // namespace name

struct AISignature {
  std::string Tool;
  std::string Pattern;
  int64_t Count = 0;
};

struct AIGovernanceItem {
  int64_t TotalCommits = 0;
  int64_t AICommits = 0;
  double AICommitRatio = 0;
  int64_t AIUnreviewed = 0;
  double AIUnreviewedRatio = 0;
  int64_t BotCommits = 0;
  std::vector<AISignature> AISignatures;
};

template <>
struct FieldsOf<AISignature> {
  static constexpr std::tuple List{Field{"tool", &AISignature::Tool}, Field{"pattern", &AISignature::Pattern},
                                   Field{"count", &AISignature::Count}};
};

template <>
struct FieldsOf<AIGovernanceItem> {
  static constexpr std::tuple List{Field{"total_commits", &AIGovernanceItem::TotalCommits},
                                   Field{"ai_commits", &AIGovernanceItem::AICommits},
                                   Field{"ai_commit_ratio", &AIGovernanceItem::AICommitRatio},
                                   Field{"ai_unreviewed", &AIGovernanceItem::AIUnreviewed},
                                   Field{"ai_unreviewed_ratio", &AIGovernanceItem::AIUnreviewedRatio},
                                   Field{"bot_commits", &AIGovernanceItem::BotCommits},
                                   Field{"ai_signatures", &AIGovernanceItem::AISignatures}};
};

struct toolPattern;
struct SignatureTables;

// What the signature tables tell of one commit: the bot pattern its author name matches, else the
// AI co-author trailer or message signature its message carries (a bot's generated message never
// counts as AI work); nullptr where nothing matched. scratch is working space the caller may reuse
// from commit to commit.
struct CommitSignature {
  const toolPattern* Bot = nullptr;
  const toolPattern* AI = nullptr;
};
CommitSignature SignatureOf(const SignatureTables& tables, std::string_view author, const std::string& message,
                            std::string& scratch);

// The analysis of a run (ai_governance.cpp).
Expected<Result> AnalyzeAIGovernance(const RunInputs& in);

// What the registry and every output know of this analysis (outputs.cpp).
const Analysis& AIGovernanceAnalysis();

}  // namespace kestrova::analyzer
