#pragma once
// Mustache templates (the kainjow library) with this program's HTML escaping, or none for text that
// quotes its own values. Errors come back as values; no exception of the library leaves this
// file's functions.
#include <kainjow/mustache.hpp>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace kestrova::platform {

namespace mustache = kainjow::mustache;

// "&", "<", ">", '"', "'" and "+" as character references, controls, bidirectional controls and
// bytes that are not UTF-8 as VisibleText shows them, everything else unchanged: safe in element
// text and in quoted attribute values alike, and never a control byte on the page.
void AppendEscapedHTML(std::string& out, std::string_view s);
std::string EscapeHTML(std::string_view s);

// What {{value}} does to a value: EscapeHTML, or nothing (a shell script, whose values come
// quoted for the shell already).
enum class Escaping { HTML, None };

class Template {
 public:
  // Parses the template and its partials, which it names with {{> name}}. Fails on a syntax error
  // in any of them or on a partial that is not given: the library would print nothing for it.
  static Expected<Template> Parse(std::string name, std::string_view text,
                                  const std::map<std::string, std::string>& partials,
                                  Escaping escaping = Escaping::HTML);

  // Appends the output to out; on failure out may hold a partial page, which the caller drops.
  // A name not found in `data` is looked up in `shared`: values that stay the same from one render
  // to the next. {{value}} is escaped as Parse was told, {{{value}}} printed as it is.
  kestrova::Status Render(const mustache::data& shared, const mustache::data& data, std::string& out) const;

  const std::string& Name() const { return name_; }

 private:
  Template() = default;

  std::string name_;
  std::shared_ptr<const mustache::mustache> parsed_;
  std::shared_ptr<const mustache::data> partials_;
};

}  // namespace kestrova::platform
