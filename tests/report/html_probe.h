#pragma once
// A strict little HTML reader for checking the page's structure: it builds the element tree,
// decodes character references in text, and records any tag that does not close properly.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::report::testing {

struct Element {
  std::string tag;
  std::vector<std::pair<std::string, std::string>> attrs;
  std::vector<std::unique_ptr<Element>> children;  // text nodes have an empty tag
  std::string text;                                // decoded text of a text node, raw for <style>
  Element* parent = nullptr;

  std::string Attr(std::string_view name) const;
  bool HasClass(std::string_view cls) const;
  // Decoded text of the whole subtree.
  std::string Text() const;
  // Elements of the subtree (this one included) in document order.
  std::vector<const Element*> All(std::string_view tag = {}) const;
  std::vector<const Element*> ByClass(std::string_view cls) const;
  const Element* First(std::string_view tag) const;
  const Element* FirstByClass(std::string_view cls) const;
};

struct Document {
  std::unique_ptr<Element> root;
  std::vector<std::string> errors;  // unbalanced or unknown structure
};

Document ParseHTML(std::string_view html);

// "&amp;", "&lt;", "&gt;", "&quot;", "&#NN;", "&#xNN;".
std::string DecodeEntities(std::string_view s);

}  // namespace kestrova::report::testing
