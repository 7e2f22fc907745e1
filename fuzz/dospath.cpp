// Fuzzes the DOS view of the file system: SplitDosPath and WildcardMatch on
// arbitrary texts, ResolvePath and FindFiles on a small tree made once in a
// temporary directory (mixed case, blanks, a non-ASCII name, a dangling link
// and a loop of links). Input: one byte of attribute mask, then a pattern and
// a name separated by a NUL byte.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/dosfs.h"
#include "platform/runerror.h"

namespace {

std::string Root;

void Touch(const std::string& path) {
    if (FILE* f = fopen(path.c_str(), "w")) fclose(f);
}

void MakeTree() {
    char templ[] = "/tmp/yastor-fuzz-dospath-XXXXXX";
    if (!mkdtemp(templ)) abort();
    Root = templ;
    mkdir((Root + "/Sub").c_str(), 0755);
    mkdir((Root + "/Sub/deeper dir").c_str(), 0755);
    mkdir((Root + "/caf\xc3\xa9").c_str(), 0755);
    Touch(Root + "/HTMLS.ZKB");
    Touch(Root + "/Sub/essay one.htm");
    Touch(Root + "/Sub/ESSAY.HTM");
    Touch(Root + "/Sub/deeper dir/\"q\".txt");
    symlink("nowhere", (Root + "/dangling").c_str());
    symlink("loopb", (Root + "/loopa").c_str());
    symlink("loopa", (Root + "/loopb").c_str());
    symlink("..", (Root + "/Sub/up").c_str());
    if (chdir(Root.c_str()) != 0) abort();
}

bool HasWildcard(const std::string& s) {
    return s.find_first_of("*?") != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (Root.empty()) MakeTree();
    if (size == 0) return 0;
    uint8_t mask = data[0];
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    size_t nul = text.find('\0');
    std::string pattern = text.substr(0, nul);
    std::string name = nul == std::string::npos ? pattern : text.substr(nul + 1);

    platform::DosPathParts parts = platform::SplitDosPath(pattern);
    for (const std::string& c : parts.components) {
        if (c.find_first_of("\\/") != std::string::npos) abort();
    }
    if (parts.drive != 0 && !std::isalpha(static_cast<unsigned char>(parts.drive))) abort();

    bool match = platform::WildcardMatch(pattern, name);
    if (!HasWildcard(pattern) && pattern == name && !match) abort();
    if (!platform::WildcardMatch("*", name)) abort();
    (void)match;

    std::string host;
    int rc = platform::ResolvePath(pattern, host);
    if (rc != 0 && rc != platform::ErrPathNotFound) abort();
    // Searches stay inside the tree: a path that climbs out is only resolved.
    if (rc == 0 && host.compare(0, Root.size(), Root) == 0 &&
        host.find("/..") == std::string::npos) {
        std::vector<platform::DosSearchEntry> found;
        int frc = platform::FindFiles(pattern, mask, found);
        if (frc == 0 && found.empty()) abort();
        for (size_t i = 1; i < found.size(); ++i) {
            if (found[i - 1].name > found[i].name) abort();
        }
    }
    return 0;
}
