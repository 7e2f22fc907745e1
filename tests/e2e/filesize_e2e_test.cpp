// A file-size limit (ulimit -f) in a real process: SIGXFSZ is ignored, so a
// write past the limit fails with EFBIG and is a write error. An import
// whose new file would pass the limit ends with run-time error 101 and
// status 1; the catalogue keeps its records and no unfinished file is left.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>

#include "e2e_harness.h"
#include "testsupport.h"

namespace {

TEST(FileSizeE2e, AWritePastTheFileSizeLimitIsAWriteErrorAndKeepsTheCatalogue) {
    testsupport::TempDir dir;
    const std::string catalogue = e2e::EssayCatalogue(100);  // 15,200 bytes
    testsupport::WriteFile(dir.Host("HTMLS.ZKB"), catalogue);
    std::string text;
    for (int i = 0; i < 2000; ++i) {  // 304,000 bytes of records
        std::string line = "NEW" + std::to_string(i) + ".HTM";
        line.resize(115, ' ');
        text += line + "http://x/\r\n";
    }
    testsupport::WriteFile(dir.Host("HTMLS.TXT"), text);
    // 200 blocks (of 512 or 1,024 bytes) take the catalogue, never the import.
    const std::string command = "cd " + e2e::ShellQuote(dir.path) + " && ulimit -f 200 && " +
                                e2e::ShellQuote(YASTOR_BIN) + " import HTMLS.TXT HTMLS.ZKB 2>" +
                                e2e::ShellQuote(dir.Host("err"));
    const int rc = std::system(("sh -c " + e2e::ShellQuote(command)).c_str());
    ASSERT_TRUE(WIFEXITED(rc));
    EXPECT_EQ(WEXITSTATUS(rc), 1);
    const std::string err = testsupport::ReadFile(dir.Host("err"));
    EXPECT_NE(err.find("disk write error"), std::string::npos) << err;
    EXPECT_EQ(testsupport::ReadFile(dir.Host("HTMLS.ZKB")), catalogue);
    for (const auto& entry : std::filesystem::directory_iterator(dir.path))
        EXPECT_EQ(entry.path().filename().string().find('~'), std::string::npos) << entry.path();
}

}  // namespace
