// Work too long for the GUI thread (the whole source converted for Save,
// Copy and the result window): it runs on a thread of its own while the GUI
// thread goes on drawing, with the busy cursor up and the user's input held
// back until it ends.
#pragma once

#include <functional>

namespace clarovex {

// Runs `work` on a thread of its own and returns once it has ended, raising
// what it raised. Meanwhile the GUI thread handles every event but the
// user's input, which waits in the window system's queue.
void RunBusy(const std::function<void()>& work);

}  // namespace clarovex
