/*
 * Runs the scanning program as a child process and turns what it leaves behind into a result.
 * Arguments builds the command line, RunChild starts the child, collects a picture pipe and its
 * standard error until it ends, and passes on a stop request. RunScanProcess then judges the exit
 * status: ReadPicture parses the data after a clean exit, Ending words the other outcomes. Listing
 * the devices takes the same path with a stop flag that stays false. The calls block the calling
 * thread until the child has ended.
 */
#include "app/ui/scan_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>
#include <vector>

#include "app/core/scan_source.h"
#include "app/core/settings.h"
#include "platform/exceptions.h"
#include "platform/pnm.h"

extern char** environ;

namespace clarovex {

namespace {

// The descriptor the picture comes through in the scanning process.
constexpr int PictureFd = 3;

std::mutex ProgramMutex;
std::string Program;  // under ProgramMutex; empty: this program

// The classic locale keeps the decimal point a point, since Arguments puts commas between the
// edges. 17 significant digits let a double survive the trip through text unchanged: 10.5 stays
// "10.5", 0.1 becomes "0.10000000000000001".
std::string Number(double value) {
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text.precision(17);
    text << value;
    return text.str();
}

std::vector<std::string> Arguments(const std::string& program, const TScanRequest& request) {
    std::vector<std::string> args = {program,
                                     ScanProcessOption,
                                     request.Device,
                                     "--resolution",
                                     std::to_string(request.Resolution),
                                     "--mode",
                                     request.Mode == TScanMode::smGray ? "gray" : "color",
                                     "--to-fd",
                                     std::to_string(PictureFd)};
    // The whole bed wins over an area when both are set. With neither, no area option is passed
    // and the choice is the device's own.
    if (request.WholeBed) {
        args.push_back("--whole-bed");
    } else if (request.Area) {
        const TScanArea& a = *request.Area;
        args.push_back("--area");
        args.push_back(Number(a.Left) + "," + Number(a.Top) + "," + Number(a.Right) + "," +
                       Number(a.Bottom) + (a.Unit == TScanUnit::suPixel ? ",px" : ",mm"));
    }
    return args;
}

// Reads what is there; false at the end (or a failure) of the pipe.
bool Drain(int fd, std::string& into) {
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) {
            into.append(buffer, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // A pipe that is merely empty for now (EAGAIN) counts as still open; 0 bytes means that
        // the writing ends are closed. The descriptor must be non-blocking, or the loop would wait
        // here instead of returning to poll.
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

// Trailing blanks and line ends are skipped first: for "a\nb\n" the end is found at index 2 and
// the newline before it at 1, which gives "b". Text of nothing but blanks gives an empty string.
std::string LastLine(const std::string& text) {
    size_t end = text.find_last_not_of(" \t\r\n");
    if (end == std::string::npos) return {};
    const size_t start = text.rfind('\n', end);
    return text.substr(start == std::string::npos ? 0 : start + 1,
                       end + 1 - (start == std::string::npos ? 0 : start + 1));
}

// The picture: a PPM whose header comments give the resolution and area.
void ReadPicture(const std::string& data, TScanResult& result) {
    bool resolution = false, area = false;
    // The comments are looked for in the first 4096 bytes, which spares copying the whole picture;
    // ReadPnm below gets all the data.
    std::istringstream header(data.substr(0, std::min<size_t>(data.size(), 4096)));
    header.imbue(std::locale::classic());
    std::string line;
    std::getline(header, line);
    if (line != "P6") {
        result.Kind = TScanResult::TKind::skIncomplete;
        result.Detail = data.empty() ? "no data" : "not a picture";
        return;
    }
    // Stops at the first line that is not a comment, so pixel data is not searched for keys.
    // Comments with other keys are passed over.
    while (std::getline(header, line) && !line.empty() && line[0] == '#') {
        std::istringstream words(line.substr(1));
        words.imbue(std::locale::classic());
        std::string key;
        words >> key;
        if (key == "resolution") {
            resolution = static_cast<bool>(words >> result.Resolution);
        } else if (key == "area") {
            std::string first;
            words >> first;
            // "none" is a valid answer: the area counts as stated while result.Area stays nullopt.
            // A missing area line makes the picture incomplete instead.
            if (first == "none") {
                area = true;
                continue;
            }
            TScanArea a;
            std::string unit;
            std::istringstream edges(first);
            edges.imbue(std::locale::classic());
            // The first edge was already taken as a word to test for "none", so it is parsed from
            // that word and the rest from the line, as in "area 0 0 210 297 mm". The area is
            // stored only when all four edges and a known unit were read.
            if ((edges >> a.Left) && (words >> a.Top >> a.Right >> a.Bottom >> unit) &&
                (unit == "mm" || unit == "px")) {
                a.Unit = unit == "px" ? TScanUnit::suPixel : TScanUnit::suMillimetre;
                result.Area = a;
                area = true;
            }
        }
    }
    if (!resolution || !area) {
        result.Kind = TScanResult::TKind::skIncomplete;
        result.Detail = "no resolution or area";
        return;
    }
    try {
        // ReadPnm may throw half-way, so the kind becomes skPicture only after it returns, and the
        // handler drops the bitmap it was filling.
        result.Bitmap = std::make_shared<TBitmap>();
        ReadPnm(reinterpret_cast<const uint8_t*>(data.data()), data.size(), *result.Bitmap);
        result.Kind = TScanResult::TKind::skPicture;
    } catch (const Exception& e) {
        result.Kind = TScanResult::TKind::skIncomplete;
        result.Detail = e.Message;
        result.Bitmap.reset();
    }
}

}  // namespace

std::string ScanProgram() {
    const std::lock_guard<std::mutex> lock(ProgramMutex);
    return Program.empty() ? ExecutablePath() : Program;
}

void SetScanProgram(const std::string& path) {
    const std::lock_guard<std::mutex> lock(ProgramMutex);
    Program = path;
}

namespace {

// What a run of the scanning process came to.
struct TChildRun {
    std::string Failure;  // it could not be started
    std::string Data;     // what came through PictureFd
    std::string Said;     // its standard error
    int Status = 0;       // as waitpid gives it
    bool Stopped = false;
};

TChildRun RunChild(const std::vector<std::string>& args, const std::atomic<bool>& stop) {
    TChildRun run;
    const std::string& program = args.front();
    std::vector<char*> argv;
    // The pointers refer into the strings of args, which must stay unchanged until posix_spawn
    // returns. The null pointer pushed last ends the list.
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    int picture[2], messages[2];
    // Close-on-exec keeps the pipe ends from leaking into other programs this process starts,
    // which would hold the pipes open. The copies made by dup2 below do not carry the flag, so the
    // child keeps its standard error and PictureFd.
    if (pipe2(picture, O_CLOEXEC) != 0) {
        run.Failure = std::strerror(errno);
        return run;
    }
    if (pipe2(messages, O_CLOEXEC) != 0) {
        run.Failure = std::strerror(errno);
        close(picture[0]);
        close(picture[1]);
        return run;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, messages[1], STDERR_FILENO);
    posix_spawn_file_actions_adddup2(&actions, picture[1], PictureFd);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A group of its own, so that a stop reaches whatever it started too;
    // signals as a new program finds them.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    // A signal ignored in the parent stays ignored across exec, and so does a blocked one stay
    // blocked. Without the reset, a SIGTERM sent as a stop might have no effect on the child.
    for (int s : {SIGTERM, SIGINT, SIGPIPE, SIGHUP}) sigaddset(&defaults, s);
    // 0 makes the child the leader of a new group whose id is its pid; kill(-pid) below relies on
    // that.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(
        &attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    const int spawned =
        posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // The parent must give up its writing ends, or the pipes would not report their end after the
    // child is gone.
    close(picture[1]);
    close(messages[1]);
    if (spawned != 0) {
        close(picture[0]);
        close(messages[0]);
        // posix_spawn returns the error number itself rather than setting errno.
        run.Failure = program + ": " + std::strerror(spawned);
        return run;
    }
    fcntl(picture[0], F_SETFL, O_NONBLOCK);
    fcntl(messages[0], F_SETFL, O_NONBLOCK);

    std::string& data = run.Data;
    std::string& said = run.Said;
    bool pictureOpen = true, messagesOpen = true, stopping = false, killed = false;
    auto stopAsked = std::chrono::steady_clock::now();
    int& status = run.Status;
    for (;;) {
        pollfd fds[2];
        nfds_t count = 0;
        if (pictureOpen) fds[count++] = {picture[0], POLLIN, 0};
        if (messagesOpen) fds[count++] = {messages[0], POLLIN, 0};
        // Waits at most 50 ms, so a stop or the child's end is noticed even while nothing is
        // written. With both pipes closed count is 0 and the call is a plain pause. Both pipes are
        // emptied on each turn, since a child blocked on a full one could not finish.
        poll(fds, count, 50);
        if (pictureOpen) pictureOpen = Drain(picture[0], data);
        if (messagesOpen) messagesOpen = Drain(messages[0], said);
        if (stop && !stopping) {
            stopping = true;
            stopAsked = std::chrono::steady_clock::now();
            // The signals go out before this turn's waitpid, and the loop ends once the child is
            // reaped, so the pid still belongs to the child here. SIGKILL follows on the first
            // turn more than ScanStopGrace after the SIGTERM.
            kill(-pid, SIGTERM);
        }
        if (stopping && !killed && std::chrono::steady_clock::now() - stopAsked > ScanStopGrace) {
            killed = true;
            kill(-pid, SIGKILL);
        }
        const pid_t ended = waitpid(pid, &status, WNOHANG);
        if (ended == pid || (ended < 0 && errno != EINTR)) {
            // What it wrote before it ended is still in the pipes.
            if (pictureOpen) Drain(picture[0], data);
            if (messagesOpen) Drain(messages[0], said);
            break;
        }
    }
    close(picture[0]);
    close(messages[0]);
    // A stop that was passed on counts even if the child finished its work in the meantime; the
    // caller then reports a cancelled scan.
    run.Stopped = stopping;
    return run;
}

// How it ended when it gave no picture: as its last line says, or how it died.
void Ending(const TChildRun& run, TScanResult& result) {
    const int status = run.Status;
    // Status 1 together with a last line is an orderly failure, and the message explains it.
    // Status 1 with nothing said, another status or a signal counts as a death, with a detail such
    // as "status 5" or "signal 11".
    if (WIFEXITED(status) && WEXITSTATUS(status) == 1 && !result.Message.empty()) {
        result.Kind = TScanResult::TKind::skFailed;
    } else {
        result.Kind = TScanResult::TKind::skDied;
        result.Detail = WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                            : "status " + std::to_string(WEXITSTATUS(status));
    }
}

}  // namespace

TScanResult RunScanProcess(const TScanRequest& request, const std::atomic<bool>& stop) {
    TScanResult result;
    const TChildRun run = RunChild(Arguments(ScanProgram(), request), stop);
    if (!run.Failure.empty()) {
        // The kind is still its default, skFailed.
        result.Message = run.Failure;
        return result;
    }
    const int status = run.Status;
    result.Message = LastLine(run.Said);
    // Tested before the exit status, because a child ended by the stop would otherwise be reported
    // as dead.
    if (run.Stopped) {
        result.Kind = TScanResult::TKind::skCancelled;
    } else if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        ReadPicture(run.Data, result);
    } else if (WIFEXITED(status) && WEXITSTATUS(status) == ScanProcessFeederEmpty) {
        result.Kind = TScanResult::TKind::skFeederEmpty;
    } else {
        Ending(run, result);
    }
    return result;
}

std::vector<TScannerInfo> ListScannersApart() {
    const std::atomic<bool> never{false};
    const TChildRun run = RunChild(
        {ScanProgram(), ScanProcessOption, "--list", "--to-fd", std::to_string(PictureFd)}, never);
    if (!run.Failure.empty()) throw EScanError(run.Failure);
    if (!WIFEXITED(run.Status) || WEXITSTATUS(run.Status) != 0) {
        // A scratch result, used to let Ending tell an explained failure from a death.
        TScanResult result;
        result.Message = LastLine(run.Said);
        Ending(run, result);
        throw EScanError(result.Kind == TScanResult::TKind::skFailed
                             ? result.Message
                             : "The scanning process ended (" + result.Detail + ")");
    }
    // A line a device: name, vendor, model, type, between tabs.
    std::vector<TScannerInfo> list;
    std::istringstream lines(run.Data);
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> fields;
        size_t start = 0;
        for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
            fields.push_back(line.substr(start, tab - start));
        // The rest after the last tab is the last field. Empty fields are kept, so "x\t\tM\tt"
        // still gives four, with an empty vendor; lines with another count or no name are skipped.
        fields.push_back(line.substr(start));
        if (fields.size() == 4 && !fields[0].empty())
            list.push_back({fields[0], fields[1], fields[2], fields[3]});
    }
    return list;
}

}  // namespace clarovex
