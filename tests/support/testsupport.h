// Helpers shared by the tests: temporary directory trees, file bytes, the
// screen model read back as text, scripted keys.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

// A fresh directory under the tests' own short root in /tmp (never $TMPDIR,
// so paths have one length everywhere), removed with everything in it
// (write bits restored first) when the object goes. Also restores the working
// directory that was current when it was made.
struct TempDir {
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string path;                                  // host path, no trailing slash
    std::string Host(std::string_view rel) const;      // path + "/" + rel
    std::string Dos(std::string_view rel = "") const;  // "C:\TMP\...\rel" in real case
    std::string saved_cwd;
};

// A directory whose files the test process may read but not write, even as
// root: made empty, filled through Host(), then Seal()ed. For an ordinary
// user the write bits go; root, whom the bits do not stop, gets a read-only
// file system mounted there (a tmpfs remounted read-only). Seal() returns
// false, with the reason, where neither works (root without the right to
// mount); the test then skips.
struct ReadOnlyDir {
    explicit ReadOnlyDir(std::string hostPath);
    ~ReadOnlyDir();
    ReadOnlyDir(const ReadOnlyDir&) = delete;
    ReadOnlyDir& operator=(const ReadOnlyDir&) = delete;
    bool Seal(std::string& why);
    std::string path;
    bool mounted = false;
    bool sealed = false;
};

// The rest of a scope as an ordinary user, as permissions see it: a process
// running as root sets its effective user and group to nobody's (65534) and
// takes root back at the end; one that is not root is an ordinary user
// already and stays as it is. Active() is false, with the reason, where
// root cannot drop its ids; the test then skips. GiveAway hands a tree to
// that user first (its own directory), where the process may.
struct OrdinaryUser {
    OrdinaryUser();
    ~OrdinaryUser();
    OrdinaryUser(const OrdinaryUser&) = delete;
    OrdinaryUser& operator=(const OrdinaryUser&) = delete;
    bool Active(std::string& why) const;
    bool dropped = false;
    std::string failure;
};
constexpr unsigned NobodyId = 65534;
void GiveAway(const std::string& hostPath);

// Host path to DOS path: "/tmp/x/a.txt" -> "C:\tmp\x\a.txt", UTF-8 names in
// code page 437 (platform::DosPathOfHost).
std::string DosPath(std::string_view hostPath);

// A word for sh: s in single quotes.
std::string ShellQuote(std::string_view s);

void WriteFile(const std::string& hostPath, std::string_view bytes);
std::string ReadFile(const std::string& hostPath);  // empty when missing
bool Exists(const std::string& hostPath);
int64_t SizeOf(const std::string& hostPath);  // -1 when missing
void MakeDir(const std::string& hostPath);
// The names in a directory, sorted ("." and ".." left out).
std::vector<std::string> Names(const std::string& hostDir);
// The program's work files named after base in a directory: the names
// base + "~" + a unique suffix.
std::vector<std::string> WorkFiles(const std::string& hostDir, std::string_view base);

// The screen model: one whole-screen row (1..25) as its 80 bytes; a piece
// of it; the attribute of a cell.
std::string Row(int row);
std::string At(int col, int row, int length);
uint8_t AttrAt(int col, int row);
std::string ScreenDump();  // 25 rows, for failure messages

// Scripted keys (see platform::ParseKeyScript for the names).
void Keys(std::string_view script);
// The quoted key-script word that types text (its quotes doubled).
std::string Typed(std::string_view text);

}  // namespace testsupport
