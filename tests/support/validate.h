#pragma once
// The validators of tools/validate (installed from the npm registry by scripts/install-deps):
// JSON Schema, the SARIF 2.1.0 schema, YAML and Markdown, each run as `node tools/validate/validate.js`.
#include <string>
#include <vector>

#include "support/repo.h"

namespace kestrova::testing {

// `node tools/validate/validate.js <args>`: exit 0 when every file passes, failures on err.
inline RunResult Validate(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"node", std::string(KESTROVA_SOURCE_DIR) + "/tools/validate/validate.js"};
  argv.insert(argv.end(), args.begin(), args.end());
  return Run(argv);
}

// A Markdown file rendered to HTML (on out) as GitHub renders a comment: GFM tables, raw HTML let
// through, bare URLs, www. and e-mail addresses linked.
inline RunResult RenderMarkdown(const std::string& file) {
  return Validate({"markdown", file});
}

// A file of the repository by its path from the top.
inline std::string SourcePath(const std::string& relative) {
  return std::string(KESTROVA_SOURCE_DIR) + "/" + relative;
}

}  // namespace kestrova::testing
