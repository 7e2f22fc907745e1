// The files the subcommands name: usable record files, whole reads, the
// temporary file of a pipe.
#include <algorithm>
#include <string>
#include <vector>

#include "fileutil/fileutil.h"
#include "platform/codepage.h"
#include "platform/dosfs.h"
#include "platform/runerror.h"
#include "shell/subcommands.h"

namespace shell::commands {

ShellName Typed(const std::string& hostPath) {
    ShellName typed{platform::TerminalSpelling(hostPath), platform::DosPathOfHost(hostPath),
                    platform::FileName::Host(hostPath)};
    // A prompt of the operation answered with this spelling, or with it taken
    // from the current directory, takes the name itself, from wherever the
    // operation then is.
    const platform::FileName given = platform::FileName::Host(platform::AnchoredHostPath(hostPath));
    fileutil::GiveName(typed.dos, given);
    std::string current;
    if (platform::GetCurrentDir(current) == 0)
        fileutil::GiveName(AbsoluteName(current, typed.dos), given);
    return typed;
}

ShellName Default(const std::string& name, const std::string& hostDir) {
    std::string dos = platform::DosPathOfHost(hostDir) + platform::DosPathOfHost(name);
    if (hostDir.empty()) {
        platform::FileName found(dos);
        return {platform::TerminalSpelling(name), std::move(dos), std::move(found)};
    }
    // In the directory exactly as the user gave it: the default's name found
    // in any case there (the one such name; else the name itself).
    std::string last = name;
    std::vector<std::string> names;
    if (platform::ListDirectory(platform::FileName::Host(hostDir), names) == 0 &&
        std::find(names.begin(), names.end(), name) == names.end()) {
        auto folded = [](std::string text) {
            for (char& c : text) c = platform::AsciiLower(c);
            return text;
        };
        std::vector<std::string> others;
        for (const std::string& entry : names)
            if (folded(entry) == folded(name)) others.push_back(entry);
        if (others.size() == 1) last = others.front();
    }
    ShellName given{platform::TerminalSpelling(hostDir + name), std::move(dos),
                    platform::FileName::Host(hostDir + last)};
    fileutil::GiveName(given.dos,
                       platform::FileName::Host(platform::AnchoredHostPath(hostDir + last)));
    return given;
}

ShellName NamedOr(const Arguments& a, size_t index, const std::string& defaultName) {
    return index < a.positional.size() ? Typed(a.positional[index]) : Default(defaultName);
}

// The DOS name of a file taken from the directory `current` (a DOS path),
// so that it names the same file after a change of directory.
std::string AbsoluteName(const std::string& current, const std::string& dosName) {
    if (!dosName.empty() && (dosName[0] == '\\' || dosName.rfind("C:\\", 0) == 0)) return dosName;
    return current + (current.empty() || current.back() == '\\' ? "" : "\\") + dosName;
}

// Whether an entry found is a regular file a command may use; the cause goes
// to `error`.
bool UsableEntry(const platform::DosSearchEntry& info, std::string& error) {
    if (info.attr & platform::AttrDirectory) {
        error = "is a directory";
        return false;
    }
    if (info.attr & platform::AttrSystem) {
        error = "is not a regular file";
        return false;
    }
    return true;
}

// Whether a record file the command needs can be used: it exists and is a
// regular file (its entry in `info`). The cause goes to `error`.
bool UsableRecordFile(const ShellName& file, std::string& error, platform::LocatedFile& found) {
    int code = platform::LocateName(file.name, found);
    if (code == 0 && !found.exists) code = found.missing;
    if (code != 0) {
        error = platform::RunErrorMeaning(code);
        return false;
    }
    return UsableEntry(found.entry, error);
}

int ReadOpenFile(platform::DosFile& file, std::string& bytes) {
    int code = 0;
    int64_t size = 0;
    platform::FileSize(file, size);
    bytes.assign(static_cast<size_t>(size > 0 ? size : 0) + 1, '\0');
    size_t have = 0;
    for (;;) {
        if (have == bytes.size()) bytes.resize(bytes.size() * 2 + 65536);
        size_t got = 0;
        code = platform::ReadFile(file, bytes.data() + have, bytes.size() - have, got);
        if (code != 0 || got == 0) break;
        have += got;
    }
    bytes.resize(code == 0 ? have : 0);
    platform::CloseFile(file);
    return code;
}

// Reads a whole record file. Only regular files are read; the cause of a
// failure goes to `error`.
bool ReadRecordBytes(const ShellName& file, std::string& bytes, std::string& error) {
    platform::LocatedFile found;
    if (!UsableRecordFile(file, error, found)) return false;
    platform::DosFile opened;
    int code = platform::OpenLocated(opened, found, platform::OpenMode::Read);
    if (code == 0) code = ReadOpenFile(opened, bytes);
    if (code != 0) error = platform::RunErrorMeaning(code);
    return code == 0;
}

bool IsDirectory(const std::string& hostPath) {
    platform::DosSearchEntry info;
    return platform::GetFileInfo(platform::FileName::Host(hostPath), info) == 0 &&
           (info.attr & platform::AttrDirectory) != 0;
}

std::string DirectoryOf(const std::string& hostPath) {
    const size_t slash = hostPath.rfind('/');
    return slash == std::string::npos ? "" : hostPath.substr(0, slash + 1);
}

bool DirectoryToMakeIn(const std::string& hostPath, std::string& error) {
    const std::string dir = DirectoryOf(hostPath);
    if (dir.empty()) return true;
    platform::DosSearchEntry info;
    const int code = platform::GetFileInfo(platform::FileName::Host(dir), info);
    if (code != 0) {
        error = code == platform::ErrFileNotFound || code == platform::ErrPathNotFound
                    ? "no directory " + dir
                    : dir + ": " + platform::RunErrorMeaning(code);
        return false;
    }
    if (!(info.attr & platform::AttrDirectory)) {
        error = dir + " is not a directory";
        return false;
    }
    return true;
}

RecordStream::~RecordStream() {
    if (open) platform::CloseFile(file);
}

bool OpenRecordStream(RecordStream& stream, const ShellName& file, std::istream& in,
                      std::string& error) {
    if (file.shown == "-") {
        stream.in = &in;
        return true;
    }
    // Read is the file found, only while it is still that file.
    platform::LocatedFile found;
    if (!UsableRecordFile(file, error, found)) return false;
    const int code = platform::OpenLocated(stream.file, found, platform::OpenMode::Read);
    if (code != 0) {
        error = platform::RunErrorMeaning(code);
        return false;
    }
    stream.open = true;
    return true;
}

bool ReadRecordStream(RecordStream& stream, char* to, size_t size, size_t& got,
                      std::string& error) {
    got = 0;
    if (stream.in != nullptr) {
        // A pipe gives what it has: read on until the block is full or it ends.
        while (got < size && stream.in->read(to + got, static_cast<std::streamsize>(size - got)))
            got = size;
        if (got < size) got += static_cast<size_t>(stream.in->gcount());
        if (stream.in->bad()) {
            error = platform::RunErrorMeaning(platform::ErrReadError);
            return false;
        }
        return true;
    }
    while (got < size) {
        size_t part = 0;
        const int code = platform::ReadFile(stream.file, to + got, size - got, part);
        if (code != 0) {
            error = platform::RunErrorMeaning(code);
            return false;
        }
        if (part == 0) break;
        got += part;
    }
    return true;
}

// A file of this run's own in the temporary directory for a text that goes
// to or comes from a pipe: made exclusively and readable by the user alone,
// removed when the object goes, and by the signal handlers on the way out
// if the program is ended meanwhile (it is on the list of unfinished files).
PipeFile::PipeFile(const std::string& baseName) {
    if (baseName.empty()) return;  // no pipe: nothing to make
    platform::DosFile file;
    const std::string base = platform::TemporaryDirectory() + "/" + baseName;
    if (platform::CreateUniqueFile(file, platform::FileName::Host(base)) != 0) return;
    name = file.name;
    platform::CloseFile(file);
}

bool CopyFromStream(std::istream& in, const platform::FileName& name) {
    platform::DosFile file;
    if (platform::OpenFile(file, name, platform::OpenMode::Create) != 0) return false;
    char block[65536];
    bool ok = true;
    while (ok && in) {
        in.read(block, sizeof block);
        const auto got = static_cast<size_t>(in.gcount());
        if (got > 0 && platform::WriteFile(file, block, got) != 0) ok = false;
    }
    if (in.bad()) ok = false;
    return platform::CloseFile(file) == 0 && ok;
}

bool RecordFileFromInput(std::istream& in, PipeFile& pipe, const char* command, std::ostream& err) {
    if (!pipe.name.empty() && CopyFromStream(in, pipe.name)) return true;
    err << "yastor " << command << ": cannot keep standard input in a temporary file in "
        << platform::TerminalSpelling(platform::TemporaryDirectory()) << "\n";
    return false;
}

PipeFile::~PipeFile() {
    if (!name.empty()) platform::EraseFile(name);
}

}  // namespace shell::commands
