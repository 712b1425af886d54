#include "payload/payload.h"

#include <cstddef>
#include <utility>

#include "platform/utf8.h"

namespace kestrova::payload {

namespace {

// Done here rather than left to the writer's \ufffd escape so that a payload read back from the
// queue encodes to the same bytes.
std::string validUTF8(std::string_view s) {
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

platform::Json mapToJSON(const PayloadMap& m) {
  platform::Json j = platform::Json::object();
  for (const auto& [k, v] : m) {
    if (const auto* t = std::get_if<std::string>(&v)) {
      j[validUTF8(k)] = validUTF8(*t);
    } else {
      std::visit([&](const auto& x) { j[validUTF8(k)] = x; }, v);
    }
  }
  return j;
}

// A value written without a fraction comes back as an integer.
Expected<PayloadMap> mapFromJSON(const platform::Json& j, std::string_view key) {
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

kestrova::Status textField(const platform::Json& obj, const char* key, std::string& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return Ok();
  if (!it->is_string()) return Fail(std::string(key) + ": not a text");
  out = it->get<std::string>();
  return Ok();
}

kestrova::Status intField(const platform::Json& obj, const char* key, int64_t& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return Ok();
  if (it->is_number_integer() && !(it->is_number_unsigned() && it->get<uint64_t>() > INT64_MAX)) {
    out = it->get<int64_t>();
    return Ok();
  }
  return Fail(std::string(key) + ": not a 64-bit integer");
}

}  // namespace

platform::Json ToJSON(const ReportPayload& p) {
  platform::Json repo = platform::Json::object();
  repo["alias"] = validUTF8(p.Repo.Alias);
  repo["commits_count"] = p.Repo.CommitsCount;
  repo["files_count"] = p.Repo.FilesCount;
  repo["authors_count"] = p.Repo.AuthorsCount;
  repo["age_days"] = p.Repo.AgeDays;
  repo["primary_language"] = validUTF8(p.Repo.PrimaryLanguage);

  platform::Json j = platform::Json::object();
  j["cli_version"] = validUTF8(p.CLIVersion);
  j["analyzed_at"] = validUTF8(p.AnalyzedAt);
  j["repo"] = std::move(repo);
  j["scores"] = mapToJSON(p.Scores);
  j["signals"] = mapToJSON(p.Signals);
  j["counts"] = mapToJSON(p.Counts);
  j["narrative_fr"] = validUTF8(p.NarrativeFR);
  return j;
}

Expected<std::string> EncodePayload(const ReportPayload& p, int indent) {
  return platform::EncodeJSON(ToJSON(p), indent);
}

Expected<ReportPayload> PayloadFromJSON(const platform::Json& j) {
  if (!j.is_object()) return Fail("payload is not a JSON object");
  ReportPayload p;
  if (auto s = textField(j, "cli_version", p.CLIVersion); !s) return Fail(s.error());
  if (auto s = textField(j, "analyzed_at", p.AnalyzedAt); !s) return Fail(s.error());
  if (auto it = j.find("repo"); it != j.end() && !it->is_null()) {
    if (!it->is_object()) return Fail("repo: not an object");
    const platform::Json& r = *it;
    for (auto s : {textField(r, "alias", p.Repo.Alias), intField(r, "commits_count", p.Repo.CommitsCount),
                   intField(r, "files_count", p.Repo.FilesCount), intField(r, "authors_count", p.Repo.AuthorsCount),
                   intField(r, "age_days", p.Repo.AgeDays), textField(r, "primary_language", p.Repo.PrimaryLanguage)}) {
      RETURN_IF_ERROR(s);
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
    auto m = mapFromJSON(*it, slot.key);
    RETURN_IF_ERROR(m);
    *slot.dst = std::move(*m);
  }
  if (auto s = textField(j, "narrative_fr", p.NarrativeFR); !s) return Fail(s.error());
  return p;
}

Expected<ReportPayload> DecodePayload(std::string_view text) {
  auto j = platform::ParseJSON(text);
  if (!j) return Fail(std::move(j.error()));
  return PayloadFromJSON(*j);
}

}  // namespace kestrova::payload
