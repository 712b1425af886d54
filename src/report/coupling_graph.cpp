#include "report/coupling_graph.h"

#include <gvc.h>
#include <gvplugin.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/format.h"
#include "platform/mustache.h"
#include "platform/strings.h"

// The two Graphviz plugins the graph needs, linked in rather than found through Graphviz's plugin
// configuration: no other plugin is ever loaded, so text is measured by Graphviz's built-in font
// metrics and the layout is the same on every machine, whatever fonts or renderers it has.
extern "C" {
extern gvplugin_library_t gvplugin_dot_layout_LTX_library;
extern gvplugin_library_t gvplugin_core_LTX_library;
}

#if defined(__SANITIZE_ADDRESS__)
// Graphviz 2.42's dot layout does not free some of the edges it adds to lay out clusters
// (new_virtual_edge, make_aux_edge). The leak checker's default stacks end in Graphviz's
// allocator (libgvc has no frame pointers), so everything that allocator hands out is exempt;
// with ASAN_OPTIONS=fast_unwind_on_malloc=0 the stacks are whole, and the dot layout's are the
// only leaks left to exempt.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libgvplugin_dot_layout.so\nleak:libgvc.so\n";
}
// Nor is every run that drew a graph to end with a table of what was exempted.
extern "C" const char* __lsan_default_options() {
  return "print_suppressions=0";
}
#endif

