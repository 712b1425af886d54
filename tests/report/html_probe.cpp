/*
 * A small HTML and SVG parser for tests, with queries on the tree it builds. Parsing walks the
 * input once, keeping a pointer to the innermost open element: start tags descend, matching end
 * tags climb back, and text is decoded and attached where the pointer stands. Malformed nesting is
 * collected as error messages beside the tree, so a test should check those before relying on the
 * structure. Parents own their children and queries return plain pointers into the tree, so the
 * document must outlive the results.
 */
#include "html_probe.h"

#include <algorithm>
#include <cctype>
#include <functional>

namespace kestrova::report::testing {

namespace {

// These have no end tag. If one were treated as open, the siblings after it would become its
// children and the next end tag would not match.
bool isVoid(std::string_view t) {
  static constexpr std::string_view v[] = {"meta", "link", "br", "img", "hr", "input", "source", "wbr"};
  return std::find(std::begin(v), std::end(v), t) != std::end(v);
}

// Writes a code point as one to four bytes, six low bits to each continuation byte. U+202E takes
// three: 0xE2, 0x80, 0xAE.
void appendUTF8(std::string& out, unsigned long cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string lower(std::string_view s) {
  std::string o(s);
  // std::tolower is undefined for negative values, which a plain char above 0x7F may be; hence the
  // cast.
  for (char& c : o) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return o;
}

}  // namespace

std::string DecodeEntities(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '&') {
      out += s[i];
      continue;
    }
    size_t semi = s.find(';', i);
    // An ampersand with no semicolon within ten characters is plain text. The longest code point
    // still fits: in "&#x10ffff;" the semicolon is nine away.
    if (semi == std::string_view::npos || semi - i > 10) {
      out += s[i];
      continue;
    }
    std::string_view ent = s.substr(i + 1, semi - i - 1);
    if (ent == "amp")
      out += '&';
    else if (ent == "lt")
      out += '<';
    else if (ent == "gt")
      out += '>';
    else if (ent == "quot")
      out += '"';
    else if (ent == "apos")
      out += '\'';
    else if (!ent.empty() && ent[0] == '#') {
      // "#x3c" is read in base 16 and "#34" in base 10.
      bool hex = ent.size() > 1 && (ent[1] == 'x' || ent[1] == 'X');
      appendUTF8(out, std::stoul(std::string(ent.substr(hex ? 2 : 1)), nullptr, hex ? 16 : 10));
    } else {
      // An unknown name stays as written: the ampersand is copied here and the rest follows as
      // ordinary characters.
      out += s[i];
      continue;
    }
    // Continues after the semicolon, so output is not decoded twice: "&amp;lt;" becomes "&lt;",
    // not "<".
    i = semi;
  }
  return out;
}

// Names are stored in lower case, so ask for "viewbox". A missing attribute and an empty one both
// give an empty string; of duplicates the first wins.
std::string Element::Attr(std::string_view name) const {
  for (const auto& [k, v] : attrs) {
    if (k == name) return v;
  }
  return {};
}

// Compares whole space-separated words: "tm oth" has "oth", but "other" does not.
bool Element::HasClass(std::string_view cls) const {
  std::string c = Attr("class");
  size_t pos = 0;
  while (pos < c.size()) {
    size_t end = c.find(' ', pos);
    if (end == std::string::npos) end = c.size();
    if (std::string_view(c).substr(pos, end - pos) == cls) return true;
    pos = end + 1;
  }
  return false;
}

std::string Element::Text() const {
  // An empty tag marks a text node. An element's text is that of its descendants, joined in
  // document order with no separator.
  if (tag.empty()) return text;
  std::string out;
  for (const auto& ch : children) out += ch->Text();
  return out;
}

// Lists matches in document order, starting with the element itself if it matches. An empty name
// matches every element; text nodes are left out.
std::vector<const Element*> Element::All(std::string_view t) const {
  std::vector<const Element*> out;
  std::function<void(const Element&)> walk = [&](const Element& e) {
    if (e.tag.empty()) return;
    if (t.empty() || e.tag == t) out.push_back(&e);
    for (const auto& ch : e.children) walk(*ch);
  };
  walk(*this);
  return out;
}

std::vector<const Element*> Element::ByClass(std::string_view cls) const {
  std::vector<const Element*> out;
  for (const auto* e : All()) {
    if (e->HasClass(cls)) out.push_back(e);
  }
  return out;
}

// Returns null if nothing matches. The element itself counts, so asking a "g" for its first "g"
// returns that same element.
const Element* Element::First(std::string_view t) const {
  auto all = All(t);
  return all.empty() ? nullptr : all.front();
}

const Element* Element::FirstByClass(std::string_view cls) const {
  auto all = ByClass(cls);
  return all.empty() ? nullptr : all.front();
}

