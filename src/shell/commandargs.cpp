// The subcommands' arguments: options and names parsed, usage, defaults.
#include <string>

#include "platform/runerror.h"
#include "shell/shell.h"
#include "shell/subcommands.h"
#include "sort/sort.h"

namespace shell::commands {

// Splits args into options and positional names. Options in `withValue` take
// a value, the next argument or after '=' (--format=json); the others are
// flags; -h is --help; anything else starting with '-' (but "-" itself,
// standard input or output) is an error.
Arguments ParseArguments(const std::vector<std::string>& args, const std::set<std::string>& flags,
                         const std::set<std::string>& withValue) {
    Arguments parsed;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--") {
            parsed.positional.insert(parsed.positional.end(), args.begin() + i + 1, args.end());
            break;
        }
        if (a.size() > 1 && a[0] == '-') {
            const size_t equals = a.rfind("--", 0) == 0 ? a.find('=') : std::string::npos;
            const std::string name = a == "-h" ? "--help" : a.substr(0, equals);
            if (withValue.count(name)) {
                if (equals != std::string::npos) {
                    parsed.options[name] = a.substr(equals + 1);
                    parsed.values[name].push_back(parsed.options[name]);
                    continue;
                }
                if (i + 1 >= args.size()) {
                    parsed.error = name + " needs a value";
                    return parsed;
                }
                parsed.options[name] = args[++i];
                parsed.values[name].push_back(args[i]);
            } else if (flags.count(name) || name == "--help") {
                if (equals != std::string::npos) {
                    parsed.error = name + " takes no value";
                    return parsed;
                }
                parsed.options[name] = "";
            } else {
                parsed.error = "unknown option " + name;
                return parsed;
            }
            continue;
        }
        parsed.positional.push_back(a);
    }
    return parsed;
}

// A name that would be made holding * or ?: no file should carry one (the
// shell left it unexpanded, or it is a slip).
bool IsPattern(const std::string& hostPath) {
    const size_t slash = hostPath.rfind('/');
    const std::string last = slash == std::string::npos ? hostPath : hostPath.substr(slash + 1);
    return last.find_first_of("*?") != std::string::npos;
}

std::string DefaultFileOf(FileKind kind) {
    return kind == FileKind::Essays ? EssayDataName : ProjectDataName;
}

// For --help the usage on standard output; for a bad argument one line and
// the usage on standard error. The status to end with, or -1 to go on.
int UsageStatus(const Arguments& a, const char* command, const char* usage, std::ostream& out,
                std::ostream& err) {
    if (a.options.count("--help")) {
        out << usage;
        return platform::ExitOk;
    }
    if (!a.error.empty()) {
        err << "yastor " << command << ": " << a.error << "\n" << usage;
        return platform::ExitUsage;
    }
    return -1;
}

FileKind KindOf(const Arguments& a) {
    return a.options.count("--projects") ? FileKind::Projects : FileKind::Essays;
}

// The sort keys of the essay file by name.
const std::map<std::string, uint8_t>& EssayKeys() {
    static const std::map<std::string, uint8_t> keys = {{"name", sort::KeyFileName},
                                                        {"author", sort::KeyAuthor},
                                                        {"project", sort::KeyProject},
                                                        {"topic", sort::KeyTopic}};
    return keys;
}

}  // namespace shell::commands
