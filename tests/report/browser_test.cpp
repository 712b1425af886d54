// The page in a real headless Chromium without network: printed to PDF, the IBM Plex faces must be
// the embedded ones, and the DOM the browser builds must show the repository name unescaped.
// Set KESTROVA_REPORT_ARTIFACTS=<dir> to keep the page, the PDF, its first pages as PNG and
// screenshots at 1280 and 390 px for a look by eye. The figures must show in the printed PDF and in
// screenshots at both widths, inside the page's column.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <tuple>

#include "analyses/hotspots/hotspots.h"
#include "narrative/narrative.h"
#include "platform/json.h"
#include "report/html.h"
#include "report_fixture.h"
#include "support/repo.h"
#include "support/results.h"

namespace kestrova::report {
namespace {

namespace fs = std::filesystem;
constexpr const char* kChromium = "/usr/bin/chromium";

std::vector<std::string> chromium(const std::string& profile, std::vector<std::string> extra) {
  // No network at all: a reference to anything outside the page would fail to load.
  std::vector<std::string> argv{"timeout",
                                "120",
                                kChromium,
                                "--headless",
                                "--no-sandbox",
                                "--disable-gpu",
                                "--disable-quic",
                                "--no-first-run",
                                "--disable-background-networking",
                                "--disable-component-update",
                                "--disable-sync",
                                "--host-resolver-rules=MAP * ~NOTFOUND",
                                "--user-data-dir=" + profile};
  argv.insert(argv.end(), extra.begin(), extra.end());
  return argv;
}

TEST(BrowserCheck, PrintsWithEmbeddedFontsAndDecodesEscapes) {
  if (!fs::exists(kChromium)) GTEST_SKIP() << kChromium << " is not installed";
  ::kestrova::testing::TempDir tmp;
  const char* keep = std::getenv("KESTROVA_REPORT_ARTIFACTS");
  const std::string out = keep != nullptr && *keep != '\0' ? keep : tmp.Path();
  fs::create_directories(out);

  const std::string repoPath = tmp.Path() + "/acme<&+\"'repo";
  const auto report = testing::fullReport(50);
  auto page = RenderHTML(narrative::Build(report), repoPath, "0.4.0", report);
  ASSERT_TRUE(page) << page.error().Message();
  const std::string html = out + "/report.html";
  ::kestrova::testing::WriteFile(html, *page);
  const std::string url = "file://" + html;

  const std::string pdf = out + "/report.pdf";
  auto printed = ::kestrova::testing::Run(
      chromium(tmp.Path() + "/profile-pdf", {"--no-pdf-header-footer", "--print-to-pdf=" + pdf, url}));
  ASSERT_EQ(printed.exit_code, 0) << printed.err;
  ASSERT_TRUE(fs::exists(pdf)) << printed.err;

  auto fonts = ::kestrova::testing::Run({"pdffonts", pdf});
  ASSERT_EQ(fonts.exit_code, 0) << fonts.err;
  // Lines look like "ABCDEF+IBMPlexSans-SmBld  CID TrueType  Identity-H  yes yes yes  5  0".
  std::map<std::string, bool> embedded;
  std::istringstream lines(fonts.out);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string name;
    words >> name;
    if (auto plus = name.find('+'); plus != std::string::npos) name = name.substr(plus + 1);
    embedded[name] = line.find(" yes ") != std::string::npos;
  }
  for (const char* face : {"IBMPlexSans", "IBMPlexSans-SmBld", "IBMPlexMono", "IBMPlexMono-Medm"}) {
    EXPECT_TRUE(embedded.contains(face) && embedded[face]) << face << " not embedded:\n" << fonts.out;
  }

