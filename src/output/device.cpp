// The report device and its item writers.
//
// Order of use: SelectDevice(name, 'F') starts the report file's new version
// (a new file beside it, platform::CreateNewVersion) and turns the screen
// echo on; WriteItem, WritePaddedItem, WriteFragment, WriteBlanks and EndItem
// write through it; FinishReport closes the file, which puts the whole new
// version in the name's place (platform::ReplaceFile), then waits for a key
// and selects the console again. A page cut short (AbandonDevice) is
// removed and the name keeps what it held. A name that is no regular file
// (a device) is written directly. With the console as device text goes to
// the screen at the cursor, once. Texts are data: on the screen every byte is
// a glyph, and a line end is the screen's own (WriteLine), never a CR LF in
// the text.
//
// The file is written through a buffer of its own (DeviceBufferSize: a page of
// ten megabytes goes out in some eighty writes); a new version's full loads
// are written by a thread beside the program's (platform::Beside) while the
// next is filled, and each starts to the disk once written. A failure to
// create, write or close it raises the run-time error with the file's name;
// the file is closed and its new version removed first, so nothing is left
// half open behind the error.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "output/output.h"
#include "platform/dosfs.h"
#include "platform/keys.h"
#include "platform/runerror.h"
#include "platform/screen.h"
#include "platform/worker.h"

