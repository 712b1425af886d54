// The font style sheet: the four embedded IBM Plex faces as data: URLs.
#include "report/fonts.h"

#include <array>

#include "report/assets.h"

namespace kestrova::report {

namespace {

// Pairs a face's CSS family and weight with the asset name that buildFontFaceCSS looks up.
struct EmbeddedFont {
  const char* family;
  int weight;
  const char* file;
};

// Sans faces first: the page's body text needs them before the figures do.
constexpr std::array<EmbeddedFont, 4> embeddedFonts{{
    {"IBM Plex Sans", 400, "IBMPlexSans-Regular-Latin1.woff2"},
    {"IBM Plex Sans", 600, "IBMPlexSans-SemiBold-Latin1.woff2"},
    {"IBM Plex Mono", 400, "IBMPlexMono-Regular-Latin1.woff2"},
    {"IBM Plex Mono", 500, "IBMPlexMono-Medium-Latin1.woff2"},
}};

}  // namespace

// Packs three bytes into a 24-bit number and writes it as four 6-bit digits, highest first.
std::string Base64(std::string_view bytes) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Every started group of three bytes takes four characters, so 4 bytes reserve (4 + 2) / 3 * 4 =
  // 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // The cast through unsigned char matters where char is signed: a byte of 0x80 or more would
    // otherwise sign-extend and overwrite the bits of its neighbours.
    const auto n = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16 |
                   static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8 |
                   static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 2]));
    out += alphabet[n >> 18 & 63];
    out += alphabet[n >> 12 & 63];
    out += alphabet[n >> 6 & 63];
    out += alphabet[n & 63];
  }
  // One or two bytes are left, padded with zero bits. The single byte 0x4D gives the digits 19 and
  // 16, so "TQ==".
  if (const size_t rest = bytes.size() - i; rest > 0) {
    uint32_t n = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
    if (rest == 2) n |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    out += alphabet[n >> 18 & 63];
    out += alphabet[n >> 12 & 63];
    out += rest == 2 ? alphabet[n >> 6 & 63] : '=';
    out += '=';
  }
  return out;
}

// Stops at the first face that is missing or empty, so a caller never gets a partial style sheet.
Expected<std::string> buildFontFaceCSS() {
  std::string css;
  for (const auto& f : embeddedFonts) {
    auto bytes = assets::Find(f.file);
    if (!bytes || bytes->empty()) {
      return Fail(std::string("report: embedded font ") + f.file + " missing: open fonts/" + f.file +
                  ": file does not exist");
    }
    css += "@font-face{font-family:'";
    css += f.family;
    css += "';font-style:normal;font-weight:";
    css += std::to_string(f.weight);
    css += ";font-display:swap;src:url(data:font/woff2;base64,";
    css += Base64(*bytes);
    css += ") format('woff2');}\n";
  }
  return css;
}

}  // namespace kestrova::report
