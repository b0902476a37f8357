#include "app/cli/command_line.h"

#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/cli/cli_options.h"
#include "app/cli/convert_job.h"
#include "app/cli/image_probe.h"
#include "app/cli/job_runner.h"
#include "app/cli/memory_room.h"
#include "app/cli/report.h"
#include "app/cli/scan_run.h"
#include "app/cli/settings_search.h"
#include "app/cli/source_walk.h"
#include "app/cli/standard_streams.h"
#include "app/cli/watch.h"
#include "app/core/pipeline.h"
#include "app/core/settings.h"
#include "app/core/source_formats.h"
#include "platform/scanner.h"
#include "platform/stream.h"

namespace clarovex {

namespace {

constexpr int UsageStatus = 2;
// A run that a signal stopped ends as the shell shows a process the signal
// ended: 128 + its number (130 for SIGINT, 143 for SIGTERM).
constexpr int SignalStatusBase = 128;
constexpr int LargeBufferBytes = 1 << 20;

// The path with links and "." resolved, a missing tail as written.
std::string ResolvedPath(const std::string& path) {
    std::error_code ec;
    const std::filesystem::path p =
        std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec);
    return ec ? path : p.string();
}

bool Exists(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

// Files converted side by side share the processors: each image's passes
// get their part of them.
void ShareProcessors(int workers) {
    SetStageThreads(std::max(1, ProcessorCount() / std::max(1, workers)));
}

bool IsFolder(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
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

// What the settings file holds that the program could not use as written:
// names that are no keys, and values of the first keys that gave the default.
std::vector<std::string> SettingsWarnings(const std::vector<TEffectiveSetting>& effective,
                                          const std::vector<std::string>& unknown) {
    std::vector<std::string> warnings;
    for (const std::string& name : unknown) warnings.push_back(name + ": unknown key");
    for (const TEffectiveSetting& s : effective) {
        if (s.Origin == TSettingOrigin::soDefault && !s.Note.empty())
            warnings.push_back(s.Key + ": " + s.Note + "; " + s.InEffect + " is used");
    }
    return warnings;
}

// In the settings file's own form, so that it can be saved as one: each key
// at the value in effect, with where it came from.
void PrintSettings(const std::string& file, const std::vector<std::string>& searched,
                   const std::vector<TEffectiveSetting>& effective,
                   const std::vector<std::string>& unknown) {
    std::string text;
    if (file.empty()) {
        text = "; No settings file was found: the built-in defaults apply. Searched:\n";
        for (const std::string& place : searched) text += ";   " + EscapeForTerminal(place) + "\n";
    } else {
        text = "; Settings file: " + EscapeForTerminal(file) + "\n";
    }
    text += std::string("[") + SettingsSection + "]\n";
    for (const TEffectiveSetting& s : effective) {
        std::string line = s.Key + "=" + EscapeForTerminal(s.InEffect);
        line.resize(std::max<size_t>(line.size() + 1, 24), ' ');
        std::string reason = OriginText(s.Origin);
        if (!s.Note.empty()) reason += " (" + EscapeForTerminal(s.Note) + ")";
        text += line + "; " + reason + "\n";
    }
    for (const std::string& name : unknown)
        text += "; " + EscapeForTerminal(name) + ": unknown key, passed over\n";
    WriteStandardOutput(text);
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
        if (first_ == 0) first_ = static_cast<int>(info.ssi_signo);
        if (++count_ > 1) {
            // The saves under way would leave their temporary files behind,
            // and so would the copies of the standard streams.
            RemoveTemporaryFilesOfSaves();
            RemoveTemporaryFolders();
            signal(static_cast<int>(info.ssi_signo), SIG_DFL);
            pthread_sigmask(SIG_SETMASK, &old_, nullptr);
            raise(static_cast<int>(info.ssi_signo));
        }
        return true;
    }
    // The first signal taken; 0: none.
    int First() const { return first_; }

private:
    sigset_t set_{}, old_{};
    int fd_ = -1;
    int count_ = 0;
    int first_ = 0;
};

// One source written to one named output (-o FILE, "-", -o -): where the
// output goes, and the names the messages show for the streams.
struct TNamedOutput {
    std::string Output;       // empty: the outputs are named by the rules
    std::string StdinSource;  // the temporary copy of standard input, if any
    bool ToStandardOutput = false;
};

class TRun {
public:
    TRun(const TRunOptions& run, const TConversionOptions& options)
        : run_(run),
          options_(options),
          rules_{run.OutputDir, run.Suffix, options.OutputFormat()},
          reporter_(run.Verbosity, run.Json, isatty(STDERR_FILENO) != 0) {}

    void NameOutput(TNamedOutput named) { named_ = std::move(named); }

    int Folders() {
        // Ctrl+C is answered between the folders of a long walk.
        TSourceList list =
            CollectSources(run_.Paths, run_.Recursive, rules_, [this] { return signals_.Take(); });
        if (list.Stopped) {
            reporter_.Finish(0);
            return SignalStatusBase + SIGINT;
        }
        bool extensionsOnly = false;
        const std::vector<std::string> collisions = FindCollisions(list.Files, &extensionsOnly);
        if (!named_.Output.empty()) {
            for (TPlannedFile& file : list.Files) file.Output = named_.Output;
        }
        if (!collisions.empty()) {
            for (const std::string& line : collisions) PrintError(line);
            // -o and a plain suffix move both outputs alike.
            PrintError(
                extensionsOnly
                    ? "nothing was converted: sources that differ only in their extension "
                      "write one output; give --suffix '_{ext}_TR' to put each source's "
                      "extension into its output's name"
                    : "nothing was converted: give -o or --suffix to keep the outputs apart");
            return UsageStatus;
        }
        if (list.Files.empty() && list.Problems.empty()) {
            // ".jpg, .jpeg, ..." from the table's "*.jpg;*.jpeg;...".
            std::string names;
            for (const char c : SourceFilePatterns()) {
                if (c == ';') names += ", ";
                if (c != '*' && c != ';') names += c;
            }
            reporter_.Note("No source images (" + names + ") were found.");
        }
        for (const auto& [folder, reason] : list.Problems) {
            Fail(folder, "", "Cannot read the folder. " + reason);
        }
        // The longest first, so that the last ones to finish are short.
        std::stable_sort(
            list.Files.begin(), list.Files.end(),
            [](const TPlannedFile& a, const TPlannedFile& b) { return a.Work > b.Work; });
        const int jobs = run_.Jobs > 0 ? run_.Jobs : ProcessorCount();
        const int workers =
            std::max<int>(1, std::min<int>(jobs, static_cast<int>(list.Files.size())));
        room_ = MemoryRoom(workers);
        ShareProcessors(workers);
        std::vector<TPlannedFile> ready;
        for (TPlannedFile& file : list.Files) {
            if (Fits(file) && MakeOutputFolder(file)) ready.push_back(std::move(file));
        }
        RemoveStaleTemporaries(ready);
        TJobRunner runner(workers, room_.Available, Work());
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
            for (TFileResult& result : runner.TakeResults()) {
                reporter_.File(Shown(std::move(result)));
                ++received;
            }
            reporter_.Tick();
        }
        runner.Join();
        reporter_.Finish(total - received);
        if (interrupted) return SignalStatusBase + signals_.First();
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
        room_ = MemoryRoom(jobs);
        ShareProcessors(jobs);
        TJobRunner runner(jobs, room_.Available, Work());
        reporter_.Note("Watching " + EscapeForTerminal(run_.WatchDir) + " (Ctrl+C ends)");
        bool stopping = false, lost = false;
        size_t added = 0, received = 0;
        while (!(stopping && runner.Idle())) {
            pollfd fds[3] = {{signals_.Fd(), POLLIN, 0},
                             {runner.ReadyFd(), POLLIN, 0},
                             {watch->Fd(), POLLIN, 0}};
            poll(fds, stopping ? 2 : 3, PollInterval());
            if (signals_.Take() && !stopping) {
                stopping = true;
                runner.Cancel();
            }
            if (!stopping) {
                TWatchEvents events = watch->ReadEvents();
                if (events.Overflowed) {
                    PrintError("warning: " + EscapeForTerminal(run_.WatchDir) +
                               ": the system's queue of folder events overflowed; looking "
                               "again for sources without a current output");
                    for (const TWatchedSource& found : watch->Scan()) {
                        if (!HasCurrentOutput(found)) events.Sources.push_back(found);
                    }
                }
                for (const TWatchedSource& found : events.Sources) {
                    if (Take(found, runner)) ++added;
                }
                if (!events.Lost.empty()) {
                    PrintError(EscapeForTerminal(run_.WatchDir) + ": " + events.Lost +
                               "; the watch ends");
                    lost = stopping = true;
                    runner.Close();
                }
            }
            for (const TFileResult& result : runner.TakeResults()) {
                ++received;
                Settle(result);
            }
            SettleHeldFailures(stopping && runner.Idle());
            reporter_.Tick();
        }
        runner.Join();
        SettleHeldFailures(true);
        reporter_.Finish(added - received);
        // Ctrl+C is how a watch ends; termination is reported as such.
        if (signals_.First() == SIGTERM) return SignalStatusBase + SIGTERM;
        return lost || reporter_.Failed() > 0 ? 1 : 0;
    }

    void SettingsWarnings(const std::string& file, const std::vector<std::string>& warnings) {
        reporter_.SettingsWarnings(file, warnings);
    }

    int Scan() {
        return RunScans(run_, options_, reporter_,
                        {signals_.Fd(), [this] { return signals_.Take(); }});
    }

private:
    // The result as the messages show it: "-" for the streams, after the
    // output was copied to standard output.
    TFileResult Shown(TFileResult result) const {
        if (named_.ToStandardOutput && result.Status == TFileStatus::fsConverted) {
            try {
                CopyToStandardOutput(result.Output);
            } catch (const Exception& e) {
                result.Status = TFileStatus::fsFailed;
                result.Message = e.Message;
            }
        }
        if (named_.ToStandardOutput) result.Output = "-";
        if (!named_.StdinSource.empty() && result.Source == named_.StdinSource) result.Source = "-";
        return result;
    }

    // How long a failed file of a watch waits for another event of its own
    // before it counts: a file written in several goes fails while it is
    // incomplete and converts once it is whole.
    static constexpr std::chrono::seconds FailureSettleTime{2};

    struct THeldFailure {
        TFileResult Result;
        std::chrono::steady_clock::time_point Due;
    };

    int PollInterval() const {
        const int tick = reporter_.TickInterval();
        if (held_.empty()) return tick;
        constexpr int HeldCheckMs = 100;
        return tick < 0 ? HeldCheckMs : std::min(tick, HeldCheckMs);
    }

    // A source that arrived: queued unless the run wrote it or it would be
    // written over by its own output. True when it was added.
    bool Take(const TWatchedSource& found, TJobRunner& runner) {
        const std::string source = ResolvedPath(found.Path);
        if (written_.count(source) != 0) return false;
        // A file written twice before its turn is converted once.
        if (runner.IsQueued(found.Path)) return false;
        // A new state of a file that failed: the failure was a passing one.
        const auto held = held_.find(found.Path);
        if (held != held_.end()) {
            held_.erase(held);
            reporter_.RemoveFromTotal(1);
        }
        TPlannedFile file =
            PlanFile(found.Path, PlannedOutput(found.Path, found.RelativeFolder, rules_));
        const std::string output = ResolvedPath(file.Output);
        if (output == source) {
            Fail(file.Source, file.Output,
                 "would write over the source; give another --suffix or -o");
            return false;
        }
        if (!Fits(file) || !MakeOutputFolder(file)) return false;
        RemoveStaleTemporaries({file});
        written_.insert(output);
        reporter_.AddToTotal(1);
        runner.Add(std::move(file));
        return true;
    }

    // After lost events: an output at least as new as its source is current.
    bool HasCurrentOutput(const TWatchedSource& found) const {
        struct stat source {
        }, output{};
        if (stat(found.Path.c_str(), &source) != 0) return true;
        const std::string planned = PlannedOutput(found.Path, found.RelativeFolder, rules_);
        if (stat(planned.c_str(), &output) != 0) return false;
        return output.st_mtim.tv_sec > source.st_mtim.tv_sec ||
               (output.st_mtim.tv_sec == source.st_mtim.tv_sec &&
                output.st_mtim.tv_nsec >= source.st_mtim.tv_nsec);
    }

    // A failure of a file that changed or went away meanwhile is no result:
    // a changed file has another event coming, a removed one is passed over.
    // Other failures wait a moment for a new state of their file.
    void Settle(const TFileResult& result) {
        if (result.Status != TFileStatus::fsFailed) {
            reporter_.File(result);
            return;
        }
        if (result.Change != TSourceChange::scNone) {
            reporter_.RemoveFromTotal(1);
            if (result.Change == TSourceChange::scGone)
                reporter_.Note(EscapeForTerminal(result.Source) +
                               ": passed over, it went away before it was converted");
            return;
        }
        held_[result.Source] = {result, std::chrono::steady_clock::now() + FailureSettleTime};
    }

    void SettleHeldFailures(bool all) {
        const auto now = std::chrono::steady_clock::now();
        for (auto it = held_.begin(); it != held_.end();) {
            if (!all && it->second.Due > now) {
                ++it;
                continue;
            }
            if (Exists(it->first)) {
                reporter_.File(it->second.Result);
            } else {
                reporter_.RemoveFromTotal(1);
                reporter_.Note(EscapeForTerminal(it->first) +
                               ": passed over, it went away before it was converted");
            }
            it = held_.erase(it);
        }
    }

    // Hidden temporary files that killed runs left beside these outputs.
    void RemoveStaleTemporaries(const std::vector<TPlannedFile>& files) {
        std::map<std::string, std::set<std::string>> byFolder;
        for (const TPlannedFile& file : files) {
            const std::filesystem::path output(file.Output);
            byFolder[output.parent_path().string()].insert(output.filename().string());
        }
        for (const auto& [folder, names] : byFolder)
            RemoveStaleTemporaryFiles(folder, names, start_);
    }

    TJobRunner::TWork Work() const {
        return [this](const TPlannedFile& file) {
            return ConvertPlannedFile(file, options_, run_.Overwrite);
        };
    }

    void Fail(const std::string& source, const std::string& output, const std::string& reason) {
        reporter_.AddToTotal(1);
        reporter_.File({source, output, TFileStatus::fsFailed, reason, 0, 0, {}});
    }

    // A file whose estimated peak exceeds what a hard limit leaves would fail
    // however long it waited for the others.
    bool Fits(const TPlannedFile& file) {
        if (room_.Limit == 0 || file.PeakBytes <= room_.Limit) return true;
        constexpr uint64_t Megabyte = 1 << 20;
        Fail(file.Source, file.Output,
             "Not enough memory: converting it needs about " +
                 std::to_string(file.PeakBytes / Megabyte) +
                 " MB, and the limits of the "
                 "process (ulimit -v, ulimit -d) or its control group leave " +
                 std::to_string(room_.Limit / Megabyte) + " MB");
        return false;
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
    TNamedOutput named_;
    const time_t start_ = time(nullptr);
    TMemoryRoom room_;
    // Outputs this run writes: never taken as sources.
    std::set<std::string> written_;
    std::map<std::string, THeldFailure> held_;
};

}  // namespace

bool IsCommandLineUse(int argc, const char* const* argv) {
    if (argc < 2 || argv[1][0] == '\0') return false;
    // An option, a second argument of any kind, or a folder: a further word
    // passed over in silence would hide a typo.
    if (argv[1][0] == '-' || argc > 2) return true;
    return IsFolder(argv[1]);
}

namespace {

int RunOptions(int argc, const char* const* argv) {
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
        WriteStandardOutput(HelpText());
        return 0;
    }
    if (run.Version) {
        WriteStandardOutput(VersionText() + "\n");
        return 0;
    }

