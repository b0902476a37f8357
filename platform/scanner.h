// Scanners as SANE finds them: the device list, resolution and colour mode,
// and one scan read into a 24-bit bitmap. SANE is loaded (dlopen) only when
// a scanner is first asked for, so that a run that converts files never
// loads it or the many libraries of its backends.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "platform/exceptions.h"

namespace clarovex {

// SANE cannot be loaded, no scanner is there, a device refuses a setting or
// fails while it scans. The message is one line for the user.
CLAROVEX_EXCEPTION(EScanError, Exception);
// The scan was cancelled (Ctrl+C, the window's Cancel) before it ended.
CLAROVEX_EXCEPTION(EScanCancelled, EScanError);

struct TScannerInfo {
    std::string Name;  // as sane_open takes it: "test:0"
    std::string Vendor;
    std::string Model;
    std::string Type;
};

enum class TScanMode { smColor, smGray };

// The unit a device gives its scan area in: millimetres as a flatbed does,
// or pixels (cameras, some sheet-fed devices).
enum class TScanUnit { suMillimetre, suPixel };

// A rectangle on the device's bed, its edges measured from the bed's top
// left corner in the device's unit.
struct TScanArea {
    double Left = 0;
    double Top = 0;
    double Right = 0;
    double Bottom = 0;
    TScanUnit Unit = TScanUnit::suMillimetre;
};

// Every device SANE finds now (local ones and those of its network backends
// alike). Raises EScanError when SANE cannot be loaded.
std::vector<TScannerInfo> ListScanners();

// True once SANE has been loaded in this process. Its backends end their
// reader threads by cancellation, which can leave the loader's lock held:
// a process that loaded SANE then hangs in the exit handlers that unload
// libraries, so it ends with _exit once its output is flushed.
bool ScannerLoaded();

class TScanner {
public:
    // Opens the device; "" opens the first one SANE lists. Raises EScanError
    // when SANE cannot be loaded, no device is found or it cannot be opened.
    explicit TScanner(const std::string& device);
    ~TScanner();
    TScanner(const TScanner&) = delete;
    TScanner& operator=(const TScanner&) = delete;

    const std::string& Device() const { return device_; }

    // The allowed resolution nearest to `dpi`; raises EScanError when the
    // device offers no resolution setting.
    void SetResolution(int dpi);
    // The device's mode of that kind ("Color", "Gray", or its own spelling).
    void SetMode(TScanMode mode);
    // The resolution the device will scan at, in dots per inch; 0 when the
    // device does not say.
    double Resolution() const;

    // The largest area the device scans (its whole bed), from the ranges of
    // its area settings; nullopt when it has no area to choose.
    std::optional<TScanArea> Bed() const;
    // Sets the area the next scan takes, each edge the allowed value nearest
    // to it. Raises EScanError when the device has no area to choose, gives
    // it in the other unit, or refuses it.
    void SetArea(const TScanArea& area);
    // The area the device will scan, as it reads back; nullopt when it has
    // no area to choose.
    std::optional<TScanArea> Area() const;

    // Scans one image, every frame of it (one for grey or RGB, three for a
    // three-pass scanner), 1, 8 or 16 bits a sample, into a 24-bit bitmap,
    // bounded by the pixel limit before and while the data arrives. Returns
    // false when the document feeder is empty. `cancel`, when given, is
    // watched between reads; Cancel() may be called from another thread.
    // Raises EScanCancelled when cancelled, EScanError when the device fails.
    bool Scan(TBitmap& bitmap, const std::atomic<bool>* cancel = nullptr);
    // Asks the device to stop the scan under way (SANE allows it from any
    // thread); Scan then raises EScanCancelled.
    void Cancel();

private:
    struct TState;
    std::unique_ptr<TState> state_;
    std::string device_;
};

}  // namespace clarovex
