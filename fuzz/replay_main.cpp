// Runs files through a fuzz target's entry without the fuzzing engine, so
// past crashes and the seed corpus replay as ordinary tests. Arguments are
// files or folders (every file inside, sorted, not recursive).
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

// The replayed inputs are a few hundred bytes each, and a small file must never
// make a reader take more than a few megabytes or more than a second: a reader
// that believes a hostile size fails here (the limits leave a wide margin).
#define CLAROVEX_REPLAY_LIMIT_MB 64
#define CLAROVEX_REPLAY_STR2(x) #x
#define CLAROVEX_REPLAY_STR(x) CLAROVEX_REPLAY_STR2(x)

#if defined(__SANITIZE_ADDRESS__)
#define CLAROVEX_REPLAY_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CLAROVEX_REPLAY_ASAN 1
#endif
#endif

#ifdef CLAROVEX_REPLAY_ASAN
// The sanitizer reserves far more address space than it uses, so the limit
// is its own largest allocation; beyond that it reports and aborts.
extern "C" const char* __asan_default_options() {
    return "max_allocation_size_mb=" CLAROVEX_REPLAY_STR(
        CLAROVEX_REPLAY_LIMIT_MB) ":allocator_may_return_null=0";
}
#endif

namespace {

// Seconds one input may take (CLAROVEX_REPLAY_SECONDS overrides it, for slow
// runs such as valgrind's).
unsigned TimeLimit() {
    const char* text = std::getenv("CLAROVEX_REPLAY_SECONDS");
    const int value = text ? std::atoi(text) : 0;
    return value > 0 ? static_cast<unsigned>(value) : 10;
}

const char* current = "";

void OnAlarm(int) {
    // Only async-signal-safe calls here.
    const char text[] = "replay: an input ran out of time: ";
    (void)!write(2, text, sizeof text - 1);
    size_t n = 0;
    while (current[n]) ++n;
    (void)!write(2, current, n);
    (void)!write(2, "\n", 1);
    std::abort();
}

int Replay(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return 1;
    }
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file),
                                     std::istreambuf_iterator<char>()};
    std::fprintf(stderr, "replaying %s (%zu bytes)\n", path.c_str(), bytes.size());
    current = path.c_str();
    // A copy of exactly the file's size, so reads past the end are caught;
    // an empty input still gets a valid pointer, as the engine gives one.
    static const uint8_t none = 0;
    std::vector<uint8_t> exact(bytes);
    alarm(TimeLimit());
    LLVMFuzzerTestOneInput(exact.empty() ? &none : exact.data(), exact.size());
    alarm(0);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
#ifndef CLAROVEX_REPLAY_ASAN
    // Without the sanitizer an oversized allocation becomes std::bad_alloc,
    // which the targets do not catch: the replay ends with an error. The
    // limit is on address space, so it leaves room for the program itself;
    // CLAROVEX_REPLAY_MEMORY_MB=0 lifts it (valgrind needs more).
    const char* memory = std::getenv("CLAROVEX_REPLAY_MEMORY_MB");
    const long megabytes = memory ? std::atol(memory) : 4 * CLAROVEX_REPLAY_LIMIT_MB;
    rlimit space{};
    if (megabytes > 0 && getrlimit(RLIMIT_AS, &space) == 0) {
        const rlim_t limit = static_cast<rlim_t>(megabytes) << 20;
        if (space.rlim_cur == RLIM_INFINITY || space.rlim_cur > limit) {
            space.rlim_cur = limit;
            setrlimit(RLIMIT_AS, &space);
        }
    }
#endif
    std::signal(SIGALRM, OnAlarm);
    int failures = 0, count = 0;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path arg(argv[i]);
        if (std::filesystem::is_directory(arg)) {
            std::vector<std::filesystem::path> files;
            for (const auto& entry : std::filesystem::directory_iterator(arg)) {
                if (entry.is_regular_file()) files.push_back(entry.path());
            }
            std::sort(files.begin(), files.end());
            for (const auto& f : files) failures += Replay(f), ++count;
        } else {
            failures += Replay(arg), ++count;
        }
    }
    std::fprintf(stderr, "%d file(s) replayed, %d unreadable\n", count, failures);
    return failures == 0 && count > 0 ? 0 : 1;
}
