/*
 * Scans pages one after another on one device, inside the calling process, and converts each to
 * its own output file. RunScans opens the scanner once and runs ScanPage for each page on a second
 * thread, while the main thread listens for an interrupt and passes it on through the cancel flag
 * and the scanner's Cancel. ScanPage hands back errors as a TPageOutcome, and only the main thread
 * touches the reporter. PrintScanners is separate and just lists devices.
 */
#include "app/cli/scan_run.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <future>
#include <memory>
#include <new>
#include <thread>

#include "app/core/core_texts.h"
#include "app/core/file_names.h"
#include "app/core/scan_source.h"
#include "app/core/terminal_text.h"

namespace clarovex {

namespace {

// 128 + 2, the shell's status for a program ended by SIGINT.
constexpr int InterruptedStatus = 130;
// Without --resolution: enough for a seal or a signature, and what most
// flatbeds offer.
constexpr int DefaultResolution = 300;

// lstat does not follow links, so a link to a missing file counts as existing. On false, bytes is
// left unchanged.
bool Exists(const std::string& path, uint64_t* bytes = nullptr) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) return false;
    if (bytes != nullptr) *bytes = static_cast<uint64_t>(info.st_size);
    return true;
}

// "scan-20261225-074500": the local time the run started.
std::string ScanBaseName(std::time_t start) {
    std::tm local{};
    localtime_r(&start, &local);
    char text[32] = {};
    std::strftime(text, sizeof text, "scan-%Y%m%d-%H%M%S", &local);
    return text;
}

// The settings the command line gave; without them, the defaults where the
// device has the setting at all.
void Configure(TScanner& scanner, const TRunOptions& run) {
    // A resolution or mode the user asked for and the device refuses throws on to RunScans and
    // ends the run; only the defaults may be refused quietly.
    if (run.ScanResolution > 0) {
        scanner.SetResolution(run.ScanResolution);
    } else {
        try {
            scanner.SetResolution(DefaultResolution);
        } catch (const EScanError&) {
            // A device without the setting scans at its own resolution.
        }
    }
    if (!run.ScanMode.empty()) {
        scanner.SetMode(run.ScanMode == "gray" ? TScanMode::smGray : TScanMode::smColor);
    } else {
        try {
            scanner.SetMode(TScanMode::smColor);
        } catch (const EScanError&) {
            // A grey-only device scans grey.
        }
    }
    // In millimetres: a device that counts its area in pixels refuses it.
    if (run.ScanArea.size() == 4) {
        // The option holds left, top, width and height, while TScanArea wants edges: 10, 20, 100,
        // 50 becomes 10, 20, 110, 70.
        const std::vector<double>& a = run.ScanArea;
        scanner.SetArea({a[0], a[1], a[0] + a[2], a[1] + a[3], TScanUnit::suMillimetre});
    }
}

enum class TPrompt { prGo, prStop, prInterrupted };

