#pragma once
// JSON writing with this program's output rules, over nlohmann's ordered DOM (insertion order is
// kept, so records are built in declared order and maps are inserted in sorted key order).
//  - indent 4 (or compact when indent < 0), "key": value, [] and {} for empty containers
//  - integers in decimal; doubles in the shortest round-trip form, exponent form only when
//    0 < |x| < 1e-6 or |x| >= 1e21, with no leading zeros in the exponent (1e-7, 2.5e+21)
//  - <, >, & as \u003c \u003e \u0026; U+2028/U+2029 escaped; control characters escaped;
//    every byte that is not part of valid UTF-8 becomes \ufffd
//
// JSON has no NaN or infinity. EncodeJSON refuses a document holding one (and nlohmann's binary
// values, which have no JSON text either) with "json: unsupported value: NaN" and the like, so
// an output path can fail before writing anything. WriteJSON is for documents that are finite by
// construction; given such a value anyway it writes null rather than invalid JSON.
#include <nlohmann/json.hpp>
#include <string>

#include "platform/error.h"

namespace kestrova::platform {

using Json = nlohmann::ordered_json;

// Serialises v. indent > 0 gives the indented form with that many spaces per level (the program
// uses 4); indent 0 puts each member on its own line without indentation; a negative indent gives
// the compact form. No trailing newline is added. Unrepresentable values are written as null.
std::string WriteJSON(const Json& v, int indent);

// As WriteJSON, but a NaN, an infinity or a binary value anywhere in v is an error.
Expected<std::string> EncodeJSON(const Json& v, int indent);

// The float form used in JSON output; "null" for NaN and infinities.
std::string FormatJSONFloat(double v);

// Appends s as a quoted JSON string with the escapes above.
void AppendJSONString(std::string& out, std::string_view s);

}  // namespace kestrova::platform
