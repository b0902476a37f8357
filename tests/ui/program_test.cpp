// The program itself, run as a desktop or a script would run it: batch mode
// loads no GUI library, reports on standard error only unless the desktop
// entry's option is given, and ends with status 1 (not abort()) when the
// display cannot be opened; the window comes from its module, found beside
// the program in the build tree and when installed.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFileInfo>
#include <QTemporaryDir>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/ui/module/window_module.h"
#include "tests/support/test_files.h"
#include "tests/ui/ui_support.h"

extern char** environ;

namespace clarovex::test {
namespace {

using namespace std::chrono_literals;

constexpr auto Patience = 60s;  // generous: the sanitizer build starts slowly

// A display number with no server behind it (and no socket of one).
std::string MissingDisplay() {
    for (int n = 4242; n < 4300; ++n) {
        if (!std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(n))) {
            return ":" + std::to_string(n);
        }
    }
    return ":4299";
}

// A started program: its standard error goes to a file, standard input and
// output are /dev/null.
class TChild {
public:
    // The environment is the test's without any display, platform or loader
    // trace variable, plus `extra` ("NAME=value").
    TChild(const std::vector<std::string>& arguments, const std::vector<std::string>& extra,
           const std::string& workDir) {
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            bool dropped = false;
            for (const char* name :
                 {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=", "LD_DEBUG="}) {
                dropped = dropped || entry.rfind(name, 0) == 0;
            }
            if (!dropped) env.push_back(entry);
        }
        env.insert(env.end(), extra.begin(), extra.end());
        errName_ = capture_.File("stderr");

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errName_.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
        std::vector<std::string> args = arguments;
        std::vector<char*> argv, envp;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        const int failed = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (failed != 0) pid_ = -1;
    }
    ~TChild() {
        if (Running()) {
            kill(pid_, SIGKILL);
            Wait(Patience);
        }
    }

    bool Started() const { return pid_ > 0; }
    bool Running() const { return Started() && status_ < 0; }

    // True once the program has ended within the time; its status is then
    // the exit code, or 128 + the signal's number.
    bool Wait(std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (Running()) {
            int status = 0;
            const pid_t done = waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                break;
            }
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }
    int Status() const { return status_; }
    std::string Stderr() const { return ReadFileText(errName_); }

    // The files mapped into the running program.
    std::string Maps() const {
        std::ifstream in("/proc/" + std::to_string(pid_) + "/maps");
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // Waits until a file whose name holds `part` is mapped.
    bool WaitForMapping(const std::string& part) {
        const auto end = std::chrono::steady_clock::now() + Patience;
        while (Running() && std::chrono::steady_clock::now() < end) {
            if (Maps().find(part) != std::string::npos) return true;
            std::this_thread::sleep_for(20ms);
            Wait(0ms);
        }
        return false;
    }

private:
    TTempDir capture_;
    std::string errName_;
    pid_t pid_ = -1;
    int status_ = -1;
};

class Program : public testing::Test {
protected:
    // Runs the built program to its end.
    std::unique_ptr<TChild> Run(const std::vector<std::string>& arguments,
                                const std::vector<std::string>& extra = {}) {
        std::vector<std::string> all = {CLAROVEX_BINARY};
        all.insert(all.end(), arguments.begin(), arguments.end());
        auto child = std::make_unique<TChild>(all, extra, dir_.Path());
        EXPECT_TRUE(child->Started());
        EXPECT_TRUE(child->Wait(Patience)) << "the program did not end by itself";
        return child;
    }
    std::string Missing() const { return dir_.File("missing.jpg"); }
    // The message a failed run on the missing source gives.
    const std::string& MissingMessage() {
        if (missingMessage_.empty()) missingMessage_ = Run({Missing()})->Stderr();
        return missingMessage_;
    }

