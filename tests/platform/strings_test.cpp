#include "platform/strings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrova::platform {
namespace {

TEST(Join, PutsTheSeparatorBetweenPartsOnly) {
  struct Case {
    std::vector<std::string> parts;
    std::string sep;
    std::string want;
  };
  const std::vector<Case> cases = {
      {{}, ", ", ""},         {{"a"}, ", ", "a"}, {{"a", "b", "c"}, ", ", "a, b, c"},
      {{"", ""}, "|", "|"},  // empty parts still count
      {{"a", "b"}, "", "ab"},
  };
  for (const auto& c : cases) EXPECT_EQ(Join(c.parts, c.sep), c.want) << ::testing::PrintToString(c.parts);
}

}  // namespace
}  // namespace kestrova::platform
