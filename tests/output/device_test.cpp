// The report device: the screen echo rule, file output through its buffer,
// the item writers, EndItem's targets, failures, and the end of a report.
#include <errno.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "console/console.h"
#include "console_fixture.h"
#include "output/output.h"
#include "platform/hostops.h"
#include "platform/keys.h"
#include "platform/runerror.h"
#include "platform/screen.h"
#include "testsupport.h"

namespace {

using testsupport::At;
using testsupport::Row;

class DeviceTest : public ::testing::Test {
   protected:
    void SetUp() override {
        testsupport::ResetConsoleScreen();
        output::SelectDevice("", 'C');
    }
    void TearDown() override {
        platform::ResetHostOps();
        output::SetTextOutSink(nullptr);
        output::CloseDevice();
    }
    testsupport::TempDir dir;
};

// Writes a small report: items with both endings, padded items, fragments,
// blanks and bare endings.
void WriteSample() {
    output::WriteItem(1, "ABC");
    output::WriteItem(2, "DEF");
    output::WriteFragment("G");
    output::WriteBlanks(0);
    output::WriteBlanks(2);
    output::WritePaddedItem(2, "0123456789ABCDEF", 12);
    output::WritePaddedItem(1, "abcde", 12);
    output::EndItem(2, 2);
    output::EndItem(2, 3);  // no such target
}

const char* const kSampleLines[] = {"ABC DEF", "G  0123456789AB", "abcde        "};

TEST_F(DeviceTest, ConsoleDeviceWritesOnceAtTheCursor) {
    EXPECT_FALSE(output::ScreenEcho);
    EXPECT_EQ(output::DeviceMode, 'C');
    WriteSample();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Row(i + 1).substr(0, 20), (kSampleLines[i] + std::string(20, ' ')).substr(0, 20));
    }
    EXPECT_EQ(Row(4), std::string(80, ' '));
    EXPECT_EQ(platform::WhereX(), 1);
    EXPECT_EQ(platform::WhereY(), 4);
}

TEST_F(DeviceTest, FileDeviceEchoesToTheScreenAndCompletesOnClose) {
    const std::string file = dir.Host("REPORT.HTM");
    testsupport::WriteFile(file, "old content that is longer than the new one");
    output::SelectDevice(dir.Dos("REPORT.HTM"), 'F');
    EXPECT_TRUE(output::ScreenEcho);
    EXPECT_EQ(output::DeviceMode, 'F');
    WriteSample();
    // The old page stays whole until the new one is complete.
    EXPECT_EQ(testsupport::ReadFile(file), "old content that is longer than the new one");
    output::SelectDevice("", 'C');
    EXPECT_FALSE(output::ScreenEcho);
    EXPECT_EQ(testsupport::ReadFile(file), "ABC DEF\r\nG  0123456789AB\r\nabcde        \r\n");
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Row(i + 1).substr(0, 20), (kSampleLines[i] + std::string(20, ' ')).substr(0, 20));
    }
    // Back on the console nothing more reaches the file.
    output::WriteItem(2, "later");
    EXPECT_EQ(testsupport::ReadFile(file), "ABC DEF\r\nG  0123456789AB\r\nabcde        \r\n");
}

TEST_F(DeviceTest, FileIsWrittenInBufferLoadsUntilItIsClosed) {
    const std::string file = dir.Host("BIG.HTM");
    output::SelectDevice(dir.Dos("BIG.HTM"), 'F');
    std::string expected;
    for (int i = 0; expected.size() < output::DeviceBufferSize * 5 / 2; ++i) {
        const std::string line = "line " + std::to_string(i);
        output::WriteItem(2, line);
        expected += line + "\r\n";
    }
    // Written beside the name, whose page appears only once it is whole.
    EXPECT_FALSE(testsupport::Exists(file));
    int64_t before = -1;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path))
        before = static_cast<int64_t>(entry.file_size());
    // The first load is written; the second may still be on its way (it is
    // written beside the program's thread); the half load is in the buffer.
    EXPECT_GE(before, static_cast<int64_t>(output::DeviceBufferSize));
    EXPECT_LE(before, static_cast<int64_t>(output::DeviceBufferSize * 2));
    EXPECT_LT(before, static_cast<int64_t>(expected.size()));
    // The page is in place before the wait for the key.
    testsupport::Keys("");
    EXPECT_THROW(output::FinishReport(), platform::ScriptExhausted);
    EXPECT_EQ(testsupport::ReadFile(file), expected);
}