    TTempDir dir_;
    std::string missingMessage_;
};

TEST_F(Program, BatchModeLoadsNoGuiLibrary) {
    const std::string scan = dir_.File("scan.bmp");
    WriteScan(scan, TFileKind::fkBmp, 40, 30);
    const auto ok = Run({scan});
    EXPECT_EQ(ok->Status(), 0);
    EXPECT_EQ(ok->Stderr(), "");
    EXPECT_TRUE(FileExists(dir_.File("scan_TR.PNG")));

    // The dynamic loader's own account of every library it loads.
    const struct {
        std::vector<std::string> Arguments;
        std::vector<std::string> Environment;
        int Status;
        bool Gui;
    } runs[] = {
        {{scan}, {}, 0, false},
        {{Missing()}, {}, 1, false},
        {{Missing()}, {"DISPLAY=" + MissingDisplay(), "QT_QPA_PLATFORM=offscreen"}, 1, false},
        {{"--from-desktop", scan}, {"DISPLAY=:0"}, 0, false},
        {{"--from-desktop", Missing()}, {}, 1, false},
        // The desktop entry's failed run with a display that cannot be
        // opened: the one batch run that loads the window.
        {{"--from-desktop", Missing()}, {"DISPLAY=" + MissingDisplay()}, 1, true},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(run.Arguments.front() + " " +
                     (run.Environment.empty() ? "" : run.Environment[0]));
        std::vector<std::string> environment = run.Environment;
        environment.push_back("LD_DEBUG=files");
        const auto child = Run(run.Arguments, environment);
        EXPECT_EQ(child->Status(), run.Status);
        const std::string trace = child->Stderr();
        EXPECT_NE(trace.find("libjpeg"), std::string::npos) << "no loader trace";
        EXPECT_EQ(trace.find("libQt6") != std::string::npos, run.Gui) << trace;
        EXPECT_EQ(trace.find(WindowModuleName) != std::string::npos, run.Gui);
    }
}

TEST_F(Program, FailedBatchRunReportsOnStandardErrorOnly) {
    const std::string message = MissingMessage();
    // The one form of every mode: the program, the file, the reason.
    EXPECT_EQ(message, "clarovex: " + Missing() + ": No such file or directory\n");
    // A display the box could open (the offscreen one) or one that cannot be
    // opened: without the desktop entry's option neither is used.
    const std::vector<std::string> environments[] = {
        {"DISPLAY=:0", "QT_QPA_PLATFORM=offscreen"},
        {"WAYLAND_DISPLAY=wayland-0", "QT_QPA_PLATFORM=offscreen"},
        {"DISPLAY=" + MissingDisplay()},
        {"WAYLAND_DISPLAY=clarovex-missing-socket"},
    };
    for (const auto& environment : environments) {
        SCOPED_TRACE(environment[0]);
        const auto child = Run({Missing()}, environment);
        EXPECT_EQ(child->Status(), 1);
        EXPECT_EQ(child->Stderr(), message);
    }
}

TEST_F(Program, DisplayThatCannotBeOpenedEndsWithStatusOne) {
    const std::string message = MissingMessage();
    const std::vector<std::string> environments[] = {
        {"DISPLAY=" + MissingDisplay()},
        {"WAYLAND_DISPLAY=clarovex-missing-socket"},
        {"DISPLAY=" + MissingDisplay(), "WAYLAND_DISPLAY=clarovex-missing-socket"},
    };
    for (const auto& environment : environments) {
        SCOPED_TRACE(environment[0]);
        // The desktop entry's failed run: the message, then no box.
        const auto batch = Run({"--from-desktop", Missing()}, environment);
        EXPECT_EQ(batch->Status(), 1);
        EXPECT_EQ(batch->Stderr(), message);
        // The window: a line that says why.
        const auto window = Run({}, environment);
        EXPECT_EQ(window->Status(), 1);
        EXPECT_NE(window->Stderr().find("no display could be opened"), std::string::npos)
            << window->Stderr();
    }
}

TEST_F(Program, DesktopEntrysFailedRunShowsTheBox) {
    TChild child({CLAROVEX_BINARY, "--from-desktop", Missing()},
                 {"DISPLAY=:0", "QT_QPA_PLATFORM=offscreen"}, dir_.Path());
    ASSERT_TRUE(child.Started());
    // The box waits for its OK, which nobody gives here.
    EXPECT_TRUE(child.WaitForMapping("libQt6Widgets"));
    EXPECT_TRUE(child.WaitForMapping(WindowModuleName));
    EXPECT_TRUE(child.Running());
    EXPECT_EQ(child.Stderr(), MissingMessage());
}

// The window's start with the program from the build tree and from an
// installation; a program whose module is missing says so.
TEST_F(Program, WindowComesFromItsModule) {
    QTemporaryDir prefix;
    ASSERT_TRUE(prefix.isValid());
    const std::string install = std::string(CLAROVEX_CMAKE_COMMAND) + " --install \"" +
                                CLAROVEX_BUILD_DIR + "\" --prefix \"" +
                                prefix.path().toStdString() + "\" >/dev/null";
    ASSERT_EQ(std::system(install.c_str()), 0) << install;
    const std::string installed = prefix.filePath("bin/clarovex").toStdString();
    // Everything goes below the prefix given, the system settings file too.
    EXPECT_TRUE(QFileInfo::exists(prefix.filePath("etc/xdg/clarovex/clarovex.ini")));

    for (const std::string& program : {std::string(CLAROVEX_BINARY), installed}) {
        SCOPED_TRACE(program);
        for (const char* option : {"", "--from-desktop"}) {
            std::vector<std::string> arguments = {program};
            if (*option != '\0') arguments.push_back(option);
            TChild child(arguments, {"QT_QPA_PLATFORM=offscreen"}, dir_.Path());
            ASSERT_TRUE(child.Started());
            EXPECT_TRUE(child.WaitForMapping(WindowModuleName)) << child.Stderr();
            EXPECT_TRUE(child.WaitForMapping("libQt6Widgets"));
            EXPECT_TRUE(child.Running()) << child.Stderr();
        }
    }
    const std::string alone = dir_.File("clarovex");
    CopyFile(CLAROVEX_BINARY, alone);
    TChild child({alone}, {"QT_QPA_PLATFORM=offscreen"}, dir_.Path());
    ASSERT_TRUE(child.Wait(Patience));
    EXPECT_EQ(child.Status(), 2);
    EXPECT_NE(child.Stderr().find("the window is not installed"), std::string::npos)
        << child.Stderr();
}

}  // namespace
}  // namespace clarovex::test
