/*
 * Starts the program in a child process and collects its output and exit status. Run and
 * TBackgroundProgram share Spawn, which connects the child to pipes, while RunOnTerminal forks
 * onto a pseudo-terminal. Each path takes its variables from ChildEnvironment and its result from
 * ExitStatus. The order of reading and waiting matters: a child blocked on a full pipe never
 * exits, so output is read before or while its end is awaited.
 */
#include "tests/cli/cli_support.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace clarovex::test {

namespace {

// Later steps win: inherited variables first, then the fixed folders, then the setup's own, so a
// test can still replace HOME.
std::vector<std::string> ChildEnvironment(const TRunSetup& setup) {
    std::map<std::string, std::string> values;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const size_t equals = entry.find('=');
        // Splits at the first equals sign, so "A=b=c" gives the name A and the value "b=c".
        if (equals != std::string::npos) values[entry.substr(0, equals)] = entry.substr(equals + 1);
    }
    // No window, and no settings file of the machine or its user.
    values.erase("DISPLAY");
    values.erase("WAYLAND_DISPLAY");
    values["HOME"] = setup.WorkDir + "/.home";
    values["XDG_CONFIG_HOME"] = setup.WorkDir + "/.home/.config";
    values["XDG_CONFIG_DIRS"] = setup.WorkDir + "/.system";
    for (const auto& [name, value] : setup.Environment) {
        if (value.empty()) {
            values.erase(name);
        } else {
            values[name] = value;
        }
    }
    std::vector<std::string> result;
    for (const auto& [name, value] : values) result.push_back(name + "=" + value);
    return result;
}

// In the child after fork: only async-signal-safe calls until exec.
[[noreturn]] void Exec(const std::string& workDir, std::vector<char*>& argv,
                       std::vector<char*>& envp) {
    // Status 126 means the folder could not be entered, 127 that the program could not be started.
    // _exit leaves out the parent's exit handlers and buffered output, which the child has copies
    // of.
    if (chdir(workDir.c_str()) != 0) _exit(126);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
}

int ExitStatus(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // A child killed by SIGKILL (9) gives 137, as a shell would report it.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

int WaitFor(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) throw std::runtime_error("waitpid failed");
    }
    return ExitStatus(status);
}

// Appends what the descriptor has; false at its end.
bool ReadSome(int fd, std::string& into) {
    char buffer[4096];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) into.append(buffer, static_cast<size_t>(n));
    // True means "not ended yet", even when nothing was read: a non-blocking descriptor without
    // data gives EAGAIN.
    return n > 0 || (n < 0 && (errno == EAGAIN || errno == EINTR));
}

// Reads both pipes to their ends.
void Drain(int outFd, int errFd, std::string& out, std::string& err) {
    // Both pipes are served in one loop, because a child stuck writing to one would never close
    // the other.
    bool outOpen = true, errOpen = true;
    while (outOpen || errOpen) {
        // poll skips a negative descriptor, so a pipe that has ended no longer wakes the loop.
        pollfd fds[2] = {{outOpen ? outFd : -1, POLLIN, 0}, {errOpen ? errFd : -1, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0 && errno != EINTR) break;
        // The end of a pipe can arrive as POLLHUP without POLLIN, and the read that follows
        // returns 0 and closes this side.
        if (outOpen && (fds[0].revents & (POLLIN | POLLHUP))) outOpen = ReadSome(outFd, out);
        if (errOpen && (fds[1].revents & (POLLIN | POLLHUP))) errOpen = ReadSome(errFd, err);
    }
}

pid_t Spawn(const TRunSetup& setup, int& outFd, int& errFd, const std::string& standardInput = "") {
    int outPipe[2], errPipe[2];
    // O_CLOEXEC closes the original pipe ends at exec; the copies made by dup2 lack the flag and
    // stay open for the program.
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    // Arguments and environment are built before the fork because allocating memory in the child
    // is not async-signal-safe.
    std::vector<std::string> args = setup.Arguments;
    std::vector<std::string> env = ChildEnvironment(setup);
    std::vector<char*> argv = ArgumentPointers(args), envp = ArgumentPointers(env);
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        for (const auto& [resource, value] : setup.Limits) {
            // Soft and hard limit are equal, so an unprivileged program cannot raise it again.
            const rlimit limit{static_cast<rlim_t>(value), static_cast<rlim_t>(value)};
            if (setrlimit(resource, &limit) != 0) _exit(125);
        }
        sigset_t pending;
        sigemptyset(&pending);
        for (int signal : setup.PendingSignals) sigaddset(&pending, signal);
        // Blocking must come before raise, or the default action could end the child here. Both
        // the mask and the pending signals survive execve.
        sigprocmask(SIG_BLOCK, &pending, nullptr);
        for (int signal : setup.PendingSignals) raise(signal);
        // Opened before Exec changes folder, so a relative path counts from the test's own working
        // directory, not WorkDir.
        const int devNull =
            open(standardInput.empty() ? "/dev/null" : standardInput.c_str(), O_RDONLY);
        dup2(devNull, STDIN_FILENO);
        // With StdoutFd given, nothing holds the pipe's write end after exec, so the reader finds
        // its end and Stdout stays empty.
        dup2(setup.StdoutFd >= 0 ? setup.StdoutFd : outPipe[1], STDOUT_FILENO);
        dup2(errPipe[1], STDERR_FILENO);
        Exec(setup.WorkDir, argv, envp);
    }
    // While the parent held these write ends, its reads would never see the end of the pipes and
    // Drain would not return.
    close(outPipe[1]);
    close(errPipe[1]);
    outFd = outPipe[0];
    errFd = errPipe[0];
    return pid;
}

}  // namespace

