// Fuzzes the record layer with arbitrary bytes taken as an essay file and as
// a project file in a temporary directory: the project table is loaded from
// them, every record is read, shown on the data entry form and exported as a
// text line, and the file is sorted by the key the first byte picks with a
// small memory budget (so records page through the work file). The sorted
// copy must hold as many bytes as the file's whole records.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "console/console.h"
#include "entry/entry.h"
#include "fileutil/fileutil.h"
#include "platform/dosfs.h"
#include "platform/hostops.h"
#include "platform/screen.h"
#include "records/records.h"
#include "sort/sort.h"
#include "textconv/textconv.h"
#include "transfer/progress.h"
#include "transfer/textchannels.h"

namespace {

using records::FileKind;

std::string Root, RootDos;

std::string Dos(const std::string& host) {
    std::string s = "C:" + host;
    for (char& c : s) {
        if (c == '/') c = '\\';
    }
    return s;
}

void SetUpOnce() {
    // In memory where the machine has a tmpfs at /dev/shm: each input makes
    // and removes a dozen files, which a disk file system does many times
    // more slowly.
    char shm[] = "/dev/shm/yastor-fuzz-records-XXXXXX";
    char templ[] = "/tmp/yastor-fuzz-records-XXXXXX";
    char* made = mkdtemp(shm);
    if (!made) made = mkdtemp(templ);
    if (!made) abort();
    Root = made;
    atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(Root, ignored);
    });
    RootDos = Dos(Root);
    platform::ResetScreen();
    console::ResetConsoleState();
    entry::InstallFormHooks();
    // Forcing files to the disk decides nothing the target checks and cost
    // most of each input's time (four fsyncs an input, 70 to 94 inputs a
    // second): the host table's fsync succeeds at once.
    platform::Host().fsync = [](int) { return 0; };
    fileutil::WorkDirectory = RootDos + "\\";
}

void Store(const std::string& name, const uint8_t* data, size_t size) {
    FILE* f = fopen((Root + "/" + name).c_str(), "wb");
    if (!f) abort();
    if (size > 0 && fwrite(data, 1, size, f) != size) abort();
    fclose(f);
}

long SizeOf(const std::string& name) {
    FILE* f = fopen((Root + "/" + name).c_str(), "rb");
    if (!f) return -1;
    fseek(f, 0, SEEK_END);
    long n = ftell(f);
    fclose(f);
    return n;
}

void ShowAndExport(FileKind kind, const std::string& file) {
    entry::EntryFileName = file;
    entry::DrawFormLabels(kind);
    transfer::ResetCounters();
    records::OpenRecordFile(file, kind);
    transfer::OpenTextFile(RootDos + "\\OUT.TXT", 'W', 'W');
    while (!records::AtEndOfFile(kind)) {
        records::ReadNextRecord(kind);
        ++transfer::RecordNumber;
        entry::ShowRecord(kind);
        textconv::WriteRecordLine(kind);
    }
    transfer::CloseTextFile('W');
    records::CloseRecordFile(kind);
}

void Sort(FileKind kind, const std::string& file, uint8_t key, long wholeRecords) {
    sort::SortKey = key;
    console::MessageWindow("Reading Records");
    transfer::ResetCounters();
    records::OpenRecordFile(file, kind);
    records::CreateCopyFile(RootDos + "\\DATA.$S$", kind);
    const std::string copyName = records::CopyFileOf(kind).name.Text();
    const std::string copy = copyName.substr(RootDos.size() + 1);
    int16_t result = sort::SortRecords(records::RecordSize(kind), 20000);
    records::CloseRecordFile(kind);
    records::CloseCopyFile(kind);
    if (result != sort::SortOk) abort();
    if (SizeOf(copy) != wholeRecords * records::RecordSize(kind)) abort();
    // Erased as the program erases its work files, so the list of unfinished
    // files does not grow from one input to the next.
    if (platform::EraseFile(copyName) != 0) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (Root.empty()) SetUpOnce();
    uint8_t key = size > 0 ? static_cast<uint8_t>(2 + data[0] % 4) : 2;
    Store("HTMLS.ZKB", data, size);
    Store("PROJECTS.ZKB", data, size);

    // Loading the table erases an empty project file, as every file check does.
    records::LoadProjectTable(RootDos + "\\PROJECTS.ZKB");
    Store("PROJECTS.ZKB", data, size);
    ShowAndExport(FileKind::Essays, RootDos + "\\HTMLS.ZKB");
    ShowAndExport(FileKind::Projects, RootDos + "\\PROJECTS.ZKB");
    records::ReleaseTable(FileKind::Projects);

    Sort(FileKind::Essays, RootDos + "\\HTMLS.ZKB", key, static_cast<long>(size / 152));
    Sort(FileKind::Projects, RootDos + "\\PROJECTS.ZKB", sort::KeyProjectNumber,
         static_cast<long>(size / 35));
    return 0;
}
