#pragma once
// What a fuzz target asserts beyond "no crash": a broken promise of the code under test is a
// finding like a crash, said on standard error and ended with abort() so that AFL++ keeps the input.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::fuzz {

// The prefix of every such report, which the replay test looks for.
inline constexpr std::string_view kFindingPrefix = "fuzz finding: ";

[[noreturn]] inline void Finding(std::string_view what) {
  std::fprintf(stderr, "%.*s%.*s\n", static_cast<int>(kFindingPrefix.size()), kFindingPrefix.data(),
               static_cast<int>(what.size()), what.data());
  std::abort();
}

inline void Require(bool ok, std::string_view what) {
  if (!ok) Finding(what);
}

// Splits data at every sep: n separators give n + 1 pieces.
inline std::vector<std::string_view> Split(std::string_view data, char sep) {
  std::vector<std::string_view> out;
  while (true) {
    const std::size_t at = data.find(sep);
    out.push_back(data.substr(0, at));
    if (at == std::string_view::npos) return out;
    data.remove_prefix(at + 1);
  }
}

}  // namespace kestrova::fuzz