Document ParseHTML(std::string_view h) {
  Document doc;
  doc.root = std::make_unique<Element>();
  doc.root->tag = "#document";
  Element* cur = doc.root.get();
  // Captures cur by reference, so text goes to whichever element is open at the time of the call.
  auto addText = [&](std::string text) {
    if (text.empty()) return;
    auto t = std::make_unique<Element>();
    t->text = std::move(text);
    t->parent = cur;
    cur->children.push_back(std::move(t));
  };
  size_t i = 0;
  while (i < h.size()) {
    size_t lt = h.find('<', i);
    addText(DecodeEntities(h.substr(i, lt == std::string_view::npos ? std::string_view::npos : lt - i)));
    if (lt == std::string_view::npos) break;
    // Tested before the general "<!" case, because a comment may contain ">" and ends only at
    // "-->". An unclosed comment swallows the rest of the input.
    if (h.compare(lt, 4, "<!--") == 0) {
      size_t end = h.find("-->", lt);
      i = end == std::string_view::npos ? h.size() : end + 3;
      continue;
    }
    if (h.compare(lt, 2, "<!") == 0) {
      i = h.find('>', lt) + 1;
      continue;
    }
    size_t gt = h.find('>', lt);
    if (gt == std::string_view::npos) {
      doc.errors.push_back("unterminated tag");
      break;
    }
    std::string_view inside = h.substr(lt + 1, gt - lt - 1);
    // Moved on before the branches below, as several of them continue the loop.
    i = gt + 1;
    if (!inside.empty() && inside[0] == '/') {
      std::string name = lower(inside.substr(1));
      // A wrong end tag is reported and ignored, leaving the open element as it was. For
      // "<b><i></b></i>", "</b>" is an error, "</i>" closes the i, and b is reported as never
      // closed.
      if (cur->tag != name) {
        doc.errors.push_back("</" + name + "> closes <" + cur->tag + ">");
        continue;
      }
      cur = cur->parent;
      continue;
    }
    auto e = std::make_unique<Element>();
    size_t p = 0;
    while (p < inside.size() && !std::isspace(static_cast<unsigned char>(inside[p])) && inside[p] != '/') ++p;
    e->tag = lower(inside.substr(0, p));
    // Reads attributes until the tag's text runs out. One without "=" gets an empty value, and
    // stray slashes such as the one in "/>" are skipped.
    while (p < inside.size()) {
      while (p < inside.size() && (std::isspace(static_cast<unsigned char>(inside[p])) || inside[p] == '/')) ++p;
      if (p >= inside.size()) break;
      size_t ns = p;
      while (p < inside.size() && inside[p] != '=' && !std::isspace(static_cast<unsigned char>(inside[p]))) ++p;
      std::string name = lower(inside.substr(ns, p - ns));
      std::string value;
      if (p < inside.size() && inside[p] == '=') {
        ++p;
        if (p < inside.size() && (inside[p] == '"' || inside[p] == '\'')) {
          char q = inside[p++];
          size_t end = inside.find(q, p);
          if (end == std::string_view::npos) {
            doc.errors.push_back("unterminated attribute in <" + e->tag + ">");
            end = inside.size();
          }
          value = DecodeEntities(inside.substr(p, end - p));
          // May step past the end after an unterminated value; the loops test p before reading.
          p = end + 1;
        } else {
          size_t vs = p;
          while (p < inside.size() && !std::isspace(static_cast<unsigned char>(inside[p]))) ++p;
          value = DecodeEntities(inside.substr(vs, p - vs));
        }
      }
      e->attrs.emplace_back(std::move(name), std::move(value));
    }
    e->parent = cur;
    // Taken before the move: the element stays at the same address when its parent takes
    // ownership.
    Element* el = e.get();
    cur->children.push_back(std::move(e));
    // A void element, or one closed by "/>" as SVG's are.
    if (isVoid(el->tag) || inside.ends_with('/')) continue;
    if (el->tag == "style" || el->tag == "script" || el->tag == "title") {
      // Raw text up to the end tag; the title's character references are still decoded.
      std::string endTag = "</" + el->tag + ">";
      // The end tag is matched in lower case only. Until it is found, "<" is content, so a
      // script's comparisons do not open elements.
      size_t end = h.find(endTag, i);
      if (end == std::string_view::npos) {
        doc.errors.push_back("unterminated <" + el->tag + ">");
        break;
      }
      auto t = std::make_unique<Element>();
      std::string_view raw = h.substr(i, end - i);
      t->text = el->tag == "title" ? DecodeEntities(raw) : std::string(raw);
      t->parent = el;
      el->children.push_back(std::move(t));
      i = end + endTag.size();
      continue;
    }
    cur = el;
  }
  // Names just the innermost open element, even if its ancestors are open too.
  if (cur != doc.root.get()) doc.errors.push_back("<" + cur->tag + "> is never closed");
  return doc;
}

}  // namespace kestrova::report::testing