  auto dom = ::kestrova::testing::Run(chromium(tmp.Path() + "/profile-dom", {"--dump-dom", url}));
  ASSERT_EQ(dom.exit_code, 0) << dom.err;
  // The browser's own serialisation re-escapes only & < >: the quote, apostrophe and plus came
  // through as the characters themselves.
  EXPECT_NE(dom.out.find("<title>Kestrova Report — acme&lt;&amp;+\"'repo</title>"), std::string::npos);
  EXPECT_NE(dom.out.find(">acme&lt;&amp;+\"'repo</h1>"), std::string::npos);
  EXPECT_NE(dom.out.find("Showing top 50 of 120"), std::string::npos);

  if (keep != nullptr && *keep != '\0') {
    for (const auto& [width, height] : {std::pair{1280, 1800}, std::pair{390, 2400}}) {
      const std::string png = out + "/screen-" + std::to_string(width) + ".png";
      auto shot = ::kestrova::testing::Run(
          chromium(tmp.Path() + "/profile-shot",
                   {"--hide-scrollbars", "--window-size=" + std::to_string(width) + "," + std::to_string(height),
                    "--screenshot=" + png, url}));
      EXPECT_EQ(shot.exit_code, 0) << shot.err;
    }
    auto pages = ::kestrova::testing::Run({"pdftoppm", "-r", "70", "-png", "-f", "1", "-l", "3", pdf, out + "/page"});
    EXPECT_EQ(pages.exit_code, 0) << pages.err;
  }
}

// A screenshot's pixels, from a PNG through ImageMagick's convert to binary PPM.
struct Pixels {
  int width = 0, height = 0;
  std::string rgb;
};

std::optional<Pixels> readPNG(const std::string& png) {
  auto ppm = ::kestrova::testing::Run({"convert", png, "ppm:-"});
  if (ppm.exit_code != 0) return std::nullopt;
  std::istringstream in(ppm.out);
  std::string magic;
  int maxval = 0;
  Pixels p;
  in >> magic >> p.width >> p.height >> maxval;
  in.get();
  if (magic != "P6" || maxval != 255 || p.width <= 0 || p.height <= 0) return std::nullopt;
  p.rgb = ppm.out.substr(static_cast<size_t>(in.tellg()));
  if (p.rgb.size() < static_cast<size_t>(p.width) * p.height * 3) return std::nullopt;
  return p;
}

// Where pixels of the given colours lie: how many, and their leftmost and rightmost columns.
struct Spread {
  int64_t count = 0;
  int left = 1 << 30, right = -1;
};

Spread spreadOf(const Pixels& p, const std::vector<uint32_t>& colours) {
  Spread s;
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      const size_t at = (static_cast<size_t>(y) * p.width + x) * 3;
      const uint32_t c = static_cast<uint32_t>(static_cast<unsigned char>(p.rgb[at])) << 16 |
                         static_cast<uint32_t>(static_cast<unsigned char>(p.rgb[at + 1])) << 8 |
                         static_cast<unsigned char>(p.rgb[at + 2]);
      if (std::find(colours.begin(), colours.end(), c) == colours.end()) continue;
      ++s.count;
      s.left = std::min(s.left, x);
      s.right = std::max(s.right, x);
    }
  }
  return s;
}