TProgramResult Run(const TRunSetup& setup, const std::string& standardInput) {
    int outFd = -1, errFd = -1;
    const pid_t pid = Spawn(setup, outFd, errFd, standardInput);
    TProgramResult result;
    Drain(outFd, errFd, result.Stdout, result.Stderr);
    close(outFd);
    close(errFd);
    result.ExitStatus = WaitFor(pid);
    return result;
}

// Of the setup, just Arguments, WorkDir and Environment take effect here.
TProgramResult RunOnTerminal(const TRunSetup& setup) {
    std::vector<std::string> args = setup.Arguments;
    std::vector<std::string> env = ChildEnvironment(setup);
    std::vector<char*> argv = ArgumentPointers(args), envp = ArgumentPointers(env);
    winsize size{};
    size.ws_col = 100;
    size.ws_row = 30;
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid < 0) throw std::runtime_error("forkpty failed");
    if (pid == 0) Exec(setup.WorkDir, argv, envp);
    TProgramResult result;
    // The terminal's end reads EIO once the child has closed its side.
    while (ReadSome(master, result.Stdout)) {
    }
    close(master);
    result.ExitStatus = WaitFor(pid);
    return result;
}

TBackgroundProgram::TBackgroundProgram(const TRunSetup& setup) {
    pid_ = Spawn(setup, outFd_, errFd_);
    fcntl(errFd_, F_SETFL, O_NONBLOCK);
    fcntl(outFd_, F_SETFL, O_NONBLOCK);
}

TBackgroundProgram::~TBackgroundProgram() {
    // pid_ is still positive only if Wait has not finished; the child is then killed and reaped so
    // that it does not outlive the test.
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (errFd_ >= 0) close(errFd_);
    if (outFd_ >= 0) close(outFd_);
}

// Takes at most one buffer from each pipe per call. Standard output is read too, so that a child
// writing much of it does not stall while a test waits for standard error.
void TBackgroundProgram::ReadAvailable(int timeoutMs) {
    pollfd fds[2] = {{errFd_, POLLIN, 0}, {outFd_, POLLIN, 0}};
    if (poll(fds, 2, timeoutMs) <= 0) return;
    if (fds[0].revents & POLLIN) ReadSome(errFd_, stderr_);
    if (fds[1].revents & POLLIN) ReadSome(outFd_, stdout_);
}

bool TBackgroundProgram::WaitForStderr(const std::string& text, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    // Searches everything collected so far, so text that arrived during an earlier call matches at
    // once, even with a zero timeout.
    while (stderr_.find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() >= end) return false;
        ReadAvailable(50);
    }
    return true;
}

void TBackgroundProgram::Signal(int signal) {
    kill(pid_, signal);
}

TProgramResult TBackgroundProgram::Wait(std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    TProgramResult result;
    int status = 0;
    for (;;) {
        ReadAvailable(20);
        const pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) break;
        if (std::chrono::steady_clock::now() >= end) {
            // Past the deadline the child is killed, and the result then normally shows 137 rather
            // than a status of its own.
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            break;
        }
    }
    // The child is reaped, and its number may go to another process; -1 keeps the destructor from
    // killing that one.
    pid_ = -1;
    fcntl(errFd_, F_SETFL, 0);
    fcntl(outFd_, F_SETFL, 0);
    // Fetches what was still in the pipes when the child ended, adding to what earlier calls
    // collected.
    Drain(outFd_, errFd_, stdout_, stderr_);
    result.ExitStatus = ExitStatus(status);
    result.Stderr = stderr_;
    result.Stdout = stdout_;
    return result;
}

bool WaitForFile(const std::string& path, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        struct stat info {};
        // One successful stat is enough; neither size nor type is looked at. With a zero timeout
        // the loop ends without looking.
        if (stat(path.c_str(), &info) == 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

}  // namespace clarovex::test
