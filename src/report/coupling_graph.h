#pragma once
// The coupled file pairs drawn as a graph for the page: files as boxes grouped in one frame per
// folder, a line per pair as thick as its coupling ratio. Graphviz lays it out in the process
// (dot) and writes the SVG, which comes back ready to sit inline in the page: no prolog, comments
// or outside references, the page's font and colours, a title and a description in words, and a
// native tooltip on every file, pair and folder.
#include <string>
#include <vector>

#include "analyzer/display.h"
#include "platform/error.h"

namespace kestrova::report {

// The <svg> element for these pairs, in their order; "" when there are none. The same pairs give
// the same bytes. Fails only when Graphviz does: "coupling graph: <what it reported>".
Expected<std::string> CouplingGraphSVG(const std::vector<analyzer::FilePair>& pairs);

// A path as a Graphviz label that shows it literally: controls and bytes that are not UTF-8 as the
// page shows them, and neither a backslash escape (\N, \n, \G, ...) nor a character reference
// (&amp;) left for Graphviz to interpret.
std::string graphvizLabel(std::string_view text);

}  // namespace kestrova::report
