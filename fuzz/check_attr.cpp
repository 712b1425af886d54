#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "git/parse.h"
#include "targets.h"

namespace kestrova::fuzz {
namespace {

constexpr std::array<std::string_view, 3> kAttributes{"linguist-vendored", "linguist-generated",
                                                      "linguist-documentation"};

bool Marks(std::string_view value) {
  return value == "set" || value == "true";
}

}  // namespace

// The input is read twice. As check-attr's output itself, it must be read without a fault. As a
// description of paths and their attributes, one line each ("<path>\t<vendored>\t<generated>\t
// <documentation>", an absent value unspecified), it is written the way git writes it, and the
// reader must find exactly the paths with an attribute set or "true".
void CheckAttr(std::string_view data) {
  (void)git::ParseMarkedPaths(data);

  std::string out;
  std::vector<std::string> want;
  for (std::string_view line : Split(data, '\n')) {
    const std::vector<std::string_view> fields = Split(line, '\t');
    const std::string_view path = fields[0];
    // git names no empty path and none with a NUL; a value holds neither NUL nor white space.
    if (path.empty() || path.find('\0') != std::string_view::npos) continue;
    bool marked = false;
    for (std::size_t i = 0; i < kAttributes.size(); ++i) {
      std::string_view value = i + 1 < fields.size() ? fields[i + 1] : "unspecified";
      if (value.find('\0') != std::string_view::npos) value = "unspecified";
      out.append(path).push_back('\0');
      out.append(kAttributes[i]).push_back('\0');
      out.append(value).push_back('\0');
      marked = marked || Marks(value);
    }
    if (marked && (want.empty() || want.back() != path)) want.emplace_back(path);
  }
  const std::vector<std::string> got = git::ParseMarkedPaths(out);
  if (got != want) {
    std::string msg = "check-attr output read as " + std::to_string(got.size()) + " marked path(s), not " +
                      std::to_string(want.size()) + ":";
    for (const std::string& p : got) msg += " \"" + p + "\"";
    Finding(msg);
  }
}

}  // namespace kestrova::fuzz
