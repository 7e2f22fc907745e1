// Pages in a real browser: headless Chromium (a private profile in a fresh
// temporary directory for every run, --no-sandbox when running as root) and
// Debian's tidy. Each browser run costs a second or more, so a test batches
// its pages into one run where it can (a driver page of frames, see
// FramesPage).
//
//   REQUIRE_CHROMIUM();                      // skips where Chromium is missing
//   std::string dom;
//   ASSERT_TRUE(testsupport::DumpDom(dir.Host("driver.htm"), dom));
//   ASSERT_TRUE(testsupport::Screenshot(dir.Host("a.htm"), dir.Host("a.png"), 1000, 1300));
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

// The Chromium program, or "" when none is installed.
std::string ChromiumProgram();
bool TidyAvailable();

// The DOM of the page after it has loaded (scripts run, frames loaded),
// serialised. Pages may read the documents of file:// frames.
bool DumpDom(const std::string& hostFile, std::string& dom);
// A PNG of the page's first width x height pixels, scroll bars hidden.
bool Screenshot(const std::string& hostFile, const std::string& png, int width, int height);

// "tidy -errors -quiet" on the file: its exit status (0 clean, 1 warnings,
// 2 errors) and what it reported.
int Tidy(const std::string& hostFile, std::string& report);

// file:// URL of a host path, and percent-decoding of URL text.
std::string FileUrl(std::string_view hostPath);
std::string PercentDecode(std::string_view text);

// A page that shows the given pages (relative URLs) in frames of width x
// height, one below the other, and, once all have loaded, copies the text
// of the element with id "probe" of each into its own element with id
// "probes", one frame's text after another, each behind a line "frame N".
std::string FramesPage(const std::vector<std::string>& pages, int width, int height);
// The text of the "probes" element in a dumped DOM, split by frame.
std::vector<std::string> ProbesOf(const std::string& dom);
// The text of the element with this id in a dumped DOM ("" when missing).
std::string ElementText(const std::string& dom, const std::string& id);

// A copy of a road-map page with a script before its "</BODY>" that puts,
// for every record line (the lines of its TT groups, each ending in its
// link), what the line shows, the link's text and its resolved address into
// an element with id "probe".
std::string WithRecordProbe(const std::string& page);
struct ProbedLine {
    std::string shown;  // the visible line, UTF-8, hard spaces as blanks
    std::string text;   // the link's text, UTF-8
    std::string href;   // the resolved address
    std::string path;   // for a file:// address, the host path it names
};
// The lines a record probe found; a line it could not pair with its link
// fails the test.
std::vector<ProbedLine> ProbedLines(const std::string& probeText);

}  // namespace testsupport

#define REQUIRE_CHROMIUM()                                                                  \
    do {                                                                                    \
        if (::testsupport::ChromiumProgram().empty() || !::testsupport::TidyAvailable())    \
            GTEST_SKIP() << "chromium or tidy is not installed (scripts/ensure-deps test)"; \
    } while (0)