namespace kestrova::report {

namespace {

// Graphviz measures text in the font it is told, and writes that font into the SVG. Courier has
// the advance of the page's IBM Plex Mono (600 units to the em) for every character, so boxes fit
// the labels; the texts then inherit the page's own monospaced list, set once on the SVG element.
constexpr const char* kLayoutFont = "Courier";
constexpr std::string_view kLayoutFontFamily = " font-family=\"Courier,monospace\"";
constexpr std::string_view kPageFontFamily =
    "font-family=\"'IBM Plex Mono',ui-monospace,SFMono-Regular,Menlo,Consolas,monospace\"";

// The page's palette (page.html.mustache): ink, ink-2, ink-3 and rule.
constexpr const char* kInk = "#121417";
constexpr const char* kInk2 = "#4A4E55";
constexpr const char* kInk3 = "#7A7E85";
constexpr const char* kRule = "#D9D9D5";

// Graphviz writes a "-" in an id as "&#45;": the ids use none.
constexpr std::string_view kIdPrefix = "coupling_";
// A file's tooltip names this many of its partners, the pairs being in the analysis's order (the
// strongest first).
constexpr size_t kPartnersShown = 3;
constexpr std::string_view kLineBreak = "&#10;";  // inside a tooltip: a line break that is no raw control byte

// Width in points of a pair's line: 0.75 at the analysis's threshold of 0.5, 3.5 at 1 (wider lines
// would merge where a file has many pairs).
double lineWidth(double ratio) {
  return std::clamp(0.75 + 5.5 * (ratio - 0.5), 0.75, 3.5);
}

// The folder of a path, "" for one at the top.
std::string_view folderOf(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view{} : path.substr(0, slash);
}

std::string_view baseOf(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string counted(size_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

// Graphviz's handles, each released by its own function.
struct ContextFree {
  void operator()(GVC_t* c) const { gvFreeContext(c); }
};
struct GraphClose {
  void operator()(Agraph_t* g) const { agclose(g); }
};
struct RenderDataFree {
  void operator()(char* p) const { gvFreeRenderData(p); }
};
using Context = std::unique_ptr<GVC_t, ContextFree>;
using Graph = std::unique_ptr<Agraph_t, GraphClose>;
using RenderData = std::unique_ptr<char, RenderDataFree>;

// A layout made by gvLayout, freed before its graph.
class Layout {
 public:
  Layout(GVC_t* c, Agraph_t* g) : c_(c), g_(g) {}
  Layout(const Layout&) = delete;
  Layout& operator=(const Layout&) = delete;
  ~Layout() { gvFreeLayout(c_, g_); }

 private:
  GVC_t* c_;
  Agraph_t* g_;
};

// Object ids of a graph in the order its objects are named. Graphviz's own ids for named objects
// are the addresses of the interned names, and it keeps subgraphs (the folder frames) in id order:
// with those, the frames came out in a different order, and were laid out differently, from one
// call to the next within a process.
struct NameIds {
  std::map<std::string, IDTYPE, std::less<>> ids;  // even ids, by name
  std::map<IDTYPE, const std::string*> names;
  IDTYPE nextNamed = 2;
  IDTYPE nextAnonymous = 1;  // odd ids for objects without a name
};

void* openIds(Agraph_t*, Agdisc_t*) {
  return new NameIds;
}

long mapId(void* state, int, char* name, IDTYPE* id, int create) {
  auto* s = static_cast<NameIds*>(state);
  if (name == nullptr) {
    if (create == 0) return 0;
    *id = s->nextAnonymous;
    s->nextAnonymous += 2;
    return 1;
  }
  if (auto it = s->ids.find(std::string_view(name)); it != s->ids.end()) {
    *id = it->second;
    return 1;
  }
  if (create == 0) return 0;
  auto [it, inserted] = s->ids.emplace(name, s->nextNamed);
  s->names.emplace(it->second, &it->first);
  s->nextNamed += 2;
  *id = it->second;
  return 1;
}

long allocId(void*, int, IDTYPE) {
  return 0;  // no object is given an id of the caller's choice
}

void freeId(void*, int, IDTYPE) {}

char* printId(void* state, int, IDTYPE id) {
  auto* s = static_cast<NameIds*>(state);
  auto it = s->names.find(id);
  // Graphviz only reads the name it is given.
  return it == s->names.end() ? nullptr : const_cast<char*>(it->second->c_str());
}

void closeIds(void* state) {
  delete static_cast<NameIds*>(state);
}

void registerId(void*, int, void*) {}

Agiddisc_t nameIdDiscipline{&openIds, &mapId, &allocId, &freeId, &printId, &closeIds, &registerId};
Agdisc_t graphDiscipline{&AgMemDisc, &nameIdDiscipline, &AgIoDisc};

// Graphviz keeps its error handler, its attribute defaults and more in globals: one graph at a time.
std::mutex graphvizMutex;
std::string* messageSink = nullptr;  // under graphvizMutex

int captureMessage(char* message) {
  if (messageSink != nullptr && message != nullptr) messageSink->append(message);
  return 0;
}

// While alive, Graphviz's warnings and errors go to `sink` instead of stderr.
class MessageCapture {
 public:
  explicit MessageCapture(std::string& sink) {
    messageSink = &sink;
    oldHandler_ = agseterrf(&captureMessage);
    oldLevel_ = agseterr(AGWARN);
  }
  MessageCapture(const MessageCapture&) = delete;
  MessageCapture& operator=(const MessageCapture&) = delete;
  ~MessageCapture() {
    agseterr(oldLevel_);
    agseterrf(oldHandler_);
    messageSink = nullptr;
  }

 private:
  agusererrf oldHandler_ = nullptr;
  agerrlevel_t oldLevel_ = AGWARN;
};

Error graphvizError(std::string_view what, const std::string& messages) {
  std::string text(platform::TrimSpace(messages));
  return Error("coupling graph: " + std::string(what) + (text.empty() ? "" : ": " + platform::VisibleText(text)));
}

// Sets an attribute of a graph, node or edge; Graphviz copies both strings.
void set(void* object, const char* name, const std::string& value) {
  std::string n(name);
  std::string v(value);
  std::string none;
  agsafeset(object, n.data(), v.data(), none.data());
}

void setDefault(Agraph_t* g, int kind, const char* name, const char* value) {
  std::string n(name);
  std::string v(value);
  agattr(g, kind, n.data(), v.data());
}

struct FileNode {
  std::string id;
  Agnode_t* node = nullptr;
  std::vector<size_t> pairs;  // indexes of its pairs
};

// The SVG element's opening tag as Graphviz wrote it gives the drawing's size; everything before it
// (XML prolog, DOCTYPE, comments) is dropped and the tag is made anew.
struct Header {
  std::string viewBox;
  std::string width;
};

std::optional<Header> readHeader(std::string_view tag) {
  constexpr std::string_view key = " viewBox=\"";
  const size_t at = tag.find(key);
  if (at == std::string_view::npos) return std::nullopt;
  const size_t from = at + key.size();
  const size_t to = tag.find('"', from);
  if (to == std::string_view::npos) return std::nullopt;
  // "0.00 0.00 W H", copied into the new tag: numbers only. W, the natural width in points, is
  // the most CSS pixels the drawing takes.
  const std::string_view box = tag.substr(from, to - from);
  if (box.empty() || box.find_first_not_of("0123456789.- ") != std::string_view::npos) return std::nullopt;
  std::vector<std::string_view> parts;
  for (size_t i = 0; i <= box.size();) {
    size_t j = box.find(' ', i);
    if (j == std::string_view::npos) j = box.size();
    parts.push_back(box.substr(i, j - i));
    i = j + 1;
  }
  if (parts.size() != 4 || parts[2].empty()) return std::nullopt;
  return Header{std::string(box), std::string(parts[2])};
}

}  // namespace

std::string graphvizLabel(std::string_view text) {
  const std::string visible = platform::VisibleText(text);
  std::string out;
  out.reserve(visible.size());
  for (char c : visible) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '&') {
      out += "&amp;";
    } else {
      out += c;
    }
  }
  return out;
}

Expected<std::string> CouplingGraphSVG(const std::vector<analyzer::FilePair>& pairs) {
  if (pairs.empty()) return std::string();

  // Files in path order, folders in name order: the order of the input to the layout, and so the
  // layout itself, depends only on the pairs.
  std::map<std::string, FileNode> files;
  for (size_t p = 0; p < pairs.size(); ++p) {
    files[pairs[p].FileA].pairs.push_back(p);
    files[pairs[p].FileB].pairs.push_back(p);
  }
  std::map<std::string_view, std::vector<std::string_view>> folders;
  size_t n = 0;
  for (auto& [path, f] : files) {
    f.id = std::string(kIdPrefix) + "f" + std::to_string(++n);
    folders[folderOf(path)].push_back(path);
  }

  // Tooltips by the id of what they describe, already escaped for the page.
  std::map<std::string, std::string> tooltips;
  auto figures = [](const analyzer::FilePair& p) {
    return "coupling " + platform::FormatFixed(p.CouplingRatio, 2) + ", " +
           counted(static_cast<size_t>(std::max<int64_t>(p.SharedCommits, 0)), "commit", "commits") + " together";
  };

  std::lock_guard lock(graphvizMutex);
  std::string messages;
  MessageCapture capture(messages);

  const lt_symlist_t builtins[] = {
      {"gvplugin_dot_layout_LTX_library", &gvplugin_dot_layout_LTX_library},
      {"gvplugin_core_LTX_library", &gvplugin_core_LTX_library},
      {nullptr, nullptr},
  };
  Context context(gvContextPlugins(builtins, 0));
  if (!context) return std::unexpected(graphvizError("no context", messages));

  std::string graphName = "coupling";
  Graph graph(agopen(graphName.data(), Agundirected, &graphDiscipline));
  if (!graph) return std::unexpected(graphvizError("no graph", messages));
  Agraph_t* g = graph.get();

  // Files run left to right from their partners, so the pairs stack down the page rather than
  // across it: a narrow screen scales a tall drawing less than a wide one.
  setDefault(g, AGRAPH, "rankdir", "LR");
  setDefault(g, AGRAPH, "nodesep", "0.12");
  setDefault(g, AGRAPH, "ranksep", "0.5");
  setDefault(g, AGRAPH, "bgcolor", "transparent");
  setDefault(g, AGRAPH, "fontname", kLayoutFont);
  setDefault(g, AGRAPH, "fontsize", "11");
  setDefault(g, AGRAPH, "fontcolor", kInk2);
  setDefault(g, AGRAPH, "labeljust", "l");
  setDefault(g, AGRAPH, "color", kRule);
  setDefault(g, AGRAPH, "label", "");
  setDefault(g, AGRAPH, "id", "");
  set(g, "id", std::string(kIdPrefix) + "graph");
  setDefault(g, AGNODE, "shape", "box");
  setDefault(g, AGNODE, "height", "0.3");
  setDefault(g, AGNODE, "margin", "0.08,0.04");
  setDefault(g, AGNODE, "fontname", kLayoutFont);
  setDefault(g, AGNODE, "fontsize", "12");
  setDefault(g, AGNODE, "fontcolor", kInk);
  setDefault(g, AGNODE, "color", kInk2);
  setDefault(g, AGNODE, "label", "");
  setDefault(g, AGNODE, "id", "");
  setDefault(g, AGEDGE, "color", kInk3);
  setDefault(g, AGEDGE, "penwidth", "1");
  setDefault(g, AGEDGE, "id", "");

  size_t clusterCount = 0;
  for (const auto& [folder, paths] : folders) {
    Agraph_t* parent = g;
    if (!folder.empty()) {
      const std::string id = std::string(kIdPrefix) + "d" + std::to_string(++clusterCount);
      std::string name = "cluster_" + std::to_string(clusterCount);
      parent = agsubg(g, name.data(), 1);
      if (parent == nullptr) return std::unexpected(graphvizError("no folder frame", messages));
      set(parent, "id", id);
      set(parent, "label", graphvizLabel(std::string(folder) + "/"));
      tooltips[id] = platform::EscapeHTML(std::string(folder) + "/") + std::string(kLineBreak) +
                     counted(paths.size(), "file", "files") + " in pairs";
    }
    for (std::string_view path : paths) {
      FileNode& f = files.find(std::string(path))->second;
      std::string name = f.id;
      f.node = agnode(parent, name.data(), 1);
      if (f.node == nullptr) return std::unexpected(graphvizError("no file box", messages));
      set(f.node, "id", f.id);
      set(f.node, "label", graphvizLabel(baseOf(path)));
    }
  }

  const analyzer::FilePair* strongest = &pairs.front();
  for (size_t p = 0; p < pairs.size(); ++p) {
    const analyzer::FilePair& pair = pairs[p];
    if (pair.CouplingRatio > strongest->CouplingRatio) strongest = &pair;
    const std::string id = std::string(kIdPrefix) + "p" + std::to_string(p + 1);
    std::string name = id;
    Agedge_t* e = agedge(g, files[pair.FileA].node, files[pair.FileB].node, name.data(), 1);
    if (e == nullptr) return std::unexpected(graphvizError("no pair line", messages));
    set(e, "id", id);
    set(e, "penwidth", platform::FormatFixed(lineWidth(pair.CouplingRatio), 2));
    tooltips[id] = platform::EscapeHTML(pair.FileA) + " \u2194 " + platform::EscapeHTML(pair.FileB) +
                   std::string(kLineBreak) + figures(pair);
  }
  for (const auto& [path, f] : files) {
    // Its strongest partners; every pair has its own tooltip on its line.
    std::string tip = platform::EscapeHTML(path);
    for (size_t k = 0; k < f.pairs.size() && k < kPartnersShown; ++k) {
      const analyzer::FilePair& pair = pairs[f.pairs[k]];
      tip += std::string(kLineBreak) + "\u2194 " + platform::EscapeHTML(pair.FileA == path ? pair.FileB : pair.FileA) +
             ": " + figures(pair);
    }
    if (f.pairs.size() > kPartnersShown) {
      tip += std::string(kLineBreak) + "and " + counted(f.pairs.size() - kPartnersShown, "other file", "other files");
    }
    tooltips[f.id] = std::move(tip);
  }

  if (gvLayout(context.get(), g, "dot") != 0) return std::unexpected(graphvizError("layout failed", messages));
  Layout layout(context.get(), g);
  char* data = nullptr;
  unsigned int length = 0;
  const int rendered = gvRenderData(context.get(), g, "svg", &data, &length);
  RenderData owned(data);
  if (rendered != 0 || data == nullptr) return std::unexpected(graphvizError("SVG output failed", messages));
  const std::string_view svg(data, length);

  const size_t open = svg.find("<svg");
  const size_t openEnd = open == std::string_view::npos ? open : svg.find('>', open);
  if (openEnd == std::string_view::npos) return std::unexpected(graphvizError("no <svg> in its output", messages));
  const auto header = readHeader(svg.substr(open, openEnd - open));
  if (!header) return std::unexpected(graphvizError("no size in its output", messages));

  const size_t folderCount = folders.size();
  std::string out;
  out.reserve(svg.size() + 4096);
  out += "<svg class=\"coupling-graph\" viewBox=\"" + header->viewBox + "\" style=\"--graph-width:" + header->width +
         "px\" " + std::string(kPageFontFamily) +
         " preserveAspectRatio=\"xMinYMin meet\" role=\"img\" aria-labelledby=\"" + std::string(kIdPrefix) +
         "title\" aria-describedby=\"" + std::string(kIdPrefix) + "desc\">\n";
  out += "<title id=\"" + std::string(kIdPrefix) + "title\">Temporal coupling: the file pairs as a graph</title>\n";
  out += "<desc id=\"" + std::string(kIdPrefix) + "desc\">" + counted(files.size(), "file", "files") + " in " +
         counted(folderCount, "folder", "folders") + ", " + counted(pairs.size(), "pair", "pairs") +
         "; strongest: " + platform::EscapeHTML(strongest->FileA) + " \u2194 " +
         platform::EscapeHTML(strongest->FileB) + " (" + platform::FormatFixed(strongest->CouplingRatio, 2) +
         "). Line width grows with the coupling ratio; each frame is a folder.</desc>";

  // Graphviz writes one element per line: comments (which only name objects by their ids) are
  // dropped, the title after each group is replaced by its tooltip, and the font is the page's.
  std::string_view rest = svg.substr(openEnd + 1);
  std::string pendingId;
  while (!rest.empty()) {
    const size_t eol = rest.find('\n');
    std::string_view line = rest.substr(0, eol);
    rest = eol == std::string_view::npos ? std::string_view{} : rest.substr(eol + 1);
    if (line.empty() || (line.starts_with("<!--") && line.ends_with("-->"))) continue;
    if (line.starts_with("<title>")) {
      auto tip = tooltips.find(pendingId);
      pendingId.clear();
      if (tip == tooltips.end()) continue;  // the whole graph's: the figure has its own
      out += "\n<title>" + tip->second + "</title>";
      continue;
    }
    pendingId.clear();
    std::string copy(line);
    // A group's id only tells which tooltip is its own: the page has no use for it.
    if (line.starts_with("<g id=\"")) {
      const size_t from = 7;
      const size_t to = line.find('"', from);
      if (to != std::string_view::npos) {
        pendingId = std::string(line.substr(from, to - from));
        copy.erase(3, to + 2 - 3);
      }
    }
    // Every text inherits the page's font from the <svg> element.
    if (const size_t at = copy.find(kLayoutFontFamily); at != std::string::npos) {
      copy.erase(at, kLayoutFontFamily.size());
    }
    out += "\n" + copy;
  }
  if (!out.ends_with("</svg>")) return std::unexpected(graphvizError("its SVG output is cut short", messages));
  return out;
}

}  // namespace kestrova::report
