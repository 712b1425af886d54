/*
 * Parses Mustache templates with their partials and renders them into a caller's string, turning
 * the library's errors and exceptions into returned failures. Parse checks the page and the given
 * partials first, then keeps a parsed page with its escape function and the partial bodies as
 * lookup data. Render copies that page, stacks the partials under the caller's values and streams
 * the result out. With HTML escaping, plain values pass through EscapeHTML on the way.
 */
#include "platform/mustache.h"

#include <algorithm>
#include <exception>
#include <vector>

#include "platform/strings.h"

namespace kestrova::platform {

namespace {

// What the library's stream renderer writes to: the caller's string, without a stream's copy.
struct Appender {
  std::string& out;
  Appender& operator<<(const std::string& s) {
    out += s;
    return *this;
  }
};

// Names of the {{> name}} tags in a template with the default delimiters.
std::vector<std::string> partialNames(std::string_view text) {
  std::vector<std::string> names;
  // For "{{> nav }}" at is 0 and end is 8, so five characters are cut out and trimmed to "nav". A
  // repeated name is listed again, and an unclosed tag ends the scan.
  for (size_t at = text.find("{{>"); at != std::string_view::npos; at = text.find("{{>", at + 3)) {
    const size_t end = text.find("}}", at + 3);
    if (end == std::string_view::npos) break;
    std::string_view name = text.substr(at + 3, end - at - 3);
    while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.remove_prefix(1);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
    names.emplace_back(name);
  }
  return names;
}

std::string where(const std::string& name) {
  return "template: " + name + ": ";
}

}  // namespace

void AppendEscapedHTML(std::string& out, std::string_view text) {
  // Controls, bidirectional controls and bytes that are not UTF-8 are shown the way the terminal
  // shows them; their escapes hold no character that HTML treats specially.
  std::string visible;
  std::string_view s = text;
  // The unsigned parameter lets bytes from 0x80 up compare as large values. Tabs and newlines
  // count as controls here; printable ASCII skips the extra string.
  if (std::any_of(text.begin(), text.end(), [](unsigned char c) { return c < 0x20 || c >= 0x7F; })) {
    visible = VisibleText(text);
    s = visible;
  }
  // start is the first byte not yet copied. For "a<b", i = 1 appends "a" and "&lt;" and sets start
  // to 2; the append after the loop adds "b".
  size_t start = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const char* rep = nullptr;
    switch (s[i]) {
      case '&':
        rep = "&amp;";
        break;
      case '<':
        rep = "&lt;";
        break;
      case '>':
        rep = "&gt;";
        break;
      case '"':
        rep = "&#34;";
        break;
      case '\'':
        rep = "&#39;";
        break;
      case '+':
        rep = "&#43;";
        break;
      default:
        // Continues the for loop, not the switch, so an ordinary character waits for the next bulk
        // append.
        continue;
    }
    out.append(s.substr(start, i - start));
    out.append(rep);
    start = i + 1;
  }
  out.append(s.substr(start));
}

std::string EscapeHTML(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  AppendEscapedHTML(out, s);
  return out;
}

Expected<Template> Template::Parse(std::string name, std::string_view text,
                                   const std::map<std::string, std::string>& partials, Escaping escaping) {
  try {
    auto check = [&](const std::string& source, std::string_view body) -> kestrova::Status {
      mustache::mustache parsed{std::string(body)};
      // Syntax comes first, so names are collected only from a body the library accepts.
      if (!parsed.is_valid()) return Fail(where(source) + parsed.error_message());
      for (const auto& used : partialNames(body)) {
        if (!partials.contains(used)) return Fail(where(source) + "no partial named \"" + used + "\"");
      }
      return Ok();
    };
    if (auto s = check(name, text); !s) return Fail(s.error());
    auto data = std::make_shared<mustache::data>();
    for (const auto& [partialName, body] : partials) {
      // Partials may use each other: their tags are checked against the same map. An error reads
      // "template: page: partial nav: ...".
      if (auto s = check(name + ": partial " + partialName, body); !s) return Fail(s.error());
      data->set(partialName, mustache::data(body));
    }
    auto page = std::make_shared<mustache::mustache>(std::string(text));
    if (escaping == Escaping::HTML) {
      page->set_custom_escape([](const std::string& s) { return EscapeHTML(s); });
    } else {
      // Without an identity function the library would apply its own HTML escaping.
      page->set_custom_escape([](const std::string& s) { return s; });
    }
    Template t;
    t.name_ = std::move(name);
    t.parsed_ = std::move(page);
    t.partials_ = std::move(data);
    return t;
  } catch (const std::exception& e) {
    return Fail(where(name) + "parse: " + e.what());
  }
}

kestrova::Status Template::Render(const mustache::data& shared, const mustache::data& data, std::string& out) const {
  // A moved-from Template has no parsed page.
  if (!parsed_) return Fail(where(name_) + "not parsed");
  try {
    // The library renders through non-const members; a copy per render keeps the parsed
    // template untouched, so renders may run side by side.
    mustache::mustache page = *parsed_;
    mustache::context<std::string> ctx;
    // The library searches the last pushed first: data, then shared, then partials.
    ctx.push(partials_.get());
    ctx.push(&shared);
    ctx.push(&data);
    Appender sink{out};
    page.render(ctx, sink);
    if (!page.is_valid()) return Fail(where(name_) + page.error_message());
    return Ok();
  } catch (const std::exception& e) {
    return Fail(where(name_) + "render: " + e.what());
  }
}

}  // namespace kestrova::platform