namespace output {

bool ScreenEcho = false;
char DeviceMode = 'C';

namespace {

constexpr const char* LineEnd = "\r\n";
constexpr int64_t WriteBackStep = 1 << 20;

platform::DosFile g_file;
std::string g_fileName;       // as the messages name it
platform::FileName g_target;  // the file found, exactly: what the operations take
bool g_newVersion = false;    // g_file is the new version of g_fileName
// The load being filled. Both are made on the first write that needs them,
// so a run that writes no report never touches them.
std::unique_ptr<char[]> g_buffers[2];
int g_filling = 0;
size_t g_buffered = 0;
int64_t g_written = 0;  // bytes of the file written or handed to g_writer so far
// A new version's full loads are written beside the program: while one goes
// to the file and starts to the disk, the next is filled. g_writerRc is what
// the last one handed over got, read once g_writer has been waited for.
std::unique_ptr<platform::Beside> g_writer;
int g_writerRc = 0;
TextSink g_textOutSink = nullptr;

char* Filling() {
    std::unique_ptr<char[]>& buffer = g_buffers[g_filling];
    if (!buffer) buffer.reset(new char[DeviceBufferSize]);  // left unfilled
    return buffer.get();
}

// Leaves the device on the console with the file closed, whatever happened.
void DropFile() {
    g_writer.reset();  // waits for a load still being written
    g_writerRc = 0;
    if (g_file.IsOpen()) platform::CloseFile(g_file);
    if (g_newVersion) platform::EraseFile(g_file.name);
    g_newVersion = false;
    g_file = platform::DosFile{};
    g_buffered = 0;
    DeviceMode = 'C';
    ScreenEcho = false;
}

void FailFile(int code) {
    const std::string name = g_fileName;
    DropFile();
    platform::RaiseRunError(code, name);
}

// Writes one load at offset. A new version is forced to the disk when it is
// closed: its writing starts now, behind the rest of the report, so that
// fsync has less to wait for.
int WriteLoad(const char* data, size_t size, int64_t offset) {
    const int rc = platform::WriteFile(g_file, data, size);
    // A megabyte at a time, each as it is complete: the disk takes it in a
    // few large writes.
    const int64_t end = offset + static_cast<int64_t>(size);
    if (rc == 0 && g_newVersion && end / WriteBackStep > offset / WriteBackStep) {
        const int64_t upTo = end / WriteBackStep * WriteBackStep;
        const int64_t from = std::max<int64_t>(0, offset / WriteBackStep * WriteBackStep);
        platform::StartWriteBack(g_file, from, upTo - from);
    }
    return rc;
}

// Waits for the load being written beside; its failure is the file's.
void AwaitWriter() {
    if (!g_writer) return;
    g_writer->Wait();
    const int rc = g_writerRc;
    g_writerRc = 0;
    if (rc != 0) FailFile(rc);
}

// Writes what the buffer holds now, and whatever was handed over first.
void FlushBuffer() {
    AwaitWriter();
    if (g_buffered == 0) return;
    const int rc = WriteLoad(Filling(), g_buffered, g_written);
    g_written += static_cast<int64_t>(g_buffered);
    g_buffered = 0;
    if (rc != 0) FailFile(rc);
}

// A full load: a new version's goes to the writer beside and the other
// buffer is filled meanwhile; anything else's (a device) is written now.
void LoadFull() {
    if (!g_newVersion) {
        FlushBuffer();
        return;
    }
    AwaitWriter();
    if (!g_writer) g_writer = std::make_unique<platform::Beside>();
    const char* data = Filling();
    const size_t size = g_buffered;
    const int64_t offset = g_written;
    g_written += static_cast<int64_t>(size);
    g_writer->Start([data, size, offset] { g_writerRc = WriteLoad(data, size, offset); });
    g_filling ^= 1;
    g_buffered = 0;
}

// Puts text into the open file's buffer, handing on each full load.
void FileWrite(std::string_view text) {
    size_t done = 0;
    while (done < text.size()) {
        const size_t room = DeviceBufferSize - g_buffered;
        const size_t n = std::min(room, text.size() - done);
        std::memcpy(Filling() + g_buffered, text.data() + done, n);
        g_buffered += n;
        done += n;
        if (g_buffered == DeviceBufferSize) LoadFull();
    }
}

}  // namespace

void DeviceLineEnd() {
    if (!g_file.IsOpen()) {
        platform::WriteLine();
        return;
    }
    DeviceWrite(LineEnd);
}

void DeviceWrite(const std::string& text) {
    if (!g_file.IsOpen()) {
        console::Write(text);
        return;
    }
    FileWrite(text);
}

namespace {

// The echo rule: the screen first, then the device.
void EchoWrite(const std::string& text) {
    if (ScreenEcho) ScreenWrite(text);
    DeviceWrite(text);
}

void EchoLineEnd() {
    if (ScreenEcho) ScreenLineEnd();
    DeviceLineEnd();
}

}  // namespace

void ScreenWrite(const std::string& text) {
    console::Write(text);
}

void ScreenLineEnd() {
    platform::WriteLine();
}

void FlushDevice() {
    if (g_file.IsOpen()) FlushBuffer();
}

void CloseDevice() {
    if (g_file.IsOpen()) {
        FlushBuffer();
        // A new page goes to the disk through the descriptor that wrote it.
        int rc = g_newVersion ? platform::CloseNewVersion(g_file) : platform::CloseFile(g_file);
        if (rc == 0 && g_newVersion) {
            g_newVersion = false;
            rc = platform::ReplaceFile(g_file.name, g_target);
        }
        if (rc != 0) FailFile(rc);
    }
    DropFile();
}

void AbandonDevice() {
    DropFile();
}

void SelectDevice(const std::string& fileName, char mode) {
    CloseDevice();
    ScreenEcho = false;
    if (mode != 'F') {
        DeviceMode = 'C';
        return;
    }
    platform::LocatedFile found;
    const int rc = platform::Locate(fileName, found);
    if (rc != 0) {
        g_fileName = fileName;
        FailFile(rc);
    }
    SelectDevice(found, fileName);
}

void SelectDevice(const platform::LocatedFile& found, const std::string& shown) {
    CloseDevice();
    ScreenEcho = false;
    g_fileName = shown;
    // Every step takes the file found, exactly as the host spells it.
    g_target = platform::FileName(found);
    int rc = 0;
    if (found.exists && !found.regular) {
        rc = platform::OpenLocated(g_file, found, platform::OpenMode::Create);
    } else {
        rc = platform::CreateNewVersion(g_file, g_target);
        g_newVersion = rc == 0;
    }
    if (rc != 0) FailFile(rc);
    g_buffered = 0;
    g_written = 0;
    platform::AddWriteFlush(FlushDevice);
    DeviceMode = 'F';
    ScreenEcho = true;
}

void WriteItem(int ending, const std::string& text) {
    EchoWrite(text);
    EndItem(ending, 2);
}

void WriteLines(std::string_view linesWithCrLf) {
    // The screen shows them when it echoes a file or is the device itself.
    if (ScreenEcho || !g_file.IsOpen()) {
        static std::vector<std::string_view> lines;
        lines.clear();
        for (size_t at = 0; at < linesWithCrLf.size();) {
            size_t end = linesWithCrLf.find("\r\n", at);
            if (end == std::string_view::npos) end = linesWithCrLf.size();
            lines.push_back(linesWithCrLf.substr(at, end - at));
            at = end + 2;
        }
        platform::WriteLines(lines);
    }
    if (g_file.IsOpen()) FileWrite(linesWithCrLf);
}

void WritePaddedItem(int ending, const std::string& text, int width) {
    std::string padded = text;
    console::PadToWidth(padded, width);
    WriteItem(ending, padded);
}

void WriteFragment(const std::string& text) {
    EchoWrite(text);
}

void WriteBlanks(int count) {
    for (int i = 0; i < count; ++i) EchoWrite(" ");
}

void EndItem(int ending, int target) {
    if (target == 1) {
        if (g_textOutSink) g_textOutSink(ending == 1 ? " " : LineEnd);
    } else if (target == 2) {
        if (ending == 1)
            EchoWrite(" ");
        else
            EchoLineEnd();
    }
}

void FinishReport() {
    console::Beep();
    ScreenLineEnd();
    // The page is in place before the wait.
    CloseDevice();
    console::PressAnyKey();
    SelectDevice("", 'C');
}

void SetTextOutSink(TextSink sink) {
    g_textOutSink = sink;
}

}  // namespace output
