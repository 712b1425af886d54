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
#include <string_view>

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

// Far deeper than any document this program reads or writes, and shallow enough for everything
// that walks a document by recursion (copies, comparisons, the writer above).
inline constexpr int kMaxJSONDepth = 512;

struct ParseOptions {
  // Arrays and objects open at once, the document's own included.
  int MaxDepth = kMaxJSONDepth;
  // A key given twice in the top-level object is refused (otherwise the last one wins).
  bool UniqueTopLevelKeys = false;
};

// Why ParseJSON refused a text, for readers that word each case their own way: the error's
// detail (Error::As<JSONFault>).
enum class JSONFault {
  Syntax,        // not JSON; the message is nlohmann's
  OutOfRange,    // a number no double holds (1e400); the message is nlohmann's
  TooDeep,       // "JSON nested deeper than 512 levels"
  DuplicateKey,  // "key \"k\" given twice"
};

// The one way this program reads JSON text: integers stay integers and floats floats, as
// nlohmann parses them; nesting is capped while parsing, so that untrusted text cannot exhaust
// the stack of whatever walks the result; nothing is thrown.
Expected<Json> ParseJSON(std::string_view text, ParseOptions options = {});

}  // namespace kestrova::platform
