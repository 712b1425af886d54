#pragma once
// The keys of a policy file: one row per field of Policy, naming its table, its key, what it means
// and which values it takes. Reading a file, `config init`, `config show`, the policy's hash and the
// README's table of keys all walk this one list, so that no field is read without being shown.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "policy/policy.h"

namespace kestrova::policy {

// The values a key takes, as a file is checked against them.
enum class Kind {
  Flag,           // true or false
  Count,          // a whole number of 0 or more
  PositiveCount,  // a whole number of 1 or more
  Ratio,          // a number from 0 to 1
  Pattern,        // an RE2 expression
  Patterns,       // a list of RE2 expressions
  Words,          // a list of non-empty words
  Extensions,     // a list of file extensions, or ["*"]
  PathPatterns,   // a list of .gitignore-style path patterns
  Tools,          // a list of { tool = "...", pattern = "..." }
};

// A field of a policy, reached through its section's member and the field's own.
template <class T>
using FieldRef = T& (*)(Policy&);
using Field = std::variant<FieldRef<bool>, FieldRef<int64_t>, FieldRef<double>, FieldRef<std::string>,
                           FieldRef<std::vector<std::string>>, FieldRef<std::vector<ToolPattern>>>;

struct Key {
  std::string_view Section;  // the TOML table
  std::string_view Name;     // the key inside it
  std::string_view Comment;  // what it does, with its unit
  policy::Kind Kind;
  policy::Field Field;

  // "section.name", as messages and sources name it.
  std::string Path() const;
};

struct Section {
  std::string_view Name;
  std::string_view Comment;
};

// Every table of a policy file, in the order a file is written.
const std::vector<Section>& Sections();

// Every key, table by table in the order of Sections().
const std::vector<Key>& Keys();

// The key of "section.name", or nullptr.
const Key* FindKey(std::string_view section, std::string_view name);

// The top-level key naming the profile a file starts from.
inline constexpr std::string_view kProfileKey = "profile";

}  // namespace kestrova::policy
