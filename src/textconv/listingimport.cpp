// The import of a listing (`yastor import --format json|tsv`): the parser's
// records go into a new record file beside the old one, which takes its
// place only when the whole listing was read and sound.
//
// Order: the write lock on the name, the read-only check, the work file
// (locked as the name's new version), then the listing read in blocks and
// fed to the parser, each block's records written; at the end the lock is
// taken again (a name that had no file may have got one meanwhile) and the
// work file replaces the record file, the old one kept as the backup. A
// refusal or a run-time error on the way erases the work file.
#include <cstring>
#include <vector>

#include "console/console.h"
#include "fileutil/fileutil.h"
#include "platform/dosfs.h"
#include "platform/runerror.h"
#include "textconv/listing.h"
#include "textconv/textconv.h"
#include "transfer/window.h"

namespace textconv {

using records::FileKind;

namespace {

// Closes the work file, ignoring further errors, and erases it.
void DropWorkFile(FileKind kind, const platform::FileName& workName) {
    try {
        records::CloseRecordFile(kind);
    } catch (...) {
    }
    platform::EraseFile(workName);
}

}  // namespace

int ImportListing(const std::function<size_t(char*, size_t)>& read, const std::string& sourceName,
                  const platform::LocatedFile& record, const std::string& recordShown,
                  FileKind kind, ListingFormat format, bool allowEmpty, std::string& error) {
    // Every step takes the record file found, exactly as the host spells it.
    const platform::FileName target(record);
    const std::string& recordFileName = recordShown;
    records::WriteLock lock;
    if (!records::LockForWriting(lock, target)) {
        records::ReportInUse(recordShown);
        return platform::ErrLockViolation;
    }
    if (record.exists && !record.writable) {
        fileutil::ReportRefusal("Read Only File, Nothing Imported: " + recordShown);
        return platform::ErrAccessDenied;
    }
    records::CreateWorkRecordFile(platform::DirectoryOfFile(target) + platform::LastName(target),
                                  kind);
    const platform::FileName workName = records::FileOf(kind).name;
    records::LockNewVersion(lock, records::FileOf(kind));
    transfer::ShowTransferLabels(sourceName, recordFileName);
    const size_t size = static_cast<size_t>(records::RecordSize(kind));
    uint8_t* buffer = records::BufferOf(kind);
    int32_t count = 0;
    try {
        ListingParser parser;
        InitListingParser(parser, kind, format);
        std::vector<char> block(1 << 16);
        std::string made;
        bool ok = true;
        for (;;) {
            const size_t got = read(block.data(), block.size());
            made.clear();
            ok = got == 0 ? FinishListing(parser, made)
                          : FeedListing(parser, std::string_view(block.data(), got), made);
            for (size_t at = 0; at < made.size(); at += size) {
                std::memcpy(buffer, made.data() + at, size);
                records::WriteNextRecord(kind);
            }
            if (!made.empty())
                console::AdvanceCounter(count, static_cast<int32_t>(made.size() / size));
            if (!ok || got == 0) break;
        }
        if (!ok) {
            error = parser.error;
            DropWorkFile(kind, workName);
            return ListingRefused;
        }
        if (count == 0 && !allowEmpty) {
            DropWorkFile(kind, workName);
            console::Beep();
            console::ReportFailure("Empty Listing: Nothing Imported");
            return EmptyTextRefused;
        }
        records::CloseRecordFile(kind);
    } catch (...) {
        DropWorkFile(kind, workName);
        throw;
    }
    if (!records::LockForWriting(lock, target)) {
        platform::EraseFile(workName);
        records::ReportInUse(recordShown);
        return platform::ErrLockViolation;
    }
    const platform::FileId found{true, record.device, record.inode, {}};
    const std::string backup =
        fileutil::ReplaceKeepingBackup(workName, target, record.exists ? &found : nullptr);
    console::ReportResult(console::Counted(count, "Record") + " Imported To " + recordFileName +
                          backup);
    return 0;
}

}  // namespace textconv
