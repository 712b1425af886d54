#include <string>
#include <vector>

#include "platform/flags.h"
#include "platform/strconv.h"
#include "targets.h"

namespace kestrova::fuzz {

void CommandLine(std::string_view data) {
  std::vector<std::string> args;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= data.size(); ++i) {
    if (i == data.size() || data[i] == '\0') {
      args.emplace_back(data.substr(start, i - start));
      start = i + 1;
    }
  }
  for (const std::string& a : args) {
    (void)platform::strconv::ParseInt(a, 0);
    (void)platform::strconv::ParseInt(a, 10);
    (void)platform::strconv::Atoi(a);
    (void)platform::strconv::ParseBool(a);
  }
  platform::cli::FlagSet flags;
  flags.Int64("period", 12, "months");
  flags.Int64("max-results", 50, "rows");
  flags.String("output", "summary", "format");
  flags.String("output-file", "", "file");
  flags.Bool("help", 'h', false, "help");
  flags.Bool("verbose", 'v', false, "more");
  (void)flags.Parse(args);
}

}  // namespace kestrova::fuzz
