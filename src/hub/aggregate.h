#pragma once
// Reduces an analysis Report and the repository statistics to the executive payload. Only the
// figures each analysis gives it (analyzer::PayloadFigures) are read; item lists (paths, names)
// never are.
#include <cstdint>
#include <string>

#include "analyzer/model.h"
#include "payload/payload.h"

namespace kestrova::hub {

payload::ReportPayload BuildReportPayload(const analyzer::Report& report, const std::string& version,
                                          const std::string& alias, int64_t commitsCount, int64_t filesCount,
                                          int64_t authorsCount, int64_t ageDays, const std::string& primaryLanguage);

// 100 minus the weighted debt terms, clamped to 0..100, rounded half away from zero.
int64_t computeHealth(double hotspotDensity, double deadCodeRatio, double siloRisk, double couplingIndex,
                      double aiTerm);

// The commit-mix signals, from the velocity trend's payload figures.
payload::PayloadMap buildSignals(const analyzer::Report& report);

// n / d clamped to 0..1; 0 when d is not positive.
double safeRatio(int64_t n, int64_t d);
// Two decimals, halves away from zero.
double round2(double x);

}  // namespace kestrova::hub
