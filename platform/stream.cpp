#include "platform/stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>

#include "platform/exceptions.h"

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
    if (count != 0 && Read(buffer, count) != count) throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, size_t count) {
    if (count != 0 && Write(buffer, count) != count) throw EWriteError("Stream write error");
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

TFileStream::TFileStream(const std::string& fileName, TFileMode mode) : name_(fileName) {
    if (mode == TFileMode::fmOpenRead) {
        file_ = std::fopen(fileName.c_str(), "rb");
        if (file_ && std::filesystem::is_directory(fileName)) {
            std::fclose(file_);
            file_ = nullptr;
            errno = EISDIR;
        }
        if (!file_)
            throw EFOpenError(
                Format("Cannot open file \"%s\". %s", fileName.c_str(), std::strerror(errno)));
    } else {
        file_ = std::fopen(fileName.c_str(), "wb");
        if (!file_)
            throw EFCreateError(
                Format("Cannot create file \"%s\". %s", fileName.c_str(), std::strerror(errno)));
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
        throw EWriteError(
            Format("Cannot write file \"%s\". %s", name_.c_str(), std::strerror(err)));
}

// ---- whole files ----

namespace {

// The process's file-creation mask. umask() reads it only by setting it,
// which would give files made meanwhile by other threads the wrong mode and
// could leave the mask changed for good; so it is read from /proc once.
mode_t ProcessUmask() {
    static const mode_t mask = [] {
        if (FILE* status = std::fopen("/proc/self/status", "r")) {
            char line[256];
            unsigned value = 0;
            bool found = false;
            while (!found && std::fgets(line, sizeof line, status) != nullptr) {
                found = std::sscanf(line, "Umask: %o", &value) == 1;
            }
            std::fclose(status);
            if (found) return static_cast<mode_t>(value);
        }
        const mode_t old = umask(0);
        umask(old);
        return old;
    }();
    return mask;
}

}  // namespace

void SaveFileSafely(const std::string& fileName, const std::function<void(TStream&)>& write) {
    namespace fs = std::filesystem;
    fs::path target(fileName);
    std::error_code ec;
    if (fs::is_directory(target, ec))
        throw EFCreateError(
            Format("Cannot create file \"%s\". %s", fileName.c_str(), std::strerror(EISDIR)));
    fs::path folder = target.parent_path();
    std::string pattern =
        (folder.empty() ? fs::path(".") : folder) / ("." + target.filename().string() + ".XXXXXX");
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd < 0)
        throw EFCreateError(
            Format("Cannot create file \"%s\". %s", fileName.c_str(), std::strerror(errno)));
    close(fd);
    std::string tempName(name.data());
    try {
        {
            TFileStream stream(tempName, TFileMode::fmCreate);
            write(stream);
            stream.Close();
        }
        // A new file gets the usual permissions, not mkstemp's 0600; an
        // existing one keeps its own.
        mode_t mode = 0666;
        struct stat st;
        if (stat(fileName.c_str(), &st) == 0) {
            mode = st.st_mode & 07777;
        } else {
            mode &= ~ProcessUmask();
        }
        chmod(tempName.c_str(), mode);
        if (std::rename(tempName.c_str(), fileName.c_str()) != 0)
            throw EFCreateError(
                Format("Cannot create file \"%s\". %s", fileName.c_str(), std::strerror(errno)));
    } catch (...) {
        std::remove(tempName.c_str());
        throw;
    }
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
