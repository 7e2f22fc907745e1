// Runs a command as a process group of its own in the foreground of the
// terminal, as a job-control shell runs a job: e2e_foreground COMMAND ARGS...
// The harness runs the program this way where a stop from outside must be
// able to stop it (the kernel ignores SIGTSTP sent to an orphaned group).
#include <signal.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 2) return 127;
    signal(SIGTTOU, SIG_IGN);  // taking the foreground from the background
    setpgid(0, 0);
    tcsetpgrp(STDIN_FILENO, getpgrp());
    signal(SIGTTOU, SIG_DFL);
    execvp(argv[1], argv + 1);
    return 127;
}
