#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "hubconfig/config.h"
#include "payload/payload.h"
#include "targets.h"

namespace kestrova::fuzz {

void JsonReaders(std::string_view data) {
  if (auto p = payload::DecodePayload(data)) {
    // What decodes must encode again.
    if (!payload::EncodePayload(*p, 2)) std::abort();
  }
  // The settings reader works on a file: the input becomes one.
  static const std::string path = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string p = std::string(tmp && *tmp ? tmp : "/tmp") + "/kestrova-fuzz-settings-" + std::to_string(::getpid());
    ::setenv("KESTROVA_CONFIG", p.c_str(), 1);
    return p;
  }();
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    if (!out.flush()) return;
  }
  (void)hubconfig::Load();
  ::unlink(path.c_str());
}

}  // namespace kestrova::fuzz
