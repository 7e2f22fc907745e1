// Files of the program's own: unique work-file names "~<pid>-<n>", work
// files and private directories made exclusively under them, and the
// temporary directory.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/dosfs.h"
#include "platform/dosfs_internal.h"
#include "platform/hostops.h"
#include "platform/newfiles.h"
#include "platform/runerror.h"
#include "platform/signals.h"

namespace platform {

using namespace detail;

namespace {

// Resolves the directory part of baseName (it must exist and be a
// directory) and gives its host path and the last name of baseName as the
// host spells it.
int ResolveNewName(const FileName& baseName, std::string& hostDir, std::string& name) {
    const std::string& text = baseName.Text();
    FileName dirPart;
    if (baseName.IsHost()) {
        const size_t slash = text.find_last_of('/');
        name = slash == std::string::npos ? text : text.substr(slash + 1);
        dirPart =
            FileName::Host(slash == std::string::npos ? std::string() : text.substr(0, slash + 1));
    } else {
        std::string_view dir, last;
        SplitSearchPath(text, dir, last);
        name = HostSpellingOf(last);
        dirPart = FileName(dir);
    }
    if (name.empty()) return ErrPathNotFound;
    Resolved dir;
    int code = Resolve(dirPart, dir);
    if (code != 0) return code;
    if (!dir.exists) return dir.error == EACCES ? ErrAccessDenied : ErrPathNotFound;
    if (!S_ISDIR(dir.info.st_mode)) return ErrPathNotFound;
    hostDir = dirPart.empty() ? std::string() : dir.host;
    return 0;
}

// A work file's name is the program's own: where the base name and the
// suffix are longer together than a host name may be, the base name gives
// way (its first bytes are kept), so a file of the longest name still gets
// its work file.
std::string UniqueName(const std::string& name, const std::string& suffix) {
    if (name.size() + suffix.size() <= MaxNameLength) return name + suffix;
    return name.substr(0, MaxNameLength - suffix.size()) + suffix;
}

constexpr int MaxUniqueTries = 1000;

// The name of the new entry unique beside baseName, of baseName's kind: a
// DOS path in the directory as typed where the name has a DOS form, else
// its host path.
FileName MadeName(const FileName& baseName, const std::string& hostPath,
                  const std::string& unique) {
    if (baseName.IsHost()) return FileName::Host(hostPath);
    std::string dos;
    if (!DosFormOf(unique, dos) || dos.find_first_of("\\/:*?") != std::string::npos)
        return FileName::Host(hostPath);
    std::string_view dir, last;
    SplitSearchPath(baseName.Text(), dir, last);
    return FileName(std::string(dir) + dos);
}

// Makes a new entry under baseName with the next free suffix: make(hostPath)
// returns 0 or -1 with errno (EEXIST moves on to the next suffix).
template <typename Make>
int MakeUnique(const FileName& baseName, FileName& made, Make&& make) {
    std::string hostDir, name;
    int code = ResolveNewName(baseName, hostDir, name);
    if (code != 0) return code;
    for (int attempt = 0; attempt < MaxUniqueTries; ++attempt) {
        std::string unique = UniqueName(name, NextUniqueSuffix());
        const std::string host = Join(hostDir, unique);
        if (make(host) == 0) {
            made = MadeName(baseName, host, unique);
            return 0;
        }
        if (errno != EEXIST) return MapError(errno, Op::Open);
    }
    return ErrAccessDenied;
}

}  // namespace

// Suffixes handed out in this run; with the process id they are unique among
// the processes running now, and exclusive creation settles any clash with a
// name left by an earlier run.
namespace {
unsigned long gUniqueCount = 0;
}  // namespace

std::string NextUniqueSuffix() {
    return "~" + std::to_string(static_cast<long>(Host().getpid())) + "-" +
           std::to_string(++gUniqueCount);
}

int FindLeftWorkFiles(const FileName& directory, std::vector<LeftWorkFile>& found) {
    found.clear();
    std::vector<std::string> names;
    int code = ListDirectory(directory, names);
    if (code != 0) return code;
    for (const std::string& name : names) {
        // "<name>~<process>-<n>": digits, a dash, digits, to the end.
        const size_t tilde = name.rfind('~');
        if (tilde == std::string::npos || tilde == 0) continue;
        const size_t dash = name.find('-', tilde);
        if (dash == std::string::npos || dash == tilde + 1 || dash + 1 == name.size()) continue;
        auto digits = [&](size_t from, size_t to) {
            for (size_t i = from; i < to; ++i)
                if (name[i] < '0' || name[i] > '9') return false;
            return to - from <= 9;
        };
        if (!digits(tilde + 1, dash) || !digits(dash + 1, name.size())) continue;
        const long pid = std::strtol(name.c_str() + tilde + 1, nullptr, 10);
        // A process of that id still running (this one, or another that
        // may be its maker) keeps the file its own.
        if (pid <= 0 || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        found.push_back({name, pid});
    }
    return 0;
}

int CreateUniqueFile(DosFile& file, const FileName& baseName) {
    file.fd = -1;
    int fd = -1;
    FileName made;
    EndingSignalsHeld held;  // made and on the unfinished list in one step
    int code = MakeUnique(baseName, made, [&](const std::string& host) {
        // Private until it is put in place (ReplaceFile gives it its mode).
        fd = Host().open(host.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) return -1;
        if (!RememberUnfinished(host)) {
            // The list of unfinished files is full: no work file it misses.
            Host().close(fd);
            Host().unlink(host.c_str());
            fd = -1;
            errno = EMFILE;
            return -1;
        }
        return 0;
    });
    file.name = code == 0 ? made : baseName;
    if (code != 0) return code;
    file.fd = fd;
    return 0;
}

int CreateUniqueDirectory(const FileName& baseName, FileName& made) {
    return MakeUnique(baseName, made,
                      [](const std::string& host) { return Host().mkdir(host.c_str(), 0700); });
}

std::string TemporaryDirectory() {
    const char* env = std::getenv("TMPDIR");
    return (env != nullptr && env[0] == '/') ? env : "/tmp";
}

}  // namespace platform
