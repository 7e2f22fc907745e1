// A terminal of the tests' own: the program on a pseudo-terminal whose
// output the test reads itself, byte for byte, or stops reading. For what
// tmux cannot show: output that is held back (a stalled link, XOFF) and
// bytes that are not UTF-8.
//
//   ptyrun::Program p;                       // a fresh temp dir as p.dir
//   p.env.push_back({"LANG", "C"});          // beside TERM=xterm, PATH, HOME
//   ASSERT_TRUE(p.Start());
//   ASSERT_TRUE(p.WaitOutput("Date:")) << p.output;
//   p.Type("\r");
//   ...                                      // p.reading = false: output waits
//   ASSERT_TRUE(p.WaitExit()) << p.output;
//   EXPECT_EQ(p.status, 0);
//   EXPECT_TRUE(p.ModesAsBefore());
//
// The program runs as a job of its own in the foreground of the terminal,
// under a session leader that reports its end as an exit status (128 + the
// signal that ended it). Every wait polls, draining the output while
// reading is on, until its condition holds or a generous deadline passes.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "testsupport.h"

#ifndef YASTOR_BIN
#error "YASTOR_BIN must name the program under test"
#endif

namespace ptyrun {

struct Program {
    testsupport::TempDir temp;
    std::string dir = temp.path;                           // the program's working directory
    std::vector<std::pair<std::string, std::string>> env;  // more of the environment
    std::string term = "xterm";                            // empty: TERM not set
    int cols = 80, rows = 25;

    std::string output;   // every byte the program wrote to the terminal so far
    bool reading = true;  // off: the waits leave the output in the terminal
    int status = -1;      // once WaitExit returned true
    pid_t pid = -1;       // the program

    Program() = default;
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    ~Program() {
        Signal(SIGKILL);
        if (leader_ > 0) {
            int st = 0;
            waitpid(leader_, &st, 0);
        }
        if (master_ >= 0) close(master_);
        if (slave_ >= 0) close(slave_);
    }

    bool Start(const std::vector<std::string>& args = {}) {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return false;
        const std::string slaveName = ptsname(master_);
        fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
        winsize ws{};
        ws.ws_row = static_cast<unsigned short>(rows);
        ws.ws_col = static_cast<unsigned short>(cols);
        ioctl(master_, TIOCSWINSZ, &ws);
        slave_ = open(slaveName.c_str(), O_RDWR | O_NOCTTY);
        if (slave_ < 0 || tcgetattr(slave_, &before_) != 0) return false;

        // Everything the child needs, made before the fork.
        std::vector<std::string> argText = {YASTOR_BIN};
        argText.insert(argText.end(), args.begin(), args.end());
        std::vector<std::string> envText = {"HOME=" + dir, "TZ=UTC",
                                            std::string("PATH=") + std::getenv("PATH")};
        if (!term.empty()) envText.push_back("TERM=" + term);
        for (const auto& [name, value] : env) envText.push_back(name + "=" + value);
        std::vector<char*> argv, envp;
        for (std::string& a : argText) argv.push_back(a.data());
        for (std::string& e : envText) envp.push_back(e.data());
        argv.push_back(nullptr);
        envp.push_back(nullptr);
        const std::string errPath = dir + "/.pty-stderr";
        int pidPipe[2];
        if (pipe(pidPipe) != 0) return false;

        leader_ = fork();
        if (leader_ < 0) return false;
        if (leader_ == 0) {
            close(pidPipe[0]);
            setsid();
            int tty = open(slaveName.c_str(), O_RDWR);  // the session's controlling terminal
            if (tty < 0) _exit(120);
            pid_t job = fork();
            if (job == 0) {
                setpgid(0, 0);
                signal(SIGTTOU, SIG_IGN);
                tcsetpgrp(tty, getpid());
                signal(SIGTTOU, SIG_DFL);
                dup2(tty, 0);
                dup2(tty, 1);
                int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                if (err >= 0) dup2(err, 2);
                rlimit none{0, 0};
                setrlimit(RLIMIT_CORE, &none);
                if (chdir(dir.c_str()) != 0) _exit(121);
                execve(argv[0], argv.data(), envp.data());
                _exit(127);
            }
            ssize_t put = write(pidPipe[1], &job, sizeof job);
            (void)put;
            int st = 0;
            while (waitpid(job, &st, 0) < 0) {
            }
            _exit(WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st));
        }
        close(pidPipe[1]);
        ssize_t got = read(pidPipe[0], &pid, sizeof pid);
        close(pidPipe[0]);
        return got == sizeof pid && pid > 0;
    }

    // Sends a signal to the program while it runs.
    void Signal(int sig) const {
        if (pid > 0) kill(pid, sig);
    }

    // Takes what the program has written so far, when reading is on.
    void Drain() {
        if (!reading) return;
        char buf[8192];
        for (;;) {
            ssize_t n = read(master_, buf, sizeof buf);
            if (n <= 0) break;
            output.append(buf, static_cast<size_t>(n));
        }
    }

    // Types bytes at the terminal.
    void Type(std::string_view bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
            if (n > 0) done += static_cast<size_t>(n);
        }
    }

    template <typename Pred>
    bool WaitUntil(Pred pred, int deadlineMs = 15000) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadlineMs);
        for (;;) {
            Drain();
            if (pred()) return true;
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    // Waits until the output from offset from on holds text.
    bool WaitOutput(std::string_view text, size_t from = 0) {
        return WaitUntil([&] { return output.find(text, from) != std::string::npos; });
    }

    // The program's run state from /proc: 'R', 'S', 'T' (stopped), ...
    char State() const {
        std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        size_t close = text.rfind(')');
        return close == std::string::npos || close + 2 >= text.size() ? '?' : text[close + 2];
    }

    // Whether one of the program's threads waits in a write to standard
    // output: the terminal takes no more.
    bool WriteBlocked() const {
        const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
        std::error_code ec;
        for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
            std::ifstream in(task.path() / "syscall");
            std::string number, fd;
            in >> number >> fd;
            if (number == "1" && fd == "0x1") return true;  // write(1, ...) on x86-64
        }
        return false;
    }

    bool WaitExit(int deadlineMs = 15000) {
        int st = 0;
        bool ended =
            WaitUntil([&] { return waitpid(leader_, &st, WNOHANG) == leader_; }, deadlineMs);
        if (!ended) return false;
        leader_ = -1;
        pid = -1;
        status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        return true;
    }

    std::string Stderr() const { return testsupport::ReadFile(dir + "/.pty-stderr"); }

    // The terminal's modes are those it had before the program started.
    bool ModesAsBefore() const {
        termios now{};
        if (tcgetattr(slave_, &now) != 0) return false;
        return now.c_iflag == before_.c_iflag && now.c_oflag == before_.c_oflag &&
               now.c_cflag == before_.c_cflag && now.c_lflag == before_.c_lflag &&
               std::memcmp(now.c_cc, before_.c_cc, sizeof now.c_cc) == 0;
    }

   private:
    int master_ = -1, slave_ = -1;
    pid_t leader_ = -1;
    termios before_{};
};

}  // namespace ptyrun
