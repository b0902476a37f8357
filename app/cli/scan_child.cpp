/*
 * Runs a single scan, or a device listing, as a process of its own and sends the result to a
 * descriptor named on the command line. RunScanChild sets the device up on the main thread, then
 * leaves the blocking Scan to a worker so that the main thread can wait for signals. The two share
 * the cancel and done flags, while result, message and bitmap are plain variables that the main
 * thread reads only after joining the worker. End and Fail finish the process, so nothing after a
 * call to them runs.
 */
#include "app/cli/scan_child.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/core/scan_source.h"
#include "platform/scanner.h"

namespace clarovex {

namespace {

// What the window asked for.
struct TChildRequest {
    std::string Device;
    int Resolution = 0;
    TScanMode Mode = TScanMode::smColor;
    std::optional<TScanArea> Area;
    bool WholeBed = false;
    int Fd = -1;
};

// _exit skips exit handlers and the destructors of locals and statics, which could wait for a
// backend's threads. It skips stdio's buffers too, hence the flush first.
[[noreturn]] void End(int status) {
    std::fflush(nullptr);
    _exit(status);
}

// Callers count on this not returning: Parse goes on after each test as if the value were good.
[[noreturn]] void Fail(const std::string& message, int status = 1) {
    std::fprintf(stderr, "%s\n", message.c_str());
    End(status);
}

// Takes a whole number from 0 to 1000000, which keeps the cast to int exact. "300dpi", "-1" and an
// empty text are refused, and value is then left as it was.
bool ParseInt(const char* text, int& value) {
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || v < 0 || v > 1000000) return false;
    value = static_cast<int>(v);
    return true;
}

// "L,T,R,B,mm" or "L,T,R,B,px".
bool ParseArea(const std::string& text, TScanArea& area) {
    // Each of the four numbers must be followed by a comma, so what remains after the last one is
    // the unit: "0,0,210,297,mm" leaves "mm".
    double edges[4];
    const char* at = text.c_str();
    for (double& edge : edges) {
        char* end = nullptr;
        edge = std::strtod(at, &end);
        if (end == at || *end != ',') return false;
        at = end + 1;
    }
    const std::string unit = at;
    if (unit != "mm" && unit != "px") return false;
    area = {edges[0], edges[1], edges[2], edges[3],
            unit == "px" ? TScanUnit::suPixel : TScanUnit::suMillimetre};
    return true;
}

TChildRequest Parse(int argc, char** argv) {
    TChildRequest request;
    if (argc < 3) Fail("usage: --scan-raw DEVICE --resolution N --mode color|gray --to-fd N", 2);
    request.Device = argv[2];
    for (int i = 3; i < argc; ++i) {
        const std::string option = argv[i];
        // This option has no value, so it is handled before the check for one and may stand last.
        if (option == "--whole-bed") {
            request.WholeBed = true;
            continue;
        }
        if (i + 1 >= argc) Fail(option + " needs a value", 2);
        const char* value = argv[++i];
        bool good = true;
        if (option == "--resolution") {
            good = ParseInt(value, request.Resolution);
        } else if (option == "--mode") {
            good = std::strcmp(value, "color") == 0 || std::strcmp(value, "gray") == 0;
            request.Mode = std::strcmp(value, "gray") == 0 ? TScanMode::smGray : TScanMode::smColor;
        } else if (option == "--area") {
            TScanArea area;
            good = ParseArea(value, area);
            // A half-parsed area is stored as well, but Fail ends the process before it is used.
            request.Area = area;
        } else if (option == "--to-fd") {
            // Descriptor 2 carries the messages, which would mix with the picture; standard output
            // (1) is allowed.
            good = ParseInt(value, request.Fd) && request.Fd != STDIN_FILENO &&
                   request.Fd != STDERR_FILENO;
        } else {
            Fail("unknown option " + option, 2);
        }
        if (!good) Fail("bad value for " + option + ": " + value, 2);
    }
    // ParseInt lets 0 through, so "--resolution 0" is refused here together with a missing option,
    // which leaves the default 0. For the descriptor, -1 marks the missing option.
    if (request.Fd < 0 || request.Resolution <= 0) Fail("--resolution and --to-fd are needed", 2);
    return request;
}

// A pipe may take fewer bytes than offered, so this goes on from where the last write stopped. On
// false, part of the data may already be written.
bool WriteAll(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Shortest text that reads back as the same double.
std::string Number(double value) {
    // Seventeen significant digits bring any double back unchanged: 300 gives "300", 0.1 gives
    // "0.10000000000000001". The longest result, with sign and exponent, is 24 characters and
    // fits.
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

bool WritePicture(int fd, const TBitmap& bitmap, double resolution,
                  const std::optional<TScanArea>& area) {
    std::string header = "P6\n# resolution " + Number(resolution) + "\n# area ";
    if (area) {
        header += Number(area->Left) + " " + Number(area->Top) + " " + Number(area->Right) + " " +
                  Number(area->Bottom) + (area->Unit == TScanUnit::suPixel ? " px" : " mm");
    } else {
        header += "none";
    }
    header +=
        "\n" + std::to_string(bitmap.Width()) + " " + std::to_string(bitmap.Height()) + "\n255\n";
    if (!WriteAll(fd, reinterpret_cast<const uint8_t*>(header.data()), header.size())) return false;
    const size_t rowBytes = static_cast<size_t>(bitmap.Width()) * 3;
    std::vector<uint8_t> rows;
    // Room for at least one row, or 1 MiB when rows are shorter, so that small rows don't cost a
    // write each.
    rows.reserve(std::max<size_t>(rowBytes, 1 << 20));
    for (int y = 0; y < bitmap.Height(); ++y) {
        const uint8_t* in = bitmap.ScanLine(y);
        // The bitmap's pixels are blue, green, red; PPM's red, green, blue.
        for (size_t x = 0; x < rowBytes; x += 3) {
            rows.push_back(in[x + 2]);
            rows.push_back(in[x + 1]);
            rows.push_back(in[x]);
        }
        // Written out when the next row would not fit, so the buffer never grows, and after the
        // last row. At 2480 pixels a row is 7440 bytes, and a capacity of 1 MiB (1048576) is
        // written out every 140 rows.
        if (rows.size() + rowBytes > rows.capacity() || y + 1 == bitmap.Height()) {
            if (!WriteAll(fd, rows.data(), rows.size())) return false;
            rows.clear();
        }
    }
    return true;
}

}  // namespace

// RunScanChild does not look at argv[1] again; it reads from argv[2] on.
bool IsScanChild(int argc, char** argv) {
    return argc > 1 && std::strcmp(argv[1], ScanProcessOption) == 0;
}

namespace {

// "--scan-raw --list --to-fd N": a line a device, its name, vendor, model
// and type between tabs.
[[noreturn]] void ListDevices(int argc, char** argv) {
    int fd = -1;
    if (argc != 5 || std::strcmp(argv[3], "--to-fd") != 0 || !ParseInt(argv[4], fd) ||
        fd == STDIN_FILENO || fd == STDERR_FILENO)
        Fail("usage: --scan-raw --list --to-fd N", 2);
    std::string lines;
    try {
        for (const TScannerInfo& s : ListScanners()) {
            for (const std::string* field : {&s.Name, &s.Vendor, &s.Model, &s.Type}) {
                // Tabs and line breaks inside a field become blanks, so a reader can split each
                // line into exactly four fields.
                std::string text = *field;
                for (char& c : text)
                    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
                lines += text + (field == &s.Type ? "\n" : "\t");
            }
        }
    } catch (const Exception& e) {
        Fail(e.Message);
    }
    // With no device found this writes nothing and the status is still 0; an empty list is not an
    // error here.
    if (!WriteAll(fd, reinterpret_cast<const uint8_t*>(lines.data()), lines.size())) End(1);
    End(0);
}

}  // namespace

void RunScanChild(int argc, char** argv) {
    if (argc > 2 && std::strcmp(argv[2], "--list") == 0) ListDevices(argc, argv);
    // SIGTERM and SIGINT are taken by the main thread alone, as a request to
    // stop; the scan's thread never sees them.
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGINT);
    // Must come before the device is opened and the worker started, because new threads inherit
    // the mask. A signal that arrives during the setup stays pending until sigtimedwait takes it.
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);
    const TChildRequest request = Parse(argc, argv);

