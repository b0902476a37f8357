#include "platform/stream.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "platform/exceptions.h"
#include "platform/platform_texts.h"

namespace clarovex {

int64_t TStream::Size() {
    int64_t pos = Position();
    int64_t end = Seek(0, TSeekOrigin::soEnd);
    Seek(pos, TSeekOrigin::soBeginning);
    return end;
}

int64_t TStream::Remaining() {
    int64_t left = Size() - Position();
    return left > 0 ? left : 0;
}

void TStream::ReadBuffer(void* buffer, size_t count) {
    if (count != 0 && Read(buffer, count) != count) throw EReadError(platformtext::StreamReadError);
}

void TStream::WriteBuffer(const void* buffer, size_t count) {
    if (count != 0 && Write(buffer, count) != count)
        throw EWriteError(platformtext::StreamWriteError);
}

uint8_t TStream::ReadByte() {
    uint8_t b;
    ReadBuffer(&b, 1);
    return b;
}

int64_t TStream::CopyFrom(TStream& source, int64_t count) {
    if (count == 0) count = source.Remaining();
    uint8_t buffer[65536];
    int64_t done = 0;
    while (done < count) {
        size_t n = static_cast<size_t>(std::min<int64_t>(count - done, sizeof buffer));
        source.ReadBuffer(buffer, n);
        WriteBuffer(buffer, n);
        done += static_cast<int64_t>(n);
    }
    return done;
}

// ---- memory stream ----

size_t TMemoryStream::Read(void* buffer, size_t count) {
    if (pos_ >= data_.size()) return 0;
    size_t n = std::min(count, data_.size() - pos_);
    std::memcpy(buffer, data_.data() + pos_, n);
    pos_ += n;
    return n;
}

size_t TMemoryStream::Write(const void* buffer, size_t count) {
    if (count == 0) return 0;
    if (pos_ + count > data_.size()) data_.resize(pos_ + count);
    std::memcpy(data_.data() + pos_, buffer, count);
    pos_ += count;
    return count;
}

static int64_t SeekWithin(size_t& pos, size_t size, int64_t offset, TSeekOrigin origin) {
    int64_t base = origin == TSeekOrigin::soBeginning ? 0
                   : origin == TSeekOrigin::soCurrent ? static_cast<int64_t>(pos)
                                                      : static_cast<int64_t>(size);
    int64_t target = base + offset;
    if (target < 0) target = 0;
    pos = static_cast<size_t>(target);
    return target;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
    return SeekWithin(pos_, data_.size(), offset, origin);
}

void TMemoryStream::Clear() {
    data_.clear();
    pos_ = 0;
}

std::vector<uint8_t> TMemoryStream::TakeBytes() {
    pos_ = 0;
    return std::move(data_);
}

void TMemoryStream::LoadFromStream(TStream& source) {
    source.SetPosition(0);
    data_.assign(static_cast<size_t>(source.Size()), 0);
    source.ReadBuffer(data_.data(), data_.size());
    pos_ = 0;
}

void TMemoryStream::LoadFromFile(const std::string& fileName) {
    data_ = ReadWholeFile(fileName);
    pos_ = 0;
}

void TMemoryStream::SaveToFile(const std::string& fileName) const {
    SaveFileSafely(fileName, [this](TStream& s) { s.WriteBuffer(data_.data(), data_.size()); });
}

// ---- bytes view ----

size_t TBytesStream::Read(void* buffer, size_t count) {
    if (pos_ >= size_) return 0;
    size_t n = std::min(count, size_ - pos_);
    std::memcpy(buffer, data_ + pos_, n);
    pos_ += n;
    return n;
}

int64_t TBytesStream::Seek(int64_t offset, TSeekOrigin origin) {
    return SeekWithin(pos_, size_, offset, origin);
}

// ---- file stream ----

int OpenRegularFile(const std::string& fileName, std::string& reason) {
    // Without O_NONBLOCK, opening a FIFO would wait for a writer for ever.
    const int fd = open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        reason = std::strerror(errno);
        return -1;
    }
    struct stat info {};
    int error = 0;
    if (fstat(fd, &info) != 0) {
        error = errno;
        reason = std::strerror(error);
    } else if (S_ISDIR(info.st_mode)) {
        error = EISDIR;
        reason = platformtext::IsAFolder;
    } else if (!S_ISREG(info.st_mode)) {
        // A FIFO, socket or device: it may never end (/dev/zero) or never answer.
        error = EINVAL;
        reason = platformtext::NotARegularFile;
    } else {
        const int flags = fcntl(fd, F_GETFL);
        if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
            error = errno;
            reason = std::strerror(error);
        }
    }
    if (error) {
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

TFileStream::TFileStream(const std::string& fileName, TFileMode mode) : name_(fileName) {
    if (mode == TFileMode::fmOpenRead) {
        std::string reason;
        const int fd = OpenRegularFile(fileName, reason);
        if (fd >= 0) {
            file_ = fdopen(fd, "rb");
            if (!file_) {
                reason = std::strerror(errno);
                close(fd);
            }
        }
        if (!file_)
            throw EFOpenError(
                Format(platformtext::CannotOpenFile, fileName.c_str(), reason.c_str()));
    } else {
        file_ = std::fopen(fileName.c_str(), "wb");
        if (!file_)
            throw EFCreateError(
                Format(platformtext::CannotCreateFile, fileName.c_str(), std::strerror(errno)));
    }
}

TFileStream::TFileStream(int descriptor, const std::string& fileName) : name_(fileName) {
    file_ = fdopen(descriptor, "wb");
    if (!file_) {
        const int error = errno;
        close(descriptor);
        throw EFCreateError(
            Format(platformtext::CannotCreateFile, fileName.c_str(), std::strerror(error)));
    }
}

TFileStream::~TFileStream() {
    if (file_) std::fclose(file_);
}

size_t TFileStream::Read(void* buffer, size_t count) {
    return file_ ? std::fread(buffer, 1, count, file_) : 0;
}

size_t TFileStream::Write(const void* buffer, size_t count) {
    size_t n = file_ ? std::fwrite(buffer, 1, count, file_) : 0;
    // Writers that do not look at the count (the codecs) still must not end
    // in a silently cut file: Close reports the failure.
    if (n != count && writeError_ == 0) writeError_ = errno ? errno : EIO;
    return n;
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
    if (!file_) return 0;
    int whence = origin == TSeekOrigin::soBeginning ? SEEK_SET
                 : origin == TSeekOrigin::soCurrent ? SEEK_CUR
                                                    : SEEK_END;
    if (!(origin == TSeekOrigin::soCurrent && offset == 0)) fseeko(file_, offset, whence);
    return ftello(file_);
}

void TFileStream::Close() {
    if (!file_) return;
    int err = writeError_;
    if (std::fflush(file_) != 0 && !err) err = errno ? errno : EIO;
    if (std::ferror(file_) && !err) err = EIO;
    // Devices and pipes cannot be synced (EINVAL); that is no write error.
    if (fsync(fileno(file_)) != 0 && !err && errno != EINVAL) err = errno;
    if (std::fclose(file_) != 0 && !err) err = errno ? errno : EIO;
    file_ = nullptr;
    if (err)
        throw EWriteError(Format(platformtext::CannotWriteFile, name_.c_str(), std::strerror(err)));
}

// ---- whole files ----

namespace {

// The temporary files of the saves in progress, for the signal handler,
// which may only do async-signal-safe work: fixed buffers and lock-free flags.
// Several threads may save at once, each in a slot of its own.
constexpr int CleanupSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};
constexpr size_t SignalCount = sizeof CleanupSignals / sizeof CleanupSignals[0];
constexpr size_t SlotCount = 64;
enum TSlotState : int { ssFree, ssClaimed, ssRecorded };
struct TPendingSlot {
    std::atomic<int> State{ssFree};
    char Name[PATH_MAX];
};
static_assert(std::atomic<int>::is_always_lock_free);
TPendingSlot pendingSlots[SlotCount];
struct sigaction previousActions[SignalCount];
bool installed[SignalCount] = {};
// Saves in progress; the handlers are in place while there is one.
std::mutex guardMutex;
int guardUsers = 0;

// Removes the temporary files, then lets the signal do what it did before.
void RemovePendingFilesOnSignal(int signal) {
    RemoveTemporaryFilesOfSaves();
    for (size_t i = 0; i < SignalCount; ++i)
        if (CleanupSignals[i] == signal) sigaction(signal, &previousActions[i], nullptr);
    raise(signal);
}

// Blocks the cleanup signals in this thread for its lifetime, so that a
// temporary file and its recorded name appear and go together.
class TSignalBlock {
public:
    TSignalBlock() {
        sigset_t set;
        sigemptyset(&set);
        for (int signal : CleanupSignals) sigaddset(&set, signal);
        pthread_sigmask(SIG_BLOCK, &set, &old_);
    }
    ~TSignalBlock() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
    TSignalBlock(const TSignalBlock&) = delete;
    TSignalBlock& operator=(const TSignalBlock&) = delete;

private:
    sigset_t old_;
};

// The handler is in place while any save runs, for each signal that is not
// ignored (an ignored one cannot end the program); the previous actions come
// back when the last save ends.
class TTemporaryFileGuard {
public:
    TTemporaryFileGuard() {
        std::lock_guard<std::mutex> lock(guardMutex);
        if (guardUsers++ > 0) return;
        for (size_t i = 0; i < SignalCount; ++i) {
            installed[i] = false;
            if (sigaction(CleanupSignals[i], nullptr, &previousActions[i]) != 0 ||
                previousActions[i].sa_handler == SIG_IGN)
                continue;
            struct sigaction action {};
            action.sa_handler = RemovePendingFilesOnSignal;
            sigemptyset(&action.sa_mask);
            action.sa_flags = SA_RESTART;
            installed[i] = sigaction(CleanupSignals[i], &action, nullptr) == 0;
        }
    }
    ~TTemporaryFileGuard() {
        Forget();
        std::lock_guard<std::mutex> lock(guardMutex);
        if (--guardUsers > 0) return;
        for (size_t i = 0; i < SignalCount; ++i)
            if (installed[i]) sigaction(CleanupSignals[i], &previousActions[i], nullptr);
    }
    TTemporaryFileGuard(const TTemporaryFileGuard&) = delete;
    TTemporaryFileGuard& operator=(const TTemporaryFileGuard&) = delete;

    // With the cleanup signals blocked. Beyond SlotCount saves at once a file
    // goes unrecorded: it is still removed on every failure but a signal.
    void Record(const std::string& name) {
        if (name.size() >= sizeof(TPendingSlot::Name)) return;
        for (TPendingSlot& slot : pendingSlots) {
            int expected = ssFree;
            if (!slot.State.compare_exchange_strong(expected, ssClaimed)) continue;
            std::memcpy(slot.Name, name.c_str(), name.size() + 1);
            slot.State.store(ssRecorded);
            slot_ = &slot;
            return;
        }
    }
    void Forget() {
        if (slot_ != nullptr) slot_->State.store(ssFree);
        slot_ = nullptr;
    }

private:
    TPendingSlot* slot_ = nullptr;
};

// The process's file-creation mask. umask() reads it only by setting it,
// which would give files made meanwhile by other threads the wrong mode; so
// it is read from /proc once.
mode_t ProcessUmask() {
    static const mode_t mask = [] {
        if (FILE* status = std::fopen("/proc/self/status", "r")) {
            char line[256];
            unsigned value = 0;
            bool found = false;
            while (!found && std::fgets(line, sizeof line, status) != nullptr)
                found = std::sscanf(line, "Umask: %o", &value) == 1;
            std::fclose(status);
            if (found) return static_cast<mode_t>(value);
        }
        const mode_t old = umask(0);
        umask(old);
        return old;
    }();
    return mask;
}

// Hidden, and with a prefix of ours alone, so that the leftovers of a killed
// run can be told from every other program's files.
constexpr const char* TemporaryPrefix = ".clarovex-";
constexpr size_t TemporaryTailLength = 7;  // ".XXXXXX"

// The prefix + the target's name + ".XXXXXX", the name cut so that the whole
// fits in the folder's name length limit whenever the target's name does.
std::string TemporaryPattern(const std::filesystem::path& target) {
    const std::filesystem::path folder =
        target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
    long limit = pathconf(folder.c_str(), _PC_NAME_MAX);
    if (limit <= 0) limit = NAME_MAX;
    const size_t added = std::strlen(TemporaryPrefix) + TemporaryTailLength;
    std::string name = target.filename().string();
    if (name.size() + added > static_cast<size_t>(limit) && static_cast<size_t>(limit) > added)
        name.resize(static_cast<size_t>(limit) - added);
    return (folder / (TemporaryPrefix + name + ".XXXXXX")).string();
}

thread_local bool savesWithoutReplacing = false;

// Puts the finished temporary file in place; without replacing, an existing
// target (even one made while the file was written) stays and the save fails.
void PutInPlace(const std::string& tempName, const std::string& fileName) {
    if (!savesWithoutReplacing) {
        if (std::rename(tempName.c_str(), fileName.c_str()) != 0)
            throw EFCreateError(
                Format(platformtext::CannotCreateFile, fileName.c_str(), std::strerror(errno)));
        return;
    }
    if (renameat2(AT_FDCWD, tempName.c_str(), AT_FDCWD, fileName.c_str(), RENAME_NOREPLACE) == 0)
        return;
    int error = errno;
    // A file system without the flag: a hard link is made only where no file is.
    if (error == EINVAL || error == ENOSYS) {
        if (link(tempName.c_str(), fileName.c_str()) == 0) {
            unlink(tempName.c_str());
            return;
        }
        error = errno;
        if (error != EEXIST)
            throw EFCreateError(Format(platformtext::CannotCreateFile, fileName.c_str(),
                                       platformtext::CannotKeepExisting));
    }
    if (error == EEXIST) throw EFileExistsError(platformtext::OutputExists);
    throw EFCreateError(
        Format(platformtext::CannotCreateFile, fileName.c_str(), std::strerror(error)));
}

// The permission bits of the regular file being replaced (a link is not
// followed), without set-user-ID, set-group-ID and sticky bits; with none,
// the usual ones under the umask.
mode_t NewFileMode(const std::string& fileName) {
    struct stat info {};
    if (lstat(fileName.c_str(), &info) == 0 && S_ISREG(info.st_mode)) return info.st_mode & 0777;
    return 0666 & ~ProcessUmask();
}

}  // namespace

