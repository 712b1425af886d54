/*
 * Checks the HTML template engine from the outside: template text and data go in, and the output
 * or error message is compared with the expected text. Two helpers carry the tests. render parses
 * and then executes, folding both kinds of failure into one prefixed string, while parseError
 * stops after parsing, so a test that uses it shows that the mistake is caught before there is
 * data. Both helpers name the template "t", which is why expected messages start with "template:
 * t:" and a line number.
 */
#include "report/template_engine.h"

#include <gtest/gtest.h>

namespace kestrova::report::tmpl {
namespace {

// Output written before an execution error is dropped, since only the message is returned. A test
// that expects page text then fails with the cause in view.
std::string render(std::string_view text, const Value& data, FuncMap funcs = {}) {
  auto t = Template::Parse("t", text, std::move(funcs));
  if (!t) return "PARSE: " + t.error().Message();
  std::string out;
  if (auto s = t->Execute(out, data); !s) return "EXEC: " + s.error().Message();
  return out;
}

// A template that parses gives an empty string, so a match with a nonempty message also proves
// that parsing failed.
std::string parseError(std::string_view text, FuncMap funcs = {}) {
  auto t = Template::Parse("t", text, std::move(funcs));
  return t ? std::string() : t.error().Message();
}

TEST(TemplateEngine, EscapesEveryPrintedValue) {
  struct Case {
    std::string in, out;
  };
  // The NUL case passes its length, as the string would otherwise end at the NUL and hold just
  // "a". Its expected literal is split before b because b is a hex digit and would be read as part
  // of \xBD.
  const Case cases[] = {
      {"a&b", "a&amp;b"},
      {"<script>", "&lt;script&gt;"},
      {"say \"hi\"", "say &#34;hi&#34;"},
      {"it's", "it&#39;s"},
      {"c++", "c&#43;&#43;"},
      {std::string("a\0b", 3), "a\xEF\xBF\xBD" "b"},
      {"plain/path_1.go", "plain/path_1.go"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(render("<p>{{.V}}</p>", Object{{"V", c.in}}), "<p>" + c.out + "</p>");
    // Function results are escaped just like fields.
    EXPECT_EQ(render("<p>{{printf \"%s\" .V}}</p>", Object{{"V", c.in}}), "<p>" + c.out + "</p>");
  }
}

TEST(TemplateEngine, RejectsValuesInsideTags) {
  for (std::string_view t : {"<a href=\"{{.U}}\">x</a>", "<p class={{.C}}>", "<p {{.A}}>"}) {
    EXPECT_NE(parseError(t).find("inside a tag"), std::string::npos) << t;
  }
  // Conditionals that choose fixed words inside a tag are fine.
  EXPECT_EQ(render("<p class=\"v{{if .W}} hl{{end}}\">{{.N}}</p>", Object{{"W", true}, {"N", 3}}), "<p class=\"v hl\">3</p>");
}

TEST(TemplateEngine, StyleTakesOnlySafeCSS) {
  FuncMap f;
  // Both uses of css print the same SafeCSS value. The place decides: raw in the style element,
  // escaped in the paragraph.
  f["css"] = [](std::span<const Value>) -> kestrova::Result<Value> { return Value(SafeCSS{"a>b{c:'d'}"}); };
  EXPECT_EQ(render("<style>{{css}}</style><p>{{css}}</p>", Object{}, f),
               "<style>a>b{c:'d'}</style><p>a&gt;b{c:&#39;d&#39;}</p>");
  // The type of .V is known only once there is data, so this is an execution error, unlike values
  // inside tags.
  EXPECT_NE(render("<style>{{.V}}</style>", Object{{"V", "x"}}).find("EXEC: template: t:1: a string value inside <style>"),
            std::string::npos);
  // After the style element ends, values are element text again.
  EXPECT_EQ(render("<style>p{}</style>{{.V}}", Object{{"V", "<"}}), "<style>p{}</style>&lt;");
}

TEST(TemplateEngine, Conditionals) {
  // eq holds when its first argument equals any later one, so "b" takes the first branch. gt is
  // strict: 0.51 gives high, while 0.5 falls through to muted.
  const std::string t =
      "{{if eq .S \"a\" \"b\"}}ok{{else if eq .S \"c\"}}warn{{else if gt .R 0.5}}high{{else}}muted{{end}}";
  struct Case {
    std::string s;
    double r;
    std::string out;
  };
  for (const auto& c : {Case{"a", 0, "ok"}, Case{"b", 0, "ok"}, Case{"c", 0, "warn"}, Case{"", 0.51, "high"},
                        Case{"", 0.5, "muted"}, Case{"x", 0, "muted"}}) {
    EXPECT_EQ(render(t, Object{{"S", c.s}, {"R", c.r}}), c.out) << c.s << " " << c.r;
  }
  // Truth of values: empty text, zero, nil and an empty list are false.
  EXPECT_EQ(render("{{if .A}}1{{end}}{{if .B}}2{{end}}{{if .C}}3{{end}}{{if .D}}4{{end}}{{if .E}}5{{end}}",
                   Object{{"A", ""}, {"B", 0}, {"C", Value()}, {"D", List{}}, {"E", List{1}}}),
            "5");
}

TEST(TemplateEngine, RangeAndWith) {
  const Value data = Object{{"Rows", List{Object{{"N", "x"}}, Object{{"N", "y"}}}}, {"Opt", Value()}, {"Top", "T"},
                            {"Set", Object{{"M", 4}}}};
  // Inside range the dot is the current element, so .Top has to be reached through $, the data
  // given to Execute. $index counts from 0.
  EXPECT_EQ(render("{{range .Rows}}[{{$index}}:{{.N}}:{{$.Top}}]{{end}}", data), "[0:x:T][1:y:T]");
  // A nil value ranges like an empty list and picks else; the string further down is an error even
  // though the loop body is empty.
  EXPECT_EQ(render("{{range .Opt}}x{{else}}none{{end}}", data), "none");
  EXPECT_EQ(render("{{with .Opt}}{{.M}}{{else}}absent{{end}}|{{with .Set}}{{.M}}{{end}}", data), "absent|4");
  EXPECT_EQ(render("{{range .Top}}{{end}}", data), "EXEC: template: t:1: range can't iterate over a string");
}

TEST(TemplateEngine, TrimMarkersAndComments) {
  EXPECT_EQ(render("a  \n {{- .V -}} \n  b{{/* note */}}c", Object{{"V", 1}}), "a1bc");
  EXPECT_EQ(render("{{- /* multi\nline */ -}}\n<p>", Object{}), "<p>");
}

TEST(TemplateEngine, Printf) {
  const Value data = Object{{"F", 0.125}, {"G", 2.25}, {"I", int64_t{42}}, {"S", "w"}};
  // 0.125 * 100 is exactly 12.5 and prints as 12. 0.125 and 2.25 are exact ties too, and go to the
  // even digit.
  EXPECT_EQ(render("{{printf \"%.0f%%\" (mul .F 100.0)}}|{{printf \"%.2f\" .F}}|{{printf \"%.1f\" .G}}|{{printf \"%d-%s\" .I .S}}",
                   data,
                   FuncMap{{"mul", [](std::span<const Value> a) -> kestrova::Result<Value> {
                              // std::get throws when the value isn't a double, so the template has
                              // to write 100.0, not 100.
                              return Value(std::get<double>(a[0].V) * std::get<double>(a[1].V));
                            }}}),
            "12%|0.12|2.2|42-w");
  EXPECT_EQ(render("{{printf \"%d\" .F}}", data), "EXEC: template: t:1: error calling printf: printf: %d wants an int, got float");
  // The message names the bare verb, without the precision: %.2f is reported as %f.
  EXPECT_EQ(render("{{printf \"%.2f\" .I}}", data), "EXEC: template: t:1: error calling printf: printf: %f wants a float, got int");
  EXPECT_NE(render("{{printf \"%s %s\" .S}}", data).find("missing argument"), std::string::npos);
}

TEST(TemplateEngine, ExecutionErrorsNameTheLine) {
  EXPECT_EQ(render("\n\n{{.Missing}}", Object{}), "EXEC: template: t:3: can't evaluate field Missing: no such field");
  EXPECT_EQ(render("{{.A.B}}", Object{{"A", Value()}}), "EXEC: template: t:1: can't evaluate field B in a nil value");
  EXPECT_EQ(render("{{eq .A 1}}", Object{{"A", "1"}}),
            "EXEC: template: t:1: error calling eq: eq: incompatible types for comparison: string and int");
}

TEST(TemplateEngine, ParseErrors) {
  struct Case {
    std::string text, error;
  };
  // In the quoted-string case the }} belongs to the open string and doesn't close the action. The
  // last case shows that range accepts a plain else but no else if.
  const Case cases[] = {
      {"{{if .A}}x", "template: t:1: unexpected EOF: {{if}} has no {{end}}"},
      {"x{{end}}", "template: t:1: unexpected {{end}}"},
      {"{{.A", "template: t:1: unclosed action"},
      {"\n{{nope .A}}", "template: t:2: function \"nope\" not defined"},
      {"{{printf \"x}}", "template: t:1: unterminated quoted string"},
      {"{{(eq .A 1}}", "template: t:1: unclosed left paren"},
      {"{{range .A}}{{else if .B}}{{end}}", "template: t:1: unexpected {{else if}}"},
  };
  for (const auto& c : cases) EXPECT_EQ(parseError(c.text), c.error) << c.text;
}

}  // namespace
}  // namespace kestrova::report::tmpl
