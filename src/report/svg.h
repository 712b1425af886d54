#pragma once
// A small writer of inline SVG for the page: elements with attributes and text, every value from
// the repository escaped as the rest of the page escapes text (controls shown visibly). Every
// element is closed by an end tag, so the markup reads the same as HTML and as XML.
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::report::svg {

// A coordinate or length as written: at most one decimal, no trailing zero ("12.5", "3", "-0.4").
std::string Num(double v);

struct Attr {
  std::string_view Name;
  std::string Value;
};

class Writer {
 public:
  // <svg class viewBox="0 0 width height" role="img"> with its <title> and <desc>.
  Writer(double width, double height, std::string_view cls, std::string_view title, std::string_view desc);

  // <tag attrs>; closed by Close.
  void Open(std::string_view tag, std::initializer_list<Attr> attrs);
  // <tag attrs>text</tag>, or <tag attrs></tag> with no text.
  void Element(std::string_view tag, std::initializer_list<Attr> attrs, std::string_view text = {});
  // The end tag of the element opened last.
  void Close();
  // The document, every open element closed; the writer is empty afterwards.
  std::string Finish();

 private:
  void tag(std::string_view name, std::initializer_list<Attr> attrs);

  std::string out_;
  std::vector<std::string> open_;
};

// The text cut to at most `chars` characters (UTF-8 sequences kept whole), with "…" as the last
// one when cut.
std::string Clip(std::string_view s, size_t chars);

// Characters of the text, counting a UTF-8 sequence as one.
size_t Chars(std::string_view s);

}  // namespace kestrova::report::svg
