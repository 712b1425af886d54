/*
 * Turns nlohmann documents into text and text into documents. Writing goes through a Writer, which
 * walks the document by recursion, appends to a single string and keeps the first refusal of a
 * strict run. WriteJSON and EncodeJSON differ in that strictness alone, so both produce the same
 * text for a document with nothing unsupported in it. AppendJSONString does the escaping for
 * values, keys and the duplicate-key message. ParseJSON leaves the grammar to nlohmann and adds
 * its own limits through a callback, turning the library's exceptions into error values.
 */
#include "platform/json.h"

#include <cmath>
#include <optional>
#include <set>

#include "platform/float_digits.h"
#include "platform/utf8.h"

namespace kestrova::platform {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// The name an unsupported float goes by in the error message.
std::string NonFiniteName(double v) {
  if (std::isnan(v)) return "NaN";
  return v > 0 ? "+Inf" : "-Inf";
}

class Writer {
 public:
  Writer(int indent, bool strict) : indent_(indent), strict_(strict) {}

  void Value(const Json& v, int depth) {
    // Once a strict run has recorded a failure, later values are skipped. The enclosing loops
    // still add their commas and brackets, so the text is only usable when Failure() is empty.
    if (error_) return;
    switch (v.type()) {
      case Json::value_t::null:
        out_ += "null";
        break;
      case Json::value_t::boolean:
        out_ += v.get<bool>() ? "true" : "false";
        break;
      case Json::value_t::number_integer:
        out_ += std::to_string(v.get<Json::number_integer_t>());
        break;
      // Kept apart from the signed case so that integers above the int64 range, such as
      // 18446744073709551615, print in full.
      case Json::value_t::number_unsigned:
        out_ += std::to_string(v.get<Json::number_unsigned_t>());
        break;
      case Json::value_t::number_float: {
        const double f = v.get<double>();
        // No return is needed here: FormatJSONFloat yields "null" for the same values, which is
        // what a lenient run writes.
        if (!std::isfinite(f)) Unsupported("json: unsupported value: " + NonFiniteName(f));
        out_ += FormatJSONFloat(f);
        break;
      }
      case Json::value_t::string:
        AppendJSONString(out_, v.get_ref<const Json::string_t&>());
        break;
      case Json::value_t::array:
        Array(v, depth);
        break;
      case Json::value_t::object:
        Object(v, depth);
        break;
      case Json::value_t::binary:
      case Json::value_t::discarded:
        Unsupported("json: unsupported type: binary");
        out_ += "null";
        break;
    }
  }

  std::string& Out() { return out_; }
  const std::optional<std::string>& Failure() const { return error_; }

 private:
  void Unsupported(std::string message) {
    // The first failure wins, and a lenient writer records none.
    if (strict_ && !error_) error_ = std::move(message);
  }

  void Newline(int depth) {
    // The compact form must leave before the cast below, which would turn a negative indent into a
    // huge count. With indent 4 and depth 2 the new line starts with 8 spaces.
    if (indent_ < 0) return;
    out_ += '\n';
    out_.append(static_cast<std::size_t>(indent_) * static_cast<std::size_t>(depth), ' ');
  }

  void Array(const Json& v, int depth) {
    if (v.empty()) {
      out_ += "[]";
      return;
    }
    out_ += '[';
    bool first = true;
    for (const Json& item : v) {
      if (!first) out_ += ',';
      first = false;
      Newline(depth + 1);
      Value(item, depth + 1);
    }
    // The closing bracket lines up with the line that opened the array, hence depth and not depth
    // + 1.
    Newline(depth);
    out_ += ']';
  }

  void Object(const Json& v, int depth) {
    if (v.empty()) {
      out_ += "{}";
      return;
    }
    out_ += '{';
    bool first = true;
    for (const auto& [key, item] : v.items()) {
      if (!first) out_ += ',';
      first = false;
      Newline(depth + 1);
      AppendJSONString(out_, key);
      out_ += indent_ < 0 ? ":" : ": ";
      Value(item, depth + 1);
    }
    Newline(depth);
    out_ += '}';
  }

  int indent_;
  bool strict_;
  std::string out_;
  std::optional<std::string> error_;
};

}  // namespace

