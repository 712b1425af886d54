#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "check.h"
#include "hubconfig/config.h"
#include "payload/payload.h"
#include "targets.h"

namespace kestrova::fuzz {

void JsonReaders(std::string_view data) {
  if (auto p = payload::DecodePayload(data)) {
    // What decodes encodes again, and reads back as the same payload and the same text: a queued
    // payload is sent as it was written.
    auto text = payload::EncodePayload(*p, 2);
    Require(text.has_value(), "a decoded payload does not encode: " + (text ? "" : text.error().Message()));
    auto again = payload::DecodePayload(*text);
    Require(again.has_value(), "an encoded payload does not decode: " + (again ? "" : again.error().Message()));
    auto twice = payload::EncodePayload(*again, 2);
    Require(twice.has_value() && *twice == *text, "a payload encodes differently once read back:\n" + *text +
                                                      "\nthen\n" + (twice ? *twice : twice.error().Message()));
  }
  // The settings reader works on a file: the input becomes one, named by KESTROVA_CONFIG (set again
  // for every input, as another target may have changed it).
  static const std::string path = [] {
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/kestrova-fuzz-settings-" + std::to_string(::getpid());
  }();
  ::setenv("KESTROVA_CONFIG", path.c_str(), 1);
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    if (!out.flush()) return;
  }
  if (auto cfg = hubconfig::Load()) Require(!cfg->HubURL.empty(), "settings read with an empty hub URL");
  ::unlink(path.c_str());
}

}  // namespace kestrova::fuzz
