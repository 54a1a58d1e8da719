/*
 * Runs one program as a child with fork and execve, with standard input read from /dev/null and
 * standard output and error captured through two pipes whose read ends the parent keeps. Start
 * launches the child. WaitForOutput and Finish then pull bytes through ReadSome and Drain, which
 * poll both pipes against one steady-clock deadline and append to the shared Result, so output
 * seen while waiting is still in the final result. Finish comes last: it reads until both pipes
 * end or the deadline passes, kills the child on timeout, reaps it and records how it ended. The
 * destructor kills and reaps a child that was never finished.
 */
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

// The parent's environment, walked in Start to copy each inherited entry the caller did not
// replace.
extern char** environ;

namespace farweave::test {

// A program run as a child process with its standard output and error captured, for the
// end-to-end tests. Every wait has a time limit; a child still running then is killed.
class ChildProcess {
  public:
    // exitCode is set only when exited is true, and signal only when a signal ended the child, so
    // a child killed at the deadline shows timedOut with signal SIGKILL.
    struct Result {
        bool exited = false;
        int exitCode = -1;
        int signal = 0;
        bool timedOut = false;
        std::string out;
        std::string err;
    };

    ChildProcess() = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // A child that was never finished is killed and reaped here, so a failing test leaves no
    // process running or unreaped.
    ~ChildProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        CloseAll();
    }

    // environment: NAME=VALUE entries that replace or add to this process's environment.
    bool Start(const std::vector<std::string>& arguments,
               const std::vector<std::string>& environment) {
        int outPipe[2];
        int errPipe[2];
        // Close-on-exec keeps these pipe ends out of the program; the copies dup2 makes on 1 and 2
        // lack the flag, so only the standard streams stay open across execve.
        if (::pipe2(outPipe, O_CLOEXEC) != 0) {
            return false;
        }
        if (::pipe2(errPipe, O_CLOEXEC) != 0) {
            ::close(outPipe[0]);
            ::close(outPipe[1]);
            return false;
        }
        // Given entries come first, and an inherited entry is appended only when no given entry
        // has its name: with {"TZ=UTC"}, an inherited TZ is dropped and an inherited PATH is kept.
        std::vector<std::string> env = environment;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            std::string text(*entry);
            std::string name = text.substr(0, text.find('='));
            bool replaced = false;
            for (const std::string& given : environment) {
                replaced = replaced || given.substr(0, given.find('=')) == name;
            }
            if (!replaced) {
                env.push_back(text);
            }
        }
        // argv and envp are built before fork because after fork the child may make only
        // async-signal-safe calls, which rules out allocating.
        std::vector<char*> argv;
        for (const std::string& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (const std::string& entry : env) {
            envp.push_back(const_cast<char*>(entry.c_str()));
        }
        envp.push_back(nullptr);

        pid_ = ::fork();
        if (pid_ == 0) {
            // Only async-signal-safe calls between fork and exec.
            sigset_t none;
            sigemptyset(&none);
            // The signal mask survives execve, so clearing it lets SIGINT and SIGTERM sent through
            // Signal reach the program.
            sigprocmask(SIG_SETMASK, &none, nullptr);
            // execve takes argv[0] as a path with no PATH search; exit status 127 means the
            // program could not be run.
            int devNull = ::open("/dev/null", O_RDONLY);
            ::dup2(devNull, 0);
            ::dup2(outPipe[1], 1);
            ::dup2(errPipe[1], 2);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(outPipe[1]);
        ::close(errPipe[1]);
        // With the parent's write ends closed, each read end sees end of file once the child
        // closes its own. If fork failed, pid_ is -1 and Start returns false.
        outFd_ = outPipe[0];
        errFd_ = errPipe[0];
        return pid_ > 0;
    }

    // Reads output until ready holds for the standard output read so far, or the time is up.
    bool WaitForOutput(const std::function<bool(const std::string&)>& ready,
                       std::chrono::milliseconds limit) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        // ready is tested before every read, so output already gathered can satisfy it at once;
        // only standard output is tested.
        while (!ready(result_.out)) {
            if (!ReadSome(deadline)) {
                return ready(result_.out);
            }
        }
        return true;
    }

    // Stops reading the standard output, as a reader that went away (`| head -1`).
    void CloseOutput() {
        // poll ignores a negative descriptor, so later reads go on with standard error only.
        if (outFd_ >= 0) {
            ::close(outFd_);
            outFd_ = -1;
        }
    }

    pid_t Pid() const { return pid_; }

    void Signal(int number) {
        if (pid_ > 0) {
            ::kill(pid_, number);
        }
    }

    // Reads both outputs to their end and waits for the child; kills it when the time is up.
    Result Finish(std::chrono::milliseconds limit) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        // A timeout kills the child, and the reaping below then reports SIGKILL.
        while (outFd_ >= 0 || errFd_ >= 0) {
            if (!ReadSome(deadline)) {
                result_.timedOut = true;
                ::kill(pid_, SIGKILL);
                break;
            }
        }
        int status = 0;
        if (pid_ > 0 && ::waitpid(pid_, &status, 0) == pid_) {
            // Clearing pid_ keeps the destructor from killing a reaped process ID.
            pid_ = -1;
            if (WIFEXITED(status)) {
                result_.exited = true;
                result_.exitCode = WEXITSTATUS(status);
            } else if (WIFSIGNALED(status)) {
                result_.signal = WTERMSIG(status);
            }
        }
        CloseAll();
        return result_;
    }

  private:
    // False when the deadline passed or both outputs ended.
    bool ReadSome(std::chrono::steady_clock::time_point deadline) {
        // With both pipes closed there is nothing left to wait for, which ends the loops in
        // WaitForOutput and Finish.
        if (outFd_ < 0 && errFd_ < 0) {
            return false;
        }
        // The time left is truncated to whole milliseconds, so a deadline less than 1 ms away
        // counts as passed.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
        // Zero is a timeout and a negative value an error such as an interrupted wait; both end
        // reading as a passed deadline would.
        if (::poll(fds, 2, static_cast<int>(left.count())) <= 0) {
            return false;
        }
        Drain(fds[0], outFd_, result_.out);
        Drain(fds[1], errFd_, result_.err);
        return true;
    }

    static void Drain(const pollfd& polled, int& fd, std::string& into) {
        // POLLHUP and POLLERR also lead to a read, so a closed pipe reads 0 and is closed instead
        // of being polled again.
        if (fd < 0 || (polled.revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
            return;
        }
        char buffer[8192];
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        // One read of at most 8192 bytes per poll; end of file or any error other than EINTR
        // closes the descriptor and sets the caller's field to -1 through the reference.
        if (got > 0) {
            into.append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            ::close(fd);
            fd = -1;
        }
    }

    void CloseAll() {
        if (outFd_ >= 0) {
            ::close(outFd_);
            outFd_ = -1;
        }
        if (errFd_ >= 0) {
            ::close(errFd_);
            errFd_ = -1;
        }
    }

    // -1 means no child to kill or reap; -1 on a descriptor means it is closed.
    pid_t pid_ = -1;
    int outFd_ = -1;
    int errFd_ = -1;
    Result result_;
};

}  // namespace farweave::test