// On a terminal, waits for Enter before the next page; end of input stops.
TPrompt AskForPage(int page, int count, const TInterrupt& interrupt) {
    // With standard input from a pipe or file nobody can press Enter, so the pages follow each
    // other at once.
    if (isatty(STDIN_FILENO) == 0) return TPrompt::prGo;
    std::fprintf(stderr, "Put page %d of %d on the scanner and press Enter (Ctrl+D stops): ", page,
                 count);
    std::fflush(stderr);
    for (;;) {
        // Built anew each turn: when a signal breaks off poll, revents stay 0 and standard input
        // is not read by mistake.
        pollfd fds[2] = {{interrupt.Fd, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        poll(fds, 2, -1);
        // Asked before the input is looked at, so Ctrl+C wins over an Enter typed at the same
        // time.
        if (interrupt.Take()) {
            std::fputc('\n', stderr);
            return TPrompt::prInterrupted;
        }
        if ((fds[1].revents & (POLLIN | POLLHUP)) == 0) continue;
        char c = 0;
        // One byte a turn, so what follows the line end is left for the next prompt. Characters
        // before it are dropped; 0 bytes is the end of input.
        const ssize_t got = read(STDIN_FILENO, &c, 1);
        if (got <= 0) {
            std::fputc('\n', stderr);
            return TPrompt::prStop;
        }
        if (c == '\n') return TPrompt::prGo;
    }
}

// What one page came to.
struct TPageOutcome {
    // With either flag set, Result is no finished page, so RunScans must test both before
    // reporting it.
    bool FeederEmpty = false;
    bool Cancelled = false;
    TFileResult Result;
};

TPageOutcome ScanPage(TScanner& scanner, const TConversionOptions& options,
                      const std::string& output, TOverwritePolicy policy,
                      const std::atomic<bool>& cancel) {
    const auto start = std::chrono::steady_clock::now();
    TPageOutcome outcome;
    TFileResult& result = outcome.Result;
    // Starts as failed; the early return for an empty feeder leaves it so.
    result = {scanner.Device(), output, TFileStatus::fsFailed, "", 0, 0, {}};
    auto finish = [&](TFileStatus status) {
        result.Status = status;
        result.Milliseconds =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        return outcome;
    };
    // Checked before the scan, so no page is fed and scanned only to be refused. An existing
    // output is skipped under opSkipExisting and otherwise a failure.
    if (policy != TOverwritePolicy::opOverwrite && Exists(output)) {
        result.Message = "the output exists";
        return finish(policy == TOverwritePolicy::opSkipExisting ? TFileStatus::fsSkipped
                                                                 : TFileStatus::fsFailed);
    }
    try {
        TWorkingImage image;
        if (!ScanSource(scanner, options, image, &cancel)) {
            outcome.FeederEmpty = true;
            return outcome;
        }
        // The cancel flag is not passed on here: a page already being converted is still finished
        // and reported, and the run then ends as interrupted.
        ConvertScan(image, options, output, &result.Warnings);
        // Called only for the size; should the file be gone, Bytes stays 0.
        Exists(output, &result.Bytes);
        return finish(TFileStatus::fsConverted);
    } catch (const EScanCancelled& e) {
        // Goes on to the failed status below, but RunScans sees the flag first and drops the
        // result.
        outcome.Cancelled = true;
        result.Message = e.Message;
    } catch (const Exception& e) {
        result.Message = e.Message;
    } catch (const std::bad_alloc&) {
        result.Message = texts::OutOfMemory;
    } catch (const std::exception& e) {
        result.Message = e.what();
    }
    return finish(TFileStatus::fsFailed);
}

}  // namespace

int PrintScanners() {
    std::vector<TScannerInfo> scanners;
    try {
        scanners = ListScanners();
    } catch (const Exception& e) {
        PrintError(e.Message);
        return 1;
    }
    // Unlike the scan child's listing, no device counts as a failure here.
    if (scanners.empty()) {
        PrintError("No scanner was found: SANE lists no device.");
        return 1;
    }
    for (const TScannerInfo& s : scanners) {
        std::printf("%s\t%s %s (%s)\n", EscapeForTerminal(s.Name).c_str(),
                    EscapeForTerminal(s.Vendor).c_str(), EscapeForTerminal(s.Model).c_str(),
                    EscapeForTerminal(s.Type).c_str());
    }
    return 0;
}

int RunScans(const TRunOptions& run, const TConversionOptions& options, TReporter& reporter,
             const TInterrupt& interrupt) {
    std::unique_ptr<TScanner> scanner;
    try {
        // Opened and set up before the folder is made, so a device that fails leaves no new folder
        // behind.
        scanner = std::make_unique<TScanner>(run.ScanDevice);
        Configure(*scanner, run);
    } catch (const Exception& e) {
        PrintError(e.Message);
        return 1;
    }
    const std::string folder = run.OutputDir.empty() ? "." : run.OutputDir;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // The return value would not do: create_directories also returns false when the folder is
    // already there.
    if (ec) {
        PrintError("Cannot make the folder \"" + EscapeForTerminal(folder) + "\". " + ec.message());
        return 1;
    }
    const int count = std::max(run.ScanCount, 1);
    // Taken once, so all pages of a run share one time and differ only in their number.
    const std::string base = folder + "/" + ScanBaseName(std::time(nullptr));
    bool interrupted = false;
    for (int page = 1; page <= count && !interrupted; ++page) {
        if (page > 1) {
            const TPrompt answer = AskForPage(page, count, interrupt);
            if (answer == TPrompt::prInterrupted) interrupted = true;
            // Ctrl+D ends the run without marking it interrupted, so the pages done so far decide
            // the status.
            if (answer != TPrompt::prGo) break;
        }
        const std::string name = count > 1 ? base + "-" + std::to_string(page) : base;
        const std::string output = OutputFileName(name, options.OutputFormat(), run.Suffix);
        if (run.Verbosity == TVerbosity::vbVerbose)
            reporter.Note("Scanning page " + std::to_string(page) + " on " +
                          EscapeForTerminal(scanner->Device()) + " (Ctrl+C cancels)");
        std::atomic<bool> cancel{false};
        // The scan runs beside the main thread, which stays free to hear Ctrl+C.
        std::future<TPageOutcome> pending = std::async(std::launch::async, [&] {
            return ScanPage(*scanner, options, output, run.Overwrite, cancel);
        });
        // Only asks whether the page is done; the waiting is in poll, which wakes at once for
        // Ctrl+C and otherwise looks again after 50 ms.
        while (pending.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
            pollfd fd{interrupt.Fd, POLLIN, 0};
            poll(&fd, 1, 50);
            // The first Ctrl+C cancels; later ones are taken and change nothing. The loop still
            // waits for ScanPage to return, since the thread uses this turn's locals.
            if (interrupt.Take() && !interrupted) {
                interrupted = true;
                cancel = true;
                scanner->Cancel();
            }
        }
        const TPageOutcome outcome = pending.get();
        if (outcome.FeederEmpty) {
            if (page == 1) {
                reporter.AddToTotal(1);
                // Its status is still fsFailed from ScanPage, so a feeder empty at the first page
                // is reported as a failure. After later pages it simply ends the run.
                TFileResult empty = outcome.Result;
                empty.Message = "the document feeder is empty";
                reporter.File(empty);
            } else {
                reporter.Note("The document feeder is empty after " + std::to_string(page - 1) +
                              " pages.");
            }
            break;
        }
        // A cancelled page is neither counted nor reported, but Finish still runs.
        if (outcome.Cancelled) break;
        reporter.AddToTotal(1);
        reporter.File(outcome.Result);
        reporter.Tick();
    }
    reporter.Finish(0);
    // An interrupt outranks failures: the status is 130 even when an earlier page failed.
    if (interrupted) return InterruptedStatus;
    return reporter.Failed() > 0 ? 1 : 0;
}

}  // namespace clarovex
