/*
 * Forks, arms an alarm in the child, runs the body there and folds the wait status into one int
 * for the parent.
 */
#include "tests/platform/child_process.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace clarovex::test {

int RunInChild(const std::function<int()>& body, unsigned seconds) {
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        signal(SIGALRM, SIG_DFL);
        alarm(seconds);
        // Stays 99 when `body` throws, so an escaped exception reads as a failure.
        int status = 99;
        try {
            status = body();
        } catch (...) {
        }
        _exit(status);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

}  // namespace clarovex::test
