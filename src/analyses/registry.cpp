// The registry: one line per analysis, in the order a run computes them. Adding an analysis is its
// folder beside this file and its line here; every output reads the list.
#include "analyses/ai_governance/ai_governance.h"
#include "analyses/complexity_churn/complexity_churn.h"
#include "analyses/dead_code/dead_code.h"
#include "analyses/hotspots/hotspots.h"
#include "analyses/knowledge_silos/knowledge_silos.h"
#include "analyses/merge_discipline/merge_discipline.h"
#include "analyses/temporal_coupling/temporal_coupling.h"
#include "analyses/velocity_trend/velocity_trend.h"
#include "analyzer/analyses.h"

namespace kestrova::analyzer {

std::span<const Analysis> Analyses() {
  static const Analysis list[] = {
      HotspotsAnalysis(),          // src/analyses/hotspots
      DeadCodeAnalysis(),          // src/analyses/dead_code
      ComplexityChurnAnalysis(),   // src/analyses/complexity_churn
      VelocityTrendAnalysis(),     // src/analyses/velocity_trend
      KnowledgeSilosAnalysis(),    // src/analyses/knowledge_silos
      TemporalCouplingAnalysis(),  // src/analyses/temporal_coupling
      MergeDisciplineAnalysis(),   // src/analyses/merge_discipline
      AIGovernanceAnalysis(),      // src/analyses/ai_governance
  };
  return list;
}

}  // namespace kestrova::analyzer
