#include "platform/strings.h"

#include <algorithm>

#include "platform/utf8.h"

namespace kestrova::platform {

std::string Join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += sep;
    out += parts[i];
  }
  return out;
}

std::vector<std::size_t> CharacterStarts(std::string_view text) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < text.size(); i += DecodeRune(text, i).width) starts.push_back(i);
  return starts;
}

std::string RedactURL(std::string_view url) {
  const std::size_t schemeEnd = url.find("://");
  const std::size_t start = schemeEnd == std::string_view::npos ? 0 : schemeEnd + 3;
  const std::size_t end = std::min(url.find_first_of("/?#", start), url.size());
  const std::string_view authority = url.substr(start, end - start);
  // The host follows the last '@'; the password follows the first ':' before it.
  const std::size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  const std::size_t colon = authority.substr(0, at).find(':');
  if (colon == std::string_view::npos) return std::string(url);
  std::string out(url.substr(0, start + colon + 1));
  out += "***";
  out += url.substr(start + at);
  return out;
}

bool IsHiddenRune(char32_t r) {
  auto in = [r](char32_t lo, char32_t hi) { return r >= lo && r <= hi; };
  if (r < 0x20 || in(0x7F, 0x9F)) return true;
  if (r < 0x061C) return false;
  return r == 0x061C || r == 0x200B || in(0x200E, 0x200F) || in(0x2028, 0x202E) || in(0x2060, 0x2064) ||
         in(0x2066, 0x206F) || r == 0xFEFF || in(0xFFF9, 0xFFFB);
}

namespace {

// Appends the visible form of the character that starts at text[i]; returns its length in bytes.
std::size_t AppendVisibleCharacter(std::string& out, std::string_view text, std::size_t i, bool keepLayout) {
  static constexpr char kHex[] = "0123456789abcdef";
  const DecodedRune d = DecodeRune(text, i);
  const char32_t r = d.valid ? d.rune : static_cast<unsigned char>(text[i]);
  if (d.valid && (!IsHiddenRune(r) || (keepLayout && (r == '\n' || r == '\t')))) {
    out.append(text.substr(i, d.width));
    return d.width;
  }
  if (d.valid && r == '\n') {
    out += "\\n";
  } else if (d.valid && r == '\t') {
    out += "\\t";
  } else if (d.valid && r == '\r') {
    out += "\\r";
  } else {
    // A byte that is not UTF-8, a C0 control or DEL as \xNN; any other code point as \uNNNN.
    const int digits = !d.valid || r < 0x80 ? 2 : 4;
    out += digits == 2 ? "\\x" : "\\u";
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHex[(r >> shift) & 0xF];
  }
  return d.width;
}

void AppendVisible(std::string& out, std::string_view text, bool keepLayout) {
  std::size_t i = 0;
  while (i < text.size()) {
    // Printable ASCII, nearly all of any text, goes in runs.
    std::size_t run = i;
    while (run < text.size() && static_cast<unsigned char>(text[run]) >= 0x20 &&
           static_cast<unsigned char>(text[run]) < 0x7F) {
      ++run;
    }
    out.append(text.substr(i, run - i));
    i = run;
    if (i < text.size()) i += AppendVisibleCharacter(out, text, i, keepLayout);
  }
}

}  // namespace

std::string VisibleText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendVisible(out, text, false);
  return out;
}

std::string VisibleLines(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendVisible(out, text, true);
  return out;
}

std::string DisplayText(std::string_view text, std::size_t maxBytes) {
  std::string out;
  out.reserve(std::min(text.size(), maxBytes) + 3);
  std::string piece;
  for (std::size_t i = 0; i < text.size();) {
    piece.clear();
    i += AppendVisibleCharacter(piece, text, i, false);
    if (out.size() + piece.size() > maxBytes) return out + "\u2026";
    out += piece;
  }
  return out;
}

}  // namespace kestrova::platform
