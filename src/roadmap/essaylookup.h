// Where a catalogue's essays are on the disk, and how a page links to them.
//
// An EssayLookup holds the folders an essay is looked for in, in order (for a
// road map: the page's folder, the record file's folder as named, then the
// folders the user names; MapEssayFolders). Find takes a stored FileName and
// gives the first folder's file it names, or none. Each folder, and each
// subfolder a name with a folder in it walks into, is read once for the
// lookup's whole life (one ReadDirectory each), so a page of any size costs
// one scan per folder and then only hash look-ups; a folder whose names a
// look read already (TakeListing: the page's own, from its prompt) costs none.
//
// How a stored name finds its file in one folder:
//   1. the whole name as one entry, exactly: taken in code page 437 (as the
//      DOS layer takes every name), else as the host's own bytes (as earlier
//      versions stored some), so a host name holding a backslash still links;
//   2. a name without \ or /: the one entry that differs from it only in the
//      case of ASCII letters;
//   3. a name with \ or /: split there, each component the exact entry, else
//      the one entry that differs only in case ("." stays, ".." goes up).
// Where several entries differ only in case nothing is guessed: no file
// (ambiguous), and the next folder is tried.
//
// Usage:
//   roadmap::EssayLookup essays(roadmap::MapEssayFolders(pageDir, dataFile, extra));
//   roadmap::FoundEssay e = essays.Find(storedName);
//   if (e.found) href = roadmap::RelativeLink(essays.FolderHostPath(0), e.hostPath);
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/dosfs.h"

namespace roadmap {

// What Find gives for a stored name.
struct FoundEssay {
    bool found = false;
    bool ambiguous = false;    // not found, and somewhere several names differ only in case
    size_t folder = 0;         // the index of the folder that holds it
    std::string hostPath;      // the file, absolute, as the host spells it ("/a/b/c.htm")
    std::string hostName;      // the host names matched, joined by the stored separators
    bool byHostBytes = false;  // some part matched only as the host's own bytes
};

// The entries of one directory, found by their ASCII-lower-cased name: every
// name once in one block of text, and an open-addressed table of where each
// starts (with its length and part of its hash, so a look touches the text of
// the name it finds only), so a folder of 32,767 essays costs about a
// megabyte rather than a map node and two strings a name.
class EssayDirectory {
   public:
    bool readable = false;

    // Takes the directory's names (each once).
    void Fill(const platform::DirectoryListing& listing);
    // Calls visit(name) for each entry equal to name ignoring ASCII case.
    template <class Visit>
    void ForEachVariant(std::string_view name, Visit visit) const;

   private:
    // Each slot: the name's offset into text_ + 1 (0 is a free slot) in the
    // low 32 bits, its length in the next 16 and the top 16 of its hash.
    static constexpr uint64_t OffsetMask = 0xFFFFFFFFull;
    static constexpr uint64_t TagMask = 0xFFFFull << 48;
    std::string text_;  // each name followed by a NUL
    std::vector<uint64_t> slots_;
};

class EssayLookup {
   public:
    // The directories (DOS paths or host paths), relative ones taken from the
    // current directory now. A folder named twice is looked in once; one that
    // cannot be read finds nothing.
    explicit EssayLookup(const std::vector<platform::FileName>& folders);

    // The names of a folder as a look already read them (the page prompt's
    // answer, platform::LocatedFile::folder): the first folder read that is
    // that directory (the same device and inode) takes them instead of a
    // scan of its own.
    void TakeListing(std::shared_ptr<const platform::DirectoryListing> listing);

    FoundEssay Find(std::string_view storedName);

    // Reads the first folder now, if it has not been read (and can be).
    void ReadFirstFolder();
    // What Find gives, where the first folder's names read so far tell
    // it: the whole name one of its entries, exactly or in its one other
    // case. False when they cannot tell (the first folder not read, a name
    // with a folder in it, a name the first folder does not hold): Find
    // then answers. It changes nothing, so several threads may call it at
    // once, and the lookup's own thread may call Find meanwhile.
    bool FindKnown(std::string_view storedName, FoundEssay& result) const;

    size_t FolderCount() const { return folders_.size(); }
    // The absolute host path of a folder ("" for one that does not exist).
    const std::string& FolderHostPath(size_t index) const { return folders_[index]; }
    // The directory reads so far.
    int Scans() const { return scans_; }

   private:
    const EssayDirectory& Directory(const std::string& hostPath);
    bool FindIn(const std::string& folder, std::string_view stored, FoundEssay& result);

    std::vector<std::string> folders_;
    std::unordered_map<std::string, EssayDirectory> read_;
    std::shared_ptr<const platform::DirectoryListing> taken_;
    const EssayDirectory* first_ = nullptr;  // the first folder's names, once read
    int scans_ = 0;
};

// The folders a road map looks in, in order: the page's directory, the
// record file's directory as named (not where a symbolic link leads), then
// extra; each of the kind it is given in.
std::vector<platform::FileName> MapEssayFolders(const platform::FileName& pageDirectory,
                                                const platform::FileName& essayFileName,
                                                const std::vector<platform::FileName>& extra);

// A directory (a DOS path, or a host path taken exactly) as an absolute host
// path with "." and ".." taken out by name (as a browser takes them), or ""
// when it does not resolve.
std::string HostFolderOf(const platform::FileName& directory);

// The relative URL from the folder fromHostDir to the file toHostPath (both
// absolute host paths): ".." for each folder up, each segment percent-
// encoded (PercentEncode), joined by "/". From "" (no folder): the path
// from the root, "/" first.
std::string RelativeLink(const std::string& fromHostDir, const std::string& toHostPath);

}  // namespace roadmap
