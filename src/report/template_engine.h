#pragma once
// A small HTML template engine for the report page.
//
// Actions inside {{ }}:
//   {{.A.B}}  {{$.A}}  {{$index}}  {{fn arg ...}}  {{fn (fn2 arg) "text" 1 2.5 true}}
//   {{if expr}} … {{else if expr}} … {{else}} … {{end}}
//   {{range expr}} … {{else}} … {{end}}   dot is the element, $index its 0-based position
//   {{with expr}} … {{else}} … {{end}}    dot is the value when it is set
//   {{/* comment */}}, and "{{-" / "-}}" trim the white space beside the action.
// Printed values are HTML-escaped. Printing is allowed only in element text and inside a <style>
// element; there only a value marked SafeCSS is accepted and inserted unchanged. A printed value
// inside a tag (an attribute) is rejected when the template is parsed, so no value can land in an
// attribute or URL. Built-in functions: eq (first argument equal to any other), ne, gt, lt, not,
// and, or, len, printf (%d %s %v %.Nf %%).
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/error.h"

namespace kestrova::report::tmpl {

struct Value;
using List = std::vector<Value>;
using Object = std::map<std::string, Value, std::less<>>;

// Text trusted to be a style sheet; inserted unchanged inside <style>.
struct SafeCSS {
  std::string Text;
};

struct Value {
  using Storage = std::variant<std::monostate, bool, int64_t, double, std::string, SafeCSS,
                               std::shared_ptr<const List>, std::shared_ptr<const Object>>;
  Storage V;

  Value() = default;
  Value(bool b) : V(b) {}
  Value(int64_t i) : V(i) {}
  Value(int i) : V(static_cast<int64_t>(i)) {}
  Value(double d) : V(d) {}
  Value(std::string s) : V(std::move(s)) {}
  Value(const char* s) : V(std::string(s)) {}
  Value(SafeCSS c) : V(std::move(c)) {}
  Value(List l) : V(std::make_shared<const List>(std::move(l))) {}
  Value(Object o) : V(std::make_shared<const Object>(std::move(o))) {}

  bool IsNil() const { return std::holds_alternative<std::monostate>(V); }
};

using Func = std::function<kestrova::Result<Value>(std::span<const Value>)>;
using FuncMap = std::map<std::string, Func, std::less<>>;

// "&", "<", ">", '"', "'" and "+" as character references, NUL as U+FFFD.
void AppendEscapedHTML(std::string& out, std::string_view s);

class Template {
 public:
  struct Node;
  struct Expr;

  // Fails on a syntax error, an unknown function or a value printed inside a tag.
  static kestrova::Result<Template> Parse(std::string name, std::string_view text, FuncMap funcs);

  // Appends the output to out; on failure out may hold a partial page, which the caller drops.
  kestrova::Status Execute(std::string& out, const Value& data) const;

  const std::string& Name() const { return name_; }

 private:
  std::string name_;
  std::shared_ptr<const FuncMap> funcs_;
  std::shared_ptr<const std::vector<Node>> root_;
};

}  // namespace kestrova::report::tmpl
