// Shared test helpers: temporary trees, file bytes, the screen model as text.
#include "testsupport.h"

#include <errno.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/dosfs.h"
#include "platform/keys.h"
#include "platform/screen.h"

namespace fs = std::filesystem;

namespace testsupport {

// Every test directory lies under one short root of the tests' own, whatever
// $TMPDIR says: paths that screens show and tests compare whole then have the
// same length on every machine.
constexpr const char* TestRoot = "/tmp/yt-XXXXXX";

// The current directory is only remembered, not changed; if it cannot be read, saved_cwd stays
// empty and the destructor skips the return. mkdtemp writes the chosen name into its argument, so
// it gets a string of its own. canonical resolves links, so path compares equal to what the system
// reports.
TempDir::TempDir() {
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd)) saved_cwd = cwd;
    std::string tmpl = TestRoot;
    char* made = mkdtemp(tmpl.data());
    if (!made) std::abort();
    path = fs::canonical(made).string();
}

TempDir::~TempDir() {
    // Leave first: a test may have changed into the tree, and the process must not stay in a
    // directory that is about to vanish. A failed return is ignored and the removal goes on.
    if (!saved_cwd.empty()) {
        if (chdir(saved_cwd.c_str()) != 0) {
        }
    }
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(
             path, fs::directory_options::skip_permission_denied, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // The owner's bits are set on a directory before the iterator steps into it, so trees that
        // a test locked can still be walked and emptied. Links are skipped because chmod would
        // follow them out of the tree.
        if (it->is_directory(ec) && !it->is_symlink(ec)) chmod(it->path().c_str(), 0700);
    }
    chmod(path.c_str(), 0700);
    fs::remove_all(path, ec);
}

std::string TempDir::Host(std::string_view rel) const {
    return path + "/" + std::string(rel);
}

// An empty rel gives the directory itself without a trailing backslash. Slashes in rel become
// backslashes, so "a/b.txt" and "a\b.txt" name the same file.
std::string TempDir::Dos(std::string_view rel) const {
    std::string d = DosPath(path);
    if (!rel.empty()) {
        d += '\\';
        // Typed in UTF-8: code page 437 where every character has a form.
        std::string dos;
        if (!platform::DosFormOf(rel, dos)) dos = platform::DosPathOfHost(rel);
        for (char c : dos) d += (c == '/' ? '\\' : c);
    }
    return d;
}

// Inside single quotes the shell takes everything literally except the quote itself. Each one
// closes the word, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string ShellQuote(std::string_view s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

std::string DosPath(std::string_view hostPath) {
    return platform::DosPathOfHost(hostPath);
}

void WriteFile(const std::string& hostPath, std::string_view bytes) {
    std::ofstream f(hostPath, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A missing file leaves the stream failed and gives "", so a caller that must tell missing from
// empty uses Exists or SizeOf.
std::string ReadFile(const std::string& hostPath) {
    std::ifstream f(hostPath, std::ios::binary);
    std::ostringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// lstat looks at the name itself, so a symbolic link with no target still exists here, while
// SizeOf follows the link and gives -1 for it.
bool Exists(const std::string& hostPath) {
    struct stat st;
    return lstat(hostPath.c_str(), &st) == 0;
}

int64_t SizeOf(const std::string& hostPath) {
    struct stat st;
    if (stat(hostPath.c_str(), &st) != 0) return -1;
    return st.st_size;
}

void MakeDir(const std::string& hostPath) {
    fs::create_directories(hostPath);
}

// Root's tmpfs is mounted before the test fills the directory, since a later mount would hide the
// files. A refused mount is only remembered; Seal reports it. The files must fit in 64 MB.
ReadOnlyDir::ReadOnlyDir(std::string hostPath) : path(std::move(hostPath)) {
    fs::create_directories(path);
    if (geteuid() == 0) mounted = mount("yastor-test", path.c_str(), "tmpfs", 0, "size=64m") == 0;
}

ReadOnlyDir::~ReadOnlyDir() {
    if (mounted) {
        // A detached unmount succeeds even while a file in it is still open. The files vanish with
        // the tmpfs, so no permissions need restoring.
        umount2(path.c_str(), MNT_DETACH);
    } else if (sealed) {
        std::error_code error;
        fs::permissions(path, fs::perms::owner_all, error);
        for (const auto& entry : fs::directory_iterator(path, error))
            fs::permissions(entry.path(), fs::perms::owner_read | fs::perms::owner_write, error);
    }
}

OrdinaryUser::OrdinaryUser() {
    if (geteuid() != 0) return;
    // The group goes first: once the user is no longer root, the process may not change its group.
    if (setegid(NobodyId) != 0 || seteuid(NobodyId) != 0) {
        // The reason is built before the group is put back, as that call may overwrite errno.
        failure = std::string("cannot become nobody: ") + std::strerror(errno);
        if (setegid(0) != 0) {
        }
        return;
    }
    dropped = true;
}

OrdinaryUser::~OrdinaryUser() {
    if (!dropped) return;
    // The reverse order of the constructor: the user must be root again before the group can
    // change. Going on as the wrong user would falsify every later test, so failure ends the
    // process.
    if (seteuid(0) != 0 || setegid(0) != 0) std::abort();
}

bool OrdinaryUser::Active(std::string& why) const {
    why = failure;
    return failure.empty();
}

// Needs root, so call it before an OrdinaryUser is made; afterwards it returns without doing
// anything. lchown changes links themselves, never their targets.
void GiveAway(const std::string& hostPath) {
    if (geteuid() != 0) return;
    std::error_code error;
    if (lchown(hostPath.c_str(), NobodyId, NobodyId) != 0) {
    }
    for (const auto& entry : fs::recursive_directory_iterator(hostPath, error))
        if (lchown(entry.path().c_str(), NobodyId, NobodyId) != 0) {
        }
}

bool ReadOnlyDir::Seal(std::string& why) {
    if (geteuid() == 0) {
        if (!mounted) {
            why =
                "running as root, whom permission bits do not stop, without the right to mount "
                "a read-only file system";
            return false;
        }
        // A remount takes the file system from the mount point, so source and type may be null.
        // The files written so far stay readable.
        if (mount(nullptr, path.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
            why = std::string("remounting read-only failed: ") + std::strerror(errno);
            return false;
        }
    } else {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(path, error))
            fs::permissions(entry.path(), fs::perms::owner_read | fs::perms::group_read, error);
        fs::permissions(path, fs::perms::owner_read | fs::perms::owner_exec, error);
    }
    sealed = true;
    return true;
}

// A directory that cannot be opened gives an empty list, the same as an empty one. Sorting makes
// the result independent of the order in which the file system lists names.
std::vector<std::string> Names(const std::string& hostDir) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(hostDir, error))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> WorkFiles(const std::string& hostDir, std::string_view base) {
    std::vector<std::string> found;
    const std::string prefix = std::string(base) + "~";
    for (const std::string& name : Names(hostDir))
        if (name.rfind(prefix, 0) == 0) found.push_back(name);
    return found;
}

std::string Row(int row) {
    return platform::RowText(row);
}

std::string At(int col, int row, int length) {
    std::string out;
    for (int i = 0; i < length; ++i)
        out.push_back(static_cast<char>(platform::GetCell(col + i, row).ch));
    return out;
}

uint8_t AttrAt(int col, int row) {
    return platform::GetCell(col, row).attr;
}

std::string ScreenDump() {
    return platform::ScreenText();
}

void Keys(std::string_view script) {
    platform::UseScriptKeys(script);
}

// The text say "hi" becomes "say ""hi""", one quoted word for Keys.
std::string Typed(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

}  // namespace testsupport
