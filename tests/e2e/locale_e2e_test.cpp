// A terminal whose locale names a character set other than UTF-8, on a
// pseudo-terminal of the tests' own (tmux would turn the bytes into UTF-8):
// an ISO-8859-1 locale made by localedef into the test's own folder
// (LOCPATH). The frames come through the terminal's line-drawing set, the
// characters Latin-1 has as Latin-1 bytes, and Latin-1 typed into the form
// is stored as code page 437; the C locale keeps the UTF-8 screen.
#include <gtest/gtest.h>

#include <string>

#include "e2e_harness.h"
#include "pty_harness.h"
#include "testsupport.h"

namespace {

constexpr const char* MainMenu = "RETURN TO DOS SYSTEM";
constexpr const char* LineDrawingOn = "\x1b(0";  // xterm's smacs
constexpr const char* Utf8Frame = "\xE2\x95";    // UTF-8 of the double-line frame characters

std::string DemoDir() {
    std::string here = __FILE__;  // .../tests/e2e/locale_e2e_test.cpp
    return here.substr(0, here.rfind("/tests/")) + "/demo";
}

TEST(LocaleE2e, Latin1TerminalIsWrittenAndReadInLatin1) {
    ptyrun::Program p;
    const std::string locales = p.dir + "/.locales";
    if (e2e::Run("mkdir " + e2e::ShellQuote(locales) + " && localedef -i en_US -f ISO-8859-1 " +
                 e2e::ShellQuote(locales + "/en_US.ISO-8859-1")) != 0) {
        GTEST_SKIP() << "localedef cannot make an ISO-8859-1 locale (package locales)";
    }
    for (const char* name : {"/HTMLS.ZKB", "/Projects.ZKB"}) {
        testsupport::WriteFile(p.dir + name, testsupport::ReadFile(DemoDir() + name));
    }
    p.env = {{"LOCPATH", locales}, {"LANG", "en_US.ISO-8859-1"}};
    ASSERT_TRUE(p.Start());
    ASSERT_TRUE(p.WaitOutput("Date:")) << p.output;
    EXPECT_NE(p.output.find(LineDrawingOn), std::string::npos);
    EXPECT_EQ(p.output.find(Utf8Frame), std::string::npos);

    p.Type("\r");
    ASSERT_TRUE(p.WaitOutput(MainMenu)) << p.output;
    p.Type("\x1bOQ");  // F2: data entry
    ASSERT_TRUE(p.WaitOutput("Edit")) << p.output;
    p.Type("\r");
    ASSERT_TRUE(p.WaitOutput("Entry")) << p.output;
    size_t at = p.output.size();
    p.Type("A");
    ASSERT_TRUE(p.WaitOutput("13", at)) << p.output.substr(at);
    // é, ü, Ö and ½ in Latin-1; ¤ (0xA4), which code page 437 lacks, is refused.
    at = p.output.size();
    p.Type("Caf\xE9.htm\rM\xFC\xA4ller\r\xD6kologie \xBD\r");
    ASSERT_TRUE(p.WaitOutput("\xBD", at)) << p.output.substr(at);
    const std::string typed = p.output.substr(at);
    EXPECT_NE(typed.find("\xE9"), std::string::npos);
    EXPECT_NE(typed.find("\xFC"), std::string::npos);
    EXPECT_NE(typed.find("\xD6"), std::string::npos);
    EXPECT_EQ(typed.find("\xC3"), std::string::npos);  // no UTF-8 lead byte of those
    EXPECT_EQ(typed.find("\xA4"), std::string::npos);

    at = p.output.size();
    p.Type("3\r2\r1\rtarget.htm\r");
    ASSERT_TRUE(p.WaitOutput("Return>", at)) << p.output.substr(at);
    p.Type("X");
    at = p.output.size();
    p.Type("X");
    ASSERT_TRUE(p.WaitOutput(MainMenu, at)) << p.output.substr(at);
    p.Type("\x1b");
    ASSERT_TRUE(p.WaitExit()) << p.output;
    EXPECT_EQ(p.status, 0) << p.Stderr();
    EXPECT_TRUE(p.ModesAsBefore());

    const std::string bytes = testsupport::ReadFile(p.dir + "/HTMLS.ZKB");
    ASSERT_EQ(bytes.size(), 13u * 152);
    e2e::ExpectAccentedRecord(bytes.substr(12 * 152));
}

// C names no character set of its own: the screen stays UTF-8.
TEST(LocaleE2e, CLocaleKeepsTheUtf8Screen) {
    ptyrun::Program p;
    p.env = {{"LANG", "C"}};
    ASSERT_TRUE(p.Start());
    ASSERT_TRUE(p.WaitOutput("Date:")) << p.output;
    ASSERT_TRUE(p.WaitOutput(Utf8Frame)) << p.output;
    EXPECT_EQ(p.output.find(LineDrawingOn), std::string::npos);
    p.Type("\r");
    ASSERT_TRUE(p.WaitOutput(MainMenu)) << p.output;
    p.Type("\x1b");
    ASSERT_TRUE(p.WaitExit()) << p.output;
    EXPECT_EQ(p.status, 0) << p.Stderr();
}

}  // namespace
