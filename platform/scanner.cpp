/*
 * Drives a scanner through the SANE library, which is loaded at run time on first use, and turns
 * what it sends into a 24-bit bitmap. A scanner object opens one device; its setters look an
 * option up by name, move the wanted value to one the device allows and send it. A scan then runs
 * start, parameters and reads for each frame, collects the raw bytes, and unpacks them into
 * blue-green-red pixels. The table of entry points is shared by the whole process, while handle
 * and scanning flag belong to one scanner object. Settings belong before the scan, and a started
 * scan has to be ended by sane_cancel before the device is closed.
 */
#include "platform/scanner.h"

#include <dlfcn.h>
#include <pthread.h>
#include <sane/sane.h>
#include <sane/saneopts.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>

#include "platform/limits.h"
#include "platform/text.h"

namespace clarovex {

namespace {

// The texts of scanning, for the command line and the window alike.
constexpr const char* NoSane =
    "Scanning needs SANE (libsane.so.1), which cannot be loaded: %s";  // dlerror
// Used for a failed sane_init and for a failed device listing alike.
constexpr const char* SaneInitFailed = "SANE could not start: %s";     // status
constexpr const char* NoScannerFound =
    "No scanner was found: SANE lists no device (is it connected, switched on, and listed "
    "by SANE's own tools?)";
constexpr const char* CannotOpen =
    "The scanner \"%s\" cannot be opened: %s (clarovex --list-scanners lists the "
    "scanners found)";  // device, status
constexpr const char* NoResolution = "The scanner \"%s\" has no resolution setting";
// Takes the device, "colour" or "grey", and the device's own mode names joined by commas, or "none
// to choose" when it has no list of modes.
constexpr const char* NoModeOfKind = "The scanner \"%s\" offers no %s mode (its modes: %s)";
constexpr const char* SettingRefused = "The scanner \"%s\" refused the %s: %s";
constexpr const char* NoArea = "The scanner \"%s\" has no scan area to choose";
constexpr const char* AreaInOtherUnit =
    "The scanner \"%s\" gives its scan area in %s, not in %s";       // device, unit, unit
constexpr const char* ScanFailed = "The scan on \"%s\" failed: %s";  // device, status
constexpr const char* ScanCancelled = "The scan was cancelled";
constexpr const char* UnusableFrame =
    "The scanner \"%s\" sent a frame this program cannot read (%s)";
// The limit is printed with %llu, so callers cast it to unsigned long long.
constexpr const char* ScanOverLimit =
    "The scan on \"%s\" is larger than the limit of %llu pixels: choose a lower resolution "
    "or a smaller area";

// The entry points, looked up once.
struct TSaneApi {
    // Set last, after all entries are bound. While it is null the next call of Sane() repeats the
    // whole load.
    void* Library = nullptr;
    decltype(&sane_init) Init = nullptr;
    decltype(&sane_get_devices) GetDevices = nullptr;
    decltype(&sane_open) Open = nullptr;
    decltype(&sane_close) Close = nullptr;
    decltype(&sane_get_option_descriptor) GetOptionDescriptor = nullptr;
    decltype(&sane_control_option) ControlOption = nullptr;
    decltype(&sane_get_parameters) GetParameters = nullptr;
    decltype(&sane_start) Start = nullptr;
    decltype(&sane_read) Read = nullptr;
    decltype(&sane_cancel) CancelScan = nullptr;
    decltype(&sane_strstatus) StatusText = nullptr;
    // Kept apart from Library: when sane_init fails, a later call tries it again without loading
    // the library and binding the entries a second time.
    bool Started = false;
    // SANE is never ended nor unloaded: sane_exit unloads the backends, and
    // at the end of the process that waited for ever on the loader's lock
    // once in a while (after a backend's reader thread was cancelled). The
    // process's end frees what it holds.
};

template <typename F>
void Bind(void* library, const char* name, F& entry) {
    void* symbol = dlsym(library, name);
    if (symbol == nullptr) throw EScanError(Format(NoSane, dlerror()));
    entry = reinterpret_cast<F>(symbol);
}

// Atomic because ScannerLoaded reads it without taking the mutex in Sane(). It says that the
// library is loaded, not that sane_init succeeded.
std::atomic<bool> Loaded{false};

// The C library loads its unwinder the first time a thread ends through
// pthread_exit or a cancellation, while holding the loader's lock. SANE's
// threaded backends end their reader thread that way and cancel it at the
// end of a pass, now and then while it is inside that load: the lock then
// stays held, and the next thread the process starts (the next pass's
// reader) waits for ever. A thread of ours that ends through pthread_exit
// has the unwinder loaded before any backend runs.
void* EndThroughPthreadExit(void*) {
    pthread_exit(nullptr);
}

// The join matters: the thread must have ended, and the unwinder with it be loaded, before the
// caller goes on to SANE. If no thread can be created, the step is skipped without an error.
void LoadTheUnwinder() {
    pthread_t thread;
    if (pthread_create(&thread, nullptr, EndThroughPthreadExit, nullptr) == 0)
        pthread_join(thread, nullptr);
}

// Loads and starts SANE on the first call and returns the same table afterwards. The lock is held
// through both steps, so two threads cannot load or initialise it at once. A failure throws and
// leaves the finished steps recorded for the next attempt.
TSaneApi& Sane() {
    static TSaneApi api;
    static std::mutex mutex;
    const std::lock_guard<std::mutex> lock(mutex);
    if (api.Started) return api;
    if (api.Library == nullptr) {
        LoadTheUnwinder();
        // RTLD_NOW makes unresolved functions fail here, where the error can be reported, and not
        // in the middle of a scan. RTLD_LOCAL keeps the library's symbols from serving later
        // loaded ones.
        void* library = dlopen("libsane.so.1", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) throw EScanError(Format(NoSane, dlerror()));
        Bind(library, "sane_init", api.Init);
        Bind(library, "sane_get_devices", api.GetDevices);
        Bind(library, "sane_open", api.Open);
        Bind(library, "sane_close", api.Close);
        Bind(library, "sane_get_option_descriptor", api.GetOptionDescriptor);
        Bind(library, "sane_control_option", api.ControlOption);
        Bind(library, "sane_get_parameters", api.GetParameters);
        Bind(library, "sane_start", api.Start);
        Bind(library, "sane_read", api.Read);
        Bind(library, "sane_cancel", api.CancelScan);
        Bind(library, "sane_strstatus", api.StatusText);
        api.Library = library;
        Loaded = true;
    }
    // The null second argument means that no authorisation callback is offered, so SANE has no way
    // to ask this program for a user name or password.
    SANE_Int version = 0;
    const SANE_Status status = api.Init(&version, nullptr);
    if (status != SANE_STATUS_GOOD)
        throw EScanError(Format(SaneInitFailed, api.StatusText(status)));
    api.Started = true;
    return api;
}

// SANE's strings may be null, which std::string must not be built from; null becomes the empty
// string.
std::string Text(SANE_String_Const text) {
    return text != nullptr ? std::string(text) : std::string();
}

// SANE_Fixed is a 32-bit number with 16 bits after the point, so 1.0 is stored as 65536.
constexpr double FixedScale = 65536.0;

double FromFixed(SANE_Word word) {
    return static_cast<double>(word) / FixedScale;
}

SANE_Word ToFixed(double value) {
    return static_cast<SANE_Word>(std::lround(value * FixedScale));
}

// A sample of a frame row as 8 bits. 16-bit samples come in the host's byte
// order and keep their high byte, as 16-bit Netpbm files do here; a 1-bit
// grey sample of 1 is black, a 1-bit colour sample of 1 full intensity.
struct TFrameLayout {
    // Bits a sample; Scan lets 1, 8 and 16 through before a row is unpacked.
    int Depth;
    int Channels;  // samples a pixel: 3 for RGB, 1 otherwise
    // Set for grey frames of any depth, but it matters to 1-bit samples alone.
    bool OneIsBlack;
};

// `index` counts samples, not pixels or bytes: in an RGB row the green sample of pixel 5 is index
// 16. The caller must have checked that the row is long enough.
uint8_t Sample(const uint8_t* row, size_t index, const TFrameLayout& layout) {
    switch (layout.Depth) {
        case 1: {
            // The leftmost sample sits in the highest bit. Index 10 is in byte 1 and is shifted
            // down by 7 - 2 = 5.
            const bool set = (row[index / 8] >> (7 - index % 8)) & 1;
            // A set grey bit gives true != true, so 0 (black); a set colour bit gives true !=
            // false, so 255.
            return set != layout.OneIsBlack ? 255 : 0;
        }
        case 16: {
            uint16_t value = 0;
            // Copied, not read through a cast pointer, because a row of bytes need not be aligned
            // for 16-bit access. A value of 0xABCD gives 0xAB.
            std::memcpy(&value, row + 2 * index, 2);
            return static_cast<uint8_t>(value >> 8);
        }
        default:
            return row[index];
    }
}

// The channels of the 24-bit blue-green-red pixel a frame fills.
struct TFrameTarget {
    // Pixels are stored blue, green, red, so red is at offset 2, green at 1 and blue at 0.
    int First;  // offset in the pixel of the frame's first channel
    int Step;   // +1 / -1 between the channels of a pixel, 0 for one channel
    bool AllThree;
};

// For RGB, channel c lands at 2 - c, which reverses the scanner's red, green, blue into the
// bitmap's order. Grey fills all three bytes, and a single-colour frame fills one. The default
// stands for blue, as Scan refuses unknown formats first.
TFrameTarget TargetOf(SANE_Frame frame) {
    switch (frame) {
        case SANE_FRAME_GRAY:
            return {0, 0, true};
        case SANE_FRAME_RGB:
            return {2, -1, false};
        case SANE_FRAME_RED:
            return {2, 0, false};
        case SANE_FRAME_GREEN:
            return {1, 0, false};
        default:
            return {0, 0, false};
    }
}

}  // namespace

// Answers without loading anything, unlike the calls that go through Sane().
bool ScannerLoaded() {
    return Loaded;
}

std::vector<TScannerInfo> ListScanners() {
    TSaneApi& sane = Sane();
    const SANE_Device** devices = nullptr;
    // SANE_FALSE asks for devices reached over the network too, not just those attached to this
    // machine.
    const SANE_Status status = sane.GetDevices(&devices, SANE_FALSE);
    if (status != SANE_STATUS_GOOD)
        throw EScanError(Format(SaneInitFailed, sane.StatusText(status)));
    std::vector<TScannerInfo> list;
    // The list ends with a null pointer and belongs to SANE, which may replace it at the next
    // listing; the strings are therefore copied.
    for (const SANE_Device** d = devices; d != nullptr && *d != nullptr; ++d) {
        list.push_back({Text((*d)->name), Text((*d)->vendor), Text((*d)->model), Text((*d)->type)});
    }
    return list;
}

struct TScanner::TState {
    // Points to the table shared by the process; it is not owned and not freed here.
    TSaneApi* Api = nullptr;
    SANE_Handle Handle = nullptr;
    bool Scanning = false;  // sane_start called and not yet ended by sane_cancel
};

// An empty name picks the first device SANE lists. When the constructor throws, the destructor
// does not run, so a throw must leave no open handle behind; the last step that can fail is the
// open itself.
TScanner::TScanner(const std::string& device) : state_(std::make_unique<TState>()) {
    state_->Api = &Sane();
    device_ = device;
    if (device_.empty()) {
        const std::vector<TScannerInfo> found = ListScanners();
        if (found.empty()) throw EScanError(NoScannerFound);
        device_ = found.front().Name;
    }
    const SANE_Status status = state_->Api->Open(device_.c_str(), &state_->Handle);
    if (status != SANE_STATUS_GOOD) {
        state_->Handle = nullptr;
        throw EScanError(Format(CannotOpen, device_.c_str(), state_->Api->StatusText(status)));
    }
}

// A scan that ended well still has Scanning set, so this is where it gets its sane_cancel.
// Cancelling comes before closing, since the handle is invalid afterwards.
TScanner::~TScanner() {
    if (state_->Handle == nullptr) return;
    if (state_->Scanning) state_->Api->CancelScan(state_->Handle);
    state_->Api->Close(state_->Handle);
}

namespace {

// The option of that name, active and settable; -1 when there is none.
SANE_Int FindOption(TSaneApi& sane, SANE_Handle handle, const char* name, bool settable) {
    // Option 0 holds the number of options in SANE and has no setting to find, so the search
    // starts at 1. It ends at the first null descriptor.
    for (SANE_Int i = 1;; ++i) {
        const SANE_Option_Descriptor* option = sane.GetOptionDescriptor(handle, i);
        if (option == nullptr) return -1;
        if (option->name == nullptr || std::strcmp(option->name, name) != 0) continue;
        // The first option of that name decides: if it is inactive, the search does not go on to
        // another.
        if (!SANE_OPTION_IS_ACTIVE(option->cap)) return -1;
        if (settable && !SANE_OPTION_IS_SETTABLE(option->cap)) return -1;
        return i;
    }
}

// The allowed value nearest to `wanted` under the option's constraint.
double NearestAllowed(const SANE_Option_Descriptor& option, double wanted) {
    // Both kinds of number are compared as doubles, so that one set of rules serves integer and
    // fixed-point options.
    const bool fixed = option.type == SANE_TYPE_FIXED;
    auto value = [&](SANE_Word w) { return fixed ? FromFixed(w) : static_cast<double>(w); };
    if (option.constraint_type == SANE_CONSTRAINT_RANGE && option.constraint.range != nullptr) {
        const SANE_Range& range = *option.constraint.range;
        // Clamping needs min <= max, and comes first so that the rounding below starts from a
        // value inside the range.
        double v = std::clamp(wanted, value(range.min), value(range.max));
        const double quant = value(range.quant);
        if (quant > 0) {
            // Steps count from the minimum, not from zero. With 50 to 600 in steps of 100, 320
            // becomes 50 + 3 * 100 = 350; 600 rounds up to 650, beyond the maximum, and goes back
            // one step to 550.
            v = value(range.min) + std::round((v - value(range.min)) / quant) * quant;
            if (v > value(range.max)) v -= quant;
        }
        return v;
    }
    if (option.constraint_type == SANE_CONSTRAINT_WORD_LIST &&
        option.constraint.word_list != nullptr) {
        // The first word is the number of values after it. For {3, 75, 150, 300} and a wanted 200
        // the distances are 125, 50 and 100, so 150 is chosen. On a tie the earlier value stays,
        // and an empty list returns `wanted` unchanged.
        const SANE_Word* list = option.constraint.word_list;
        double best = wanted, distance = std::numeric_limits<double>::infinity();
        for (SANE_Int i = 1; i <= list[0]; ++i) {
            if (std::fabs(value(list[i]) - wanted) < distance) {
                distance = std::fabs(value(list[i]) - wanted);
                best = value(list[i]);
            }
        }
        return best;
    }
    return wanted;
}

}  // namespace

// The device may get another value than asked for, since it is moved to the nearest allowed one;
// Resolution() reads back what is in force.
void TScanner::SetResolution(int dpi) {
    TSaneApi& sane = *state_->Api;
    const SANE_Int index = FindOption(sane, state_->Handle, SANE_NAME_SCAN_RESOLUTION, true);
    const SANE_Option_Descriptor* option =
        index < 0 ? nullptr : sane.GetOptionDescriptor(state_->Handle, index);
    if (option == nullptr || (option->type != SANE_TYPE_INT && option->type != SANE_TYPE_FIXED)) {
        throw EScanError(Format(NoResolution, device_.c_str()));
    }
    const double value = NearestAllowed(*option, dpi);
    SANE_Word word = option->type == SANE_TYPE_FIXED ? ToFixed(value)
                                                     : static_cast<SANE_Word>(std::lround(value));
    const SANE_Status status =
        sane.ControlOption(state_->Handle, index, SANE_ACTION_SET_VALUE, &word, nullptr);
    if (status != SANE_STATUS_GOOD) {
        throw EScanError(
            Format(SettingRefused, device_.c_str(), "resolution", sane.StatusText(status)));
    }
}

// Accepts an option that can be read but not set. Returns 0 when there is no active numeric
// resolution option or the device does not give its value.
double TScanner::Resolution() const {
    TSaneApi& sane = *state_->Api;
    const SANE_Int index = FindOption(sane, state_->Handle, SANE_NAME_SCAN_RESOLUTION, false);
    if (index < 0) return 0;
    const SANE_Option_Descriptor* option = sane.GetOptionDescriptor(state_->Handle, index);
    if (option->type != SANE_TYPE_INT && option->type != SANE_TYPE_FIXED) return 0;
    SANE_Word word = 0;
    if (sane.ControlOption(state_->Handle, index, SANE_ACTION_GET_VALUE, &word, nullptr) !=
        SANE_STATUS_GOOD) {
        return 0;
    }
    return option->type == SANE_TYPE_FIXED ? FromFixed(word) : static_cast<double>(word);
}

namespace {

// The four settings of the scan area, in the order of TScanArea's edges.
constexpr const char* AreaOptions[4] = {SANE_NAME_SCAN_TL_X, SANE_NAME_SCAN_TL_Y,
                                        SANE_NAME_SCAN_BR_X, SANE_NAME_SCAN_BR_Y};

const char* UnitName(TScanUnit unit) {
    return unit == TScanUnit::suPixel ? "pixels" : "millimetres";
}

// One setting of the area, active and a number in millimetres or pixels.
struct TAreaOption {
    SANE_Int Index = -1;
    const SANE_Option_Descriptor* Option = nullptr;
    TScanUnit Unit = TScanUnit::suMillimetre;
};

// All four edges must be present, numeric and in one unit, or the result is false; `found` may
// then be partly filled and must not be used.
bool FindAreaOptions(TSaneApi& sane, SANE_Handle handle, bool settable, TAreaOption (&found)[4]) {
    for (int i = 0; i < 4; ++i) {
        TAreaOption& o = found[i];
        o.Index = FindOption(sane, handle, AreaOptions[i], settable);
        if (o.Index < 0) return false;
        o.Option = sane.GetOptionDescriptor(handle, o.Index);
        if (o.Option == nullptr ||
            (o.Option->type != SANE_TYPE_INT && o.Option->type != SANE_TYPE_FIXED)) {
            return false;
        }
        if (o.Option->unit == SANE_UNIT_MM)
            o.Unit = TScanUnit::suMillimetre;
        else if (o.Option->unit == SANE_UNIT_PIXEL)
            o.Unit = TScanUnit::suPixel;
        else
            return false;
        // Each edge is compared with the first, so a caller may take the unit of the whole area
        // from found[0].
        if (o.Unit != found[0].Unit) return false;
    }
    return true;
}

double ValueOf(const SANE_Option_Descriptor& option, SANE_Word word) {
    return option.type == SANE_TYPE_FIXED ? FromFixed(word) : static_cast<double>(word);
}

// The lowest and the highest value the option allows; false when it does
// not say.
bool LimitsOf(const SANE_Option_Descriptor& option, double& low, double& high) {
    if (option.constraint_type == SANE_CONSTRAINT_RANGE && option.constraint.range != nullptr) {
        low = ValueOf(option, option.constraint.range->min);
        high = ValueOf(option, option.constraint.range->max);
        return true;
    }
    if (option.constraint_type == SANE_CONSTRAINT_WORD_LIST &&
        option.constraint.word_list != nullptr && option.constraint.word_list[0] > 0) {
        const SANE_Word* list = option.constraint.word_list;
        // Starting from the infinities lets the first entry replace both limits. The list need not
        // be sorted, and the count checked above ensures at least one entry.
        low = std::numeric_limits<double>::infinity();
        high = -low;
        for (SANE_Int i = 1; i <= list[0]; ++i) {
            low = std::min(low, ValueOf(option, list[i]));
            high = std::max(high, ValueOf(option, list[i]));
        }
        return true;
    }
    return false;
}

}  // namespace

// Takes the smallest left and top and the largest right and bottom. If left and right both allow 0
// to 215.9, the bed spans 0 to 215.9. An edge without stated limits leaves the bed unknown.
std::optional<TScanArea> TScanner::Bed() const {
    TSaneApi& sane = *state_->Api;
    TAreaOption options[4];
    if (!FindAreaOptions(sane, state_->Handle, false, options)) return std::nullopt;
    double low[4], high[4];
    for (int i = 0; i < 4; ++i)
        if (!LimitsOf(*options[i].Option, low[i], high[i])) return std::nullopt;
    return TScanArea{low[0], low[1], high[2], high[3], options[0].Unit};
}

// Reads the area now set, in the device's own unit. One edge that cannot be read gives no area
// rather than a partial one.
std::optional<TScanArea> TScanner::Area() const {
    TSaneApi& sane = *state_->Api;
    TAreaOption options[4];
    if (!FindAreaOptions(sane, state_->Handle, false, options)) return std::nullopt;
    double edges[4];
    for (int i = 0; i < 4; ++i) {
        SANE_Word word = 0;
        if (sane.ControlOption(state_->Handle, options[i].Index, SANE_ACTION_GET_VALUE, &word,
                               nullptr) != SANE_STATUS_GOOD) {
            return std::nullopt;
        }
        edges[i] = ValueOf(*options[i].Option, word);
    }
    return TScanArea{edges[0], edges[1], edges[2], edges[3], options[0].Unit};
}

// The area must be in the device's unit, as nothing is converted here. Each edge is moved to the
// nearest allowed value, so Area() can differ slightly from what was asked. A refusal halfway
// leaves the edges set before it in place.
void TScanner::SetArea(const TScanArea& area) {
    TSaneApi& sane = *state_->Api;
    TAreaOption options[4];
    if (!FindAreaOptions(sane, state_->Handle, true, options))
        throw EScanError(Format(NoArea, device_.c_str()));
    if (options[0].Unit != area.Unit) {
        throw EScanError(Format(AreaInOtherUnit, device_.c_str(), UnitName(options[0].Unit),
                                UnitName(area.Unit)));
    }
    auto set = [&](int edge, double wanted) {
        // Setting one edge can change what the others allow: each is looked
        // up again.
        TAreaOption again[4];
        if (!FindAreaOptions(sane, state_->Handle, true, again))
            throw EScanError(Format(NoArea, device_.c_str()));
        const SANE_Option_Descriptor& option = *again[edge].Option;
        const double value = NearestAllowed(option, wanted);
        SANE_Word word = option.type == SANE_TYPE_FIXED
                             ? ToFixed(value)
                             : static_cast<SANE_Word>(std::lround(value));
        const SANE_Status status = sane.ControlOption(state_->Handle, again[edge].Index,
                                                      SANE_ACTION_SET_VALUE, &word, nullptr);
        if (status != SANE_STATUS_GOOD) {
            throw EScanError(
                Format(SettingRefused, device_.c_str(), "scan area", sane.StatusText(status)));
        }
    };
    // The bottom right corner goes to the bed's first, so that no step
    // leaves the top left corner beyond it.
    if (const std::optional<TScanArea> bed = Bed()) {
        set(2, bed->Right);
        set(3, bed->Bottom);
    }
    set(0, area.Left);
    set(1, area.Top);
    set(2, area.Right);
    set(3, area.Bottom);
}

// Chooses from the device's own list of mode names in two passes: an exact match with the standard
// word, then a name that contains one of the known spellings.
void TScanner::SetMode(TScanMode mode) {
    TSaneApi& sane = *state_->Api;
    const SANE_Int index = FindOption(sane, state_->Handle, SANE_NAME_SCAN_MODE, true);
    const SANE_Option_Descriptor* option =
        index < 0 ? nullptr : sane.GetOptionDescriptor(state_->Handle, index);
    const char* kind = mode == TScanMode::smColor ? "colour" : "grey";
    if (option == nullptr || option->type != SANE_TYPE_STRING ||
        option->constraint_type != SANE_CONSTRAINT_STRING_LIST ||
        option->constraint.string_list == nullptr) {
        throw EScanError(Format(NoModeOfKind, device_.c_str(), kind, "none to choose"));
    }
    // The standard's word first, then a backend's own spelling of it.
    const char* standard = mode == TScanMode::smColor ? "Color" : "Gray";
    const std::vector<std::string> words = mode == TScanMode::smColor
                                               ? std::vector<std::string>{"color", "colour"}
                                               : std::vector<std::string>{"gray", "grey"};
    std::string chosen, modes;
    for (const SANE_String_Const* s = option->constraint.string_list; *s != nullptr; ++s) {
        const std::string name = *s;
        // Gathers the names for the error message, which thus shows what the device does offer.
        modes += (modes.empty() ? "" : ", ") + name;
        if (name == standard) chosen = name;
    }
    // Runs only if the exact pass found nothing, and stops at the first match in the device's
    // order: "24bit Color" is lowered to "24bit color", which contains "color".
    for (const SANE_String_Const* s = option->constraint.string_list;
         chosen.empty() && *s != nullptr; ++s) {
        const std::string lower = LowerAscii(*s);
        for (const std::string& w : words)
            if (lower.find(w) != std::string::npos && chosen.empty()) chosen = *s;
    }
    if (chosen.empty())
        throw EScanError(Format(NoModeOfKind, device_.c_str(), kind, modes.c_str()));
    // A string option states its buffer size with the ending zero included, and a backend may
    // write back into that buffer, so it gets the full size and not just the length of the name.
    // The minimum of 1 keeps size() - 1 from wrapping.
    std::vector<char> value(static_cast<size_t>(std::max<SANE_Int>(option->size, 1)), '\0');
    std::memcpy(value.data(), chosen.c_str(), std::min(value.size() - 1, chosen.size()));
    const SANE_Status status =
        sane.ControlOption(state_->Handle, index, SANE_ACTION_SET_VALUE, value.data(), nullptr);
    if (status != SANE_STATUS_GOOD) {
        throw EScanError(Format(SettingRefused, device_.c_str(), "mode", sane.StatusText(status)));
    }
}

// SANE allows this while another call on the handle is running. Scanning is not touched here: Scan
// clears it when SANE reports the cancellation, which it turns into EScanCancelled.
void TScanner::Cancel() {
    if (state_->Handle != nullptr) state_->Api->CancelScan(state_->Handle);
}

// Reads one page into `bitmap` and returns true, or returns false when the feeder has no page.
// Other failures throw. `cancel` may be null; otherwise it is polled between SANE calls, so a
// blocking read delays the response.
bool TScanner::Scan(TBitmap& bitmap, const std::atomic<bool>* cancel) {
    TSaneApi& sane = *state_->Api;
    const SANE_Handle handle = state_->Handle;
    // Does not return: it ends the scan on the device, then throws. A cancellation gets its own
    // exception type so that callers can tell it from a fault.
    auto fail = [&](SANE_Status status) -> bool {
        sane.CancelScan(handle);
        state_->Scanning = false;
        if (status == SANE_STATUS_CANCELLED) throw EScanCancelled(ScanCancelled);
        throw EScanError(Format(ScanFailed, device_.c_str(), sane.StatusText(status)));
    };
    auto cancelled = [&] { return cancel != nullptr && cancel->load(); };

    // Collects the passes of a three-pass scanner, whose red, green and blue arrive as separate
    // frames. Width and height are fixed by the first frame.
    TBitmap scanned;
    int width = 0, height = 0;
    std::vector<uint8_t> data;
    for (int frame = 0;; ++frame) {
        if (cancelled()) fail(SANE_STATUS_CANCELLED);
        const SANE_Status started = sane.Start(handle);
        state_->Scanning = true;
        // An empty feeder is the normal end of a stack of pages. After the first frame the same
        // status means an incomplete page, and is a failure.
        if (started == SANE_STATUS_NO_DOCS && frame == 0) {
            sane.CancelScan(handle);
            state_->Scanning = false;
            return false;
        }
        if (started != SANE_STATUS_GOOD) fail(started);
        SANE_Parameters p{};
        // Asked after sane_start, because before it SANE gives only an estimate of the size.
        const SANE_Status got = sane.GetParameters(handle, &p);
        if (got != SANE_STATUS_GOOD) fail(got);

        const bool rgb = p.format == SANE_FRAME_RGB;
        const bool knownFrame = p.format == SANE_FRAME_GRAY || rgb || p.format == SANE_FRAME_RED ||
                                p.format == SANE_FRAME_GREEN || p.format == SANE_FRAME_BLUE;
        const TFrameLayout layout{p.depth, rgb ? 3 : 1, p.format == SANE_FRAME_GRAY};
        // Computed in 64 bits, with negative values taken as 0 so that they cannot wrap. A 1-bit
        // grey row of 2550 pixels needs (2550 + 7) / 8 = 319 bytes.
        const uint64_t rowBits = static_cast<uint64_t>(std::max(p.pixels_per_line, 0)) *
                                 static_cast<uint64_t>(layout.Channels) *
                                 static_cast<uint64_t>(std::max(p.depth, 0));
        // The first rule broken gives the reason. A line count of -1 means an unknown height and
        // is accepted. A further frame must be a single colour of the first frame's width.
        std::string fault;
        if (!knownFrame)
            fault = "frame format " + std::to_string(p.format);
        else if (p.depth != 1 && p.depth != 8 && p.depth != 16)
            fault = std::to_string(p.depth) + " bits a sample";
        else if (p.pixels_per_line <= 0 || p.lines == 0 || p.lines < -1)
            fault = std::to_string(p.pixels_per_line) + " x " + std::to_string(p.lines) + " pixels";
        else if (p.bytes_per_line <= 0 ||
                 static_cast<uint64_t>(p.bytes_per_line) < (rowBits + 7) / 8)
            fault = std::to_string(p.bytes_per_line) + " bytes a row";
        else if (frame > 0 && (rgb || p.format == SANE_FRAME_GRAY || p.pixels_per_line != width))
            fault = "a further frame that does not match the first";
        if (!fault.empty()) {
            sane.CancelScan(handle);
            state_->Scanning = false;
            throw EScanError(Format(UnusableFrame, device_.c_str(), fault.c_str()));
        }
        const auto over = [&](int64_t rows) { return !PixelCountFits(p.pixels_per_line, rows); };
        // An unknown height counts as one row here; the read loop checks again as the rows come
        // in.
        if (over(std::max(p.lines, 1))) {
            sane.CancelScan(handle);
            state_->Scanning = false;
            throw EScanError(Format(ScanOverLimit, device_.c_str(),
                                    static_cast<unsigned long long>(MaxPixelCount)));
        }

        // The frame's bytes as they come; a hand scanner (lines -1) says
        // its height only by ending.
        const size_t stride = static_cast<size_t>(p.bytes_per_line);
        // Keeps the memory of the previous frame for the next one.
        data.clear();
        if (p.lines > 0) data.reserve(stride * static_cast<size_t>(p.lines));
        // Zero stands for an unknown height, and then nothing is cut off.
        const size_t expected = p.lines > 0 ? stride * static_cast<size_t>(p.lines) : 0;
        SANE_Byte buffer[32 * 1024];
        for (;;) {
            if (cancelled()) fail(SANE_STATUS_CANCELLED);
            SANE_Int length = 0;
            const SANE_Status status = sane.Read(handle, buffer, sizeof buffer, &length);
            if (status == SANE_STATUS_EOF) break;
            if (status != SANE_STATUS_GOOD) fail(status);
            // A good status with no bytes is not the end of the frame; EOF is.
            if (length <= 0) continue;
            // A device that sends more than it announced: the rest is cut.
            if (expected > 0 && data.size() >= expected) continue;
            // A read need not end at a row's edge, and the last one may run past `expected`; the
            // row count below drops the excess.
            data.insert(data.end(), buffer, buffer + length);
            // The added 1 counts the row under way: 1000 bytes at 300 a row are 3 + 1 = 4 rows.
            // This bounds the memory a device of unknown height can fill.
            if (p.lines < 0 && over(static_cast<int64_t>(data.size() / stride) + 1)) {
                sane.CancelScan(handle);
                state_->Scanning = false;
                throw EScanError(Format(ScanOverLimit, device_.c_str(),
                                        static_cast<unsigned long long>(MaxPixelCount)));
            }
        }
        // A cancellation that came during the last read still counts, even though the frame is
        // complete.
        if (cancelled()) fail(SANE_STATUS_CANCELLED);
        // Counts whole rows, so an unfinished last one is dropped. With 50 lines of 100 bytes
        // announced and 4230 bytes received, the image gets 42 rows.
        const int rows = static_cast<int>(
            std::min<size_t>(data.size() / stride,
                             p.lines > 0 ? static_cast<size_t>(p.lines) : data.size() / stride));
        if (frame == 0) {
            width = p.pixels_per_line;
            height = rows;
            if (height == 0) {
                sane.CancelScan(handle);
                state_->Scanning = false;
                throw EScanError(Format(UnusableFrame, device_.c_str(), "no rows"));
            }
            // Allocated after the first frame is read, since the height may be known only then.
            scanned.Allocate(width, height, pf24bit);
        }
        const TFrameTarget target = TargetOf(p.format);
        const int blue = p.format == SANE_FRAME_BLUE ? 0 : target.First;
        // A later frame with more rows than the first must not write below the bitmap.
        for (int y = 0; y < std::min(rows, height); ++y) {
            const uint8_t* in = data.data() + static_cast<size_t>(y) * stride;
            uint8_t* out = scanned.ScanLine(y);
            for (int x = 0; x < width; ++x) {
                uint8_t* pixel = out + 3 * x;
                const size_t first = static_cast<size_t>(x) * static_cast<size_t>(layout.Channels);
                if (target.AllThree) {
                    pixel[0] = pixel[1] = pixel[2] = Sample(in, first, layout);
                } else if (rgb) {
                    for (int c = 0; c < 3; ++c)
                        pixel[target.First + target.Step * c] =
                            Sample(in, first + static_cast<size_t>(c), layout);
                } else {
                    // Writes one byte of the pixel and leaves the other two to the other colour
                    // frames.
                    pixel[blue] = Sample(in, first, layout);
                }
            }
        }
        // Scanning stays set and no sane_cancel is sent, so that the next Scan can start the
        // following page of a feeder.
        if (p.last_frame) break;
        // Frames count from 0, so this is a third frame that still announces another.
        if (frame >= 2) {
            sane.CancelScan(handle);
            state_->Scanning = false;
            throw EScanError(Format(UnusableFrame, device_.c_str(), "more than three frames"));
        }
    }
    // The caller's bitmap changes only here, so a scan that throws or finds no page leaves it as
    // it was.
    bitmap.TakeContents(scanned);
    return true;
}

}  // namespace clarovex