    std::optional<TScanner> scanner;
    double resolution = 0;
    std::optional<TScanArea> area;
    try {
        scanner.emplace(request.Device);
        scanner->SetResolution(request.Resolution);
        scanner->SetMode(request.Mode);
        // --whole-bed wins over an --area given with it.
        if (request.WholeBed) {
            // The whole bed, where the device has one to choose in.
            if (const std::optional<TScanArea> bed = scanner->Bed()) scanner->SetArea(*bed);
        } else if (request.Area) {
            scanner->SetArea(*request.Area);
        }
        // Read back after all the settings are made, so the picture's header tells what the device
        // took rather than what was asked.
        resolution = scanner->Resolution();
        area = scanner->Area();
    } catch (const Exception& e) {
        Fail(e.Message);
    }

    enum class TResult { rsPicture, rsFeederEmpty, rsCancelled, rsFailed };
    std::atomic<bool> cancel{false};
    std::atomic<bool> done{false};
    // Starts as failed, so the handlers for other exceptions need to set only the message.
    TResult result = TResult::rsFailed;
    std::string message;
    TBitmap bitmap;
    // An exception that left the thread would end the program through std::terminate, so it is
    // turned into a result here. The captured locals outlive the worker, since this function
    // leaves only by ending the process.
    std::thread worker([&] {
        try {
            result = scanner->Scan(bitmap, &cancel) ? TResult::rsPicture : TResult::rsFeederEmpty;
        } catch (const EScanCancelled&) {
            result = TResult::rsCancelled;
        } catch (const Exception& e) {
            message = e.Message;
        } catch (const std::exception& e) {
            message = e.what();
        }
        // Set last, when the result, message and picture are final.
        done = true;
    });
    for (;;) {
        const timespec wait{0, 50 * 1000 * 1000};
        // Returns the signal's number, or -1 after 50 ms without one. The signal is looked at
        // before done, so a stop that arrives just as the scan ends still wins and no picture is
        // written.
        if (sigtimedwait(&stops, nullptr, &wait) > 0) {
            // The device is told to stop; the process ends whether or not
            // the backend comes back (its cancelled threads may hold locks
            // that would hang anything after).
            cancel = true;
            scanner->Cancel();
            // Up to 20 waits of 50 ms, one second in all, for Scan to return.
            for (int i = 0; i < 20 && !done; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            // 128 + 15 = 143 for SIGINT as well as SIGTERM. The worker may still be running; End
            // does not destroy its std::thread, which would call std::terminate.
            End(128 + SIGTERM);
        }
        if (done) break;
    }
    worker.join();
    switch (result) {
        case TResult::rsPicture:
            if (!WritePicture(request.Fd, bitmap, resolution, area)) End(1);
            close(request.Fd);
            End(0);
        case TResult::rsFeederEmpty:
            End(ScanProcessFeederEmpty);
        case TResult::rsCancelled:
            // Reached when Scan itself reports a cancel without a signal taken above; the status
            // is the same 143.
            End(128 + SIGTERM);
        case TResult::rsFailed:
            break;
    }
    Fail(message);
}

}  // namespace clarovex
