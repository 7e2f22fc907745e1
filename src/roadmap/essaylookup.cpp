// The essay lookup: folders read once each, stored names found in them, and
// the relative links from a page's folder to what was found.
//
// Find: for each folder in order, FindIn (whole name exactly, as code page
// 437 then as bytes; without a separator the one case variant; with one,
// component by component through Directory, which reads a directory the
// first time it is asked for and keeps its names) until one holds the file.
// Paths are kept as absolute host paths, "." and ".." taken out by name, so
// the links come out as a browser resolves them.
#include "roadmap/essaylookup.h"

#include <algorithm>

#include "platform/codepage.h"
#include "platform/dosfs.h"
#include "roadmap/pagetext.h"

namespace roadmap {

namespace {

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

// The names of a host path, empty ones dropped.
std::vector<std::string> Pieces(std::string_view path) {
    std::vector<std::string> pieces;
    size_t pos = 0;
    while (pos <= path.size()) {
        size_t end = pos;
        while (end < path.size() && path[end] != '/') ++end;
        if (end > pos) pieces.emplace_back(path.substr(pos, end - pos));
        pos = end + 1;
    }
    return pieces;
}

// "." dropped, ".." takes the piece before it away (none above the root).
std::string Normalised(const std::vector<std::string>& pieces) {
    std::vector<std::string> kept;
    for (const std::string& piece : pieces) {
        if (piece == ".") continue;
        if (piece == "..") {
            if (!kept.empty()) kept.pop_back();
            continue;
        }
        kept.push_back(piece);
    }
    std::string path;
    for (const std::string& piece : kept) path += "/" + piece;
    return path.empty() ? "/" : path;
}

std::string Child(const std::string& dir, const std::string& name) {
    return dir == "/" ? "/" + name : dir + "/" + name;
}

// FNV-1a of the name with ASCII letters lower-cased.
uint64_t FoldedHash(std::string_view name) {
    uint64_t h = 14695981039346656037ull;
    for (char c : name) {
        h ^= static_cast<uint8_t>(platform::AsciiLower(c));
        h *= 1099511628211ull;
    }
    return h;
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (platform::AsciiLower(a[i]) != platform::AsciiLower(b[i])) return false;
    return true;
}

// The entry the name finds: the exact one, else (caseFold) the one that
// differs only in case; empty when none. ambiguous is set where several do.
std::string_view Entry(const EssayDirectory& dir, const std::string& name, bool caseFold,
                       bool& ambiguous) {
    std::string_view exact, variant;
    int variants = 0;
    dir.ForEachVariant(name, [&](std::string_view entry) {
        if (entry == name) exact = entry;
        variant = entry;
        ++variants;
    });
    if (!exact.empty()) return exact;
    if (!caseFold || variants == 0) return {};
    if (variants == 1) return variant;
    ambiguous = true;
    return {};
}

// The whole stored name as one entry of top (the folder at host path folder);
// a name without a folder also in another case. ambiguous is set where
// several entries differ from it only in case.
bool WholeName(const EssayDirectory& top, const std::string& folder, const std::string& raw,
               FoundEssay& result, bool& ambiguous) {
    const std::string converted = platform::Cp437ToUtf8(raw);
    const bool separated = raw.find_first_of("\\/") != std::string::npos;
    for (bool fold : {false, true}) {
        if (fold && separated) break;
        // A name spelt the same both ways is looked up once, in the second
        // round: the look in another case takes the exact entry first.
        if (!fold && !separated && raw == converted) continue;
        for (const std::string* name : {&converted, &raw}) {
            if (name == &raw && raw == converted) continue;
            if (const std::string_view host = Entry(top, *name, fold, ambiguous); !host.empty()) {
                result.hostPath = Child(folder, std::string(host));
                result.hostName = host;
                result.byHostBytes = name == &raw;
                return true;
            }
        }
    }
    return false;
}

}  // namespace

void EssayDirectory::Fill(const platform::DirectoryListing& listing) {
    text_ = listing.names;
    size_t slots = 16;
    while (slots < listing.count * 2) slots *= 2;
    slots_.assign(slots, 0);
    for (size_t start = 0; start < text_.size();) {
        const std::string_view name(text_.data() + start);
        const uint64_t hash = FoldedHash(name);
        size_t at = hash & (slots - 1);
        while (slots_[at] != 0) at = (at + 1) & (slots - 1);
        slots_[at] = (hash & TagMask) | (static_cast<uint64_t>(name.size()) << 32) | (start + 1);
        start += name.size() + 1;
    }
}

template <class Visit>
void EssayDirectory::ForEachVariant(std::string_view name, Visit visit) const {
    if (slots_.empty()) return;
    const size_t mask = slots_.size() - 1;
    const uint64_t hash = FoldedHash(name);
    // Only an entry of the same length and tag can equal the name.
    const uint64_t want = (hash & TagMask) | (static_cast<uint64_t>(name.size()) << 32);
    for (size_t at = hash & mask; slots_[at] != 0; at = (at + 1) & mask) {
        const uint64_t slot = slots_[at];
        if ((slot & ~OffsetMask) != want) continue;
        const std::string_view candidate(text_.data() + (slot & OffsetMask) - 1, name.size());
        if (EqualIgnoringCase(candidate, name)) visit(candidate);
    }
}

EssayLookup::EssayLookup(const std::vector<platform::FileName>& folders) {
    for (const platform::FileName& given : folders) {
        const std::string host = HostFolderOf(given);
        bool seen = false;
        for (const std::string& folder : folders_) seen = seen || folder == host;
        if (!seen || host.empty()) folders_.push_back(host);
    }
}

void EssayLookup::TakeListing(std::shared_ptr<const platform::DirectoryListing> listing) {
    taken_ = std::move(listing);
}

const EssayDirectory& EssayLookup::Directory(const std::string& hostPath) {
    auto [it, added] = read_.try_emplace(hostPath);
    if (!added) return it->second;
    EssayDirectory& dir = it->second;
    const platform::FileName folder = platform::FileName::Host(hostPath);
    if (taken_) {
        platform::FileId id;
        if (platform::GetFileId(folder, id) == 0 && id.exists && id.device == taken_->device &&
            id.inode == taken_->inode) {
            dir.readable = true;
            dir.Fill(*taken_);
            taken_.reset();  // its names live on in dir
            return dir;
        }
    }
    platform::DirectoryListing listing;
    ++scans_;
    if (platform::ReadDirectory(folder, listing) != 0) return dir;
    dir.readable = true;
    dir.Fill(listing);
    return dir;
}

bool EssayLookup::FindIn(const std::string& folder, std::string_view stored, FoundEssay& result) {
    const EssayDirectory& top = Directory(folder);
    if (!top.readable) return false;
    const std::string raw(stored);
    const bool separated = raw.find_first_of("\\/") != std::string::npos;
    bool ambiguous = false;
    if (WholeName(top, folder, raw, result, ambiguous)) return true;
    if (!separated) {
        result.ambiguous = result.ambiguous || ambiguous;
        return false;
    }

    // Component by component, each in code page 437, else as its bytes.
    std::vector<std::string> rawPieces;
    std::vector<char> after;  // the separator stored after each piece
    for (size_t pos = 0; pos < raw.size();) {
        const size_t end = std::min(raw.find_first_of("\\/", pos), raw.size());
        if (end > pos) {
            rawPieces.push_back(raw.substr(pos, end - pos));
            after.push_back(end < raw.size() ? raw[end] : '/');
        }
        pos = end + 1;
    }
    std::string at = folder;
    std::string shown;
    bool byBytes = false;
    for (size_t i = 0; i < rawPieces.size(); ++i) {
        const std::string& piece = rawPieces[i];
        std::string matched = piece;
        if (piece == "." || piece == "..") {
            at = Normalised(Pieces(at + "/" + piece));
        } else {
            const EssayDirectory& dir = Directory(at);
            const std::string pieceConverted = platform::Cp437ToUtf8(piece);
            std::string_view host;
            bool pieceAmbiguous = false;
            for (bool fold : {false, true}) {
                host = Entry(dir, pieceConverted, fold, pieceAmbiguous);
                if (host.empty() && pieceConverted != piece) {
                    host = Entry(dir, piece, fold, pieceAmbiguous);
                    if (!host.empty()) byBytes = true;
                }
                if (!host.empty() || pieceAmbiguous) break;
            }
            if (host.empty()) {
                result.ambiguous = result.ambiguous || pieceAmbiguous;
                return false;
            }
            matched = host;
            at = Child(at, matched);
        }
        shown += matched;
        if (i + 1 < rawPieces.size()) shown += after[i];
    }
    result.hostPath = at;
    result.hostName = shown;
    result.byHostBytes = byBytes;
    return true;
}

void EssayLookup::ReadFirstFolder() {
    if (folders_.empty() || folders_[0].empty()) return;
    const EssayDirectory& dir = Directory(folders_[0]);
    if (dir.readable) first_ = &dir;
}

bool EssayLookup::FindKnown(std::string_view storedName, FoundEssay& result) const {
    result = FoundEssay{};
    if (first_ == nullptr || storedName.empty()) return false;
    bool ambiguous = false;
    if (!WholeName(*first_, folders_[0], std::string(storedName), result, ambiguous)) {
        result = FoundEssay{};
        return false;
    }
    result.found = true;
    result.folder = 0;
    return true;
}

FoundEssay EssayLookup::Find(std::string_view storedName) {
    FoundEssay result;
    if (storedName.empty()) return result;
    for (size_t f = 0; f < folders_.size(); ++f) {
        if (folders_[f].empty()) continue;
        if (FindIn(folders_[f], storedName, result)) {
            result.found = true;
            result.ambiguous = false;
            result.folder = f;
            return result;
        }
    }
    return result;
}

std::vector<platform::FileName> MapEssayFolders(const platform::FileName& pageDirectory,
                                                const platform::FileName& essayFileName,
                                                const std::vector<platform::FileName>& extra) {
    std::vector<platform::FileName> folders = {pageDirectory, platform::FolderPart(essayFileName)};
    folders.insert(folders.end(), extra.begin(), extra.end());
    return folders;
}

std::string HostFolderOf(const platform::FileName& directory) {
    std::string text = directory.Text();
    if (directory.IsHost()) {
        while (text.size() > 1 && text.back() == '/') text.pop_back();
    } else {
        while (text.size() > 1 && IsSeparator(text.back()) && text[text.size() - 2] != ':')
            text.pop_back();
    }
    if (text.empty()) text = ".";
    const platform::FileName folder =
        directory.IsHost() ? platform::FileName::Host(text) : platform::FileName(text);
    std::string host;
    if (platform::ResolvePath(folder, host) != 0) return "";
    platform::NameKind kind = platform::NameKind::Missing;
    if (platform::GetNameKind(folder, kind) != 0 || kind != platform::NameKind::Other) return "";
    return Normalised(Pieces(platform::AnchoredHostPath(host)));
}

std::string RelativeLink(const std::string& fromHostDir, const std::string& toHostPath) {
    // No folder to start from (a page whose folder does not exist): the
    // path from the root.
    if (fromHostDir.empty()) return "/" + RelativeLink("/", toHostPath);
    // A file of the folder itself (a page's usual link): its name alone.
    if (toHostPath.size() > fromHostDir.size() + 1 &&
        toHostPath.compare(0, fromHostDir.size(), fromHostDir) == 0 &&
        toHostPath[fromHostDir.size()] == '/' &&
        toHostPath.find('/', fromHostDir.size() + 1) == std::string::npos)
        return PercentEncode(std::string_view(toHostPath).substr(fromHostDir.size() + 1));
    const std::vector<std::string> from = Pieces(fromHostDir);
    const std::vector<std::string> to = Pieces(toHostPath);
    size_t common = 0;
    while (common < from.size() && common + 1 < to.size() && from[common] == to[common]) ++common;
    std::string link;
    for (size_t i = common; i < from.size(); ++i) link += "../";
    for (size_t i = common; i < to.size(); ++i) {
        link += PercentEncode(to[i]);
        if (i + 1 < to.size()) link += '/';
    }
    return link;
}

}  // namespace roadmap