    if (run.ListScanners) return PrintScanners();
    if (!run.Scan && (run.ScanResolution > 0 || !run.ScanMode.empty() || run.ScanCount > 0 ||
                      !run.ScanArea.empty()))
        return Usage("--resolution, --mode, --scan-count and --scan-area go with --scan");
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
    const TSettingsSearch search = SettingsSearchFromEnvironment();
    if (file.empty()) file = FindSettingsFile(search);
    TConversionOptions options;
    std::vector<TEffectiveSetting> effective;
    std::vector<std::string> unknown;
    try {
        options = ReadSettings(TSettingsSources{file, run.Overrides}, &effective, &unknown);
    } catch (const Exception& e) {
        return Usage(e.Message);
    }
    if (run.PrintSettings) {
        PrintSettings(file, SettingsFileCandidates(search), effective, unknown);
        return 0;
    }
    const std::vector<std::string> warnings = SettingsWarnings(effective, unknown);

    if (run.Scan) return TRun(run, options).Scan();
    if (!run.WatchDir.empty() && IsOutputFileName(run.OutputDir)) {
        return Usage("-o " + run.OutputDir + ": --watch writes into a folder, give -o DIR");
    }
    if (!run.WatchDir.empty()) {
        if (!run.Paths.empty()) return Usage("--watch takes its folder alone, without PATH");
        try {
            TRun watch(run, options);
            watch.SettingsWarnings(file, warnings);
            return watch.Watch();
        } catch (const Exception& e) {  // the run itself cannot go on (no thread can start)
            PrintError(EscapeForTerminal(e.Message));
            return 1;
        }
    }
    if (run.Paths.empty()) return Usage("no input: give the images or folders to convert");

