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
#include "app/cli/settings_search.h"
#include "app/cli/source_walk.h"
#include "app/cli/standard_streams.h"
#include "app/cli/watch.h"
#include "app/core/settings.h"
#include "platform/stream.h"

namespace clarovex {

namespace {

constexpr int UsageStatus = 2;
// A run that a signal stopped ends as the shell shows a process the signal
// ended: 128 + its number (130 for SIGINT, 143 for SIGTERM).
constexpr int SignalStatusBase = 128;
constexpr int LargeBufferBytes = 1 << 20;

bool Exists(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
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
    if (file.empty()) {
        std::printf("; No settings file was found: the built-in defaults apply. Searched:\n");
        for (const std::string& place : searched)
            std::printf(";   %s\n", EscapeForTerminal(place).c_str());
    } else {
        std::printf("; Settings file: %s\n", EscapeForTerminal(file).c_str());
    }
    std::printf("[%s]\n", SettingsSection);
    for (const TEffectiveSetting& s : effective) {
        std::string line = s.Key + "=" + EscapeForTerminal(s.InEffect);
        line.resize(std::max<size_t>(line.size() + 1, 24), ' ');
        std::string reason = OriginText(s.Origin);
        if (!s.Note.empty()) reason += " (" + EscapeForTerminal(s.Note) + ")";
        std::printf("%s; %s\n", line.c_str(), reason.c_str());
    }
    for (const std::string& name : unknown)
        std::printf("; %s: unknown key, passed over\n", EscapeForTerminal(name).c_str());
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
        TSourceList list = CollectSources(run_.Paths, run_.Recursive, rules_);
        if (!named_.Output.empty()) {
            for (TPlannedFile& file : list.Files) file.Output = named_.Output;
        }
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
        // Ctrl+C is how a watch ends; termination is reported as such.
        if (signals_.First() == SIGTERM) return SignalStatusBase + SIGTERM;
        return reporter_.Failed() > 0 ? 1 : 0;
    }

    void SettingsWarnings(const std::string& file, const std::vector<std::string>& warnings) {
        reporter_.SettingsWarnings(file, warnings);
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
    TNamedOutput named_;
};

}  // namespace

bool IsCommandLineUse(int argc, const char* const* argv) {
    if (argc < 2 || argv[1][0] == '\0') return false;
    // An option, a second argument of any kind, or a folder: a further word
    // passed over in silence would hide a typo.
    if (argv[1][0] == '-' || argc > 2) return true;
    return IsFolder(argv[1]);
}

int RunCommandLine(int argc, const char* const* argv) {
    // Image buffers are mapped and unmapped whole: the allocator would
    // otherwise keep the freed buffers of every worker thread in its arenas,
    // and the process would hold far more than the files in hand need.
    mallopt(M_MMAP_THRESHOLD, LargeBufferBytes);
    TRunOptions run;
    try {
        run = ParseCommandLine(argc, argv);
    } catch (const EUsageError& e) {
        return Usage(e.Message);
    }
    if (run.Help) {
        std::fputs(HelpText().c_str(), stdout);
        return 0;
    }
    if (run.Version) {
        std::printf("%s\n", VersionText().c_str());
        return 0;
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

    if (!run.WatchDir.empty() && IsOutputFileName(run.OutputDir)) {
        return Usage("-o " + run.OutputDir + ": --watch writes into a folder, give -o DIR");
    }
    if (!run.WatchDir.empty()) {
        if (!run.Paths.empty()) return Usage("--watch takes its folder alone, without PATH");
        TRun watch(run, options);
        watch.SettingsWarnings(file, warnings);
        return watch.Watch();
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
            // A reader that stops early gives a write error, not the end of
            // the process with the temporary folder left behind.
            signal(SIGPIPE, SIG_IGN);
        }
    }
    TRun folders(run, options);
    folders.SettingsWarnings(file, warnings);
    folders.NameOutput(named);
    return folders.Folders();
}

}  // namespace clarovex