TEST_F(DeviceTest, EndItemOnTextOutGoesToItsSinkOnly) {
    static std::string sunk;
    sunk.clear();
    output::SetTextOutSink([](const std::string& bytes) { sunk += bytes; });
    output::SelectDevice(dir.Dos("R.HTM"), 'F');
    output::EndItem(1, 1);
    output::EndItem(2, 1);
    output::EndItem(7, 1);
    output::SelectDevice("", 'C');
    EXPECT_EQ(sunk, " \r\n\r\n");
    EXPECT_EQ(testsupport::ReadFile(dir.Host("R.HTM")), "");
    EXPECT_EQ(platform::ScreenText().find_first_not_of(" \n"), std::string::npos);
}

// The file already holds the whole report while the key is awaited.
TEST_F(DeviceTest, FinishReportBeepsWaitsAndCompletesTheFile) {
    const std::string file = dir.Host("MAP.HTM");
    output::SelectDevice(dir.Dos("MAP.HTM"), 'F');
    output::WriteItem(2, "Hello");
    std::string prompt;
    int64_t sizeWhileWaiting = -1;
    int beepsWhileWaiting = 0;
    platform::SetKeySource([&]() {
        prompt = Row(3);
        sizeWhileWaiting = testsupport::SizeOf(file);
        beepsWhileWaiting = platform::BeepCount();
        return platform::PcKey{13, 0};
    });
    output::FinishReport();
    EXPECT_EQ(beepsWhileWaiting, 1);
    EXPECT_EQ(prompt.substr(0, 32), "    Press Any Key To Continue > ");
    EXPECT_EQ(sizeWhileWaiting, 7);
    EXPECT_EQ(testsupport::ReadFile(file), "Hello\r\n");
    EXPECT_EQ(output::DeviceMode, 'C');
    EXPECT_FALSE(output::ScreenEcho);
    EXPECT_EQ(Row(1).substr(0, 6), "Hello ");
    EXPECT_EQ(Row(3), std::string(80, ' '));
    EXPECT_EQ(platform::WhereY(), 4);
}

TEST_F(DeviceTest, FailuresRaiseTheRunErrorAndLeaveTheConsole) {
    struct Case {
        const char* what;
        platform::HostCall call;
        int error;
        int code;
    };
    const Case cases[] = {
        {"create", platform::HostCall::Open, EACCES, platform::ErrAccessDenied},
        {"write", platform::HostCall::Write, ENOSPC, platform::ErrWriteError},
        {"close", platform::HostCall::Close, ENOSPC, platform::ErrWriteError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform::ResetHostOps();
        const std::string name = dir.Dos(std::string(c.what) + ".HTM");
        platform::FailHostCall(c.call, 1, c.error);
        try {
            output::SelectDevice(name, 'F');
            // More than one buffer load.
            output::WriteItem(2, std::string(output::DeviceBufferSize + 5000, 'x'));
            output::SelectDevice("", 'C');
            ADD_FAILURE() << "no run-time error";
        } catch (const platform::RunError& e) {
            EXPECT_EQ(e.code, c.code);
            EXPECT_EQ(e.file, name);
        }
        EXPECT_EQ(output::DeviceMode, 'C');
        EXPECT_FALSE(output::ScreenEcho);
        EXPECT_NO_THROW(output::CloseDevice());
    }
    platform::ResetHostOps();
    EXPECT_THROW(output::SelectDevice(dir.Dos("MISSING\\R.HTM"), 'F'), platform::RunError);
}

}  // namespace
