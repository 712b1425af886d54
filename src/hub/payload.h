#pragma once
// The executive payload: the one record that leaves the machine. Aggregated scores, signals and
// counts only; never a path, an author or a commit message.
//
// The record and its JSON form live in this header (inline) so that the pending queue can store
// and reload payloads without linking the HTTP client.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>

#include "platform/error.h"
#include "platform/json.h"
#include "platform/utf8.h"

namespace kestrova::hub {

// A map value of the payload: an integer count, a float ratio or a label.
using PayloadValue = std::variant<int64_t, double, std::string>;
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

namespace payload_detail {

// Texts go out as valid UTF-8, each invalid byte replaced by U+FFFD. Done here rather than left to
// the writer's \ufffd escape so that a payload read back from the queue encodes to the same bytes.
inline std::string ValidUTF8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const platform::DecodedRune r = platform::DecodeRune(s, i);
    if (r.valid) {
      out.append(s.substr(i, r.width));
    } else {
      out.append("\xEF\xBF\xBD");
    }
    i += r.width;
  }
  return out;
}

inline platform::Json MapToJSON(const PayloadMap& m) {
  platform::Json j = platform::Json::object();
  for (const auto& [k, v] : m) {
    if (const auto* t = std::get_if<std::string>(&v)) {
      j[ValidUTF8(k)] = ValidUTF8(*t);
    } else {
      std::visit([&](const auto& x) { j[ValidUTF8(k)] = x; }, v);
    }
  }
  return j;
}

// Reads one map back. Numbers keep their kind: a value written without a fraction comes back as
// an integer, so re-encoding gives the same text.
inline kestrova::Result<PayloadMap> MapFromJSON(const platform::Json& j, std::string_view key) {
  PayloadMap m;
  if (j.is_null()) return m;
  if (!j.is_object()) return Fail(std::string(key) + ": not an object");
  for (auto it = j.begin(); it != j.end(); ++it) {
    const platform::Json& v = it.value();
    switch (v.type()) {
      case platform::Json::value_t::number_integer:
        m[it.key()] = v.get<int64_t>();
        break;
      case platform::Json::value_t::number_unsigned: {
        const auto u = v.get<uint64_t>();
        if (u <= static_cast<uint64_t>(INT64_MAX)) {
          m[it.key()] = static_cast<int64_t>(u);
        } else {
          m[it.key()] = static_cast<double>(u);
        }
        break;
      }
      case platform::Json::value_t::number_float:
        m[it.key()] = v.get<double>();
        break;
      case platform::Json::value_t::string:
        m[it.key()] = v.get<std::string>();
        break;
      default:
        return Fail(std::string(key) + "." + it.key() + ": not a number or a text");
    }
  }
  return m;
}

inline kestrova::Status TextField(const platform::Json& obj, const char* key, std::string& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return Ok();
  if (!it->is_string()) return Fail(std::string(key) + ": not a text");
  out = it->get<std::string>();
  return Ok();
}

inline kestrova::Status IntField(const platform::Json& obj, const char* key, int64_t& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return Ok();
  if (it->is_number_integer() && !(it->is_number_unsigned() && it->get<uint64_t>() > INT64_MAX)) {
    out = it->get<int64_t>();
    return Ok();
  }
  return Fail(std::string(key) + ": not a 64-bit integer");
}

}  // namespace payload_detail

// The payload as a JSON document: record fields in declared order, map keys sorted.
inline platform::Json ToJSON(const ReportPayload& p) {
  platform::Json repo = platform::Json::object();
  repo["alias"] = payload_detail::ValidUTF8(p.Repo.Alias);
  repo["commits_count"] = p.Repo.CommitsCount;
  repo["files_count"] = p.Repo.FilesCount;
  repo["authors_count"] = p.Repo.AuthorsCount;
  repo["age_days"] = p.Repo.AgeDays;
  repo["primary_language"] = payload_detail::ValidUTF8(p.Repo.PrimaryLanguage);

  platform::Json j = platform::Json::object();
  j["cli_version"] = payload_detail::ValidUTF8(p.CLIVersion);
  j["analyzed_at"] = payload_detail::ValidUTF8(p.AnalyzedAt);
  j["repo"] = std::move(repo);
  j["scores"] = payload_detail::MapToJSON(p.Scores);
  j["signals"] = payload_detail::MapToJSON(p.Signals);
  j["counts"] = payload_detail::MapToJSON(p.Counts);
  j["narrative_fr"] = payload_detail::ValidUTF8(p.NarrativeFR);
  return j;
}

// Encodes the payload; indent < 0 is the compact form sent to the hub. Fails only on a value JSON
// cannot hold (NaN, infinity).
inline kestrova::Result<std::string> EncodePayload(const ReportPayload& p, int indent) {
  return platform::EncodeJSON(ToJSON(p), indent);
}

// Reads a payload back from its JSON form. Missing members stay empty; members of the wrong kind
// make the whole document unreadable.
inline kestrova::Result<ReportPayload> PayloadFromJSON(const platform::Json& j) {
  using namespace payload_detail;
  if (!j.is_object()) return Fail("payload is not a JSON object");
  ReportPayload p;
  if (auto s = TextField(j, "cli_version", p.CLIVersion); !s) return Fail(s.error());
  if (auto s = TextField(j, "analyzed_at", p.AnalyzedAt); !s) return Fail(s.error());
  if (auto it = j.find("repo"); it != j.end() && !it->is_null()) {
    if (!it->is_object()) return Fail("repo: not an object");
    const platform::Json& r = *it;
    for (auto s : {TextField(r, "alias", p.Repo.Alias), IntField(r, "commits_count", p.Repo.CommitsCount),
                   IntField(r, "files_count", p.Repo.FilesCount), IntField(r, "authors_count", p.Repo.AuthorsCount),
                   IntField(r, "age_days", p.Repo.AgeDays), TextField(r, "primary_language", p.Repo.PrimaryLanguage)}) {
      if (!s) return Fail(s.error());
    }
  }
  struct MapSlot {
    const char* key;
    PayloadMap* dst;
  };
  for (const MapSlot& slot :
       {MapSlot{"scores", &p.Scores}, MapSlot{"signals", &p.Signals}, MapSlot{"counts", &p.Counts}}) {
    auto it = j.find(slot.key);
    if (it == j.end()) continue;
    auto m = MapFromJSON(*it, slot.key);
    if (!m) return Fail(m.error());
    *slot.dst = std::move(*m);
  }
  if (auto s = TextField(j, "narrative_fr", p.NarrativeFR); !s) return Fail(s.error());
  return p;
}

// Parses text and reads the payload; nlohmann's exceptions stay inside.
inline kestrova::Result<ReportPayload> DecodePayload(std::string_view text) {
  platform::Json j;
  try {
    j = platform::Json::parse(text);
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
  return PayloadFromJSON(j);
}

}  // namespace kestrova::hub
