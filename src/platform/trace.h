#pragma once
// A trace of what a run does beneath its results, for whoever asks why it took as long as it did:
// KESTROVA_TRACE=1 prints each git child as it starts and ends and what the history cache decided,
// one line each on standard error.
#include <string_view>

namespace kestrova::platform {

// Whether KESTROVA_TRACE asks for the trace (set, and neither empty nor "0"); read once.
bool Tracing();

// One line of the trace, after "kestrova trace: ", written whole even when threads trace at once;
// hidden characters (from paths, say) are escaped. Nothing when not tracing.
void Trace(std::string_view line);

}  // namespace kestrova::platform
