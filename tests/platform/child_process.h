// Runs a piece of a test in a child process with a time limit, for faults
// that hang (a FIFO that blocks, /dev/zero read for ever) or that end the
// process (a signal): the test then fails instead of hanging or dying.
#pragma once

#include <functional>

namespace clarovex::test {

// The child's exit status, 128 + the signal that ended it (SIGALRM after
// `seconds`), or -1 when no child could be started. `body` returns the
// child's exit status.
int RunInChild(const std::function<int()>& body, unsigned seconds = 10);

}  // namespace clarovex::test
