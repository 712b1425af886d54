#pragma once
// kestrova report <path>: analyse, reduce to the executive payload, deliver what earlier runs
// queued, then publish. An unreachable hub queues the payload and still succeeds.
#include <memory>

#include "hub/client.h"
#include "hub/payload.h"
#include "platform/cli.h"
#include "platform/context.h"
#include "platform/error.h"

namespace kestrova::cli {

std::unique_ptr<platform::cli::Command> NewReportCmd();

// True for a failure to get any answer from the hub: no HubError inside, and the message says
// "hub unreachable".
bool isNetworkError(const Error& err);

// Queues the payload when the hub was unreachable (and reports that on standard output); any
// other error is returned unchanged.
kestrova::Status handleReportError(const Error& err, const hub::ReportPayload& payload, platform::cli::Command& cmd);

// Sends queued payloads oldest first, stopping silently at the first failure. Never fails.
void drainPending(const Context& ctx, const hub::Client& client, platform::cli::Command& cmd);

}  // namespace kestrova::cli
