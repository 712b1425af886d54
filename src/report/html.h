#pragma once
// The standalone HTML report: one self-contained page with the fonts inlined, no scripts, no
// images and no outside references.
#include <string>
#include <string_view>
#include <vector>

#include "analyzer/model.h"
#include "narrative/narrative.h"
#include "platform/error.h"
#include "platform/mustache.h"
#include "report/view_model.h"

namespace kestrova::report {

namespace mustache = platform::mustache;
using platform::Template;

// Builds the font style sheet and parses the page template and its partials, once per process.
// Call it at start-up so that a defective build stops the program before any command runs;
// RenderHTML calls it too.
kestrova::Status Init();

// The page for a report and its narrative. Fails only when the template cannot be rendered:
// "render standalone template: <cause>".
Expected<std::string> RenderHTML(const std::vector<narrative::Section>& sections, const std::string& repoPath,
                                 std::string_view version, const analyzer::Report& report);

// The page for a view model made beforehand, with the embedded template.
Expected<std::string> RenderPage(const ViewModel& vm);

// The content security policy's source for an inline script of exactly this text:
// 'sha256-<base64 of its digest>'.
Expected<std::string> ScriptSource(std::string_view script);

// The page's data as the template sees it: items under their JSON field names (ForEachField)
// beside what the view model derived from them, every figure already text.
mustache::data pageData(const ViewModel& vm);

// Renders a parsed page template for a view model; `shared` holds the values that are the same
// for every page, and fontFaceCSS replaces the font style sheet's marker in the output. Used by
// RenderPage with the embedded template.
Expected<std::string> renderWith(const Template& page, const mustache::data& shared, const ViewModel& vm,
                                 std::string_view fontFaceCSS = {});

}  // namespace kestrova::report
