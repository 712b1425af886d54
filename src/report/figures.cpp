/*
 * Turns analysis results into figures as HTML strings: a treemap of files, a code age table, a
 * chart of commits by month and bars of silos per author. The public functions total their input,
 * return an empty string when there is nothing to show, and word a description from the same
 * totals. The three drawn charts are rendered twice, once per Layout, and figureHTML joins both
 * SVGs with a caption and a key. For the treemap, add builds a folder tree, layoutFolder turns it
 * into cells and frames with Squarify, and changeMapSVG paints those in layers. Nothing is kept
 * between calls.
 */
#include "report/figures.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <numeric>
#include <optional>
#include <string_view>

#include "platform/mustache.h"
#include "report/svg.h"

namespace kestrova::report {

namespace {

using svg::Num;

// A comma goes before a digit when the digits from there on are a multiple of three: in 1234567
// that happens with 6 and with 3 left, giving 1,234,567. The sign is put back last, so it is not
// counted as a digit and -123 does not become "-,123".
std::string grouped(int64_t v) {
  std::string digits = std::to_string(v < 0 ? -v : v);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return v < 0 ? "-" + out : out;
}

std::string plural(int64_t n, std::string_view one, std::string_view many) {
  return grouped(n) + " " + std::string(n == 1 ? one : many);
}

// Rounds to the nearest whole percent, halves upward: 0.125 gives 13%. A small share above zero,
// such as 0.004, reads 0%.
std::string percent(double share) {
  return std::to_string(static_cast<int64_t>(std::lround(share * 100))) + "%";
}

std::string escaped(std::string_view s) {
  return platform::EscapeHTML(s);
}

// A rounded edge: rectangles are written by their rounded edges, so that neighbours share them.
double edge(double v) {
  // One decimal is kept. A cell ending at 33.333 and the neighbour starting there both land on
  // 33.3, so no gap or overlap shows between them.
  return std::round(v * 10) / 10;
}

// The two layouts every figure is drawn in: a wide column (desktop and print) and a phone's.
struct Layout {
  std::string_view Class;  // "chart-wide" or "chart-narrow"
  // Also selects the arrangement: the drawing functions take 600 or more as the wide layout and
  // anything less as the narrow one.
  double Width;
  double Font;  // text size in the SVG's units
};
constexpr Layout kWide{"chart-wide", 960, 12};
constexpr Layout kNarrow{"chart-narrow", 360, 11};

// Width of a text of monospaced figures in the SVG's units.
double monoWidth(std::string_view s, double font) {
  // Takes a character as 0.6 of the font size, so ten characters at font 12 need 72 units. The
  // same 0.6 is used below to turn a free width into the number of characters that fit; the two
  // must change together.
  return static_cast<double>(svg::Chars(s)) * font * 0.6;
}

// Only the caption is escaped here. The id, both SVGs and the key go in as they are, so callers
// must pass finished markup with any names from the data already escaped.
std::string figureHTML(std::string_view id, std::string_view caption, const std::string& wide,
                       const std::string& narrow, const std::string& key) {
  std::string out = "\n  <figure class=\"chart\" id=\"";
  out += id;
  out += "\"><figcaption class=\"chart-cap\">";
  out += escaped(caption);
  out += "</figcaption>\n  ";
  out += wide;
  out += "\n  ";
  out += narrow;
  out += "\n  ";
  out += key;
  out += "</figure>";
  return out;
}

// The label is escaped but the class is not, so cls must be a plain class name. The colour patch
// is hidden from screen readers because the label beside it carries the meaning.
std::string swatch(std::string_view cls, std::string_view label) {
  return "<span class=\"key-item\"><span class=\"sw " + std::string(cls) + "\" aria-hidden=\"true\"></span>" +
         escaped(label) + "</span>";
}

// ---- Change map ----

struct Node {
  std::string Name;  // last step(s) of the path
  std::string Path;  // from the top of the repository; "" for the top
  bool File = false;
  // For a folder, sums over the files beneath it, except MaxChanges, which is the highest count of
  // a single file. For a file, its own numbers, with Files at 1.
  int64_t Lines = 0, Changes = 0, Files = 0, MaxChanges = 0;
  int64_t Age = -1;   // whole months since the last change: the file's, or its youngest file's; -1 unknown
  std::string Owner;  // a file's main contributor in the window; "" for none
  // Ordered by name, so walking the tree does not depend on the order files were added, and
  // children with equal lines later keep name order. The parent owns its children: raw Node
  // pointers taken from here hold only while the root lives.
  std::map<std::string, std::unique_ptr<Node>, std::less<>> Kids;
};

// A negative age means unknown and gives way to a known one: -1 and 5 give 5. Only two unknown
// ages leave the result unknown.
int64_t younger(int64_t a, int64_t b) {
  if (a < 0) return b;
  if (b < 0) return a;
  return std::min(a, b);
}

// Walks the path one step at a time, adding the file's numbers to each folder on the way, so
// folder totals need no later pass. For "src/a.cpp" the root and src are added to, then a.cpp is
// set. Since the leaf is assigned and folders are summed, a path given twice would count twice in
// its folders but once in itself; pass each path once. The owner may be null and is copied.
void add(Node& root, const analyzer::FileSize& f, int64_t age, const std::string* owner) {
  Node* at = &root;
  std::string_view rest = f.Path;
  while (true) {
    at->Lines += f.Lines;
    at->Changes += f.Changes;
    at->Files += 1;
    at->MaxChanges = std::max(at->MaxChanges, f.Changes);
    at->Age = younger(at->Age, age);
    const size_t slash = rest.find('/');
    // With no slash left, substr takes the whole remainder, which is the file name and ends the
    // walk.
    const std::string_view step = rest.substr(0, slash);
    auto& kid = at->Kids[std::string(step)];
    if (!kid) {
      kid = std::make_unique<Node>();
      kid->Name = step;
      // The root's path is empty, so top entries get their bare name rather than a leading slash.
      kid->Path = at->Path.empty() ? std::string(step) : at->Path + "/" + std::string(step);
    }
    at = kid.get();
    if (slash == std::string_view::npos) {
      at->File = true;
      at->Lines = f.Lines;
      at->Changes = f.Changes;
      at->Files = 1;
      at->MaxChanges = f.Changes;
      at->Age = age;
      if (owner != nullptr) at->Owner = *owner;
      return;
    }
    rest.remove_prefix(slash + 1);
  }
}

// A folder holding one folder and nothing else is drawn as that folder.
const Node* collapsed(const Node* n, std::string& name) {
  // The name grows with each step skipped, so src holding only core comes back as the node for
  // core with the name "src/core". The node returned has the same totals as the one passed in,
  // since nothing else was in between. A folder whose single child is a file is left alone and
  // keeps its frame.
  name = n->Name;
  while (!n->File && n->Kids.size() == 1 && !n->Kids.begin()->second->File) {
    n = n->Kids.begin()->second.get();
    name += "/" + n->Name;
  }
  return n;
}

// One rectangle to paint, for a single file or for several pooled into an "other". layoutFolder
// fills it by position, so a field added or moved here must be matched there.
struct Cell {
  Rect R;
  std::string Path;  // the file, or the folder of an "other" cell
  bool Other = false;
  int64_t Lines = 0, Changes = 0, Files = 0;
  int64_t MaxChanges = 0;  // of its most changed file, which gives its colour
  int64_t Age = -1;        // of its youngest file
  std::string Owner;       // who leads most of its lines; "" for none
  std::string Name;        // its label: the file's name, or how many files an "other" holds
};

// Adds the lines each main contributor leads below the node.
void ledLines(const Node& n, std::map<std::string, int64_t>& out) {
  // A file credits its full line count to its owner, and one without an owner credits nobody. The
  // map is added to, not reset, so a caller can gather several siblings into one tally.
  if (n.File) {
    if (!n.Owner.empty()) out[n.Owner] += n.Lines;
    return;
  }
  for (const auto& [_, k] : n.Kids) ledLines(*k, out);
}

// Who leads most of the lines counted; "" for nobody.
std::string mostLines(const std::map<std::string, int64_t>& led) {
  std::string best;
  int64_t most = 0;
  for (const auto& [who, lines] : led) {
    // The strict comparison leaves a tie with the first name in map order: Ann and Bob at 50 lines
    // each give Ann.
    if (lines > most) {
      most = lines;
      best = who;
    }
  }
  return best;
}

// The outline of a folder. Label may hold several steps when folders were collapsed, and Depth is
// 0 for folders directly under the root, the only ones that get a written label.
struct Frame {
  Rect R;
  std::string Path, Label;
  int64_t Lines = 0, Changes = 0, Files = 0;
  int Depth = 0;
};

// What layoutFolder collects over its whole recursion. A folder's frame is added before those
// inside it, so outer frames are painted first.
struct MapLayout {
  std::vector<Cell> Cells;
  std::vector<Frame> Frames;
};

// Taken off on every side, so a folder's contents lose 3 units of width and of height.
constexpr double kPad = 1.5;  // a folder's frame around its contents

// Shares r among the folder's children in proportion to their lines, then recurses into each
// subfolder's padded rectangle. Children that would get less than minArea are pooled into one
// "other" cell. A folder of 1,000 lines in 100 by 100 has 10 square units a line, so with a
// minArea of 256 a child needs 26 lines to be drawn on its own.
void layoutFolder(const Node& folder, const Rect& r, double minArea, int depth, MapLayout& out) {
  std::vector<const Node*> kids;
  for (const auto& [_, k] : folder.Kids) {
    if (k->Lines > 0) kids.push_back(k.get());
  }
  // Largest first, which lets the count below stop at the first child that is too small and gives
  // Squarify the order it shapes best. The sort is stable, so equal sizes stay in name order and
  // the drawing does not shift between runs.
  std::stable_sort(kids.begin(), kids.end(), [](const Node* a, const Node* b) { return a->Lines > b->Lines; });
  // Measured on this folder's own rectangle, already reduced by the padding of the folders around
  // it, so a line deep in the tree gets slightly less area than one near the top. The floor of 1
  // avoids dividing by zero.
  const double perLine = r.W * r.H / static_cast<double>(std::max<int64_t>(folder.Lines, 1));
  // How many children, from the largest down, are drawn themselves; those after them are pooled.
  size_t drawn = 0;
  while (drawn < kids.size() && static_cast<double>(kids[drawn]->Lines) * perLine >= minArea) ++drawn;
  // One small entry alone is drawn as itself rather than as an "other" of one.
  if (drawn + 1 == kids.size()) drawn = kids.size();
  std::vector<double> weights;
  for (size_t i = 0; i < drawn; ++i) weights.push_back(static_cast<double>(kids[i]->Lines));
  // Gathers the pooled children. The rectangle stays empty until Squarify has run, and the age
  // starts at unknown so that the first dated child sets it.
  Cell other{{}, folder.Path, true, 0, 0, 0, 0, -1, {}, {}};
  std::map<std::string, int64_t> led;
  for (size_t i = drawn; i < kids.size(); ++i) {
    other.Lines += kids[i]->Lines;
    other.Changes += kids[i]->Changes;
    other.Files += kids[i]->Files;
    other.MaxChanges = std::max(other.MaxChanges, kids[i]->MaxChanges);
    other.Age = younger(other.Age, kids[i]->Age);
    ledLines(*kids[i], led);
  }
  other.Owner = mostLines(led);
  other.Name = plural(other.Files, "file", "files");
  // The pooled weight goes last whatever its size, because its rectangle is fetched as
  // rects.back() below. With nothing pooled, no weight is added.
  if (other.Files > 0) weights.push_back(static_cast<double>(other.Lines));
  // One rectangle comes back per weight in the same order, so rects[i] belongs to kids[i].
  const std::vector<Rect> rects = Squarify(weights, r);
  for (size_t i = 0; i < drawn; ++i) {
    std::string name;
    // The rectangle was sized for kids[i] but also suits the folder it collapses to, which holds
    // the same lines. A file comes back unchanged with its own name.
    const Node* k = collapsed(kids[i], name);
    const Rect& kr = rects[i];
    if (k->File) {
      out.Cells.push_back({kr, k->Path, false, k->Lines, k->Changes, 1, k->Changes, k->Age, k->Owner, name});
      continue;
    }
    const Rect inner{kr.X + kPad, kr.Y + kPad, kr.W - 2 * kPad, kr.H - 2 * kPad};
    out.Frames.push_back({kr, k->Path, name, k->Lines, k->Changes, k->Files, depth});
    // A rectangle 6 units wide leaves 3 inside the padding, which is under the limit, so recursion
    // ends here. The frame has already been added and stays around the single cell.
    if (inner.W < 4 || inner.H < 4) {
      // Too small to hold anything: the folder's files make one cell.
      std::map<std::string, int64_t> folderLed;
      ledLines(*k, folderLed);
      // When the padding uses up the rectangle, the cell takes the whole of it instead, so the
      // folder does not vanish from the map.
      out.Cells.push_back({inner.W > 0 && inner.H > 0 ? inner : kr, k->Path, true, k->Lines, k->Changes, k->Files,
                           k->MaxChanges, k->Age, mostLines(folderLed), plural(k->Files, "file", "files")});
      continue;
    }
    layoutFolder(*k, inner, minArea, depth + 1, out);
  }
  if (other.Files > 0) {
    other.R = rects.back();
    out.Cells.push_back(std::move(other));
  }
}

// Colour classes by changes: 0, then six steps from 1 to the most changed file, evenly spaced on a
// log scale. Returns each class's first value.
std::vector<int64_t> changeSteps(int64_t most) {
  // Starts at 0 and strictly increases. With a top of 64 the powers are 1, 2, 4, 8, 16 and 32,
  // giving seven classes with 0. With no changes at all, 0 is the only class.
  std::vector<int64_t> from{0};
  if (most <= 0) return from;
  for (int k = 0; k < 6; ++k) {
    // The tiny subtraction stops a power that should be exactly 2 but comes out a hair above it
    // from being rounded up to 3.
    const auto v = static_cast<int64_t>(std::ceil(std::pow(static_cast<double>(most), k / 6.0) - 1e-9));
    // Small tops repeat values, and repeats are dropped: a top of 3 yields 1, 2, 2, 2, 3, 3 and so
    // the steps 0, 1, 2, 3.
    if (v > from.back()) from.push_back(v);
  }
  return from;
}

// The class of a count: c0 for none, up to c6 for the top step.
std::string changeClass(const std::vector<int64_t>& steps, int64_t changes) {
  // Finds the last step not above the count. With the steps 0, 1, 2, 3, counts of 1, 2 and 3
  // become c4, c5 and c6; with all seven steps, step k is simply class k.
  size_t k = 0;
  while (k + 1 < steps.size() && changes >= steps[k + 1]) ++k;
  // Fewer steps than classes take the darker end, so the most changed file is always darkest.
  const size_t cls = k == 0 ? 0 : 6 - (steps.size() - 1 - k);
  return "c" + std::to_string(cls);
}

// A step runs up to one below the next, and the last one up to the highest count. With steps 0, 1,
// 2, 4, 8, 16, 32 and a top of 64, step 1 reads "1", step 3 "4–7" and step 6 "32–64".
std::string stepLabel(const std::vector<int64_t>& steps, size_t k, int64_t most) {
  if (k == 0) return "0";
  const int64_t lo = steps[k], hi = k + 1 < steps.size() ? steps[k + 1] - 1 : most;
  return lo == hi ? grouped(lo) : grouped(lo) + "–" + grouped(hi);
}

// Age classes: the buckets of code age, youngest first; gn for a file no commit dates.
constexpr int64_t kAgeFrom[] = {0, 1, 3, 6, 12, 24};
// Paired by index with kAgeFrom and with the classes g0 to g5 in the key, so the two arrays must
// keep the same length and order. The upper bound belongs to the next bucket: 3 whole months fall
// under "3–6 months".
constexpr std::string_view kAgeLabels[] = {"under 1 month", "1–3 months",   "3–6 months",
                                           "6–12 months",   "12–24 months", "24 months or more"};

// Takes the last bucket whose start is not above the age: 7 months passes 6 but not 12 and gives
// g3.
std::string ageClass(int64_t months) {
  if (months < 0) return "gn";
  size_t k = 0;
  while (k + 1 < std::size(kAgeFrom) && months >= kAgeFrom[k + 1]) ++k;
  return "g" + std::to_string(k);
}

// Owner classes: o1 to o7 for the authors who lead the most lines on the map, o8 for the rest, o0
// for files no commit of the window changed.
constexpr size_t kOwnerColours = 7;

// The position in named plus one is the class number, so the first author is o1. This relies on
// named holding at most kOwnerColours entries; an eighth would take o8, the class of the rest.
std::string ownerClass(const std::vector<std::string>& named, const std::string& owner) {
  if (owner.empty()) return "o0";
  const auto at = std::find(named.begin(), named.end(), owner);
  return at == named.end() ? "o8" : "o" + std::to_string(at - named.begin() + 1);
}

// Which colourings the data allows. A false flag leaves the matching classes off the cells and the
// matching words out of their tooltips.
struct MapColours {
  bool Ages = false, Owners = false;
  std::vector<std::string> Named;  // the authors with a colour of their own, most lines first
};

// The tooltip of a cell, in plain text. A file reads like "src/a.cpp — 120 lines, 4 changes; last
// changed 2 months ago; main contributor Ann"; a pooled cell names its folder, its totals and the
// highest count of one file, which is what its colour shows.
std::string cellTitle(const Cell& c, const MapColours& k) {
  std::string t;
  if (!c.Other) {
    t = c.Path + " — " + plural(c.Lines, "line", "lines") + ", " + plural(c.Changes, "change", "changes");
  } else {
    t = (c.Path.empty() ? std::string("top folder") : c.Path + "/") +
        " other files: " + plural(c.Files, "file", "files") + ", " + plural(c.Lines, "line", "lines") + ", " +
        plural(c.Changes, "change", "changes") + " together, at most " + grouped(c.MaxChanges) + " to one file";
  }
  // A cell with no known age says nothing about it, even when the map has ages.
  if (k.Ages && c.Age >= 0) {
    t += (c.Other ? "; the youngest last changed " : "; last changed ") +
         (c.Age == 0 ? std::string("this month") : plural(c.Age, "month", "months") + " ago");
  }
  if (k.Owners) {
    t += c.Owner.empty() ? std::string("; not changed in the window")
                         : (c.Other ? "; most lines led by " : "; main contributor ") + c.Owner;
  }
  return t;
}

void rect(svg::Writer& w, const Rect& r, std::string cls, std::string_view title) {
  const double x0 = edge(r.X), y0 = edge(r.Y), x1 = edge(r.X + r.W), y1 = edge(r.Y + r.H);
  w.Open("rect", {{"class", std::move(cls)},
                  {"x", Num(x0)},
                  {"y", Num(y0)},
                  {"width", Num(std::max(0.0, x1 - x0))},
                  {"height", Num(std::max(0.0, y1 - y0))}});
  if (!title.empty()) w.Element("title", {}, title);
  w.Close();
}

// Strict comparisons, so rectangles that merely touch along an edge do not count as overlapping.
bool overlaps(const Rect& a, const Rect& b) {
  return a.X < b.X + b.W && b.X < a.X + a.W && a.Y < b.Y + b.H && b.Y < a.Y + a.H;
}

// Paints in layers, since later SVG elements cover earlier ones: cells, folder frames, folder
// labels, file names, then the numbered badges. The layout is worked out anew for each width, so a
// file with its own cell in the wide map may be pooled in the narrow one.
std::string changeMapSVG(const Layout& l, const Node& root, double height, const std::vector<int64_t>& steps,
                         const std::vector<std::string>& hotspots, const MapColours& colours, const std::string& title,
                         const std::string& desc) {
  MapLayout m;
  // Small enough that most files of a big repository show, large enough to point at.
  const double minArea = l.Width >= 600 ? 16 * 16 : 11 * 11;
  // The root gets no frame of its own; the folders directly inside it have depth 0.
  layoutFolder(root, {0, 0, l.Width, height}, minArea, 0, m);
  svg::Writer w(l.Width, height, std::string(l.Class), title, desc);
  w.Open("g", {{"class", "tm"}});
  for (const Cell& c : m.Cells) {
    // Coloured by the highest single count rather than the sum, so a pool of many quiet files does
    // not look like a hotspot. The age and owner classes are added beside this one, and the style
    // sheet decides which of them shows.
    std::string cls = changeClass(steps, c.MaxChanges);
    if (colours.Ages) cls += " " + ageClass(c.Age);
    if (colours.Owners) cls += " " + ownerClass(colours.Named, c.Owner);
    if (c.Other) cls += " oth";
    rect(w, c.R, std::move(cls), cellTitle(c, colours));
  }
  w.Close();
  w.Open("g", {{"class", "tm-frames"}});
  for (const Frame& f : m.Frames) {
    rect(w, f.R, f.Depth == 0 ? "fr fr0" : "fr",
         f.Path + "/ — " + plural(f.Files, "file", "files") + ", " + plural(f.Lines, "line", "lines") + ", " +
             plural(f.Changes, "change", "changes"));
  }
  w.Close();
  // Top folders named where their label fits.
  std::vector<Rect> taken;
  w.Open("g", {{"class", "tm-labels"}});
  for (const Frame& f : m.Frames) {
    if (f.Depth != 0 || f.R.H < l.Font + 8) continue;
    // A folder 100 units wide at font 12 has 92 to use and fits 12 characters. The floor of zero
    // comes before the cast because converting a negative double to an unsigned type is undefined.
    const auto fits = static_cast<size_t>(std::max(0.0, (f.R.W - 8) / (l.Font * 0.6)));
    if (fits < 4) continue;
    const std::string label = svg::Clip(f.Label + "/", fits);
    w.Element("text", {{"x", Num(f.R.X + 4)}, {"y", Num(f.R.Y + l.Font + 3)}}, label);
    // Remembers the space of the label as clipped, with a small margin, for the file names below
    // to keep clear of.
    taken.push_back({f.R.X, f.R.Y, monoWidth(label, l.Font) + 8, l.Font + 6});
  }
  w.Close();
  // Cells large enough carry their name at the foot, clipped to the cell, so that the map reads
  // without pointing at it (in print, in mail); a folder's label keeps its place.
  const double cellFont = l.Width >= 600 ? 13 : 10;
  w.Open("g", {{"class", "tm-names"}});
  for (const Cell& c : m.Cells) {
    if (c.R.H < cellFont + 6) continue;
    const auto fits = static_cast<size_t>(std::max(0.0, (c.R.W - 6) / (cellFont * 0.6)));
    // A count says nothing cut short, and a name needs a few letters to be told apart.
    if (c.Other ? fits < svg::Chars(c.Name) : fits < 6) continue;
    const std::string label = svg::Clip(c.Name, fits);
    const Rect at{c.R.X, c.R.Y + c.R.H - cellFont - 5, monoWidth(label, cellFont) + 6, cellFont + 5};
    // Only folder labels are checked. A name is clipped to the width of its own cell, so names
    // need not be compared with one another.
    if (std::any_of(taken.begin(), taken.end(), [&](const Rect& t) { return overlaps(t, at); })) continue;
    w.Element("text", {{"x", Num(c.R.X + 3)}, {"y", Num(c.R.Y + c.R.H - 4)}}, label);
  }
  w.Close();
  // The top hotspots numbered, as the key under the figure lists them.
  w.Open("g", {{"class", "tm-badges"}});
  const double radius = l.Font * 0.85;
  for (size_t i = 0; i < hotspots.size(); ++i) {
    // The file's own cell, or else the cell its folder's small files make together.
    auto at =
        std::find_if(m.Cells.begin(), m.Cells.end(), [&](const Cell& c) { return !c.Other && c.Path == hotspots[i]; });
    // Ends at once when the file has its own cell. Otherwise the pooled cell with the longest
    // folder path wins: for "src/io/a.cpp", one for src/io beats one for src or the top. The slash
    // added to the path keeps src/io from matching "src/iox/b.cpp".
    for (auto c = m.Cells.begin(); c != m.Cells.end(); ++c) {
      if (at != m.Cells.end() && !at->Other) break;
      if (c->Other && (c->Path.empty() || hotspots[i].starts_with(c->Path + "/"))) {
        if (at == m.Cells.end() || c->Path.size() > at->Path.size()) at = c;
      }
    }
    // A hotspot with no cell is skipped without renumbering the others, which must keep the
    // numbers they have in the key.
    if (at == m.Cells.end()) continue;
    // Keeps the whole circle inside the drawing for cells at the border: with radius 10.2 and
    // width 960, the centre stays between 11.2 and 948.8.
    const double cx = std::clamp(at->R.X + at->R.W / 2, radius + 1, l.Width - radius - 1);
    const double cy = std::clamp(at->R.Y + at->R.H / 2, radius + 1, height - radius - 1);
    w.Open("g", {});
    w.Element("title", {},
              std::to_string(i + 1) + ": " + hotspots[i] +
                  (at->Other ? ", among " + cellTitle(*at, colours) : std::string()));
    w.Element("circle", {{"cx", Num(cx)}, {"cy", Num(cy)}, {"r", Num(radius)}});
    // SVG places text by its baseline, so about a third of the font size is added to centre the
    // digit in the circle vertically.
    w.Element("text", {{"x", Num(cx)}, {"y", Num(cy + l.Font * 0.35)}}, std::to_string(i + 1));
    w.Close();
  }
  w.Close();
  return w.Finish();
}

// ---- Activity ----

double niceCeil(double v) {
  // Rounds up to 1, 2, 2.5, 5 or 10 times a power of ten: 37 becomes 50 and 230 becomes 250.
  // Anything up to 1, zero included, gives 1, so the logarithm is not taken of zero.
  if (v <= 1) return 1;
  const double p = std::pow(10, std::floor(std::log10(v)));
  for (double m : {1.0, 2.0, 2.5, 5.0, 10.0}) {
    if (m * p >= v) return m * p;
  }
  return 10 * p;
}

constexpr std::string_view kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The tooltip of a month. The AI share and the self-merge count are left out when there are no
// commits or merges to relate them to, which also avoids dividing by zero.
std::string monthTitle(const analyzer::MonthTrend& m) {
  std::string t = m.Month + (m.Partial ? " (part of the month)" : "") + ": " + plural(m.Commits, "commit", "commits") +
                  " — " + grouped(m.Feature) + " feature, " + grouped(m.Fix) + " fix, " + grouped(m.Other) + " other";
  if (m.Commits > 0) {
    t += "; AI-assisted " + percent(static_cast<double>(m.AIAssisted) / static_cast<double>(m.Commits));
  }
  if (m.Merges > 0) t += "; self-merged " + grouped(m.SelfMerges) + " of " + plural(m.Merges, "merge", "merges");
  return t;
}

// Draws commits as stacked bars on the left scale and two shares as lines on the right scale, over
// one plot area. Both scales are cut into four equal parts, so the same grid lines serve counts
// and percentages. months must not be empty, because the slot width divides by their number;
// ActivityFigure returns before this when there are no commits.
std::string activitySVG(const Layout& l, const std::vector<analyzer::MonthTrend>& months, const std::string& title,
                        const std::string& desc) {
  const bool wide = l.Width >= 600;
  const double height = wide ? 280 : 250;
  int64_t most = 0;
  for (const auto& m : months) most = std::max(most, m.Commits);
  // A busiest month of 37 gives 9.25 a step, rounded up to 10, and a scale topping out at 40. The
  // step is at least 1, so top can be divided by.
  const double step = niceCeil(static_cast<double>(most) / 4);
  const double top = step * 4;
  // The left scale as wide as its widest figure.
  const double x0 = std::max(wide ? 52.0 : 36.0, monoWidth(grouped(static_cast<int64_t>(top)), l.Font) + 8);
  const double x1 = l.Width - (wide ? 48 : 38), y0 = 10, y1 = height - (l.Font * 2 + 14);
  const double n = static_cast<double>(months.size());
  const double slot = (x1 - x0) / n;
  // SVG's y grows downward, so larger counts give smaller values. In the wide layout the plot runs
  // from 242 up to 10, and 10 commits on a scale of 40 sit at 242 - 58 = 184.
  auto yOf = [&](double commits) { return y1 - (y1 - y0) * commits / top; };
  auto yShare = [&](double share) { return y1 - (y1 - y0) * share; };

  svg::Writer w(l.Width, height, std::string(l.Class), title, desc);
  w.Open("g", {{"class", "axis"}});
  for (int k = 0; k <= 4; ++k) {
    const double y = edge(y1 - (y1 - y0) * k / 4);
    w.Element("line",
              {{"class", k == 0 ? "base" : "grid"}, {"x1", Num(x0)}, {"y1", Num(y)}, {"x2", Num(x1)}, {"y2", Num(y)}});
    w.Element("text", {{"class", "end"}, {"x", Num(x0 - 5)}, {"y", Num(y + l.Font * 0.35)}},
              grouped(static_cast<int64_t>(step * k)));
    w.Element("text", {{"x", Num(x1 + 5)}, {"y", Num(y + l.Font * 0.35)}}, std::to_string(k * 25) + "%");
  }
  // Labels every nth month to keep them apart: 24 months show every 2nd one in the wide layout and
  // every 4th in the narrow. With a month or more this is at least 1, as the modulo below needs.
  const size_t every = static_cast<size_t>(std::ceil(n / (wide ? 16 : 6)));
  for (size_t i = 0; i < months.size(); ++i) {
    if (i % every != 0) continue;
    const std::string& name = months[i].Month;
    // Month is read as YYYY-MM: the number starts at offset 5 and the year is the first four
    // characters. The clamp below keeps a number outside 1 to 12 from indexing beyond the names.
    const int month = std::atoi(name.c_str() + 5);
    const double cx = x0 + slot * (static_cast<double>(i) + 0.5);
    w.Element("text", {{"class", "mid"}, {"x", Num(cx)}, {"y", Num(y1 + l.Font + 4)}},
              kMonthNames[std::clamp(month, 1, 12) - 1]);
    // Writes the year under the first label and then under the first labelled month of each new
    // year. With every 4th month labelled and no gaps between months, just one label a year falls
    // in January to April.
    if (i == 0 || month <= static_cast<int>(every)) {
      w.Element("text", {{"class", "mid year"}, {"x", Num(cx)}, {"y", Num(y1 + 2 * l.Font + 7)}}, name.substr(0, 4));
    }
  }
  w.Close();

  const double bar = std::max(1.0, slot * 0.72);
  w.Open("g", {{"class", "bars"}});
  for (size_t i = 0; i < months.size(); ++i) {
    const auto& m = months[i];
    const double bx = x0 + slot * static_cast<double>(i) + (slot - bar) / 2;
    if (m.Partial) {
      w.Open("g", {{"class", "part"}});
    } else {
      w.Open("g", {});
    }
    w.Element("title", {}, monthTitle(m));
    // A transparent column so the month's tooltip shows over its whole height.
    rect(w, {bx, y0, bar, y1 - y0}, "hit", {});
    // Running height of the stack, feature at the bottom, then fix, then other: counts of 4, 2 and
    // 1 fill 0 to 4, 4 to 6 and 6 to 7. The bar reaches the month's commits only if the three
    // kinds add up to them.
    double base = 0;
    for (const auto& [count, cls] :
         {std::pair{m.Feature, "a-feat"}, std::pair{m.Fix, "a-fix"}, std::pair{m.Other, "a-other"}}) {
      if (count <= 0) continue;
      const double from = yOf(base), to = yOf(base + static_cast<double>(count));
      rect(w, {bx, to, bar, from - to}, cls, {});
      base += static_cast<double>(count);
    }
    w.Close();
  }
  w.Close();

  // The shares on the right-hand scale, broken where a month has nothing to share.
  for (const auto& [cls, share] :
       {std::pair<std::string_view, std::function<std::optional<double>(const analyzer::MonthTrend&)>>{
            "a-ai",
            [](const analyzer::MonthTrend& m) -> std::optional<double> {
              // No value is different from a share of zero: zero is drawn on the baseline, while a
              // month without commits has no point at all.
              if (m.Commits == 0) return std::nullopt;
              return static_cast<double>(m.AIAssisted) / static_cast<double>(m.Commits);
            }},
        {"a-sm", [](const analyzer::MonthTrend& m) -> std::optional<double> {
           if (m.Merges == 0) return std::nullopt;
           return static_cast<double>(m.SelfMerges) / static_cast<double>(m.Merges);
         }}}) {
    w.Open("g", {{"class", std::string(cls)}});
    std::string points;
    // Writes the run of points gathered so far and starts a new one. Points are separated by
    // spaces, so a run without a space is a single point and makes no line; its circle below still
    // shows it.
    auto flush = [&] {
      if (points.find(' ') != std::string::npos) w.Element("polyline", {{"points", points}});
      points.clear();
    };
    for (size_t i = 0; i < months.size(); ++i) {
      const auto s = share(months[i]);
      if (!s) {
        flush();
        continue;
      }
      if (!points.empty()) points += ' ';
      points += Num(x0 + slot * (static_cast<double>(i) + 0.5)) + "," + Num(yShare(*s));
    }
    flush();
    // A second pass, so that the circles lie on top of the finished lines.
    for (size_t i = 0; i < months.size(); ++i) {
      if (const auto s = share(months[i])) {
        w.Element("circle",
                  {{"cx", Num(x0 + slot * (static_cast<double>(i) + 0.5))}, {"cy", Num(yShare(*s))}, {"r", "2.5"}});
      }
    }
    w.Close();
  }
  return w.Finish();
}

// ---- Ownership ----

struct OwnerRow {
  std::string Name;
  int64_t Files = 0;
  // Marks the row that sums the authors not shown by name, which gets a class of its own.
  bool Others = false;
};

// The authors the bus factor counts, as a sentence: "Ann, Bob and Cy"; the first ten, then how
// many more. "" when it names none (a report read back from a file).
std::string busNames(const analyzer::BusFactor& bus) {
  constexpr size_t kNamed = 10;
  const std::vector<std::string>& all = bus.Names;
  const size_t named = std::min(all.size(), kNamed);
  std::string out;
  for (size_t i = 0; i < named; ++i) {
    // "and" joins the last name only when everyone is named. With twelve authors, ten are
    // separated by commas and the ending "and 2 others" supplies the only "and".
    if (i > 0) out += i + 1 == named && named == all.size() ? " and " : ", ";
    out += all[i];
  }
  if (named < all.size()) out += " and " + plural(static_cast<int64_t>(all.size() - named), "other", "others");
  return out;
}

// Writes the bus factor as text, then one bar per row in the order given. The height grows with
// the number of rows. The wide layout puts names to the left of the bars; the narrow one puts them
// above, so its bars start at the left edge.
std::string ownershipSVG(const Layout& l, const std::vector<OwnerRow>& rows, const analyzer::BusFactor& bus,
                         const std::string& title, const std::string& desc) {
  const bool wide = l.Width >= 600;
  // Starting from 1 keeps the bar lengths from dividing by zero when no row has files.
  int64_t most = 1;
  for (const auto& r : rows) most = std::max(most, r.Files);
  const std::string names = busNames(bus);
  const double namesH = names.empty() ? 0 : l.Font + 8;
  // The narrow head is taller because the note takes a line of its own there instead of following
  // the bus factor. The names, when there are any, add one more line to either.
  const double head = (wide ? 40 : 50) + namesH;
  const double rowH = wide ? 26 : 38;
  const double height = head + rowH * static_cast<double>(rows.size()) + 6;
  svg::Writer w(l.Width, height, std::string(l.Class), title, desc);
  const std::string busLine = "Bus factor " + grouped(bus.Authors);
  const std::string busNote = plural(bus.Authors, "author leads", "authors lead") + " " + grouped(bus.FilesCovered) +
                              " of " + plural(bus.FilesAnalyzed, "file", "files") + " changed";
  w.Element("text", {{"class", "bus"}, {"x", "0"}, {"y", Num(l.Font + 6)}}, busLine);
  if (wide) {
    w.Element("text", {{"class", "note"}, {"x", Num(monoWidth(busLine, l.Font + 4) + 14)}, {"y", Num(l.Font + 6)}},
              busNote);
  } else {
    w.Element("text", {{"class", "note"}, {"x", "0"}, {"y", Num(2 * l.Font + 16)}}, busNote);
  }
  if (!names.empty()) {
    const double y = (wide ? l.Font + 6 : 2 * l.Font + 16) + namesH;
    w.Element("text", {{"class", "note"}, {"x", "0"}, {"y", Num(y)}},
              svg::Clip(names, static_cast<size_t>(l.Width / (l.Font * 0.6))));
  }
  const double nameW = wide ? 300 : 0;
  // Room kept at the right for the figure after the longest bar. In the wide layout with a top of
  // 250 it is 31.6, leaving 960 - 310 - 31.6 = 618.4 for bars, so a row of 50 is about 124 long.
  const double valueW = monoWidth(grouped(most), l.Font) + 10;
  const double barX = wide ? nameW + 10 : 0, barMax = l.Width - barX - valueW;
  const auto nameChars = static_cast<size_t>((wide ? nameW : l.Width) / (l.Font * 0.6));
  for (size_t i = 0; i < rows.size(); ++i) {
    const OwnerRow& r = rows[i];
    const double y = head + rowH * static_cast<double>(i);
    // At least one unit, so that a small row beside a very large one still shows a bar.
    const double len = std::max(1.0, barMax * static_cast<double>(r.Files) / static_cast<double>(most));
    w.Open("g", {{"class", r.Others ? "own others" : "own"}});
    w.Element("title", {}, r.Name + ": " + plural(r.Files, "silo", "silos"));
    const double barY = wide ? y + 5 : y + l.Font + 6;
    const double barH = wide ? rowH - 10 : 13;
    if (wide) {
      w.Element("text", {{"class", "end"}, {"x", Num(nameW)}, {"y", Num(y + rowH / 2 + l.Font * 0.35)}},
                svg::Clip(r.Name, nameChars));
    } else {
      w.Element("text", {{"x", "0"}, {"y", Num(y + l.Font)}}, svg::Clip(r.Name, nameChars));
    }
    rect(w, {barX, barY, len, barH}, "bar", {});
    w.Element("text", {{"x", Num(barX + len + 5)}, {"y", Num(barY + barH / 2 + l.Font * 0.35)}}, grouped(r.Files));
    w.Close();
  }
  return w.Finish();
}

}  // namespace

// Divides the box into one rectangle per weight, in the order given, with areas in proportion and
// shapes near square. A row along the shorter side takes weights until the next would make its
// worst side ratio larger, then the rest of the box is handled the same way. For 2, 1, 1 in 10 by
// 10 the first alone is 5 by 10, a ratio of 2; adding the second would give 2.25, so the row
// closes and the others become two 5 by 5 squares.
std::vector<Rect> Squarify(const std::vector<double>& weights, const Rect& box) {
  // Every weight has an empty rectangle at the box's corner from the start, which is what callers
  // get when the weights or the box add up to nothing.
  std::vector<Rect> out(weights.size(), Rect{box.X, box.Y, 0, 0});
  double total = 0;
  size_t last = 0;  // one past the last weight above zero
  for (size_t i = 0; i < weights.size(); ++i) {
    if (weights[i] > 0) {
      total += weights[i];
      last = i + 1;
    }
  }
  if (total <= 0 || box.W <= 0 || box.H <= 0) return out;
  const double scale = box.W * box.H / total;
  Rect free = box;
  size_t i = 0;
  while (i < last) {
    // A weight of zero or less between others gets an empty rectangle at the current corner and
    // takes no space, so the output still matches the input by index.
    if (weights[i] <= 0) {
      out[i] = {free.X, free.Y, 0, 0};
      ++i;
      continue;
    }
    const double side = std::min(free.W, free.H);
    const double first = weights[i] * scale;
    size_t j = i;
    // Starting at infinity lets the first weight into the row whatever its ratio, so each turn
    // places at least one and the outer loop ends.
    double sum = 0, worst = std::numeric_limits<double>::infinity();
    while (j < last) {
      const double a = weights[j] * scale;
      if (a <= 0) break;
      const double s = sum + a;
      // The worse of tall and flat for the first and the newest weight. These are the row's
      // largest and smallest when weights come in descending order, which is why callers should
      // sort them.
      const double ratio =
          std::max(side * side * std::max(first, a) / (s * s), s * s / (side * side * std::min(first, a)));
      if (ratio > worst) break;
      worst = ratio;
      sum = s;
      ++j;
    }
    // With no weight above zero left after it, the row fills the remaining thickness instead of
    // the computed one, so rounding leaves no strip at the far side of the box.
    bool rest = true;  // the row takes what is left
    for (size_t k = j; k < last; ++k) rest = rest && weights[k] <= 0;
    const bool across = free.W >= free.H;  // the row is a column at the left, else a row at the top
    const double length = across ? free.H : free.W;
    double thick = rest ? (across ? free.W : free.H) : sum / length;
    double at = across ? free.Y : free.X;
    const double end = at + length;
    for (size_t k = i; k < j; ++k) {
      // The area divided by the row's thickness, so the rectangle keeps its proportional area.
      double span = weights[k] * scale / thick;
      if (k + 1 == j) span = end - at;  // no sliver left by rounding
      out[k] = across ? Rect{free.X, at, thick, span} : Rect{at, free.Y, span, thick};
      at += span;
    }
    if (across) {
      free.X += thick;
      free.W = std::max(0.0, free.W - thick);
    } else {
      free.Y += thick;
      free.H = std::max(0.0, free.H - thick);
    }
    i = j;
  }
  for (size_t k = last; k < weights.size(); ++k) out[k] = {free.X, free.Y, 0, 0};
  return out;
}

// Builds the tree, the colour scale, the leading authors and the hotspots once, then uses them for
// both SVGs, the description and the key so that these agree. Files without lines have no area and
// are left out of the tree, the totals and the hotspots alike. With no lines at all the result is
// empty.
std::string ChangeMapFigure(const std::vector<analyzer::FileSize>& files, const ChangeMapColours& extra) {
  MapColours colours;
  colours.Ages = !extra.Ages.empty();
  // A null map and an empty one both switch the owner colouring off. The flag is tested before
  // Leads is used again, so it also guards the pointer.
  colours.Owners = extra.Leads != nullptr && !extra.Leads->empty();
  Node root;
  for (const auto& f : files) {
    if (f.Lines <= 0) continue;
    const auto age = extra.Ages.find(f.Path);
    const std::string* owner = nullptr;
    if (colours.Owners) {
      if (const auto it = extra.Leads->find(f.Path); it != extra.Leads->end()) owner = &it->second;
    }
    add(root, f, age == extra.Ages.end() ? -1 : age->second, owner);
  }
  if (root.Lines <= 0) return {};
  // Taken from the most changed file of the whole tree, so a class means the same number of
  // changes in both layouts and in the key.
  const std::vector<int64_t> steps = changeSteps(root.MaxChanges);
  std::vector<std::pair<std::string, int64_t>> leaders;  // author, lines led, most first
  if (colours.Owners) {
    std::map<std::string, int64_t> led;
    ledLines(root, led);
    leaders.assign(led.begin(), led.end());
    // Ties stay in name order from the map, so the same data gives an author the same colour. The
    // full list is kept after the first seven are named, to count the authors who share the last
    // colour.
    std::stable_sort(leaders.begin(), leaders.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    for (size_t i = 0; i < leaders.size() && i < kOwnerColours; ++i) colours.Named.push_back(leaders[i].first);
  }

  // Pointers into files, valid for this call. Up to five of the most changed are kept, and those
  // with equal changes stay in the order they came in.
  std::vector<const analyzer::FileSize*> hot;
  for (const auto& f : files) {
    if (f.Lines > 0 && f.Changes > 0) hot.push_back(&f);
  }
  std::stable_sort(hot.begin(), hot.end(), [](const auto* a, const auto* b) { return a->Changes > b->Changes; });
  if (hot.size() > 5) hot.resize(5);
  std::vector<std::string> hotPaths;
  for (const auto* f : hot) hotPaths.push_back(f->Path);

  std::string desc = "Treemap of " + plural(root.Files, "tracked file", "tracked files") + " (" +
                     plural(root.Lines, "line", "lines") +
                     ") grouped by folder. Each rectangle is a file, or the files of a folder too small to draw "
                     "one by one, marked other and coloured by its most changed file; its area is the lines it holds "
                     "in the working tree and its colour "
                     "the changes in the window, from pale (none) to dark red (" +
                     grouped(root.MaxChanges) + ", the most changed file).";
  if (colours.Ages) desc += " It can be coloured by the months since each file's last change instead.";
  if (colours.Owners) desc += " It can be coloured by each file's main contributor in the window instead.";
  if (!hot.empty()) {
    desc += " Numbered, the most changed files:";
    // These numbers are the ones on the badges and in the ordered list of the key; the three go
    // through the same hotspots in the same order.
    for (size_t i = 0; i < hot.size(); ++i) {
      desc += (i == 0 ? " " : "; ") + std::to_string(i + 1) + " " + hot[i]->Path + " (" +
              plural(hot[i]->Changes, "change", "changes") + ", " + plural(hot[i]->Lines, "line", "lines") + ")";
    }
    desc += ".";
  }
  const std::string title = "Change map: lines and changes of the tracked files";
  const std::string wide = changeMapSVG(kWide, root, 440, steps, hotPaths, colours, title, desc);
  const std::string narrow = changeMapSVG(kNarrow, root, 420, steps, hotPaths, colours, title, desc);

  // The colourings to choose from, as radio buttons the style sheet reads (:checked), so that the
  // choice works where no script runs; the inputs come first, as siblings of what they colour.
  std::string choice;
  // With neither ages nor owners there is nothing to choose, so no control is written. Changes is
  // always the first way and the one checked. The label elements point at the inputs by the same
  // "tm-by-" ids, so the prefix must match in both loops.
  if (colours.Ages || colours.Owners) {
    std::vector<std::pair<std::string_view, std::string_view>> ways{{"changes", "Changes"}};
    if (colours.Ages) ways.emplace_back("age", "Age");
    if (colours.Owners) ways.emplace_back("owner", "Owner");
    for (const auto& [id, _] : ways) {
      choice += "\n  <input class=\"tm-pick\" type=\"radio\" name=\"tm-colour\" id=\"tm-by-" + std::string(id) +
                "\" value=\"" + std::string(id) + "\"" + (id == "changes" ? " checked" : "") + ">";
    }
    choice +=
        "\n  <div class=\"tm-switch\" role=\"group\" aria-label=\"Colour the map by\"><span class=\"key-name\">Colour "
        "by</span>";
    for (const auto& [id, label] : ways) {
      choice += "<label for=\"tm-by-" + std::string(id) + "\">" + std::string(label) + "</label>";
    }
    choice += "</div>";
  }

  std::string key =
      "<div class=\"chart-key\"><p class=\"key-row key-changes\"><span class=\"key-name\">Changes in the window</span>";
  // Passes each step's first value through changeClass, so the key follows the same shift to the
  // darker classes as the cells do when there are fewer steps.
  for (size_t k = 0; k < steps.size(); ++k) {
    key += swatch("sw-" + changeClass(steps, steps[k]), stepLabel(steps, k, root.MaxChanges));
  }
  key += swatch("sw-oth", "other: a folder's small files, coloured by the most changed");
  key += "</p>";
  if (colours.Ages) {
    key += "<p class=\"key-row key-age\"><span class=\"key-name\">Since the last change</span>";
    for (size_t k = 0; k < std::size(kAgeLabels); ++k) key += swatch("sw-g" + std::to_string(k), kAgeLabels[k]);
    key += swatch("sw-gn", "not dated");
    key += swatch("sw-oth", "other: coloured by the youngest file");
    key += "</p>";
  }
  if (colours.Owners) {
    key += "<p class=\"key-row key-owner\"><span class=\"key-name\">Main contributor</span>";
    for (size_t k = 0; k < colours.Named.size(); ++k) {
      key += swatch("sw-o" + std::to_string(k + 1), colours.Named[k]);
    }
    // Shown only when more authors lead lines than have a colour: with ten leaders, seven are
    // named and the rest read "3 other authors".
    if (leaders.size() > colours.Named.size()) {
      key += swatch("sw-o8", plural(static_cast<int64_t>(leaders.size() - colours.Named.size()), "other author",
                                    "other authors"));
    }
    key += swatch("sw-o0", "not changed in the window");
    key += swatch("sw-oth", "other: who leads most of its lines");
    key += "</p>";
  }
  key += "<p class=\"key-row\">Area: lines in the working tree; " + plural(root.Files, "file", "files") + ", " +
         plural(root.Lines, "line", "lines") + ".</p>";
  if (!hot.empty()) {
    key += "<ol class=\"key-list\">";
    for (const auto* f : hot) {
      key += "<li><span class=\"path\">" + escaped(f->Path) + "</span> " +
             escaped(plural(f->Changes, "change", "changes") + ", " + plural(f->Lines, "line", "lines")) + "</li>";
    }
    key += "</ol>";
  }
  key += "</div>";
  // The choice is put before the wide SVG, so the inputs sit in the figure ahead of both drawings
  // and the key.
  return figureHTML("change-map", "Change map", choice + "\n  " + wide, narrow, key);
}

// An HTML table with bars made of styled spans, so one version serves any width. Gives an empty
// string when the buckets are missing, not an array or empty, or when no files are counted; other
// absent values fall back to zero or empty text.
std::string AgeFigure(const platform::Json& ages) {
  // Presence is tested before the lookup, so a missing key becomes a null pointer that the next
  // line turns into an empty result.
  const platform::Json* buckets = ages.contains("buckets") ? &ages["buckets"] : nullptr;
  if (buckets == nullptr || !buckets->is_array() || buckets->empty()) return {};
  const int64_t files = ages.value("files", int64_t{0});
  if (files <= 0) return {};
  int64_t most = 1;
  for (const auto& b : *buckets) most = std::max(most, b.value("files", int64_t{0}));
  std::string rows;
  for (const auto& b : *buckets) {
    const int64_t n = b.value("files", int64_t{0});
    // The share is of all files, while the bar below is relative to the fullest bucket: 50 of 200
    // files reads 25%, but is drawn at 50% when the largest bucket holds 100.
    const double share = static_cast<double>(n) / static_cast<double>(files);
    // A bucket with files shows at least a sliver; an empty one shows none.
    const int64_t bar =
        n == 0 ? 0 : std::max<int64_t>(1, std::lround(100.0 * static_cast<double>(n) / static_cast<double>(most)));
    rows += "\n      <tr><td>" + escaped(b.value("label", std::string())) + "</td><td class=\"num\">" + grouped(n) +
            "</td><td class=\"num\">" + percent(share) + "</td><td class=\"num\">" +
            grouped(b.value("lines", int64_t{0})) +
            "</td><td class=\"age-bar\" aria-hidden=\"true\"><span style=\"width:" + std::to_string(bar) +
            "%\"></span></td></tr>";
  }
  const int64_t undated = ages.value("undated_files", int64_t{0});
  std::string out = "\n  <figure class=\"chart\" id=\"code-age\"><figcaption class=\"chart-cap\">Code age</figcaption>";
  out += "\n  <div class=\"table-wrap\"><table class=\"age-table\">";
  out +=
      "\n    <thead><tr><th scope=\"col\">Since the last change</th><th class=\"num\" scope=\"col\">Files</th><th "
      "class=\"num\" scope=\"col\">Share</th><th class=\"num\" scope=\"col\">Lines</th><th scope=\"col\"><span "
      "class=\"sr\">Files, drawn</span></th></tr></thead>";
  out += "\n    <tbody>" + rows + "\n    </tbody>\n  </table></div>";
  out += "\n  <p class=\"chart-key\">Every tracked file in scope (" + plural(files, "file", "files") + ", " +
         plural(ages.value("lines", int64_t{0}), "line", "lines") + "), by whole months from its last change to " +
         escaped(ages.value("as_of", std::string())) +
         (undated > 0 ? "; " + plural(undated, "file", "files") + " no commit dates" : std::string()) + ".</p>";
  out += "</figure>";
  return out;
}

// Goes over the months twice: first for the total, the busiest month and whether one is partial,
// then for the sums the description quotes. The same months are drawn in both layouts.
std::string ActivityFigure(const analyzer::Trends& trends) {
  const auto& months = trends.Months;
  int64_t commits = 0;
  const analyzer::MonthTrend* busiest = nullptr;
  bool partial = false;
  for (const auto& m : months) {
    commits += m.Commits;
    // The strict comparison keeps the earliest of several equally busy months.
    if (busiest == nullptr || m.Commits > busiest->Commits) busiest = &m;
    partial = partial || m.Partial;
  }
  // Covers an empty list too, so past this point front(), back(), busiest and the division by
  // commits are sound.
  if (commits == 0) return {};
  int64_t feature = 0, fix = 0, other = 0, ai = 0, merges = 0, self = 0;
  for (const auto& m : months) {
    feature += m.Feature;
    fix += m.Fix;
    other += m.Other;
    ai += m.AIAssisted;
    merges += m.Merges;
    self += m.SelfMerges;
  }
  std::string desc = "Stacked bars of the commits in each month from " + months.front().Month + " to " +
                     months.back().Month + " by subject: " + grouped(feature) + " feature, " + grouped(fix) +
                     " fix and " + grouped(other) + " other of " + plural(commits, "commit", "commits") +
                     " (left scale). Lines on the right scale, in percent: the share of AI-assisted commits (" +
                     percent(static_cast<double>(ai) / static_cast<double>(commits)) +
                     " over the window) and of merges that were self-merged (" +
                     (merges > 0 ? percent(static_cast<double>(self) / static_cast<double>(merges)) : "no merges") +
                     "). The busiest month is " + busiest->Month + " with " +
                     plural(busiest->Commits, "commit", "commits") + ".";
  // Explained here and in the key only when such a month exists.
  if (partial) desc += " Lighter bars are months the window covers only in part.";
  const std::string title = "Activity by month: commits by kind, AI-assisted and self-merge shares";
  const std::string wide = activitySVG(kWide, months, title, desc);
  const std::string narrow = activitySVG(kNarrow, months, title, desc);
  std::string key = "<div class=\"chart-key\"><p class=\"key-row\">";
  key += swatch("sw-feat", "feature") + swatch("sw-fix", "fix") + swatch("sw-other", "other");
  key += "<span class=\"key-item\"><span class=\"ln ln-ai\" aria-hidden=\"true\"></span>AI-assisted share</span>";
  key += "<span class=\"key-item\"><span class=\"ln ln-sm\" aria-hidden=\"true\"></span>self-merge share</span>";
  if (partial) key += swatch("sw-part", "lighter: month partly in the window");
  key += "</p><p class=\"key-row\">Commits on the left scale; shares on the right.</p></div>";
  return figureHTML("activity-chart", "Commits per month", wide, narrow, key);
}

// Draws the authors in the order of SiloOwners and sorts nothing here, so the names listed and the
// rows kept are the first ones given. Without owners the figure is left out, bus factor included.
std::string OwnershipFigure(const analyzer::Trends& trends) {
  if (trends.SiloOwners.empty()) return {};
  int64_t silos = 0;
  for (const auto& o : trends.SiloOwners) silos += o.Files;
  std::string desc = "Bars: the knowledge silos each main contributor holds, " + plural(silos, "silo", "silos") +
                     " among " + plural(trends.Bus.FilesAnalyzed, "file", "files") + " changed in the window; ";
  // Names the first five; the ending then says whether there are more.
  for (size_t i = 0; i < trends.SiloOwners.size() && i < 5; ++i) {
    desc += (i == 0 ? "" : ", ") + trends.SiloOwners[i].Author + " " + grouped(trends.SiloOwners[i].Files);
  }
  desc += trends.SiloOwners.size() > 5 ? " and more." : ".";
  desc += " Bus factor " + grouped(trends.Bus.Authors) +
          ": the fewest authors who together are the main contributor (most commits in the window) of at least "
          "half of the " +
          plural(trends.Bus.FilesAnalyzed, "file", "files") + " changed in the window; they lead " +
          grouped(trends.Bus.FilesCovered) + ".";
  const std::string names = busNames(trends.Bus);
  if (!names.empty()) desc += " They are: " + names + ".";
  const std::string title = "Ownership: knowledge silos per main contributor, and the bus factor";
  // Limits a chart to shown rows, counting the one for the rest: twelve owners with a limit of 10
  // give nine named rows and one for "3 other authors", while exactly ten are all named. The last
  // row therefore stands for at least two authors. shown must be at least 1, since one is
  // subtracted from it.
  auto rowsFor = [&](size_t shown) {
    std::vector<OwnerRow> rows;
    const auto& owners = trends.SiloOwners;
    const size_t keep = owners.size() <= shown ? owners.size() : shown - 1;
    for (size_t i = 0; i < keep; ++i) rows.push_back({owners[i].Author, owners[i].Files, false});
    if (keep < owners.size()) {
      OwnerRow rest{plural(static_cast<int64_t>(owners.size() - keep), "other author", "other authors"), 0, true};
      for (size_t i = keep; i < owners.size(); ++i) rest.Files += owners[i].Files;
      rows.push_back(std::move(rest));
    }
    return rows;
  };
  const std::string wide = ownershipSVG(kWide, rowsFor(10), trends.Bus, title, desc);
  const std::string narrow = ownershipSVG(kNarrow, rowsFor(8), trends.Bus, title, desc);
  // Joined into HTML by hand, so the author names are escaped here, while the description and the
  // rows hand them to the SVG code as plain text.
  const std::string key = "<div class=\"chart-key\"><p class=\"key-row\">Bars: silos per main contributor (" +
                          escaped(plural(silos, "silo", "silos")) + "). Bus factor: the fewest authors who together " +
                          "are the main contributor of at least half of the " +
                          escaped(plural(trends.Bus.FilesAnalyzed, "file", "files")) +
                          " changed in the window, counted by commits per file." +
                          (names.empty() ? "" : " They are: " + escaped(names) + ".") + "</p></div>";
  return figureHTML("ownership-chart", "Silos per main contributor", wide, narrow, key);
}

}  // namespace kestrova::report
