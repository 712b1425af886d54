#pragma once
// The hub client: the program's only network code. One call, one HTTPS exchange with a JSON body.
//
// The report command decides between failing and queueing from these errors, so their shape is
// part of the contract:
//  - every failure to obtain an answer (DNS, connect, TLS, time-out or cancellation before the
//    answer's headers are complete), and only that, carries an Unreachable detail and reads
//    "hub unreachable: ...";
//  - a failure after the headers arrived (stalled or oversized body) reads "read response: ...",
//    and one to decode a 2xx body reads "decode response: ..."; both carry an AnswerStatus detail
//    (a 2xx one means the hub took the request, whatever its body);
//  - a status outside 200-299, redirects included, is an Error carrying a HubError detail;
//  - a request that cannot be built (bad URL, a libcurl option refused) reads "build request: ...".
// Details are found with err.As<T>() anywhere along the wrapped causes.
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "payload/payload.h"
#include "platform/context.h"
#include "platform/error.h"
#include "platform/json.h"

namespace kestrova::hub {

// The hub's answer to a published report.
struct ReportResponse {
  std::string ReportID;  // "report_id"
  std::string WebURL;    // "web_url"
  std::string Status;    // "status"
};

// A non-2xx answer.
struct HubError {
  int Status = 0;
  std::string Code;           // the body's non-empty "error" text member, if any
  std::string Body;           // the whole body, unchanged
  std::string Location = {};  // a redirect's target, which the client never follows

  // "hub returned <status>: <Code, or Body when there is no Code>", the hub's text as
  // platform::DisplayText shows it (at most kMaxShownBytes of it), and for a redirect
  // " (redirected to <Location>)".
  std::string Error() const;
};

// The most of a hub's own text (an error body, a web URL) that is ever printed.
inline constexpr std::size_t kMaxShownBytes = 512;

// Detail of a failure to obtain any answer: nothing reached the hub, or nothing came back. Lasting
// when no later try can do better until the user mends something: a scheme the client does not
// speak, a URL it cannot read, a certificate that does not verify.
struct Unreachable {
  bool Lasting = false;
};

// Detail of a failure to read or decode an answer whose status did arrive.
struct AnswerStatus {
  int Status = 0;
};

// One overall limit per exchange: connecting, sending and reading the whole answer.
inline constexpr std::chrono::milliseconds kDefaultTimeout{30000};
// Answers larger than this are refused rather than held in memory.
inline constexpr std::size_t kMaxResponseBytes = 4 * 1024 * 1024;

class Client {
 public:
  std::string BaseURL;    // hub URL without trailing slashes
  std::string UserAgent;  // "kestrova/<version>"
  std::chrono::milliseconds Timeout = kDefaultTimeout;

  // Publishes one payload: POST <BaseURL>/api/v1/reports.
  Expected<ReportResponse> Report(const Context& ctx, const payload::ReportPayload& p) const;

  // Decodes a 2xx answer body into the caller's target.
  using Target = std::function<kestrova::Status(std::string_view body)>;

  // The generic exchange: method to BaseURL + path, with the request value (if any) as compact
  // JSON, and a non-empty 2xx body handed to target (if any).
  kestrova::Status Do(const Context& ctx, const std::string& method, const std::string& path,
                      const std::optional<platform::Json>& request, const Target& target) const;
};

// Trailing slashes are dropped from hubURL; nothing else is checked. The time-out parameter exists
// for tests; the program always uses the default.
Client NewClient(std::string_view hubURL, std::string_view version,
                 std::chrono::milliseconds timeout = kDefaultTimeout);

// The answer body as a ReportResponse: an object whose listed members are texts (or absent).
Expected<ReportResponse> DecodeReportResponse(std::string_view body);

}  // namespace kestrova::hub
