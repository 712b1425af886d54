#pragma once
// The standalone HTML report: one self-contained page with the fonts inlined, no scripts, no
// images and no outside references.
#include <string>
#include <string_view>
#include <vector>

#include "analyzer/model.h"
#include "narrative/narrative.h"
#include "platform/error.h"
#include "report/template_engine.h"
#include "report/view_model.h"

namespace kestrova::report {

// Builds the font style sheet and parses the page template, once per process. Call it at start-up
// so that a defective build stops the program before any command runs; RenderHTML calls it too.
kestrova::Status Init();

// The page for a report and its narrative. Fails only when the template cannot be executed:
// "render standalone template: <cause>".
kestrova::Result<std::string> RenderHTML(const std::vector<narrative::Section>& sections,
                                         const std::string& repoPath, std::string_view version,
                                         const analyzer::Report& report);

// Four @font-face lines (Sans 400, Sans 600, Mono 400, Mono 500), each ending in a line feed,
// with the embedded WOFF2 files inlined as base64.
kestrova::Result<std::string> buildFontFaceCSS();

// Standard alphabet, "=" padding, no line breaks.
std::string Base64(std::string_view bytes);

// The page's data as the template sees it; TableSection gains Capped and Returned as fields.
tmpl::Value toTemplateValue(const ViewModel& vm);

// Executes a parsed page template for a view model; used by RenderHTML with the embedded one.
kestrova::Result<std::string> renderWith(const tmpl::Template& page, const ViewModel& vm);

// The functions the page template calls besides the engine's own: inc, mul, fontFaces.
tmpl::FuncMap pageFunctions(std::string fontFaceCSS);

}  // namespace kestrova::report