    TNamedOutput named;
    const size_t fromStdin =
        static_cast<size_t>(std::count(run.Paths.begin(), run.Paths.end(), "-"));
    if (IsOutputFileName(run.OutputDir)) {
        named.Output = run.OutputDir;
        run.OutputDir.clear();
    } else if (fromStdin > 0 && run.OutputDir.empty()) {
        // A stream in, a stream out, as filters do.
        named.Output = "-";
    } else if (fromStdin > 0) {
        return Usage("standard input has no name to write into " + run.OutputDir +
                     ": give -o FILE or -o -");
    }
    std::unique_ptr<TTemporaryFolder> temporary;
    if (!named.Output.empty()) {
        const std::string asked = named.Output;
        if (run.Paths.size() > 1) {
            return Usage("-o " + asked + " names one output file, but " +
                         std::to_string(run.Paths.size()) +
                         " sources were given: give -o DIR for several");
        }
        if (IsFolder(run.Paths[0])) {
            return Usage("-o " + asked + " names one output file, but " + run.Paths[0] +
                         " is a folder: give -o DIR for a folder");
        }
        named.ToStandardOutput = asked == "-";
        if (named.ToStandardOutput && run.Json) {
            return Usage("--json and -o - would both write on standard output");
        }
        if (named.ToStandardOutput && isatty(STDOUT_FILENO) != 0) {
            return Usage("-o -: standard output is a terminal; redirect it or give -o FILE");
        }
        options.FormatSetting = FormatForOutputFile(asked, options.OutputFormat());
        try {
            // Read before anything is made, so that a signal meanwhile
            // leaves nothing behind.
            TStandardInput input;
            if (fromStdin > 0) input = ReadStandardInput();
            if (named.ToStandardOutput || fromStdin > 0)
                temporary = std::make_unique<TTemporaryFolder>();
            if (fromStdin > 0) {
                named.StdinSource = SaveStandardInput(input, temporary->Path());
                run.Paths[0] = named.StdinSource;
            }
        } catch (const Exception& e) {
            std::fprintf(stderr, "%s\n", FileMessage("-", e.Message).c_str());
            return 1;
        }
        if (named.ToStandardOutput) {
            named.Output = temporary->Path() + "/output" + OutputExtension(options.OutputFormat());
        }
    }
    try {
        TRun folders(run, options);
        folders.SettingsWarnings(file, warnings);
        folders.NameOutput(named);
        return folders.Folders();
    } catch (const Exception& e) {  // the run itself cannot go on (no thread can start)
        PrintError(EscapeForTerminal(e.Message));
        return 1;
    }
}

}  // namespace

int RunCommandLine(int argc, const char* const* argv) {
    // A reader gone from a pipe and a file-size limit end the writes that
    // meet them, not the process: the file's failure is reported, the run
    // goes on, and no half-written temporary file stays behind.
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
    int status = RunOptions(argc, argv);
    const int outputError = FinishStandardOutput();
    if (outputError != 0) {
        PrintError(std::string("cannot write standard output: ") + std::strerror(outputError));
        if (status == 0) status = 1;
    }
    // SANE's backends can leave the loader's lock held (see ScannerLoaded):
    // the outputs are written and standard output flushed, so the process
    // ends here rather than in exit handlers that would wait on that lock.
    if (ScannerLoaded()) {
        std::fflush(stderr);
        _exit(status);
    }
    return status;
}

}  // namespace clarovex