// The three figures of a page with their data: each prints (its drawing's own text is in the PDF)
// and shows at 1280 and 390 px, inside the page's column. A figure is told by fill colours that
// only it paints over a large area (the keys' swatches are a few dozen pixels).
TEST(BrowserCheck, FiguresPrintAndShowInsideTheColumnOnDesktopAndPhone) {
  if (!fs::exists(kChromium)) GTEST_SKIP() << kChromium << " is not installed";
  ::kestrova::testing::TempDir tmp;
  const char* keep = std::getenv("KESTROVA_REPORT_ARTIFACTS");
  const std::string out = keep != nullptr && *keep != '\0' ? keep : tmp.Path();
  fs::create_directories(out);

  auto report = testing::fullReport(8);
  const auto plain = RenderHTML(narrative::Build(report), "/work/acme", "0.4.0", report);
  ASSERT_TRUE(plain) << plain.error().Message();
  testing::addFigureData(report);
  auto page = RenderHTML(narrative::Build(report), "/work/acme", "0.4.0", report);
  ASSERT_TRUE(page) << page.error().Message();
  const std::string html = out + "/figures.html";
  ::kestrova::testing::WriteFile(html, *page);
  const std::string url = "file://" + html;

  struct Figure {
    std::string name;
    std::string printed;  // text only the figure's drawing shows
    std::vector<uint32_t> fills;
  };
  const std::vector<Figure> figures{
      {"change map", "quiet", {0xEEEEEA, 0xF7E4C8, 0xF0C892, 0xE5A164, 0xD4743F, 0xBD4528, 0x8E1B12}},
      {"activity", "75%", {0xA9ADB3}},
      {"ownership", "Bus factor 3", {0x56697A}},
  };
  for (const Figure& f : figures) {
    ASSERT_EQ(plain->find(f.printed), std::string::npos) << f.name << ": the page without figures shows it too";
  }

  const std::string pdf = out + "/figures.pdf";
  auto printed = ::kestrova::testing::Run(
      chromium(tmp.Path() + "/profile-pdf", {"--no-pdf-header-footer", "--print-to-pdf=" + pdf, url}));
  ASSERT_EQ(printed.exit_code, 0) << printed.err;
  auto text = ::kestrova::testing::Run({"pdftotext", "-layout", pdf, "-"});
  ASSERT_EQ(text.exit_code, 0) << text.err;
  for (const Figure& f : figures) EXPECT_NE(text.out.find(f.printed), std::string::npos) << f.name << " not printed";

  // The column: 1040 px at most with 24 px of padding, 16 px on a phone.
  for (const auto& [width, height, left, right] : {std::tuple{1280, 4200, 144, 1136}, std::tuple{390, 7600, 16, 374}}) {
    const std::string png = out + "/figures-" + std::to_string(width) + ".png";
    auto shot = ::kestrova::testing::Run(
        chromium(tmp.Path() + "/profile-shot",
                 {"--hide-scrollbars", "--window-size=" + std::to_string(width) + "," + std::to_string(height),
                  "--screenshot=" + png, url}));
    ASSERT_EQ(shot.exit_code, 0) << shot.err;
    const auto pixels = readPNG(png);
    if (!pixels) GTEST_SKIP() << "convert (ImageMagick) cannot read " << png;
    ASSERT_EQ(pixels->width, width);
    for (const Figure& f : figures) {
      const Spread s = spreadOf(*pixels, f.fills);
      EXPECT_GT(s.count, 1500) << f.name << " missing at " << width << " px";
      EXPECT_GE(s.left, left) << f.name << " outside the column at " << width << " px";
      EXPECT_LE(s.right, right) << f.name << " outside the column at " << width << " px";
    }
  }
}

