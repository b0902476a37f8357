// The window's scans run SANE in a process of their own (the program's
// internal --scan-raw mode), never in the window's: a backend's scan stopped
// half-way can leave the C library's or the loader's locks held for good,
// which would freeze the window at its next thread. A stop ends that
// process at once.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "platform/scanner.h"

namespace clarovex {

struct TScanRequest {
    std::string Device;
    int Resolution = 0;
    TScanMode Mode = TScanMode::smColor;
    // The area in the device's unit; nullopt for the device's own.
    std::optional<TScanArea> Area;
    // The whole bed (a preview), where the device has one to choose in.
    bool WholeBed = false;
};

struct TScanResult {
    enum class TKind {
        skPicture,
        skFeederEmpty,
        skCancelled,
        skFailed,      // Message: what the scanning process said
        skDied,        // Detail: "signal 11", "status 5"; Message: its last words
        skIncomplete,  // Detail: what is wrong with the picture
    };
    TKind Kind = TKind::skFailed;
    std::shared_ptr<TBitmap> Bitmap;  // with skPicture
    // The device's resolution (0 when it does not say) and area (nullopt
    // when it has none to choose), as it read them back.
    double Resolution = 0;
    std::optional<TScanArea> Area;
    std::string Message;
    std::string Detail;
};

// How long a process asked to stop (SIGTERM) has before it is killed.
inline constexpr std::chrono::milliseconds ScanStopGrace{1500};

// Starts the scanning process and waits for it on the calling thread.
// Setting `stop` ends it: SIGTERM, then SIGKILL after ScanStopGrace; the
// result is then skCancelled.
TScanResult RunScanProcess(const TScanRequest& request, const std::atomic<bool>& stop);

// The devices SANE finds, as ListScanners gives them, listed by the
// scanning process (so that SANE is never loaded in the window's).
// Raises EScanError with its message when it cannot list them.
std::vector<TScannerInfo> ListScannersApart();

// The program started as the scanning process: this one, unless set (the
// window's tests run from a program of their own).
std::string ScanProgram();
void SetScanProgram(const std::string& path);

}  // namespace clarovex
