/*
 * Renders the report page in three steps: the view model is copied into a tree of mustache data,
 * the template is rendered with that tree, and two markers in the output are replaced by the font
 * style sheet and the digest of the page's script. The parsed template, the fonts and the data
 * common to all pages are made once in prepared(), which also keeps any error met on the way. Init
 * brings that error out early, and RenderPage checks it again on each call. RenderHTML builds the
 * view model and then takes the same path.
 */
#include "report/html.h"

#include <array>
#include <map>
#include <optional>

#include "analyzer/display.h"
#include "platform/digest.h"
#include "platform/format.h"
#include "platform/strings.h"
#include "report/assets.h"
#include "report/fonts.h"

namespace kestrova::report {

namespace {

constexpr std::string_view kPageFile = "page.html.mustache";
// Partials by the name the templates call them, and the embedded file that holds each.
constexpr std::array<std::pair<std::string_view, std::string_view>, 1> kPartialFiles{{
    {"ranked_table_head", "ranked_table_head.html.mustache"},
}};

// The text is copied, so the data tree holds no views into the view model.
mustache::data text(std::string_view s) {
  return mustache::data(std::string(s));
}

// Every key a loop's object can be asked for is set, so that a missing one never reads through to
// an enclosing object of the same name.
mustache::data figureData(const analyzer::Figure& f) {
  mustache::data d;
  d["label"] = text(f.Label);
  d["value"] = text(f.Value);
  d["word"] = mustache::data(!f.Dot.empty());
  d["dot"] = text(f.Dot);
  d["highlight"] = text(f.Highlight);
  // An absent note and an empty one both give an empty note text; this flag is what tells them
  // apart.
  d["has_note"] = mustache::data(f.Note.has_value());
  d["note"] = text(f.Note.value_or(""));
  return d;
}

mustache::data figuresData(const std::vector<analyzer::Figure>& figures) {
  mustache::data list(mustache::data::type::list);
  for (const auto& f : figures) list.push_back(figureData(f));
  return list;
}

mustache::data columnsData(const std::vector<analyzer::Column>& columns) {
  mustache::data list(mustache::data::type::list);
  for (const auto& c : columns) {
    mustache::data col;
    col["label"] = text(c.Page);
    // The heading's numeric mark comes from cellClass, so a kind that gains or loses the class
    // "num" there changes its heading as well.
    col["num"] = mustache::data(cellClass(c.Kind) == "num");
    list.push_back(col);
  }
  return list;
}

// A block has one of two shapes: ranked, which returns from inside the branch with columns and
// rows, or a grid of figures with an optional table. The keys of the other shape stay unset, so
// the template has to test ranked or grid before it asks for them.
mustache::data blockData(const Block& b) {
  mustache::data d;
  d["id"] = text(b.Id);
  d["title"] = text(b.Title);
  d["lede"] = text(b.Lede);
  d["figure"] = text(b.Figure);
  d["ranked"] = mustache::data(b.Ranked);
  d["grid"] = mustache::data(!b.Ranked);
  if (b.Ranked) {
    d["columns"] = columnsData(b.Columns);
    d["capped"] = mustache::data(b.Capped());
    d["hint"] = text(b.Hint());
    mustache::data rows(mustache::data::type::list);
    int64_t rank = 0;
    for (const auto& r : b.Rows) {
      mustache::data cells(mustache::data::type::list);
      for (const Cell& c : r) {
        mustache::data cell;
        cell["text"] = text(c.Text);
        cell["class"] = text(c.Class);
        cell["has_notes"] = mustache::data(!c.Notes.empty());
        mustache::data notes(mustache::data::type::list);
        for (const std::string& n : c.Notes) {
          mustache::data note;
          note["text"] = text(n);
          notes.push_back(note);
        }
        cell["notes"] = std::move(notes);
        cells.push_back(cell);
      }
      mustache::data row;
      // Ranks are counted here from 1 and not read from the row, so Rows has to arrive in ranking
      // order.
      row["rank"] = text(std::to_string(++rank));
      row["cells"] = std::move(cells);
      rows.push_back(row);
    }
    d["rows"] = std::move(rows);
    return d;
  }
  // The number of figures, not a length: four figures give "4".
  d["width"] = text(std::to_string(b.Figures.size()));
  d["figures"] = figuresData(b.Figures);
  if (b.Table) {
    mustache::data t;
    t["columns"] = columnsData(b.Table->Columns);
    mustache::data rows(mustache::data::type::list);
    for (const auto& r : b.Table->Rows) {
      mustache::data cells(mustache::data::type::list);
      for (const auto& c : r) {
        mustache::data cell;
        cell["text"] = text(c.Text);
        cell["has_class"] = mustache::data(!c.Class.empty());
        cell["class"] = text(c.Class);
        cell["strong"] = mustache::data(c.Strong);
        cells.push_back(cell);
      }
      mustache::data row;
      row["cells"] = std::move(cells);
      rows.push_back(row);
    }
    t["rows"] = std::move(rows);
    d["table"] = std::move(t);
  } else {
    // False rather than absent, so that the template's lookup stops at this block.
    d["table"] = mustache::data(false);
  }
  return d;
}

// The font style sheet (about 105 kB) is spliced in after rendering: through the template library it
// would be copied line by line on every render. The marker cannot come from the data, whose '<' is
// always escaped, and the style element comes before any table.
constexpr std::string_view kFontFacesMarker = "<kestrova-font-faces>";
// The page's one script is allowed by its digest, not as any inline script: were a text ever to slip
// past the escaping, a script of its own would not run. Put in after rendering, as the fonts are.
constexpr std::string_view kScriptSourceMarker = "<kestrova-script-source>";

// Either error is set or everything else is complete: page is filled last, so without an error it
// can be dereferenced.
struct Prepared {
  mustache::data shared;
  std::string fontFaceCSS;
  std::optional<Template> page;
  std::optional<Error> error;
};

// Made once, on first use; read-only afterwards, so concurrent renders need no lock.
const Prepared& prepared() {
  // The language lets one thread run this initialiser while others wait for it. A failure is kept
  // as well: later calls get the same error and nothing is tried again.
  static const Prepared p = [] {
    Prepared r;
    auto css = buildFontFaceCSS();
    if (!css) {
      r.error = css.error();
      return r;
    }
    r.fontFaceCSS = std::move(*css);
    // The template has to print this key and the next in mustache's unescaped form. With its '<'
    // escaped, a marker would no longer match what renderWith searches for and would stay in the
    // page.
    r.shared["font_faces"] = mustache::data(std::string(kFontFacesMarker));
    r.shared["script_source"] = mustache::data(std::string(kScriptSourceMarker));
    auto missing = [](std::string_view file) {
      return Error("report: embedded page template " + std::string(file) + " missing");
    };
    // Inside this lambda the name now means the template's source and hides the function text().
    auto text = assets::Find(kPageFile);
    if (!text) {
      r.error = missing(kPageFile);
      return r;
    }
    std::map<std::string, std::string> partials;
    // Parse takes the partials together with the page, so they are gathered first; one that is not
    // found ends the preparation.
    for (const auto& [name, file] : kPartialFiles) {
      auto body = assets::Find(file);
      if (!body) {
        r.error = missing(file);
        return r;
      }
      partials.emplace(name, *body);
    }
    auto page = Template::Parse("standalone", *text, partials);
    if (!page) {
      r.error = page.error();
      return r;
    }
    r.page = std::move(*page);
    return r;
  }();
  return p;
}

}  // namespace

// A list of {text} entries.
mustache::data textList(const std::vector<std::string>& texts) {
  mustache::data list(mustache::data::type::list);
  for (const std::string& t : texts) {
    mustache::data entry;
    entry["text"] = text(t);
    list.push_back(entry);
  }
  return list;
}

// The keys are the names the page template asks for, so one renamed here has to be renamed there
// too.
mustache::data pageData(const ViewModel& vm) {
  mustache::data page;
  page["repo_name"] = text(vm.RepoName);
  page["repo_path"] = text(vm.RepoPath);
  page["generated_at"] = text(vm.GeneratedAt);
  page["cli_version"] = text(vm.CLIVersion);
  page["period_start"] = text(vm.Options.PeriodStart);
  // With AsOf set, a PeriodEnd of "June" becomes "June (to ...)", the part after "to" coming from
  // WindowEndText; otherwise PeriodEnd stands alone.
  page["period_end"] =
      text(vm.Options.AsOf ? vm.Options.PeriodEnd + " (to " + analyzer::WindowEndText(*vm.Options.AsOf) + ")"
                           : vm.Options.PeriodEnd);
  page["from_first_commit"] = mustache::data(vm.Options.FromFirstCommit);
  mustache::data scope(mustache::data::type::list);
  std::vector<analyzer::ScopeLine> lines = analyzer::ScopeLines(vm.Options);
  // What the policy left out follows the lines made from the options, in one list and one form.
  lines.insert(lines.end(), vm.PolicyLeftOut.begin(), vm.PolicyLeftOut.end());
  for (const analyzer::ScopeLine& line : lines) {
    mustache::data row;
    row["label"] = text(line.Label);
    row["value"] = text(line.Value);
    scope.push_back(row);
  }
  page["scope"] = std::move(scope);

  page["cards"] = figuresData(vm.Cards);

  // The stories below are filled in whatever this flag says, so it is for the template to test it
  // before showing them.
  page["narrative_shown"] = mustache::data(vm.SummaryShown());
  mustache::data stories(mustache::data::type::list);
  for (const auto& s : vm.Narrative) {
    mustache::data story;
    story["title"] = text(s.Section.Title);
    story["body"] = text(s.Section.Body);
    story["severity"] = text(s.Section.Severity);
    story["dot"] = text(s.Dot);
    stories.push_back(story);
  }
  page["narrative"] = std::move(stories);

  mustache::data blocks(mustache::data::type::list);
  for (const Block& b : vm.Blocks) blocks.push_back(blockData(b));
  page["blocks"] = std::move(blocks);
  page["has_activity"] = mustache::data(!vm.Activity.empty());
  page["activity"] = text(vm.Activity);

  // The baseline keys are set only when Since is, so the template may read them only where
  // has_baseline is true.
  page["has_baseline"] = mustache::data(vm.Since.has_value());
  if (vm.Since) {
    const Since& since = *vm.Since;
    page["baseline_file"] = text(since.File);
    page["baseline_window"] = text(since.Window);
    page["baseline_notes"] = textList(since.Notes);
    mustache::data rows(mustache::data::type::list);
    for (const Since::Row& r : since.Rows) {
      mustache::data row;
      row["title"] = text(r.Title);
      row["severity"] = text(r.Severity);
      row["dot"] = text(r.Dot);
      row["has_dot"] = mustache::data(!r.Dot.empty());
      row["worse"] = mustache::data(r.Worse);
      row["new"] = text(r.New);
      row["resolved"] = text(r.Resolved);
      row["changed"] = text(r.Changed);
      row["figures"] = text(r.Figures);
      rows.push_back(row);
    }
    page["baseline_rows"] = std::move(rows);
    mustache::data lists(mustache::data::type::list);
    for (const Since::List& l : since.Lists) {
      mustache::data list;
      list["heading"] = text(l.Heading);
      list["items"] = textList(l.Items);
      list["more"] = text(l.More);
      list["has_more"] = mustache::data(!l.More.empty());
      lists.push_back(list);
    }
    page["baseline_lists"] = std::move(lists);
  }
  return page;
}

// The shared data and the page's own tree go to the template side by side, so only the latter is
// built for each render. The markers are replaced afterwards, in the finished text.
Expected<std::string> renderWith(const Template& page, const mustache::data& shared, const ViewModel& vm,
                                 std::string_view fontFaceCSS) {
  std::string out;
  out.reserve(256 * 1024);  // the inlined fonts alone are about 105 kB, a page of full tables 170 kB
  if (auto s = page.Render(shared, pageData(vm), out); !s) {
    return Fail(Error::Wrap("render standalone template", s.error()));
  }
  // Only the first marker is replaced, so the template can print it just once; output without one
  // passes unchanged.
  if (const size_t at = out.find(kFontFacesMarker); at != std::string::npos) {
    out.replace(at, kFontFacesMarker.size(), fontFaceCSS);
  }
  if (const size_t at = out.find(kScriptSourceMarker); at != std::string::npos) {
    // The search begins at the marker, so the script has to come after it in the page, and its
    // opening tag must carry no attributes to be found.
    const size_t open = out.find("<script>", at);
    // A missing opening tag makes close npos too, so the single test below covers both tags.
    const size_t close = open == std::string::npos ? open : out.find("</script>", open);
    if (close == std::string::npos) return Fail("render standalone template: the page has no script");
    const size_t body = open + std::string_view("<script>").size();
    // A browser hashes the exact bytes between the tags, white space and line feeds included, so
    // the digest is taken from the rendered text and the script must not change after this.
    auto source = ScriptSource(std::string_view(out).substr(body, close - body));
    RETURN_IF_ERROR(source);
    // This comes last because it shifts the text: the offsets open, body and close, and the view
    // passed to ScriptSource, no longer hold afterwards. source is a string of its own.
    out.replace(at, kScriptSourceMarker.size(), *source);
  }
  return out;
}

// A Content-Security-Policy hash source is the base64 of the raw digest bytes, not of their hex
// form, so the hex is turned back into bytes first.
Expected<std::string> ScriptSource(std::string_view script) {
  auto hex = platform::Sha256Hex(script);
  RETURN_IF_ERROR(hex);
  std::string digest;
  for (size_t i = 0; i + 1 < hex->size(); i += 2) {
    // Two hex digits make one byte: "4f" becomes 79. The 64 digits of a full SHA-256 give 32
    // bytes, which make 44 base64 characters.
    digest.push_back(static_cast<char>(std::stoi(hex->substr(i, 2), nullptr, 16)));
  }
  // The single quotes belong to the policy's syntax for a hash source.
  return "'sha256-" + Base64(digest) + "'";
}

// Runs the one-time preparation ahead of the first page, so that a missing template or a font
// error shows at once. Calling it is optional, since RenderPage goes through prepared() as well.
kestrova::Status Init() {
  const auto& p = prepared();
  if (p.error) return Fail(*p.error);
  return Ok();
}

Expected<std::string> RenderPage(const ViewModel& vm) {
  const auto& p = prepared();
  if (p.error) return Fail(*p.error);
  // The view model carries a figure's failure as a field, and this is where it becomes the
  // caller's error, before anything is rendered.
  if (vm.FigureError) return Fail(*vm.FigureError);
  return renderWith(*p.page, p.shared, vm, p.fontFaceCSS);
}

Expected<std::string> RenderHTML(const std::vector<narrative::Section>& sections, const std::string& repoPath,
                                 std::string_view version, const analyzer::Report& report) {
  return RenderPage(buildViewModel(sections, repoPath, version, report));
}

}  // namespace kestrova::report