void SaveFileSafely(const std::string& fileName, const std::function<void(TStream&)>& write) {
    namespace fs = std::filesystem;
    fs::path target(fileName);
    std::error_code ec;
    if (fs::is_directory(target, ec))
        throw EFCreateError(
            Format(platformtext::CannotCreateFile, fileName.c_str(), std::strerror(EISDIR)));
    std::string pattern = TemporaryPattern(target);
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');

    TTemporaryFileGuard guard;
    int fd, error;
    {
        TSignalBlock block;
        fd = mkstemp(name.data());
        error = errno;
        if (fd >= 0) guard.Record(name.data());
    }
    if (fd < 0)
        throw EFCreateError(
            Format(platformtext::CannotCreateFile, fileName.c_str(), std::strerror(error)));
    const std::string tempName(name.data());
    try {
        // Everything through the descriptor mkstemp gave: the name could
        // meanwhile stand for another file. (A file system without modes
        // refuses fchmod; the file is written all the same.)
        fchmod(fd, NewFileMode(fileName));
        {
            // Messages name the file the user asked for, not the hidden one.
            TFileStream stream(fd, fileName);
            write(stream);
            stream.Close();
        }
        TSignalBlock block;
        PutInPlace(tempName, fileName);
        guard.Forget();
    } catch (...) {
        TSignalBlock block;
        std::remove(tempName.c_str());
        guard.Forget();
        throw;
    }
}

