// Writes the modern road maps of an essay file.
//
// WriteModernMaps: every target name checked first (a file there that this
// program did not write, or anything but a regular file, refuses the whole
// run before a page is made) -> the project names read once -> per target:
// ReadSortedEssays (the classic page's copy and sort) -> the links looked up
// as the classic page looks them up -> ModernPageText -> the page written as
// a new version beside its name and put in place (platform::ReplaceFile);
// the index page, when asked for, gets the author page's text.

#include <cstring>

#include "console/console.h"
#include "fileutil/fileutil.h"
#include "output/output.h"
#include "platform/codepage.h"
#include "platform/dosfs.h"
#include "platform/runerror.h"
#include "roadmap/essaylookup.h"
#include "roadmap/modernpage.h"
#include "roadmap/pagetext.h"
#include "roadmap/roadmap.h"
#include "sort/sort.h"

namespace roadmap {

namespace {

// Reads the project names (live records, the first of a number) of a
// projects file; none when it cannot be read.
std::map<int16_t, std::string> ProjectNames(const platform::FileName& projectFileName) {
    std::map<int16_t, std::string> names;
    if (projectFileName.empty()) return names;
    platform::DosFile file;
    if (platform::OpenFile(file, projectFileName, platform::OpenMode::Read) != 0) return names;
    records::ProjectRecord record;
    for (;;) {
        size_t got = 0;
        if (platform::ReadFile(file, &record, sizeof record, got) != 0 || got != sizeof record)
            break;
        if (records::IsMarked(record.DeleteMark)) continue;
        names.emplace(records::GetInt(record.Number), records::GetText(record.Name));
    }
    platform::CloseFile(file);
    return names;
}

// The file a target's page goes into.
platform::FileName FileOf(const ModernTarget& target) {
    return target.file.empty() ? platform::FileName(target.page) : target.file;
}

// Why a page may not be written under the name, or "" when it may: a file
// there is replaced only when it is a page this program wrote.
std::string Refusal(const platform::FileName& pageName) {
    platform::DosSearchEntry info;
    if (platform::GetFileInfo(pageName, info) != 0) return "";
    if (info.attr & (platform::AttrDirectory | platform::AttrSystem))
        return "is not a regular file";
    if (!IsRoadMapPage(pageName)) return "exists and is not a page yastor wrote: not replaced";
    return "";
}

void WritePageFile(const platform::FileName& pageName, const std::string& text) {
    platform::DosFile file;
    int rc = platform::CreateNewVersion(file, pageName);
    if (rc != 0) platform::RaiseRunError(rc, pageName);
    rc = platform::WriteFile(file, text.data(), text.size());
    const int closed = platform::CloseFile(file);
    if (rc == 0) rc = closed;
    if (rc != 0) {
        platform::EraseFile(file.name);
        platform::RaiseRunError(rc, pageName);
    }
    rc = platform::ReplaceFile(file.name, pageName);
    if (rc != 0) platform::RaiseRunError(rc, pageName);
}

}  // namespace

bool WriteModernMaps(const platform::FileName& essayFileName,
                     const platform::FileName& projectFileName,
                     const std::vector<ModernTarget>& targets, const platform::FileName& indexName,
                     const std::vector<platform::FileName>& essayFolders, ModernMapResult& result) {
    platform::LocatedFile essayFile;
    if (const int rc = platform::LocateName(essayFileName, essayFile); rc != 0)
        platform::RaiseRunError(rc, essayFileName);
    return WriteModernMaps(essayFile, essayFileName, projectFileName, targets, indexName,
                           essayFolders, result);
}

bool WriteModernMaps(const platform::LocatedFile& essayFile,
                     const platform::FileName& essayFileName,
                     const platform::FileName& projectFileName,
                     const std::vector<ModernTarget>& targets, const platform::FileName& indexName,
                     const std::vector<platform::FileName>& essayFolders, ModernMapResult& result) {
    result = ModernMapResult{};
    // Each page by its shown name and its file.
    std::vector<std::pair<std::string, platform::FileName>> names;
    for (const ModernTarget& target : targets) names.emplace_back(target.page, FileOf(target));
    if (!indexName.empty()) names.emplace_back(platform::ShownFileName(indexName), indexName);
    for (const auto& [shown, name] : names) {
        const std::string why = Refusal(name);
        if (!why.empty()) {
            result.failedName = shown;
            result.failure = why;
            return false;
        }
        if (platform::SameFile(name, essayFileName)) {
            result.failedName = shown;
            result.failure = "is the essay file itself";
            return false;
        }
    }

    ModernPageInput in;
    in.projects = ProjectNames(projectFileName);
    in.updated = output::DateStamp();
    for (const ModernTarget& target : targets) {
        in.pages.push_back(
            {target.key, PercentEncode(platform::Cp437ToUtf8(fileutil::NamePart(target.page)))});
    }
    for (const ModernTarget& target : targets) {
        in.key = target.key;
        std::shared_ptr<const platform::DirectoryListing> pageFolder;
        if (!ReadSortedEssays(essayFile, essayFileName, FileOf(target), target.key, in.essays,
                              &pageFolder)) {
            result.failedName = platform::ShownFileName(essayFileName);
            result.failure = console::PendingResult();
            return false;
        }
        // The links as the classic page of the key finds them; the page's
        // folder was read during the sort.
        LoadMapLinks(
            MapEssayFolders(platform::FolderPart(FileOf(target)), essayFileName, essayFolders),
            std::move(pageFolder));
        in.linkTarget = [](const std::string& stored, std::string& hostText) {
            return MapLinkTarget(stored, &hostText);
        };
        // Rows whose essay the page's folder holds are built beside.
        ReadFirstMapFolder();
        in.knownLink = KnownMapLink;
        in.helpers = MapLineHelpers;
        const std::string text = ModernPageText(in);
        WritePageFile(FileOf(target), text);
        if (target.key == sort::KeyAuthor && !indexName.empty()) {
            WritePageFile(indexName, text);
            ++result.pages;
        }
        ++result.pages;
        result.essays = static_cast<int32_t>(in.essays.size());
        result.bytes += static_cast<int64_t>(text.size());
        result.linksWithoutFile = LinksWithoutFile;
    }
    return true;
}

}  // namespace roadmap
