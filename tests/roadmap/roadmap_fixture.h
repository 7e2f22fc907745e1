// Shared by the road-map tests: a catalogue in a temporary directory that is
// the work directory, a fixed clock (Sun Jan 05, 1997, 15:07), the console
// as the report device, and the road map run with its prompts answered.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "console/console.h"
#include "fileutil/fileutil.h"
#include "output/output.h"
#include "platform/clock.h"
#include "platform/keys.h"
#include "platform/screen.h"
#include "records/records.h"
#include "roadmap/roadmap.h"
#include "testsupport.h"

namespace roadmaptest {

inline records::EssayRecord Essay(const std::string& name, const std::string& author,
                                  const std::string& topic, int16_t link = 0, bool marked = false) {
    records::EssayRecord r;
    std::memset(&r, 0, sizeof r);
    if (marked) records::SetText(r.DeleteMark, "*");
    records::SetText(r.FileName, name);
    records::SetText(r.Author, author);
    records::SetText(r.Topic, topic);
    records::SetInt(r.ProjectLink, link);
    return r;
}

inline std::string FileBytes(const std::vector<records::EssayRecord>& list) {
    std::string bytes;
    for (const records::EssayRecord& r : list) {
        bytes.append(reinterpret_cast<const char*>(&r), sizeof r);
    }
    return bytes;
}

class RoadMapTest : public ::testing::Test {
   protected:
    void SetUp() override {
        platform::ResetScreen();
        console::ResetConsoleState();
        fileutil::HomeDirectory = dir.Dos();
        fileutil::WorkDirectory = dir.Dos();
        platform::DateTime when;
        when.year = 1997;
        when.month = 1;
        when.day = 5;
        when.dayOfWeek = 0;
        when.hour = 15;
        when.minute = 7;
        platform::SetFixedClock(when);
        output::SelectDevice("", 'C');
    }
    void TearDown() override {
        platform::ClearFixedClock();
        output::SelectDevice("", 'C');
    }

    void Catalogue(const std::vector<records::EssayRecord>& list) {
        testsupport::WriteFile(dir.Host("HTMLS.ZKB"), FileBytes(list));
    }
    // "HTML Data File", "Write To", then `answer` (for an existing page) and
    // the key that ends the report. The path prompt's name field holds 12
    // characters.
    void Map(int key, const std::string& answer = "", const std::string& page = "MAP.HTM") {
        testsupport::Keys("Enter Enter " + answer + " Enter");
        roadmap::WriteRoadMap(dir.Dos("HTMLS.ZKB"), dir.Dos(page), key);
        EXPECT_EQ(platform::ScriptKeysLeft(), 0u);
    }
    std::string Page(const std::string& page = "MAP.HTM") const {
        return testsupport::ReadFile(dir.Host(page));
    }
    bool ScreenShows(const std::string& text) const {
        return testsupport::ScreenDump().find(text) != std::string::npos;
    }

    testsupport::TempDir dir;
};

}  // namespace roadmaptest
