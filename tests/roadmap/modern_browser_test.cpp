// The modern road maps of a catalogue of hostile texts (& < > ", code-page
// 437 letters and box glyphs, blanks, control bytes, empty fields, a name
// with a blank and a #) in the Nu HTML Checker and in the system Chromium:
// tests/pages/check-pages.cjs does the checking (no validation error, no
// WCAG 2.1 AA violation in light and dark, no sideways scrolling at 390 px,
// columns in line at 1280 px, the filter ignoring case and accents, every
// row and no filter box without script, no request but the page's own from
// file:// and from a server on 127.0.0.1). Set YASTOR_PAGE_SHOTS=DIR to keep
// its screenshots.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "browser.h"
#include "records/records.h"
#include "roadmap/modernpage.h"
#include "roadmap_fixture.h"
#include "testsupport.h"

using roadmaptest::Essay;

namespace {

std::string PagesDir() {
    std::string here = __FILE__;  // .../tests/roadmap/modern_browser_test.cpp
    here = here.substr(0, here.rfind('/'));
    return here.substr(0, here.rfind('/')) + "/pages";
}

bool HaveTools() {
    return testsupport::Exists(PagesDir() + "/node_modules/puppeteer-core/package.json") &&
           testsupport::Exists(PagesDir() + "/node_modules/vnu-jar/package.json") &&
           std::system("node --version >/dev/null 2>&1 && java -version >/dev/null 2>&1") == 0 &&
           !testsupport::ChromiumProgram().empty();
}

class ModernBrowserTest : public roadmaptest::RoadMapTest {};

TEST_F(ModernBrowserTest, HostilePagesAreValidAccessibleAndSelfContained) {
    if (!HaveTools())
        GTEST_SKIP() << "node, java, chromium or tests/pages/node_modules missing "
                        "(scripts/ensure-deps test installs them)";
    const std::vector<records::EssayRecord> essays = {
        Essay("Q&A \"1\" <b>.htm", "M\x81ller & <Co>", "Calc <v2> \"caf\x82\" & more", 3),
        Essay("My Essay #1.htm", "MULLER", "Two  blanks   ", 3),
        Essay("box\xC9\xCD\xBB.htm", "", "", 0),
        Essay(std::string("ctl\r\n\x07\x01.htm", 11), std::string("Tab\there\x1B", 9),
              std::string("nul\0inside", 10), 7),
        Essay("", "   ", " lead blank", 12),
        Essay("a-very-long-file-name-without-any-b", "Abcdefghijklmnopqrst",
              "Fifty characters of topic with no blank: xxxxxxxxx", 7),
        Essay("caf\x82.htm", "Caf\x82 Noir",
              "\xE1"
              "eta & \xE0lpha",
              7, true),
    };
    Catalogue(essays);
    records::ProjectRecord p{};
    std::string projects;
    for (auto [number, name] : std::vector<std::pair<int16_t, std::string>>{
             {3, "Hex <dumps> & \"more\""}, {7, "Caf\x82 \xB0\xB1\xB2"}, {12, "   "}}) {
        records::SetInt(p.Number, number);
        records::SetText(p.Name, name);
        projects.append(reinterpret_cast<const char*>(&p), sizeof p);
    }
    testsupport::WriteFile(dir.Host("Projects.ZKB"), projects);
    testsupport::WriteFile(dir.Host("My Essay #1.htm"), "<!DOCTYPE html><title>e</title>");

    std::vector<roadmap::ModernTarget> targets;
    std::string pages;
    for (int key = 2; key <= 5; ++key) {
        targets.push_back({key, dir.Dos(roadmap::ModernPageNames[key - 2]), {}});
        pages += std::string(pages.empty() ? "" : ",") + roadmap::ModernPageNames[key - 2];
    }
    roadmap::ModernMapResult result;
    ASSERT_TRUE(roadmap::WriteModernMaps(dir.Dos("HTMLS.ZKB"), dir.Dos("Projects.ZKB"), targets,
                                         dir.Dos("index.html"), {}, result))
        << result.failure;

    const char* shots = std::getenv("YASTOR_PAGE_SHOTS");
    // "muller" finds Müller and MULLER, "CAFE" the café name, author, topic and
    // project, "dumps" a project name.
    std::string command = "node '" + PagesDir() + "/check-pages.cjs' --dir '" + dir.path +
                          "' --pages " + pages + ",index.html --rows " +
                          std::to_string(essays.size()) +
                          " --filter muller=2 --filter CAFE=4 --filter dumps=2";
    if (shots) command += std::string(" --shots '") + shots + "'";
    command += " >'" + dir.Host("report.txt") + "' 2>&1";
    const int status = std::system(command.c_str());
    const std::string report = testsupport::ReadFile(dir.Host("report.txt"));
    EXPECT_EQ(status, 0) << report;
    EXPECT_NE(report.find(" passed, 0 failed"), std::string::npos) << report;
}

}  // namespace
