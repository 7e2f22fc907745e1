// The subcommands: the catalogue's jobs run from a shell, a script or cron,
// without the screens. `yastor list` and `yastor check` read record files;
// the others run the operations the menus run, on the same functions.
//
// Paths are the shell's own (host paths, relative to the current directory).
// Standard output carries only what a command is for; errors are one line on
// standard error naming the file and the cause. Exit statuses: 0 done,
// 1 a failed operation (or, for check, something found), 2 bad arguments.
//
// Each command has a file of its own (exportcommand.cpp, importcommand.cpp,
// sortcommand.cpp, roadmapcommand.cpp, retrievecommand.cpp, listcommand.cpp,
// checkcommand.cpp); what they share is in subcommands.h.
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

int RunSubcommand(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                  std::ostream& err) {
    for (const Command& c : Commands)
        if (!args.empty() && args[0] == c.name)
            return c.run(std::vector<std::string>(args.begin() + 1, args.end()), in, out, err);
    err << "yastor: unknown command\n";
    return platform::ExitUsage;
}

}  // namespace shell
