/*
 * Lets a conversion that works on files take its source from standard input and send its result to
 * standard output. ReadStandardInput gathers the bytes and chooses an extension from their
 * signature, SaveStandardInput writes them under that extension into a folder, and
 * CopyToStandardOutput sends a finished file out. Each TTemporaryFolder enters its path in one
 * shared list, so its destructor can remove it alone, or RemoveTemporaryFolders can remove all
 * that are left. That list has no lock.
 */
#include "app/cli/standard_streams.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "app/core/core_texts.h"
#include "app/core/file_names.h"
#include "platform/exceptions.h"

namespace clarovex {

namespace {

struct TSignature {
    const char* Bytes;
    size_t Size;
    const char* Extension;
};
constexpr TSignature Signatures[] = {
    {"\xFF\xD8\xFF", 3, ".jpg"}, {"\x89PNG\r\n\x1A\n", 8, ".png"}, {"BM", 2, ".bmp"}};

// The folders alive; only the main thread makes them and ends the process.
std::vector<std::string>& LiveFolders() {
    static std::vector<std::string> folders;
    return folders;
}

// stat follows links, so a link to a folder counts as one. A path that cannot be examined gives
// false, which lets a name that does not exist yet pass as an output file.
bool IsFolder(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

bool IsOutputFileName(const std::string& name) {
    if (name == "-") return true;
    const std::string extension = UpperExtension(name);
    return (extension == ".PNG" || extension == ".GIF" || extension == ".PDF") && !IsFolder(name);
}

TOutputFormat FormatForOutputFile(const std::string& name, TOutputFormat inEffect) {
    const std::string extension = UpperExtension(name);
    if (extension == ".GIF") return TOutputFormat::ofGif;
    if (extension == ".PDF") return TOutputFormat::ofPdf;
    // An indexed PNG in effect survives a ".png" name; with GIF or PDF in effect the name wins and
    // gives the plain PNG.
    if (extension == ".PNG")
        return inEffect == TOutputFormat::ofPng8 ? inEffect : TOutputFormat::ofPng;
    return inEffect;
}

TTemporaryFolder::TTemporaryFolder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        (tmp != nullptr && tmp[0] == '/' ? std::string(tmp) : "/tmp") + "/clarovex-XXXXXX";
    // mkdtemp replaces the X's in place, so it needs a writable buffer ending in a null character.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) {
        throw EFCreateError("Cannot make a temporary folder in \"" +
                            pattern.substr(0, pattern.rfind('/')) + "\". " + strerror(errno));
    }
    path_ = buffer.data();
    // Listed only once the folder exists, so the list never holds a path that was not made here.
    LiveFolders().push_back(path_);
}

TTemporaryFolder::~TTemporaryFolder() {
    // With an error code, a folder that cannot be removed does not raise from the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
    std::vector<std::string>& live = LiveFolders();
    live.erase(std::remove(live.begin(), live.end(), path_), live.end());
}

void RemoveTemporaryFolders() noexcept {
    for (const std::string& folder : LiveFolders()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
}

TStandardInput ReadStandardInput() {
    TStandardInput input;
    char chunk[1 << 16];
    for (;;) {
        const ssize_t n = read(STDIN_FILENO, chunk, sizeof chunk);
        if (n == 0) break;
        if (n < 0) {
            // A signal interrupted the read before any data came; the read is simply repeated.
            if (errno == EINTR) continue;
            throw EReadError(std::string("Cannot read standard input. ") + strerror(errno));
        }
        input.Bytes.insert(input.Bytes.end(), chunk, chunk + n);
    }
    if (input.Bytes.empty()) throw EInvalidGraphic(texts::EmptyFile);
    for (const TSignature& s : Signatures) {
        // The size test keeps memcmp inside a short input: five bytes of a PNG signature match
        // nothing and end in the error below.
        if (input.Bytes.size() >= s.Size && std::memcmp(input.Bytes.data(), s.Bytes, s.Size) == 0) {
            input.Extension = s.Extension;
            return input;
        }
    }
    throw EInvalidGraphic("not a JPEG, BMP or PNG image");
}

std::string SaveStandardInput(const TStandardInput& input, const std::string& folder) {
    const std::string path = folder + "/stdin" + input.Extension;
    std::ofstream out(path, std::ios::binary);
    out.write(input.Bytes.data(), static_cast<std::streamsize>(input.Bytes.size()));
    // Closing flushes the last buffered bytes, so the test after it also catches a disk that fills
    // up at the end.
    out.close();
    if (!out) throw EWriteError("Cannot write \"" + path + "\"");
    return path;
}

void CopyToStandardOutput(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t done = 0;
    while (done < data.size()) {
        // write may take only part: of 100000 bytes it might accept 65536, and the next turn
        // offers the remaining 34464.
        const ssize_t n = write(STDOUT_FILENO, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            throw EWriteError(std::string("Cannot write standard output. ") + strerror(errno));
        done += static_cast<size_t>(n);
    }
}

}  // namespace clarovex
