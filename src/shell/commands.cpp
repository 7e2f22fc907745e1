// The subcommands: the catalogue's jobs run from a shell, a script or cron,
// without the screens. `yastor list` and `yastor check` read record files;
// the others run the operations the menus run, on the same functions.
//
// Paths are the shell's own (host paths, relative to the current directory).
// Standard output carries only what a command is for; errors are one line on
// standard error naming the file and the cause. Exit statuses: 0 done,
// 1 a failed operation (or, for check, something found; also a failed write
// to standard output, for every command), 2 bad arguments (check: a file it
// could not read).
//
// Each command has a file of its own (exportcommand.cpp, importcommand.cpp,
// sortcommand.cpp, roadmapcommand.cpp, retrievecommand.cpp, listcommand.cpp,
// checkcommand.cpp); what they share is in subcommands.h.
#include <algorithm>
#include <cstdint>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "platform/runerror.h"
#include "shell/shell.h"
#include "shell/subcommands.h"

namespace shell {

namespace {

using namespace commands;

struct Command {
    const char* name;
    int (*run)(const std::vector<std::string>&, std::istream&, std::ostream&, std::ostream&);
};

const Command Commands[] = {
    {"export", ExportCommand},   {"import", ImportCommand},     {"sort", SortCommand},
    {"roadmap", RoadMapCommand}, {"retrieve", RetrieveCommand}, {"list", ListCommand},
    {"check", CheckCommand},     {"fill", FillCommand},
};

}  // namespace

bool IsSubcommand(const std::string& word) {
    for (const Command& c : Commands)
        if (word == c.name) return true;
    return false;
}

std::string SubcommandNames() {
    std::string names;
    for (const Command& c : Commands) names += (names.empty() ? "" : " ") + std::string(c.name);
    return names;
}

std::string NearestSubcommand(const std::string& word) {
    // The fewest single-character edits (insert, delete, change, swap two
    // neighbours) that make the word a command's name.
    auto distance = [](const std::string& a, const std::string& b) {
        std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
        for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
        for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
        for (size_t i = 1; i <= a.size(); ++i)
            for (size_t j = 1; j <= b.size(); ++j) {
                d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1,
                                    d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
                if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                    d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        return d[a.size()][b.size()];
    };
    std::string nearest;
    size_t best = SIZE_MAX;
    for (const Command& c : Commands) {
        const size_t d = distance(word, c.name);
        if (d < best) best = d, nearest = c.name;
    }
    return nearest;
}

int RunSubcommand(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                  std::ostream& err) {
    for (const Command& c : Commands)
        if (!args.empty() && args[0] == c.name) {
            int status =
                c.run(std::vector<std::string>(args.begin() + 1, args.end()), in, out, err);
            // What was for standard output did not all get there (a full disk,
            // a closed pipe ignored): the command failed, whatever it did.
            if (!out.flush() && status == platform::ExitOk) {
                err << "yastor " << c.name << ": cannot write to standard output\n";
                status = platform::ExitRunError;
            }
            return status;
        }
    err << "yastor: unknown command\n";
    return platform::ExitUsage;
}

}  // namespace shell
