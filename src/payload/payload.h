#pragma once
// The executive payload: the one record that leaves the machine. Aggregated scores, signals and
// counts only; never a path, an author or a commit message.
//
// The record and its JSON form are a library of their own: the hub client sends payloads and the
// pending queue stores and reloads them, and both must write the same bytes.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>

#include "platform/error.h"
#include "platform/json.h"
#include "platform/scalar.h"

namespace kestrova::payload {

// A map value of the payload: an integer count, a float ratio or a label.
using PayloadValue = platform::Scalar;
// Keys in ascending byte order, which is the order they are written in.
using PayloadMap = std::map<std::string, PayloadValue>;

struct RepoMeta {
  std::string Alias;
  int64_t CommitsCount = 0;
  int64_t FilesCount = 0;
  int64_t AuthorsCount = 0;
  int64_t AgeDays = 0;
  std::string PrimaryLanguage;

  bool operator==(const RepoMeta&) const = default;
};

struct ReportPayload {
  std::string CLIVersion;
  std::string AnalyzedAt;
  RepoMeta Repo;
  PayloadMap Scores;
  PayloadMap Signals;
  PayloadMap Counts;
  std::string NarrativeFR;

  bool operator==(const ReportPayload&) const = default;
};

// The payload as a JSON document: record fields in declared order, map keys sorted, every text
// made valid UTF-8 (each invalid byte becomes U+FFFD).
platform::Json ToJSON(const ReportPayload& p);

// Encodes the payload; indent < 0 is the compact form sent to the hub. Fails only on a value JSON
// cannot hold (NaN, infinity).
Expected<std::string> EncodePayload(const ReportPayload& p, int indent);

// Reads a payload back from its JSON form. Missing members stay empty; members of the wrong kind
// make the whole document unreadable. Numbers keep their kind, so re-encoding gives the same text.
Expected<ReportPayload> PayloadFromJSON(const platform::Json& j);

// Parses text and reads the payload.
Expected<ReportPayload> DecodePayload(std::string_view text);

}  // namespace kestrova::payload