void AppendJSONString(std::string& out, std::string_view s) {
  out += '"';
  std::size_t i = 0;
  while (i < s.size()) {
    // The cast matters where char is signed: a byte of 0x80 or more would otherwise be negative
    // and pass for ASCII.
    const unsigned char b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      switch (b) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        default:
          // <, > and & are escaped so the text can sit inside an HTML page unharmed.
          if (b < 0x20 || b == '<' || b == '>' || b == '&') {
            out += "\\u00";
            out += kHex[b >> 4];
            out += kHex[b & 0xF];
          } else {
            out += static_cast<char>(b);
          }
      }
      ++i;
      continue;
    }
    const DecodedRune r = DecodeRune(s, i);
    if (!r.valid) {
      out += "\\ufffd";
    } else if (r.rune == 0x2028 || r.rune == 0x2029) {
      // Line terminators in JavaScript source, though legal in JSON.
      out += r.rune == 0x2028 ? "\\u2028" : "\\u2029";
    } else {
      out.append(s, i, r.width);
    }
    // The loop relies on a width of at least 1 for invalid input too; with 0 it would never end.
    i += r.width;
  }
  out += '"';
}

std::string FormatJSONFloat(double v) {
  if (!std::isfinite(v)) return "null";
  const double a = std::fabs(v);
  const ShortestDecimal d = ShortestDigits(v);
  // Zero is excluded by name because it is also below 1e-6 and would otherwise get an exponent.
  // 1e20 is still written out in full, 1e21 is not; comparing the absolute value treats negatives
  // alike.
  if (a != 0 && (a < 1e-6 || a >= 1e21)) return LayoutExponent(d, 1);
  return LayoutFixed(d);
}

std::string WriteJSON(const Json& v, int indent) {
  Writer w(indent, /*strict=*/false);
  w.Value(v, 0);
  return std::move(w.Out());
}

Expected<std::string> EncodeJSON(const Json& v, int indent) {
  Writer w(indent, /*strict=*/true);
  w.Value(v, 0);
  // The whole document is built before this check, and a failed run drops the partial text with
  // the writer.
  if (w.Failure()) return Fail(*w.Failure());
  return std::move(w.Out());
}

Expected<Json> ParseJSON(std::string_view text, ParseOptions options) {
  std::optional<Error> refused;
  std::set<std::string, std::less<>> keys;
  // Returning false discards what would be kept: once refused, the rest is only scanned.
  auto check = [&](int depth, Json::parse_event_t event, Json& parsed) {
    if (refused) return false;
    // depth counts the containers already open, so the outermost one arrives with 0. With MaxDepth
    // 2, [[1]] passes and [[[1]]] is refused when its third bracket arrives with depth 2.
    if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
        depth >= options.MaxDepth) {
      refused = Error::WithDetail("JSON nested deeper than " + std::to_string(options.MaxDepth) + " levels",
                                  JSONFault::TooDeep);
      return false;
    }
    // Keys of the outermost object arrive with depth 1, so {"a":{"a":1}} is accepted. The insert
    // runs last in the condition, which keeps nested keys out of the set.
    if (options.UniqueTopLevelKeys && event == Json::parse_event_t::key && depth == 1 &&
        !keys.insert(parsed.get<std::string>()).second) {
      std::string quoted;
      AppendJSONString(quoted, parsed.get<std::string>());
      refused = Error::WithDetail("key " + quoted + " given twice", JSONFault::DuplicateKey);
      return false;
    }
    return true;
  };
  try {
    Json doc = Json::parse(text, check);
    // Reached only when the text parsed to its end. A text that was refused and is also malformed
    // further on throws first and is reported as a syntax fault.
    if (refused) return Fail(std::move(*refused));
    return doc;
  } catch (const Json::out_of_range& e) {
    // This handler has to come before the next one, as out_of_range derives from nlohmann's
    // exception.
    return Fail(Error::WithDetail(e.what(), JSONFault::OutOfRange));
  } catch (const Json::exception& e) {
    return Fail(Error::WithDetail(e.what(), JSONFault::Syntax));
  }
}

}  // namespace kestrova::platform
