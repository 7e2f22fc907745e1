// Nothing that the screen reports as written stays in the program's buffers
// while it waits for a key: a run that ends at a pause (a closed terminal, a
// signal, a key script that runs out) leaves the files as the screen said.
#include <gtest/gtest.h>

#include <cstdio>

#include "hardening.h"
#include "output/output.h"
#include "platform/clock.h"
#include "platform/keys.h"
#include "platform/runerror.h"
#include "roadmap/roadmap.h"
#include "sort/sort.h"

namespace {

using hardening::FileKind;
using testsupport::TempDir;

struct WaitsTest : ::testing::Test {
    TempDir dir;
    void SetUp() override {
        hardening::FreshState(dir);
        platform::SetFixedClock({1997, 1, 5, 0, 15, 7, 0, 0});
    }
    void TearDown() override {
        platform::ClearFixedClock();
        output::SelectDevice("", 'C');
        hardening::CloseEverything();
    }
};

TEST_F(WaitsTest, RetrievalAtItsTableFullPauseHasWrittenEveryCountedRecord) {
    // Three slots are left in the name table, and four new files wait.
    testsupport::WriteFile(dir.Host("HTMLS.ZKB"),
                           hardening::Catalogue(records::KnownNamesCapacity - 3));
    testsupport::MakeDir(dir.Host("ESSAYS"));
    char name[16];
    for (int i = 0; i < 4; ++i) {
        std::snprintf(name, sizeof name, "N%04d.HTM", i);
        testsupport::WriteFile(dir.Host("ESSAYS/") + name, "<HTML>");
    }
    // Both prompts accepted; the script ends at the "Table Full" pause.
    testsupport::Keys("Enter Enter");
    EXPECT_THROW(roadmap::RetrieveEssays(dir.Dos("ESSAYS\\*.HTM"), dir.Dos("HTMLS.ZKB")),
                 platform::ScriptExhausted);
    EXPECT_NE(testsupport::ScreenDump().find("Table Full"), std::string::npos);
    EXPECT_EQ(testsupport::SizeOf(dir.Host("HTMLS.ZKB")),
              int64_t{records::KnownNamesCapacity} * records::EssaySize);
}

TEST_F(WaitsTest, RoadMapPageIsWholeOnDiskAtItsClosingPause) {
    testsupport::WriteFile(dir.Host("HTMLS.ZKB"), hardening::Catalogue(400));
    // "HTML Data File", "Write To", then the key that ends the report.
    testsupport::Keys("Enter Enter Enter");
    roadmap::WriteRoadMap(dir.Dos("HTMLS.ZKB"), dir.Dos("DONE.HTM"), sort::KeyAuthor);
    const std::string whole = testsupport::ReadFile(dir.Host("DONE.HTM"));
    ASSERT_GT(whole.size(), 8192u);  // more than the device's buffer

    testsupport::Keys("Enter Enter");
    EXPECT_THROW(roadmap::WriteRoadMap(dir.Dos("HTMLS.ZKB"), dir.Dos("CUT.HTM"), sort::KeyAuthor),
                 platform::ScriptExhausted);
    const std::string cut = testsupport::ReadFile(dir.Host("CUT.HTM"));
    EXPECT_TRUE(cut == whole) << cut.size() << " of " << whole.size() << " bytes";
}

}  // namespace
