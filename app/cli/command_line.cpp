#include "app/cli/command_line.h"

#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/cli/cli_options.h"
#include "app/cli/convert_job.h"
#include "app/cli/image_probe.h"
#include "app/cli/job_runner.h"
#include "app/cli/report.h"
#include "app/cli/scan_run.h"
#include "app/cli/settings_search.h"
#include "app/cli/source_walk.h"
#include "app/cli/watch.h"
#include "app/core/settings.h"
#include "platform/stream.h"

namespace clarovex {

namespace {

constexpr int UsageStatus = 2;
constexpr int InterruptedStatus = 130;
constexpr int LargeBufferBytes = 1 << 20;

bool Exists(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

int Usage(const std::string& message) {
    PrintError(EscapeForTerminal(message) + " (see clarovex --help)");
    return UsageStatus;
}

const char* OriginText(TSettingOrigin origin) {
    switch (origin) {
        case TSettingOrigin::soFile:
            return "settings file";
        case TSettingOrigin::soCommandLine:
            return "command line";
        case TSettingOrigin::soDefault:
            break;
    }
    return "default";
}

// In the settings file's own form, so that it can be saved as one.
void PrintSettings(const std::string& file, const std::vector<TEffectiveSetting>& effective) {
    if (file.empty()) {
        std::printf("; No settings file was found: the built-in defaults apply.\n");
    } else {
        std::printf("; Settings file: %s\n", EscapeForTerminal(file).c_str());
    }
    std::printf("[%s]\n", SettingsSection);
    for (const TEffectiveSetting& s : effective) {
        // Without a file, keys that nothing set hold no text; their default applies.
        const std::string value = s.Value.empty() && s.Origin == TSettingOrigin::soDefault
                                      ? SettingDefault(s.Key)
                                      : s.Value;
        std::string line = s.Key + "=" + EscapeForTerminal(value);
        line.resize(std::max<size_t>(line.size() + 1, 24), ' ');
        std::printf("%s; %s\n", line.c_str(), OriginText(s.Origin));
    }
}

// Ctrl+C and termination arrive through a descriptor, read by the main
// thread only; the workers never see them.
class TSignals {
public:
    TSignals() {
        sigemptyset(&set_);
        sigaddset(&set_, SIGINT);
        sigaddset(&set_, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &set_, &old_);
        fd_ = signalfd(-1, &set_, SFD_CLOEXEC | SFD_NONBLOCK);
    }
    ~TSignals() {
        if (fd_ >= 0) close(fd_);
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    int Fd() const { return fd_; }
    // True when a signal arrived. A second one ends the process at once, as
    // the signal would have without us.
    bool Take() {
        signalfd_siginfo info{};
        if (read(fd_, &info, sizeof info) != sizeof info) return false;
        if (++count_ > 1) {
            // The saves under way would leave their temporary files behind.
            RemoveTemporaryFilesOfSaves();
            signal(static_cast<int>(info.ssi_signo), SIG_DFL);
            pthread_sigmask(SIG_SETMASK, &old_, nullptr);
            raise(static_cast<int>(info.ssi_signo));
        }
        return true;
    }

private:
    sigset_t set_{}, old_{};
    int fd_ = -1;
    int count_ = 0;
};

class TRun {
public:
    TRun(const TRunOptions& run, const TConversionOptions& options)
        : run_(run),
          options_(options),
          rules_{run.OutputDir, run.Suffix, options.OutputFormat()},
          reporter_(run.Verbosity, run.Json, isatty(STDERR_FILENO) != 0) {}

    int Folders() {
        TSourceList list = CollectSources(run_.Paths, run_.Recursive, rules_);
        const std::vector<std::string> collisions = FindCollisions(list.Files);
        if (!collisions.empty()) {
            for (const std::string& line : collisions) PrintError(line);
            PrintError("nothing was converted: give -o or --suffix to keep the outputs apart");
            return UsageStatus;
        }
        if (list.Files.empty() && list.Problems.empty()) {
            reporter_.Note("No source images (.jpg, .jpeg, .bmp, .png) were found.");
        }
        for (const auto& [folder, reason] : list.Problems) {
            Fail(folder, "", "Cannot read the folder. " + reason);
        }
        // The longest first, so that the last ones to finish are short.
        std::stable_sort(
            list.Files.begin(), list.Files.end(),
            [](const TPlannedFile& a, const TPlannedFile& b) { return a.Work > b.Work; });
        std::vector<TPlannedFile> ready;
        for (TPlannedFile& file : list.Files) {
            if (MakeOutputFolder(file)) ready.push_back(std::move(file));
        }
        const int jobs = run_.Jobs > 0 ? run_.Jobs : ProcessorCount();
        const int workers = std::max<int>(1, std::min<int>(jobs, static_cast<int>(ready.size())));
        TJobRunner runner(workers, AvailableMemory(), Work());
        reporter_.AddToTotal(ready.size());
        const size_t total = ready.size();
        for (TPlannedFile& file : ready) runner.Add(std::move(file));
        runner.Close();

        size_t received = 0;
        bool interrupted = false;
        while (received < total && !(interrupted && runner.Idle())) {
            pollfd fds[2] = {{signals_.Fd(), POLLIN, 0}, {runner.ReadyFd(), POLLIN, 0}};
            poll(fds, 2, reporter_.TickInterval());
            if (signals_.Take() && !interrupted) {
                interrupted = true;
                runner.Cancel();
            }
            for (const TFileResult& result : runner.TakeResults()) {
                reporter_.File(result);
                ++received;
            }
            reporter_.Tick();
        }
        runner.Join();
        reporter_.Finish(total - received);
        if (interrupted) return InterruptedStatus;
        return reporter_.Failed() > 0 ? 1 : 0;
    }

    int Watch() {
        std::unique_ptr<TFolderWatch> watch;
        try {
            watch = std::make_unique<TFolderWatch>(run_.WatchDir, run_.Recursive, run_.Suffix,
                                                   run_.OutputDir);
        } catch (const Exception& e) {
            return Usage(e.Message);
        }
        const int jobs = run_.Jobs > 0 ? run_.Jobs : ProcessorCount();
        TJobRunner runner(jobs, AvailableMemory(), Work());
        reporter_.Note("Watching " + EscapeForTerminal(run_.WatchDir) + " (Ctrl+C ends)");
        bool stopping = false;
        size_t added = 0, received = 0;
        while (!(stopping && runner.Idle())) {
            pollfd fds[3] = {{signals_.Fd(), POLLIN, 0},
                             {runner.ReadyFd(), POLLIN, 0},
                             {watch->Fd(), POLLIN, 0}};
            poll(fds, stopping ? 2 : 3, reporter_.TickInterval());
            if (signals_.Take() && !stopping) {
                stopping = true;
                runner.Cancel();
            }
            if (!stopping) {
                for (const TWatchedSource& found : watch->ReadEvents()) {
                    // A file written twice before its turn is converted once.
                    if (runner.IsQueued(found.Path)) continue;
                    TPlannedFile file = PlanFile(
                        found.Path, PlannedOutput(found.Path, found.RelativeFolder, rules_));
                    if (!MakeOutputFolder(file)) continue;
                    reporter_.AddToTotal(1);
                    ++added;
                    runner.Add(std::move(file));
                }
            }
            for (const TFileResult& result : runner.TakeResults()) {
                reporter_.File(result);
                ++received;
            }
            reporter_.Tick();
        }
        runner.Join();
        reporter_.Finish(added - received);
        return reporter_.Failed() > 0 ? 1 : 0;
    }

    int Scan() {
        return RunScans(run_, options_, reporter_,
                        {signals_.Fd(), [this] { return signals_.Take(); }});
    }

private:
    TJobRunner::TWork Work() const {
        return [this](const TPlannedFile& file) {
            return ConvertPlannedFile(file, options_, run_.Overwrite);
        };
    }

    void Fail(const std::string& source, const std::string& output, const std::string& reason) {
        reporter_.AddToTotal(1);
        reporter_.File({source, output, TFileStatus::fsFailed, reason, 0, 0, {}});
    }

    // Output folders are made here, by the main thread, before any worker
    // writes into them.
    bool MakeOutputFolder(const TPlannedFile& file) {
        if (run_.OutputDir.empty()) return true;
        std::error_code ec;
        const std::filesystem::path folder = std::filesystem::path(file.Output).parent_path();
        if (!folder.empty()) std::filesystem::create_directories(folder, ec);
        if (!ec) return true;
        Fail(file.Source, file.Output,
             "Cannot make the folder \"" + folder.string() + "\". " + ec.message());
        return false;
    }

    const TRunOptions& run_;
    const TConversionOptions& options_;
    TOutputRules rules_;
    TReporter reporter_;
    TSignals signals_;
};

}  // namespace

bool IsCommandLineUse(int argc, const char* const* argv) {
    if (argc < 2 || argv[1][0] == '\0') return false;
    if (argv[1][0] == '-') return true;
    for (int i = 2; i < argc; ++i) {
        const std::string word = argv[i];
        if (word.rfind("--", 0) == 0 || IsTableOption(word) || Exists(word)) return true;
    }
    return false;
}

int RunCommandLine(int argc, const char* const* argv) {
    TRunOptions run;
    try {
        run = ParseCommandLine(argc, argv);
    } catch (const EUsageError& e) {
        return Usage(e.Message);
    }
    // Image buffers are mapped and unmapped whole: the allocator would
    // otherwise keep the freed buffers of every worker thread in its arenas,
    // and the process would hold far more than the files in hand need. Not
    // for scanning, which converts one image at a time: SANE's backends end
    // their reader threads by asynchronous cancellation, and with this
    // threshold fixed those threads deadlock in the allocator as they exit
    // (scanimage does the same under MALLOC_MMAP_THRESHOLD_).
    if (!run.Scan && !run.ListScanners) mallopt(M_MMAP_THRESHOLD, LargeBufferBytes);
    if (run.Help) {
        std::fputs(HelpText().c_str(), stdout);
        return 0;
    }
    if (run.Version) {
        std::printf("%s\n", VersionText().c_str());
        return 0;
    }

    if (run.ListScanners) return PrintScanners();
    if (!run.Scan && (run.ScanResolution > 0 || !run.ScanMode.empty() || run.ScanCount > 0))
        return Usage("--resolution, --mode and --scan-count go with --scan");
    if (run.Scan) {
        if (!run.WatchDir.empty()) return Usage("--scan and --watch cannot run together");
        if (run.Paths.size() > 1 || (run.Paths.size() == 1 && !run.ScanDevice.empty()))
            return Usage("--scan takes one DEVICE and no PATH");
        // `--scan DEVICE`: the word after it is the device, not a path.
        if (run.Paths.size() == 1) run.ScanDevice = run.Paths.front();
    }

    std::string file = run.SettingsFile;
    if (!file.empty() && !Exists(file)) {
        return Usage("--settings: \"" + file + "\" does not exist");
    }
    if (file.empty()) file = FindSettingsFile(SettingsSearchFromEnvironment());
    TConversionOptions options;
    std::vector<TEffectiveSetting> effective;
    try {
        options = ReadSettings(TSettingsSources{file, run.Overrides}, &effective);
    } catch (const Exception& e) {
        return Usage(e.Message);
    }
    if (run.PrintSettings) {
        PrintSettings(file, effective);
        return 0;
    }

    if (run.Scan) return TRun(run, options).Scan();
    if (!run.WatchDir.empty()) {
        if (!run.Paths.empty()) return Usage("--watch takes its folder alone, without PATH");
        return TRun(run, options).Watch();
    }
    if (run.Paths.empty()) return Usage("no input: give the images or folders to convert");
    return TRun(run, options).Folders();
}

}  // namespace clarovex
