// Byte streams: the abstract stream, a growable memory stream, a file stream,
// and the safe file save that writes a temporary file and renames it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace clarovex {

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream {
public:
    virtual ~TStream() = default;
    // Read/Write return the number of bytes moved; they never raise.
    virtual size_t Read(void* buffer, size_t count) = 0;
    virtual size_t Write(const void* buffer, size_t count) = 0;
    virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;

    int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
    void SetPosition(int64_t pos) { Seek(pos, TSeekOrigin::soBeginning); }
    virtual int64_t Size();
    // Bytes from the position to the end.
    int64_t Remaining();

    // Raise EReadError "Stream read error" / EWriteError "Stream write error"
    // when fewer bytes than asked were moved.
    void ReadBuffer(void* buffer, size_t count);
    void WriteBuffer(const void* buffer, size_t count);
    uint8_t ReadByte();
    void WriteByte(uint8_t b) { WriteBuffer(&b, 1); }
    // Copies count bytes from source (all from its position when count is 0).
    int64_t CopyFrom(TStream& source, int64_t count);
};

class TMemoryStream : public TStream {
public:
    TMemoryStream() = default;
    explicit TMemoryStream(std::vector<uint8_t> data) : data_(std::move(data)) {}
    size_t Read(void* buffer, size_t count) override;
    size_t Write(const void* buffer, size_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override { return static_cast<int64_t>(data_.size()); }

    void Clear();
    void SetSize(size_t n) {
        data_.resize(n);
        if (pos_ > n) pos_ = n;
    }
    const uint8_t* Memory() const { return data_.data(); }
    uint8_t* Memory() { return data_.data(); }
    const std::vector<uint8_t>& Bytes() const { return data_; }
    std::vector<uint8_t> TakeBytes();
    void LoadFromStream(TStream& source);
    void LoadFromFile(const std::string& fileName);
    void SaveToFile(const std::string& fileName) const;

private:
    std::vector<uint8_t> data_;
    size_t pos_ = 0;
};

// Read-only view of bytes owned elsewhere (fuzzers and tests).
class TBytesStream : public TStream {
public:
    TBytesStream(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    size_t Read(void* buffer, size_t count) override;
    size_t Write(const void*, size_t) override { return 0; }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override { return static_cast<int64_t>(size_); }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

enum class TFileMode { fmOpenRead, fmCreate };

// Opens a regular file for reading. A FIFO or device is refused without
// blocking or reading from it; so is a folder. Returns the descriptor, or -1
// with errno set (ENOENT for a missing file) and the reason in words
// ("It is a folder", "It is not a regular file", or the system's text).
int OpenRegularFile(const std::string& fileName, std::string& reason);

class TFileStream : public TStream {
public:
    // Opening for reading (regular files only, see OpenRegularFile) raises
    // EFOpenError "Cannot open file "%s". %s"; creating raises EFCreateError
    // "Cannot create file "%s". %s".
    TFileStream(const std::string& fileName, TFileMode mode);
    // Writes to a descriptor already open for writing, which the stream
    // takes over; fileName only names it in messages.
    TFileStream(int descriptor, const std::string& fileName);
    ~TFileStream() override;
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;
    size_t Read(void* buffer, size_t count) override;
    size_t Write(const void* buffer, size_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    // Flushes and closes; raises EWriteError when any write fell short or
    // buffered data cannot be written (a full disk).
    void Close();

private:
    std::FILE* file_ = nullptr;
    int writeError_ = 0;
    std::string name_;
};

// Writes a file so that a failure never destroys or truncates an existing one:
// `write` fills a stream on a temporary file in the target's folder, which is
// renamed over the target only when everything was written and flushed.
// Any failure removes the temporary file and raises (EFCreateError,
// EWriteError, or whatever `write` raised); so does SIGTERM, SIGINT, SIGHUP
// or SIGQUIT arriving meanwhile, before it takes effect. The new file gets the
// permission bits of the regular file it replaces (without set-user-ID,
// set-group-ID and sticky bits), or the usual ones under the umask.
void SaveFileSafely(const std::string& fileName, const std::function<void(TStream&)>& write);

// While one lives, the saves of this thread never replace a file: a target
// that exists when the new file is put in place (renameat2 with
// RENAME_NOREPLACE, else a hard link) stays, and the save raises
// EFileExistsError; a file system that can do neither raises EFCreateError.
class TSaveWithoutReplacing {
public:
    TSaveWithoutReplacing();
    ~TSaveWithoutReplacing();
    TSaveWithoutReplacing(const TSaveWithoutReplacing&) = delete;
    TSaveWithoutReplacing& operator=(const TSaveWithoutReplacing&) = delete;

private:
    bool previous_;
};

// Removes from `folder` the temporary files that saves of `targets` (names
// in that folder) left behind when they were killed, those last changed
// before `olderThan`: a later run over the same outputs cleans up after an
// earlier one. Returns how many were removed.
size_t RemoveStaleTemporaryFiles(const std::string& folder, const std::set<std::string>& targets,
                                 time_t olderThan);

// Removes the temporary files of the saves in progress (async-signal-safe):
// for a program that takes the stopping signals itself and ends on them.
void RemoveTemporaryFilesOfSaves() noexcept;

// Reads a whole file; raises EFOpenError when it cannot be opened.
std::vector<uint8_t> ReadWholeFile(const std::string& fileName);

}  // namespace clarovex
