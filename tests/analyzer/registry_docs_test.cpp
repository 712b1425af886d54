// The documents that describe the analyses to readers (the report's JSON Schema and the README's
// table) against the registry: an analysis, a summary key or an item field the registry has and a
// document lacks, or the other way round, is a stale document.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "analyzer/analyses.h"
#include "analyzer/trends.h"
#include "support/validate.h"

namespace kestrova::analyzer {
namespace {

using nlohmann::json;
using Keys = std::set<std::string>;

// A file that can't be opened fails the test but still returns, with empty text. The schema tests
// then stop when json::parse throws on it, while the README test goes on and finds no rows.
std::string readSource(const std::string& relative) {
  std::ifstream in(testing::SourcePath(relative), std::ios::binary);
  EXPECT_TRUE(in.good()) << relative;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Anything but an object gives an empty set, so a malformed part of the schema shows up as a set
// difference in the caller's comparison.
Keys keysOf(const json& object) {
  Keys out;
  if (!object.is_object()) return out;
  for (const auto& [key, _] : object.items()) out.insert(key);
  return out;
}

Keys keysOf(std::span<const std::string_view> list) {
  return {list.begin(), list.end()};
}

// A definition without "required" counts as requiring nothing, which is right for a record whose
// fields are all optional.
Keys requiredOf(const json& def) {
  Keys out;
  for (const json& k : def.value("required", json::array())) out.insert(k.get<std::string>());
  return out;
}

// The definition a {"$ref": "#/$defs/<name>"} names, or null.
const json& resolved(const json& schema, const json& ref) {
  // Static because a reference to it is returned. Callers recognise the null by is_object() being
  // false.
  static const json none;
  const std::string prefix = "#/$defs/";
  if (!ref.is_object() || !ref.contains("$ref")) return none;
  const std::string target = ref["$ref"].get<std::string>();
  if (!target.starts_with(prefix)) return none;
  const json& defs = schema["$defs"];
  // For "#/$defs/month" the prefix is 8 characters long, so the key looked up is "month".
  const auto it = defs.find(target.substr(prefix.size()));
  return it == defs.end() ? none : *it;
}

// A record's definition holds exactly its fields, each required but those only some items carry,
// and a list of records the fields of those records.
void expectRecord(const json& schema, const json& def, const std::vector<FieldShape>& fields, const std::string& at) {
  // A fatal assertion returns from this call only: the bad record is not indexed, and the caller
  // goes on with its other fields.
  ASSERT_TRUE(def.is_object()) << at << ": no definition";
  Keys want, required;
  for (const FieldShape& f : fields) {
    want.emplace(f.Key);
    if (!f.Optional) required.emplace(f.Key);
  }
  EXPECT_EQ(keysOf(def["properties"]), want) << at;
  EXPECT_EQ(requiredOf(def), required) << at;
  for (const FieldShape& f : fields) {
    // A field without nested fields ends the recursion; its own type is not compared.
    if (f.Fields.empty()) continue;
    const json& list = def["properties"].value(std::string(f.Key), json::object());
    EXPECT_EQ(list.value("type", ""), "array") << at << "." << f.Key;
    expectRecord(schema, resolved(schema, list.value("items", json::object())), f.Fields,
                 at + "." + std::string(f.Key));
  }
}

TEST(RegistryDocs, TheReportSchemaDescribesEveryAnalysis) {
  const json schema = json::parse(readSource("docs/report.schema.json"));
  const json& results = schema["$defs"]["results"];
  Keys names;
  for (const Analysis& a : Analyses()) names.emplace(a.Name);
  EXPECT_EQ(requiredOf(results), names);
  EXPECT_EQ(keysOf(results["properties"]), names);

  for (const Analysis& a : Analyses()) {
    const std::string name(a.Name);
    // Failures inside expectRecord and the set comparisons don't say which analysis is being
    // checked; the trace adds its name.
    SCOPED_TRACE(name);
    const json& entry = results["properties"].value(name, json::object());
    const json& props = entry.value("properties", json::object());
    EXPECT_EQ(props.value("name", json::object()).value("const", ""), name);

    // The argument is a temporary, but the result refers into schema or to the static null, so it
    // stays valid after this statement.
    const json& summary = resolved(schema, props.value("summary", json::object()));
    ASSERT_TRUE(summary.is_object()) << "no summary definition";
    EXPECT_EQ(requiredOf(summary), keysOf(a.SummaryKeys));
    Keys all = keysOf(a.SummaryKeys);
    // Optional keys must appear among the properties but not in "required", which was compared
    // before they are merged in.
    all.merge(keysOf(a.OptionalKeys));
    EXPECT_EQ(keysOf(summary["properties"]), all);

    ASSERT_NE(a.ItemShape, nullptr);
    const ItemsShape shape = a.ItemShape();
    json items = props.value("items", json::object());
    if (shape.List) {
      EXPECT_EQ(items.value("type", ""), "array") << "its items are a list";
      // Unwraps {"type": "array", "items": {"$ref": ...}} to the inner reference, so that both
      // shapes reach resolved() as a plain "$ref".
      items = items.value("items", json::object());
    }
    expectRecord(schema, resolved(schema, items), shape.Fields, name + ".items");
  }
}

// A month of the trends holds the series the analyses count.
TEST(RegistryDocs, TheReportSchemaDescribesEveryMonthlySeries) {
  const json schema = json::parse(readSource("docs/report.schema.json"));
  const json& month = schema["$defs"]["month"];
  // These two keys belong to the month itself and are not among the series, so they are added by
  // hand.
  Keys want{"month", "partial"};
  for (const MonthSeries& s : MonthlySeries()) want.emplace(s.Key);
  EXPECT_EQ(keysOf(month["properties"]), want);
  EXPECT_EQ(requiredOf(month), want);
}

TEST(RegistryDocs, TheReadmeTableListsEveryAnalysisInRunOrder) {
  std::istringstream readme(readSource("README.md"));
  std::vector<std::string> rows;
  bool inTable = false;
  for (std::string line; std::getline(readme, line);) {
    if (line.starts_with("| analysis | what it finds |")) {
      inTable = true;
    } else if (inTable && !line.starts_with("|")) {
      // The first line that doesn't start with a pipe ends the table, so later tables in the
      // README are not read.
      break;
    } else if (inTable && !line.starts_with("|---")) {
      // The name starts at column 2. In "| velocity_trend | ..." the next " |" is at 16, giving 14
      // characters; a row with no closing pipe is taken to its end.
      const size_t end = line.find(" |", 2);
      rows.push_back(line.substr(2, end == std::string::npos ? std::string::npos : end - 2));
    }
  }
  std::vector<std::string> names;
  for (const Analysis& a : Analyses()) names.emplace_back(a.Name);
  // Vectors, unlike the sets above, also make a wrong order or a repeated row fail.
  EXPECT_EQ(rows, names);
}

}  // namespace
}  // namespace kestrova::analyzer
