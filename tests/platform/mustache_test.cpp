/*
 * Checks templates from parsing to output: Template::Parse takes the text and its partials, and
 * Render fills them from two sets of data, one shared and one for the page. Double braces escape
 * for HTML and triple braces print as is, in partials as in the main text. Mistakes in a template
 * are found by Parse and bad values by Render, and both come back as error values and not as
 * exceptions.
 */
#include "platform/mustache.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace kestrova::platform {
namespace {

// Folds both kinds of failure into the returned string, so a test compares one value and its
// prefix tells which step failed. Output written before a failed render is dropped.
std::string render(std::string_view text, const mustache::data& data,
                   const std::map<std::string, std::string>& partials = {},
                   const mustache::data& shared = mustache::data()) {
  auto t = Template::Parse("t", text, partials);
  if (!t) return "PARSE: " + t.error().Message();
  std::string out;
  if (auto s = t->Render(shared, data, out); !s) return "RENDER: " + s.error().Message();
  return out;
}

mustache::data with(const std::string& key, mustache::data value) {
  mustache::data d;
  d[key] = std::move(value);
  return d;
}

TEST(Mustache, EscapesEveryDoubleBraceValue) {
  struct Case {
    std::string in, out;
  };
  // Two steps show in the results: unprintable characters become visible backslash escapes, and
  // HTML's special characters become entities. So the byte 07 followed by <b> gives \x07&lt;b&gt;.
  // The joiner inside the emoji pair is kept, while the direction override U+202E is escaped.
  const Case cases[] = {
      {"a&b", "a&amp;b"},
      {"<script>", "&lt;script&gt;"},
      {"say \"hi\"", "say &#34;hi&#34;"},
      {"it's", "it&#39;s"},
      {"c++", "c&#43;&#43;"},
      // Control and bidirectional characters, and bytes that are not UTF-8, shown as the terminal
      // shows them: never a control byte on the page.
      {std::string("a\0b", 3), "a\\x00b"},
      {"bad\xff\xfe \xe2\x82", "bad\\xff\\xfe \\xe2\\x82"},
      {"l1\nl2\r\n\tl3", "l1\\nl2\\r\\n\\tl3"},
      {"\x1b]0;x\a<b>\u009b\u202Egnp.exe", "\\x1b]0;x\\x07&lt;b&gt;\\u009b\\u202egnp.exe"},
      {"caf\u00e9 \u6771\u4eac \U0001F468\u200D\U0001F469", "caf\u00e9 \u6771\u4eac \U0001F468\u200D\U0001F469"},
      {"{{v}} {{{v}}} {{#v}}x{{/v}}", "{{v}} {{{v}}} {{#v}}x{{/v}}"},  // values are never read as tags
      {"plain/path_1.go", "plain/path_1.go"},
      {"", ""},
  };
  for (const auto& c : cases) {
    // The function and the template must agree, inside an element as well as inside a quoted
    // attribute.
    EXPECT_EQ(EscapeHTML(c.in), c.out);
    EXPECT_EQ(render("<p>{{v}}</p>", with("v", c.in)), "<p>" + c.out + "</p>");
    EXPECT_EQ(render("<p class=\"{{v}}\"></p>", with("v", c.in)), "<p class=\"" + c.out + "\"></p>");
    // Partials escape with the same function, not the library's own.
    EXPECT_EQ(render("<p>{{> cell}}</p>", with("v", c.in), {{"cell", "{{v}}"}}), "<p>" + c.out + "</p>");
    // Triple braces print the value as it is.
    EXPECT_EQ(render("<style>{{{v}}}</style>", with("v", c.in)), "<style>" + c.in + "</style>");
  }
}

TEST(Mustache, UnescapedTemplatesPrintValuesAsTheyAre) {
  const std::string value = "a&b <c> 'd' \"e\" f+g";
  // The choice of escaping is made once at parsing and has to reach the partial too.
  auto t = Template::Parse("t", "x={{v}} {{> p}}", {{"p", "y={{v}}"}}, Escaping::None);
  ASSERT_TRUE(t) << t.error().Message();
  std::string out;
  ASSERT_TRUE(t->Render(mustache::data(), with("v", value), out));
  EXPECT_EQ(out, "x=" + value + " y=" + value);
}

TEST(Mustache, DataIsLookedUpBeforeShared) {
  mustache::data shared;
  shared["a"] = "shared-a";
  shared["b"] = "shared-b";
  mustache::data data;
  data["a"] = "data-a";
  mustache::data row;
  row["n"] = "1";
  data["rows"] = mustache::data(mustache::data::type::list);
  data["rows"].push_back(row);
  // Inside the section the search goes outwards: n is in the row, while b is in neither the row
  // nor data and comes from shared. A name found nowhere prints as nothing.
  EXPECT_EQ(render("{{a}} {{b}} {{#rows}}{{n}}:{{b}}{{/rows}} {{missing}}.", data, {}, shared),
            "data-a shared-b 1:shared-b .");
}

TEST(Mustache, ParseErrorsComeBackAsValues) {
  struct Case {
    std::string text;
    std::map<std::string, std::string> partials;
    std::string error;
  };
  // The number is the offset where the tag starts: 1 in "x{{/a}}", 2 in "ab{{a". For a partial it
  // counts within the partial's own text. Partials named inside partials are checked at parsing as
  // well, before there is any data.
  const Case cases[] = {
      {"{{#a}}x", {}, "template: t: Unclosed section \"a\" at 0"},
      {"x{{/a}}", {}, "template: t: Unopened section \"a\" at 1"},
      {"ab{{a", {}, "template: t: Unclosed tag at 2"},
      {"{{> head}}", {}, "template: t: no partial named \"head\""},
      {"{{> head}}", {{"head", "{{#b}}"}}, "template: t: partial head: Unclosed section \"b\" at 0"},
      {"{{> head}}", {{"head", "{{> foot }}"}}, "template: t: partial head: no partial named \"foot\""},
  };
  for (const auto& c : cases) EXPECT_EQ(render(c.text, mustache::data(), c.partials), "PARSE: " + c.error) << c.text;
}

TEST(Mustache, RenderFailuresComeBackAsValues) {
  // The library refuses a section lambda printed as a value.
  mustache::data lambda =
      with("v", mustache::lambda2{[](const std::string&, const mustache::renderer&) { return std::string("x"); }});
  // The template itself is valid, and what v holds is known only with the data, so the error comes
  // from Render.
  EXPECT_EQ(render("<p>{{v}}</p>", lambda),
            "RENDER: template: t: Lambda with render argument is not allowed for regular variables");
  // An exception thrown while rendering stays inside.
  mustache::data throwing =
      with("v", mustache::lambda{[](const std::string&) -> std::string { throw std::runtime_error("boom"); }});
  EXPECT_EQ(render("<p>{{v}}</p>", throwing), "RENDER: template: t: render: boom");
}

}  // namespace
}  // namespace kestrova::platform
