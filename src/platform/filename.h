// The name a file operation is handed: either a DOS path (what a person
// typed, a default name, what a test hands in), found as dosfs.h says, or a
// host path (a located file's, the file an open or a new work file is on),
// taken exactly as the host spells it and never looked up in another case.
// A plain string is a DOS path; a host path says so (FileName::Host, or a
// located file itself).
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace platform {

struct LocatedFile;

class FileName {
   public:
    FileName() = default;
    FileName(const char* dosPath) : text_(dosPath) {}
    FileName(std::string dosPath) : text_(std::move(dosPath)) {}
    FileName(std::string_view dosPath) : text_(dosPath) {}
    // The host path of the file found.
    FileName(const LocatedFile& found);
    static FileName Host(std::string hostPath) {
        FileName name(std::move(hostPath));
        name.host_ = true;
        return name;
    }

    bool IsHost() const { return host_; }
    bool empty() const { return text_.empty(); }
    void clear() { *this = FileName(); }
    // The path as given: a DOS path, or with IsHost the host path.
    const std::string& Text() const { return text_; }
    bool operator==(const FileName&) const = default;

   private:
    std::string text_;
    bool host_ = false;
};

// A name in the directory dir (one ending in a separator, "" for the
// current one, as DirectoryOfFile gives it), of dir's kind: name is a DOS
// component after a DOS path, the host's bytes after a host path.
FileName operator+(const FileName& dir, std::string_view name);
// The last name of a path in the path's own spelling.
std::string LastName(const FileName& name);
// The folder a path names its file in, as named (links not followed), of the
// path's kind and ending in its separator; "" (a DOS path) for none.
FileName FolderPart(const FileName& name);

// The name as a screen shows it (code page 437, "C:\..." when absolute).
std::string ShownFileName(const FileName& name);
// The name as the shell spells it, for a line to a UTF-8 terminal (see
// ShellSpelling in dosfs.h).
std::string ShellFileName(const FileName& name);

}  // namespace platform
