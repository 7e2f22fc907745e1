// Helpers of the hardening tests: record images, a file's whole records as a
// sorted multiset, a fresh program state before each case, and closing every
// channel a failed operation may have left open.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "console/console.h"
#include "entry/entry.h"
#include "fileutil/fileutil.h"
#include "platform/dosfs.h"
#include "platform/hostops.h"
#include "platform/screen.h"
#include "records/records.h"
#include "testsupport.h"
#include "transfer/blockchannels.h"
#include "transfer/progress.h"
#include "transfer/textchannels.h"

namespace hardening {

using records::FileKind;

inline std::string EssayBytes(const std::string& file, const std::string& author,
                              const std::string& topic, int16_t link = 0, bool marked = false) {
    records::EssayRecord r;
    std::memset(&r, 0, sizeof r);
    if (marked) records::SetText(r.DeleteMark, "*");
    records::SetText(r.FileName, file);
    records::SetText(r.Author, author);
    records::SetText(r.Topic, topic);
    records::SetText(r.TargetUrl, "http://example.org/" + file);
    records::SetInt(r.ProjectLink, link);
    records::SetInt(r.Difficulty, static_cast<int16_t>(link & 3));
    return std::string(reinterpret_cast<const char*>(&r), sizeof r);
}

inline std::string ProjectBytes(int16_t number, const std::string& name) {
    records::ProjectRecord p;
    std::memset(&p, 0, sizeof p);
    records::SetInt(p.Number, number);
    records::SetText(p.Name, name);
    return std::string(reinterpret_cast<const char*>(&p), sizeof p);
}

// n essays with distinct names and authors in no order, some sharing a topic.
inline std::string Catalogue(int n) {
    std::string bytes;
    for (int i = 0; i < n; ++i) {
        int k = (i * 7919) % n;
        bytes += EssayBytes("E" + std::to_string(k) + ".HTM", "AUTHOR" + std::to_string(k % 97),
                            "TOPIC" + std::to_string(k % 13), static_cast<int16_t>(k % 50));
    }
    return bytes;
}

// The whole records of a file's bytes, sorted: equal multisets compare equal.
inline std::vector<std::string> RecordSet(const std::string& bytes, size_t size) {
    std::vector<std::string> out;
    for (size_t at = 0; at + size <= bytes.size(); at += size)
        out.push_back(bytes.substr(at, size));
    std::sort(out.begin(), out.end());
    return out;
}

// Program state as start-up leaves it, with dir as the work directory.
inline void FreshState(const testsupport::TempDir& dir) {
    platform::ResetScreen();
    platform::ResetBeepCount();
    platform::ResetHostOps();
    console::ResetConsoleState();
    transfer::ResetCounters();
    records::ClearBuffer(FileKind::Essays);
    records::ClearBuffer(FileKind::Projects);
    entry::InstallFormHooks();
    fileutil::HomeDirectory = dir.Dos();
    fileutil::WorkDirectory = dir.Dos() + "\\";
    records::EssayFileName = dir.Dos("HTMLS.ZKB");
    records::ProjectFileName = dir.Dos("PROJECTS.ZKB");
}

// Whether any file channel is still open.
inline bool AnyChannelOpen() {
    return transfer::BlockIn.file.IsOpen() || transfer::BlockOut.file.IsOpen() ||
           transfer::TextIn.file.IsOpen() || transfer::TextOut.file.IsOpen() ||
           records::FileOf(FileKind::Essays).file.IsOpen() ||
           records::FileOf(FileKind::Projects).file.IsOpen() ||
           records::CopyFileOf(FileKind::Essays).file.IsOpen() ||
           records::CopyFileOf(FileKind::Projects).file.IsOpen();
}

// A run-time error ends the program; in one test program the next case must
// not inherit what the failed one left open.
inline void CloseEverything() {
    platform::ResetHostOps();
    for (platform::DosFile* f :
         {&transfer::BlockIn.file, &transfer::BlockOut.file, &transfer::TextIn.file,
          &transfer::TextOut.file, &records::FileOf(FileKind::Essays).file,
          &records::FileOf(FileKind::Projects).file, &records::CopyFileOf(FileKind::Essays).file,
          &records::CopyFileOf(FileKind::Projects).file}) {
        if (f->IsOpen()) platform::CloseFile(*f);
    }
    for (FileKind kind : {FileKind::Essays, FileKind::Projects}) {
        records::FileOf(kind) = records::RecordFile{};
        records::CopyFileOf(kind) = records::RecordFile{};
        records::ReleaseTable(kind);
    }
    transfer::TextIn = transfer::TextChannel{};
    transfer::TextOut = transfer::TextChannel{};
}

}  // namespace hardening
