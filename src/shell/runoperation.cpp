// A subcommand running an operation of the screens without them.
#include <algorithm>
#include <string>
#include <utility>

#include "console/console.h"
#include "fileutil/fileutil.h"
#include "output/output.h"
#include "platform/codepage.h"
#include "platform/dosfs.h"
#include "platform/keys.h"
#include "platform/progressbar.h"
#include "platform/runerror.h"
#include "platform/screen.h"
#include "shell/subcommands.h"

namespace shell::commands {

namespace {

// The program state that start-up gives the screens: the current directory
// as home and work directory, the console as output device.
void PrepareOperation() {
    std::string current;
    int code = platform::GetCurrentDir(current);
    if (code != 0) platform::RaiseRunError(code, "current directory");
    fileutil::HomeDirectory = current;
    fileutil::WorkDirectory = current;
    output::SelectDevice("", 'C');
    console::ResetConsoleState();
    console::ClearResult();
    platform::ResetScreen();
}

}  // namespace

// Runs an operation of the screens; a run-time error it raises is one line
// naming the file and the cause, and status 1. The screens' record counter
// drives a progress bar on standard error (total 0 when not known).
int RunOperation(const char* command, int64_t total, std::ostream& err,
                 const std::function<int()>& operation) {
    struct ProgressScope {
        ProgressScope(const std::string& label, int64_t total) {
            platform::BeginProgress(label, total);
            console::SetCounterHook([](int32_t count) { platform::UpdateProgress(count); });
        }
        ~ProgressScope() {
            console::SetCounterHook(nullptr);
            platform::EndProgress();
            console::Unattended = false;
        }
    };
    try {
        PrepareOperation();
        ProgressScope progress(std::string("yastor ") + command, total);
        console::Unattended = true;
        const int status = operation();
        // Said once: a record file written without its lock.
        const console::OnceNote note = console::TakeOnceNote();
        if (!note.text.empty())
            err << "yastor " << command << ": " << note.text << platform::ShellFileName(note.file)
                << " (the file system keeps no locks: another instance may write it too)\n";
        return status;
    } catch (const platform::RunError& e) {
        output::AbandonDevice();
        platform::RemoveUnfinishedFiles();
        err << "yastor " << command << ": "
            << (e.file.empty() ? "" : platform::ShellFileName(e.file) + ": ")
            << platform::RunErrorMeaning(e.code) << (e.detail.empty() ? "" : "; " + e.detail)
            << "\n";
    } catch (const platform::ScriptExhausted&) {
        err << "yastor " << command << ": the operation asked for a key\n";
    }
    return platform::ExitRunError;
}

// The failure the screens put on the result line, as one line of a command.
std::string ResultLine(const std::vector<const ShellName*>& names) {
    const std::string text = console::PendingResult();
    // Each name as the operation spelled it (its DOS path, or that path as a
    // screen shows it), the longest first where one holds another.
    // A screen names a file from the current directory too.
    std::string current;
    platform::GetCurrentDir(current);
    std::vector<std::pair<std::string, const ShellName*>> spellings;
    for (const ShellName* name : names) {
        for (const std::string& dos : {name->dos, AbsoluteName(current, name->dos)}) {
            spellings.emplace_back(dos, name);
        }
    }
    std::sort(spellings.begin(), spellings.end(),
              [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
    std::string line, plain;
    auto flush = [&]() {
        line += platform::TerminalSpelling(platform::Cp437ToUtf8(plain));
        plain.clear();
    };
    for (size_t at = 0; at < text.size();) {
        const auto found = std::find_if(spellings.begin(), spellings.end(), [&](const auto& s) {
            return !s.first.empty() && text.compare(at, s.first.size(), s.first) == 0;
        });
        if (found == spellings.end()) {
            plain += text[at++];
            continue;
        }
        flush();
        line += found->second->shown;
        at += found->first.size();
    }
    flush();
    return line;
}

int ReportedFailure(const char* command, std::ostream& err,
                    const std::vector<const ShellName*>& names) {
    err << "yastor " << command << ": " << ResultLine(names) << "\n";
    return platform::ExitRunError;
}

}  // namespace shell::commands
