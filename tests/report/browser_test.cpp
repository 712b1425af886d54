// The page in a real headless Chromium without network: printed to PDF, the IBM Plex faces must be
// the embedded ones, and the DOM the browser builds must show the repository name unescaped.
// Set KESTROVA_REPORT_ARTIFACTS=<dir> to keep the page, the PDF, its first pages as PNG and
// screenshots at 1280 and 390 px for a look by eye.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "narrative/narrative.h"
#include "report/html.h"
#include "report_fixture.h"
#include "support/repo.h"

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

}  // namespace
}  // namespace kestrova::report