// The page's script in the browser: a heading sorts its column (numbers as numbers, both ways), a
// box hides the rows whose paths lack its text (in any case), the switch recolours the change map
// (a style sheet choice, so it needs no script), and at 390 px a table scrolled to its end still
// shows its key column. The page's policy lets it load nothing, and nothing it does is refused: a
// request it made would be.
TEST(BrowserCheck, TheScriptSortsFiltersAndRecoloursAndThePageLoadsNothing) {
  if (!fs::exists(kChromium)) GTEST_SKIP() << kChromium << " is not installed";
  ::kestrova::testing::TempDir tmp;
  auto report = testing::fullReport(12);
  auto& hot = ::kestrova::testing::As<std::vector<analyzer::HotspotItem>>(report.Results["hotspots"].Items);
  const int64_t counts[] = {5, 120, 33, 7, 1000, 64, 9, 250, 18, 2, 77, 41};
  for (size_t i = 0; i < hot.size(); ++i) hot[i].ChurnCount = counts[i];
  testing::addFigureData(report);
  for (const analyzer::FileSize& f : *report.FileSizes) {
    report.Trends->Leads[f.Path] = f.Path.starts_with("hot/") ? "Ada Lovelace" : "Grace Hopper";
    report.Results["dead_code"].Internal[std::string(analyzer::kFileAgeKey) + f.Path] =
        int64_t{f.Path.starts_with("hot/") ? 0 : 30};
  }
  auto page = RenderHTML(narrative::Build(report), "/work/acme", "0.4.0", report);
  ASSERT_TRUE(page) << page.error().Message();
  const std::string html = tmp.Path() + "/page.html";
  ::kestrova::testing::WriteFile(html, *page);

  // Acts as a reader would and writes what it saw into the page, which the browser then dumps.
  const std::string probe = R"(<script>
window.addEventListener('load', function () {
  var out = {};
  var hot = document.querySelector('#hotspots table');
  var rows = function () { return Array.prototype.slice.call(hot.tBodies[0].rows); };
  var column = function (i) { return rows().map(function (r) { return r.cells[i].textContent; }); };
  var count = hot.tHead.rows[0].cells[2];
  count.querySelector('button').click();
  out.first = [count.getAttribute('aria-sort'), column(2)];
  count.querySelector('button').click();
  out.second = [count.getAttribute('aria-sort'), column(2)];
  out.headings = hot.querySelectorAll('th[aria-sort]').length;
  var box = document.querySelector('#hotspots input[type=search]');
  box.value = 'MODULE_2';
  box.dispatchEvent(new Event('input'));
  out.shown = rows().filter(function (r) { return !r.hidden; }).map(function (r) { return r.cells[1].textContent; });
  out.hidden = rows().filter(function (r) { return r.hidden; }).length;
  var fill = function (cls) {
    return getComputedStyle(document.querySelector('#change-map .chart-wide .tm rect.' + cls)).fill;
  };
  out.fills = [fill('o1'), fill('g5')];
  document.querySelector('label[for=tm-by-owner]').click();
  out.fills.push(fill('o1'));
  document.querySelector('label[for=tm-by-age]').click();
  out.fills.push(fill('g5'));
  var wrap = document.querySelector('#knowledge-silos .table-wrap');
  wrap.scrollLeft = wrap.scrollWidth;
  var key = wrap.querySelector('tbody tr').cells[1].getBoundingClientRect();
  out.scrolled = [wrap.scrollLeft, Math.round(key.left - wrap.getBoundingClientRect().left)];
  var pre = document.createElement('pre');
  pre.id = 'probe';
  pre.textContent = JSON.stringify(out);
  document.body.appendChild(pre);
});
</script>
</body>)";
  std::string probed = *page;
  probed.replace(probed.rfind("</body>"), 7, probe);
  const auto domOf = [&](const std::string& name, const std::string& text) {
    const std::string file = tmp.Path() + "/" + name + ".html";
    ::kestrova::testing::WriteFile(file, text);
    return ::kestrova::testing::Run(
        chromium(tmp.Path() + "/profile-" + name,
                 {"--window-size=390,3000", "--virtual-time-budget=3000", "--dump-dom", "file://" + file}));
  };
  // A script the page's policy does not name (what a text slipping past the escaping would add)
  // does not run.
  const auto stranger = domOf("stranger", probed);
  ASSERT_EQ(stranger.exit_code, 0) << stranger.err;
  EXPECT_NE(stranger.out.find("</table>"), std::string::npos);
  EXPECT_EQ(stranger.out.find("<pre id=\"probe\">"), std::string::npos) << "a script the policy does not name ran";
  // The page runs only the script its policy names by digest: the probe is named beside it.
  auto probeSource = ScriptSource(std::string_view(probe).substr(8, probe.find("</script>") - 8));
  ASSERT_TRUE(probeSource);
  const size_t scriptSrc = probed.find("script-src ");
  ASSERT_NE(scriptSrc, std::string::npos);
  probed.insert(scriptSrc + 11, *probeSource + " ");
  const auto dom = domOf("probe", probed);
  ASSERT_EQ(dom.exit_code, 0) << dom.err;
  const size_t from = dom.out.find("<pre id=\"probe\">");
  ASSERT_NE(from, std::string::npos) << "the probe did not run";
  std::string text = dom.out.substr(from + 16, dom.out.find("</pre>", from) - from - 16);
  for (auto [entity, c] : {std::pair{"&lt;", "<"}, std::pair{"&gt;", ">"}, std::pair{"&amp;", "&"}}) {
    for (size_t at = text.find(entity); at != std::string::npos; at = text.find(entity, at + 1)) {
      text.replace(at, std::string_view(entity).size(), c);
    }
  }
  const platform::Json seen = platform::Json::parse(text);
  auto numbers = [](const platform::Json& cells) {
    std::vector<int64_t> out;
    for (const auto& c : cells) out.push_back(std::stoll(c.get<std::string>()));
    return out;
  };
  std::vector<int64_t> down(std::begin(counts), std::end(counts)), up = down;
  std::sort(down.rbegin(), down.rend());
  std::sort(up.begin(), up.end());
  EXPECT_EQ(seen["first"][0], "descending");
  EXPECT_EQ(numbers(seen["first"][1]), down);
  EXPECT_EQ(seen["second"][0], "ascending");
  EXPECT_EQ(numbers(seen["second"][1]), up);
  EXPECT_EQ(seen["headings"], 1);
  // module_2 holds files 2, 7 and 12 of the twelve: 2 and 7 here.
  EXPECT_EQ(seen["shown"].size(), 2u);
  for (const auto& p : seen["shown"]) EXPECT_NE(p.get<std::string>().find("src/module_2/"), std::string::npos) << p;
  EXPECT_EQ(seen["hidden"], 10);
  // By changes first; then the main contributor's colour, then the age's.
  EXPECT_EQ(seen["fills"][0], seen["fills"][1]) << "both cells start in the changes' pale colour";
  EXPECT_EQ(seen["fills"][2], "rgb(58, 110, 165)");
  EXPECT_EQ(seen["fills"][3], "rgb(238, 243, 246)");
  EXPECT_GT(seen["scrolled"][0].get<int>(), 0) << "the silos table does not scroll at 390 px";
  EXPECT_GE(seen["scrolled"][1].get<int>(), 0);
  EXPECT_LE(seen["scrolled"][1].get<int>(), 60) << "the path column left the screen";

  // The buttons and boxes are the script's: without it the page shows none that would not work.
  for (const char* added : {"class=\"sort\"", "type=\"search\"", "aria-sort=\""}) {
    EXPECT_EQ(page->find(added), std::string::npos) << added;
  }

  // The policy is in force: what the page would fetch is refused, and said so on the console.
  // The page itself has nothing refused: its fonts, style and script are all its own.
  auto refusals = [&](const std::string& name, const std::string& body) {
    const std::string file = tmp.Path() + "/" + name + ".html";
    ::kestrova::testing::WriteFile(file, body);
    auto run = ::kestrova::testing::Run(chromium(tmp.Path() + "/profile-" + name,
                                                 {"--enable-logging=stderr", "--v=0", "--dump-dom", "file://" + file}));
    EXPECT_EQ(run.exit_code, 0) << run.err;
    size_t n = 0;
    for (size_t at = run.err.find("Content Security Policy"); at != std::string::npos;
         at = run.err.find("Content Security Policy", at + 1)) {
      ++n;
    }
    return n;
  };
  std::string fetching = *page;
  fetching.replace(fetching.rfind("</body>"), 7,
                   "<img src=\"http://fetch.invalid/x.png\"><script>fetch('http://fetch.invalid/y')</script></body>");
  EXPECT_GE(refusals("fetching", fetching), 2u);  // the image and the fetch, each at least once
  EXPECT_EQ(refusals("page", *page), 0u);
}

}  // namespace
}  // namespace kestrova::report
