#include "policy/policy_file.h"

#include <string>

#include "check.h"
#include "targets.h"

namespace kestrova::fuzz {

void PolicyFile(std::string_view data) {
  auto loaded = policy::Parse(data, "fuzz.toml", "");
  if (!loaded) {
    // Every refusal names the file first, as the user reads it.
    Require(loaded.error().Message().starts_with("fuzz.toml"),
            "a refusal without its file: " + loaded.error().Message());
    return;
  }
  // A policy read is written back, with and without comments, as a file that reads the same policy:
  // what config show prints can be pasted, and the hash names the rules.
  for (const bool comments : {false, true}) {
    const std::string text = policy::ToTOML(loaded->Rules, {.Comments = comments});
    auto again = policy::Parse(text, "again.toml", "");
    Require(again.has_value(),
            "a policy written back does not read: " + (again ? "" : again.error().Message()) + "\n" + text);
    Require(again->Rules == loaded->Rules, "a policy written back reads as another:\n" + text);
  }
  auto h1 = policy::Hash(loaded->Rules);
  Require(h1.has_value() && h1->size() == 7 + 64, "the hash of a policy read");
}

}  // namespace kestrova::fuzz
