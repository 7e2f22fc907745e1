// The program shell: command line, start-up, the title panel, the main menu
// and its sort and road-map sub-menus, shut-down.
//
// Order: ProgramMain parses the command line, starts the terminal (or the
// key script in batch mode), then StartUp, TitlePanel, the main loop over
// MainMenu, ShutDown; a run-time error anywhere ends the run with its code.
#pragma once

#include <cstdint>
#include <istream>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

namespace shell {

// The files the screens offer, and the subcommands take by default: the
// record files, their texts, the road maps by file name, author, project
// and topic.
constexpr const char* EssayDataName = "HTMLS.ZKB";
constexpr const char* ProjectDataName = "Projects.ZKB";
constexpr const char* EssayTextName = "HTMLS.Txt";
constexpr const char* ProjectTextName = "Projects.Txt";
constexpr const char* MapPageNames[4] = {"1Yastor.HTM", "2Yastor.HTM", "3Yastor.HTM",
                                         "4Yastor.HTM"};

extern bool QuitFlag;
extern bool SubMenuDone;
// A line for standard error once the terminal is restored, left by a run
// that ended normally but has something to say (empty: nothing).
extern std::string ExitNotice;

void StartUp(const std::string* directoryArgument);
void TitlePanel();
void CentreLine(const std::string& text, int row);
void MainMenu();
void SortMenu();
void RoadMapMenu();
// Goes back to HomeDirectory and leaves the screen cleared, bright white on
// black. A start directory renamed or removed meanwhile only leaves a notice.
void ShutDown();

// Runs the whole program on the current key source; returns the exit status.
int RunProgram(const std::string* directoryArgument);

int ProgramMain(int argc, char** argv);

// The subcommands (yastor list, yastor check, ...): whether a word names one,
// and running one on its arguments (args[0] is the command's name); returns
// the exit status.
bool IsSubcommand(const std::string& word);
// The subcommands' names in the order --help lists them: "export sort ...".
std::string SubcommandNames();
// The command whose name is nearest to a word that names none (fewest edits).
std::string NearestSubcommand(const std::string& word);
int RunSubcommand(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                  std::ostream& err);

// A stream buffer that hands what is written to another one a whole line at
// a time, in one call: the subcommands' standard error, so that each of
// their lines is one write and the lines of runs sharing a log never
// interleave. A line not ended by a newline goes out when the buffer goes.
class WholeLineBuffer : public std::streambuf {
   public:
    explicit WholeLineBuffer(std::streambuf* to) : to_(to) {}
    ~WholeLineBuffer() override;
    WholeLineBuffer(const WholeLineBuffer&) = delete;
    WholeLineBuffer& operator=(const WholeLineBuffer&) = delete;

   protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* text, std::streamsize count) override;
    int sync() override { return 0; }  // a flush waits for the line's end

   private:
    void Pass();
    std::streambuf* to_;
    std::string line_;
};

}  // namespace shell