TSaveWithoutReplacing::TSaveWithoutReplacing() : previous_(savesWithoutReplacing) {
    savesWithoutReplacing = true;
}

TSaveWithoutReplacing::~TSaveWithoutReplacing() {
    savesWithoutReplacing = previous_;
}

size_t RemoveStaleTemporaryFiles(const std::string& folder, const std::set<std::string>& targets,
                                 time_t olderThan) {
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr) return 0;
    const size_t prefixLength = std::strlen(TemporaryPrefix);
    size_t removed = 0;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.size() <= prefixLength + TemporaryTailLength ||
            name.compare(0, prefixLength, TemporaryPrefix) != 0 ||
            name[name.size() - TemporaryTailLength] != '.')
            continue;
        const std::string target =
            name.substr(prefixLength, name.size() - prefixLength - TemporaryTailLength);
        if (targets.count(target) == 0) continue;
        struct stat info {};
        if (fstatat(dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(info.st_mode) || info.st_mtime >= olderThan)
            continue;
        if (unlinkat(dirfd(dir), entry->d_name, 0) == 0) ++removed;
    }
    closedir(dir);
    return removed;
}

void RemoveTemporaryFilesOfSaves() noexcept {
    for (TPendingSlot& slot : pendingSlots)
        if (slot.State.load() == ssRecorded) unlink(slot.Name);
}

std::vector<uint8_t> ReadWholeFile(const std::string& fileName) {
    TFileStream stream(fileName, TFileMode::fmOpenRead);
    std::vector<uint8_t> data;
    uint8_t buffer[65536];
    size_t n;
    while ((n = stream.Read(buffer, sizeof buffer)) > 0)
        data.insert(data.end(), buffer, buffer + n);
    return data;
}

}  // namespace clarovex
