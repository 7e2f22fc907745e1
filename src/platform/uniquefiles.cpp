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
// directory) and gives its host path and the last component of baseName.
int ResolveNewName(std::string_view baseName, std::string& hostDir, std::string& name,
                   std::string& dosDir) {
    std::string_view dirPart, last;
    SplitSearchPath(baseName, dirPart, last);
    if (last.empty()) return ErrPathNotFound;
    Resolved dir;
    int code = Resolve(dirPart, dir);
    if (code != 0) return code;
    if (!dir.exists) return dir.error == EACCES ? ErrAccessDenied : ErrPathNotFound;
    if (!S_ISDIR(dir.info.st_mode)) return ErrPathNotFound;
    hostDir = dirPart.empty() ? std::string() : dir.host;
    name = HostSpellingOf(last);
    dosDir.assign(dirPart);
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

// Makes a new entry under baseName with the next free suffix: make(hostPath)
// returns 0 or -1 with errno (EEXIST moves on to the next suffix).
template <typename Make>
int MakeUnique(std::string_view baseName, std::string& dosName, Make&& make) {
    std::string hostDir, name, dosDir;
    int code = ResolveNewName(baseName, hostDir, name, dosDir);
    if (code != 0) return code;
    for (int attempt = 0; attempt < MaxUniqueTries; ++attempt) {
        std::string unique = UniqueName(name, NextUniqueSuffix());
        if (make(Join(hostDir, unique)) == 0) {
            dosName = dosDir + DosComponentOf(unique);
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

int FindLeftWorkFiles(std::string_view dosDirectory, std::vector<LeftWorkFile>& found) {
    found.clear();
    std::vector<std::string> names;
    int code = ListDirectory(dosDirectory, names);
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

int CreateUniqueFile(DosFile& file, std::string_view baseName) {
    file.fd = -1;
    int fd = -1;
    std::string dosName;
    EndingSignalsHeld held;  // made and on the unfinished list in one step
    int code = MakeUnique(baseName, dosName, [&](const std::string& host) {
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
    file.name = code == 0 ? dosName : std::string(baseName);
    if (code != 0) return code;
    file.fd = fd;
    return 0;
}

int CreateUniqueDirectory(std::string_view baseName, std::string& dosName) {
    return MakeUnique(baseName, dosName,
                      [](const std::string& host) { return Host().mkdir(host.c_str(), 0700); });
}

std::string TemporaryDirectory() {
    const char* env = std::getenv("TMPDIR");
    return DosPathOfHost((env != nullptr && env[0] == '/') ? env : "/tmp");
}

}  // namespace platform
