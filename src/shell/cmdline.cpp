// The command line: yastor [--keys FILE] [--screen FILE] [DIR], --help
// (options, main keys, files, exit statuses; the man page docs/yastor.1 says
// the same at length), --version. Starts the real terminal, or in batch mode (--keys) takes the
// keys from a script and needs no terminal; ends every run with the
// terminal restored and one line on standard error for a run-time error.
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <new>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "output/output.h"
#include "platform/dosfs.h"
#include "platform/keys.h"
#include "platform/runerror.h"
#include "platform/screen.h"
#include "platform/signals.h"
#include "platform/terminal.h"
#include "shell/shell.h"
#include "shell/subcommands.h"
#include "shell/version.h"

namespace shell {

namespace {

// The words between @ signs are places that UsageText fills in. Each must be spelled as in its
// table there.
const char* const Usage =
    "usage: yastor [--keys FILE] [--screen FILE] [DIR]\n"
    "       yastor COMMAND [ARGUMENTS]   (yastor COMMAND --help describes it)\n"
    "\n"
    "A full-screen 80x25 catalogue of HTML essays: record files, a data-entry\n"
    "form, a sort, text import and export, HTM retrieval and road-map pages.\n"
    "\n"
    "Options:\n"
    "  DIR            directory to work in (current again when the program ends)\n"
    "  --keys FILE    batch mode: read the keys from FILE ('-' for standard input)\n"
    "                 instead of the terminal; names such as F1 Enter Esc Down\n"
    "                 \"text\" Alt+D Ctrl+C, '#' starts a comment\n"
    "  --screen FILE  write the final 80x25 screen to FILE as 25 lines of text\n"
    "                 (a relative FILE is taken from the start directory)\n"
    "  -h, --help     show this help and exit\n"
    "  --version      show the version and exit\n"
    "  COMMAND        one job without the screens, on host paths: @COMMANDS@\n"
    "\n"
    "Main keys:\n"
    "  any key        leaves the title panel\n"
    "  menus          F1..F10 choose an item, arrows move the bar, Enter or Space\n"
    "                 choose it; Esc or Ctrl+Z chooses F1, the way back (at the\n"
    "                 main menu it ends the program); row 24 shows the result of\n"
    "                 the last operation until the next key\n"
    "  pop-ups        at every menu: Alt+D directory, Alt+L change directory,\n"
    "                 Alt+C mass copy, Alt+E erase files, Alt+J combine files\n"
    "                 (combine erases each source once it is in the output)\n"
    "  fields         Enter, Up, Down, PgUp, PgDn move between fields; Esc or\n"
    "                 Ctrl+Z ends the form or path prompt, keeping what was\n"
    "                 typed; F4 clears a field, Ins toggles insert\n"
    "  data entry     A add, D mark or unmark for removal, E edit, F find,\n"
    "                 G go to, H help, N next, P previous, X or Esc leave\n"
    "                 (marked records are removed on leaving)\n"
    "\n"
    "Files (offered at a path prompt first, in DIR unless another is typed;\n"
    "the subcommands take them when no name is given):\n"
    "  @ESSAYS@, @PROJECTS@   essay and project records\n"
    "  @ESSAYTEXT@, @PROJECTTEXT@   fixed-column text of the records\n"
    "  @MAP1@ .. @MAP4@   road maps by file name, author, project, topic\n"
    "  NAME.BAK       the version an import, sort or compaction replaced\n"
    "  NAME~PID-N     a work file of this run's own beside the file it rebuilds,\n"
    "                 removed when the run ends, even on a signal\n"
    "  A name typed at a prompt is used as typed when it exists, else the one\n"
    "  name that differs from it only in case; a new file gets the name as\n"
    "  given, never beside one that differs only in case.\n"
    "\n"
    "Exit status:\n"
    "  0      the program ended normally\n"
    "  1      a run-time error (one line on standard error names it and the file)\n"
    "  2      a usage error, a bad key script, or a terminal that cannot show\n"
    "         the screen (TERM=dumb or not set, not a terminal)\n"
    "  3      the key script ran out before the program ended\n"
    "  128+N  ended by signal N (SIGTERM, SIGHUP, SIGINT, SIGPIPE, ...)\n"
    "  A COMMAND exits 0 when done, 1 when it failed or could not write its\n"
    "  output (check: found something), 2 for bad arguments (check: a file it\n"
    "  could not read) or a word that is no command.\n"
    "\n"
    "See yastor(1).\n";

// The usage text with the subcommands' and the default files' names in it.
std::string UsageText() {
    // Works on a copy, so the text with the marks stays as it is for another call.
    std::string text = Usage;
    const std::pair<const char*, std::string> names[] = {
        {"@COMMANDS@", SubcommandNames()},  {"@ESSAYS@", EssayDataName},
        {"@PROJECTS@", ProjectDataName},    {"@ESSAYTEXT@", EssayTextName},
        {"@PROJECTTEXT@", ProjectTextName}, {"@MAP1@", MapPageNames[0]},
        {"@MAP4@", MapPageNames[3]}};
    for (const auto& [mark, name] : names) {
        // Only the first occurrence is replaced. A mark missing from the text would make find
        // return npos and replace throw out_of_range, so a mark taken out of Usage must leave the
        // table as well.
        const size_t at = text.find(mark);
        text.replace(at, std::strlen(mark), name);
    }
    return text;
}

// Reads standard input to its end for "-", so the keys must all be there before the program
// starts. Returns false only when a named file cannot be opened.
bool ReadWhole(const std::string& name, std::string& text) {
    if (name == "-") {
        text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
        return true;
    }
    std::ifstream in(name, std::ios::binary);
    if (!in) return false;
    std::ostringstream ss;
    // An empty file sets the fail bit of ss, but str() still gives an empty text, so it counts as
    // read.
    ss << in.rdbuf();
    text = ss.str();
    return true;
}

// An empty name means that no screen was asked for. A failed write is told on standard error and
// leaves the exit status as it is.
void WriteScreen(const std::string& name) {
    if (name.empty()) return;
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out << platform::ScreenUtf8() << '\n';
    if (!out) std::cerr << "yastor: cannot write the screen to " << name << "\n";
}

}  // namespace

// Passes on a last line that has no line end, which would otherwise be lost. The buffer behind to_
// must still exist at this point.
WholeLineBuffer::~WholeLineBuffer() {
    Pass();
}

// Takes a single character. An end-of-file argument carries none, so nothing is stored and a value
// that means success is returned.
WholeLineBuffer::int_type WholeLineBuffer::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    line_.push_back(traits_type::to_char_type(c));
    if (c == '\n') Pass();
    return c;
}

