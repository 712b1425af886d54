/*
 * Builds SVG markup by appending to one string while a stack remembers which elements are still
 * open. Open pushes a name and Close pops it, so end tags come out in reverse order; Element
 * writes its own end tag and leaves the stack alone. Attribute values and text are escaped on the
 * way in, but tag and attribute names are written as given.
 */
#include "report/svg.h"

#include <cmath>
#include <cstdio>

#include "platform/mustache.h"

namespace kestrova::report::svg {

// Rounds to tenths first, then picks the format: 12.34 gives "12.3", and 3.04 becomes 3.0 and
// prints as "3".
std::string Num(double v) {
  double r = std::round(v * 10) / 10;
  if (r == 0) r = 0;  // no "-0"
  char buf[48];
  if (r == std::floor(r)) {
    std::snprintf(buf, sizeof buf, "%.0f", r);
  } else {
    std::snprintf(buf, sizeof buf, "%.1f", r);
  }
  return buf;
}

Writer::Writer(double width, double height, std::string_view cls, std::string_view title, std::string_view desc) {
  Open("svg", {{"class", std::string(cls)},
               {"viewBox", "0 0 " + Num(width) + " " + Num(height)},
               {"role", "img"},
               {"preserveAspectRatio", "xMinYMin meet"}});
  Element("title", {}, title);
  Element("desc", {}, desc);
}

void Writer::tag(std::string_view name, std::initializer_list<Attr> attrs) {
  out_ += '<';
  out_ += name;
  for (const Attr& a : attrs) {
    out_ += ' ';
    out_ += a.Name;
    out_ += "=\"";
    platform::AppendEscapedHTML(out_, a.Value);
    out_ += '"';
  }
  out_ += '>';
}

void Writer::Open(std::string_view name, std::initializer_list<Attr> attrs) {
  tag(name, attrs);
  open_.emplace_back(name);
}

void Writer::Element(std::string_view name, std::initializer_list<Attr> attrs, std::string_view text) {
  tag(name, attrs);
  platform::AppendEscapedHTML(out_, text);
  out_ += "</";
  out_ += name;
  out_ += '>';
}

void Writer::Close() {
  // A surplus Close does nothing.
  if (open_.empty()) return;
  out_ += "</" + open_.back() + ">";
  open_.pop_back();
}

std::string Writer::Finish() {
  while (!open_.empty()) Close();
  return std::move(out_);
}

size_t Chars(std::string_view s) {
  size_t n = 0;
  // UTF-8 continuation bytes have the form 10xxxxxx, so counting the other bytes counts sequences.
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

std::string Clip(std::string_view s, size_t chars) {
  if (Chars(s) <= chars) return std::string(s);
  if (chars == 0) return {};
  size_t kept = 0, i = 0;
  for (; i < s.size(); ++i) {
    // Stops at the first byte of the character that no longer fits, leaving room for the ellipsis:
    // "abcdef" cut to 4 keeps "abc" and adds "…".
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 && kept++ == chars - 1) break;
  }
  return std::string(s.substr(0, i)) + "…";
}

}  // namespace kestrova::report::svg