// Passes a line on as soon as its end is seen: of "a\nb" the "a\n" goes out now and the "b" waits
// for the rest of its line. The whole count is reported as taken, since what is held back is kept
// in line_.
std::streamsize WholeLineBuffer::xsputn(const char* text, std::streamsize count) {
    for (std::streamsize i = 0; i < count; ++i) {
        line_.push_back(text[i]);
        if (text[i] == '\n') Pass();
    }
    return count;
}

// Hands the line on in one call, so that a message built from many small pieces is not written
// piece by piece. The sync pushes it out at once.
void WholeLineBuffer::Pass() {
    if (line_.empty()) return;
    to_->sputn(line_.data(), static_cast<std::streamsize>(line_.size()));
    to_->pubsync();
    line_.clear();
}

// Sorts out what is to be run in this order: a subcommand, a mistyped one, then the options and
// the directory. For the screens it sets up the keys or the terminal, calls RunProgram, turns the
// exceptions caught into a message and a status, and cleans up before anything is printed.
int ProgramMain(int argc, char** argv) {
    // Batch mode and the subcommands too: an ending signal takes the
    // unfinished files away, a file-size limit is a write error.
    platform::InstallSignalHandlers();
    // Tested before the options are read, so that a subcommand gets all its arguments untouched,
    // its own --help among them.
    if (argc > 1 && IsSubcommand(argv[1])) {
        // Declared before the stream that uses it, so it is destroyed after it and can still pass
        // on an unfinished line.
        WholeLineBuffer lines(std::cerr.rdbuf());
        std::ostream err(&lines);
        // The list starts at argv[1], so its first entry is the subcommand's own word.
        return RunSubcommand(std::vector<std::string>(argv + 1, argv + argc), std::cin, std::cout,
                             err);
    }
    // A first word that is no option, no path and no directory here is a
    // command mistyped, not a directory to work in.
    if (argc > 1 && argv[1][0] != '-' && std::strchr(argv[1], '/') == nullptr && argv[1][0] &&
        !commands::IsDirectory(argv[1])) {
        std::cerr << "yastor: " << argv[1] << " is not a command (did you mean yastor "
                  << NearestSubcommand(argv[1]) << "?); yastor --help lists them\n";
        return platform::ExitUsage;
    }
    std::string keysFile, screenFile;
    bool haveKeys = false;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Answered as soon as it is reached: an error in an earlier word wins, while later words
        // are not looked at. After --keys or --screen the word is taken as a file name instead.
        if (a == "--help" || a == "-h" || a == "--version") {
            std::cout << (a == "--version" ? std::string("yastor ") + Version + "\n" : UsageText());
            // The flush brings out a write error, such as a full disk, while the exit status can
            // still tell of it.
            if (!std::cout.flush()) {
                std::cerr << "yastor: cannot write to standard output\n";
                return platform::ExitRunError;
            }
            return platform::ExitOk;
        }
        if (a == "--keys" || a == "--screen") {
            if (i + 1 >= argc) {
                std::cerr << "yastor: " << a << " needs a file name\n" << UsageText();
                return platform::ExitUsage;
            }
            (a == "--keys" ? keysFile : screenFile) = argv[++i];
            if (a == "--keys") haveKeys = true;
            continue;
        }
        // A single "-" is let through as a directory name, and "--" is left for the next test.
        if (a.size() > 1 && a[0] == '-' && a != "--") {
            std::cerr << "yastor: unknown option " << a << "\n" << UsageText();
            return platform::ExitUsage;
        }
        if (a == "--") {
            // Whatever follows "--" is taken as a directory, even when it starts with "-".
            for (++i; i < argc; ++i) positional.push_back(argv[i]);
            break;
        }
        positional.push_back(a);
    }
    if (positional.size() > 1) {
        std::cerr << "yastor: only one directory may be given\n" << UsageText();
        return platform::ExitUsage;
    }

    // The screen file is named from where the program started, whatever
    // directory is current when it ends.
    screenFile = platform::AnchoredHostPath(screenFile);

    if (haveKeys) {
        std::string script, error;
        std::vector<platform::PcKey> keys;
        // Read before RunProgram is called, so a relative key file is found from the start
        // directory.
        if (!ReadWhole(keysFile, script)) {
            std::cerr << "yastor: cannot read the key file " << keysFile << "\n";
            return platform::ExitUsage;
        }
        // The whole script is parsed before the first key is used, so a mistake near its end stops
        // the run before anything has been done.
        if (!platform::ParseKeyScript(script, keys, &error)) {
            std::cerr << "yastor: " << keysFile << ": " << error << "\n";
            return platform::ExitUsage;
        }
        platform::UseScriptKeys(std::move(keys));
    } else {
        std::string error;
        // When the terminal cannot be started the function returns here, without reaching
        // StopTerminal or writing the screen file.
        if (!platform::StartTerminal(error)) {
            std::cerr << "yastor: " << error << "\n";
            return platform::ExitUsage;
        }
    }

    // Null when no directory was given. Otherwise it points into positional, which must stay
    // unchanged while the program runs.
    const std::string* dir = positional.empty() ? nullptr : &positional[0];
    int status = platform::ExitOk;
    std::string failure;
    // Each handler sets both a message and a status. The message also serves as the sign, further
    // down, that the run was cut short.
    try {
        status = RunProgram(dir);
    } catch (const platform::RunError& e) {
        failure = e.message;
        status = platform::ExitRunError;
    } catch (const platform::ScriptExhausted&) {
        failure = "the key script ran out of keys before the program ended";
        status = platform::ExitScriptExhausted;
    } catch (const std::bad_alloc&) {
        // The error is built only for its text, so running out of memory reads the same here as
        // when it is raised as a run-time error.
        failure = platform::RunError(platform::ErrOutOfMemory, "").message;
        status = platform::ExitRunError;
    }
    if (!failure.empty()) {
        // A report cut short leaves its file as it was; so does every other
        // file the run was writing anew.
        output::AbandonDevice();
        platform::RemoveUnfinishedFiles();
    }
    // Comes before the messages below, so that they appear on the restored terminal. In batch mode
    // no terminal was started, so there is none to stop.
    if (!haveKeys) platform::StopTerminal();
    // Done after a failure too, so the file shows the screen as it stood when the run ended.
    WriteScreen(screenFile);
    if (!failure.empty()) std::cerr << "yastor: " << failure << "\n";
    // Printed whether or not the run failed, and without changing the status.
    if (!ExitNotice.empty()) std::cerr << "yastor: " << ExitNotice << "\n";
    return status;
}

}  // namespace shell
