// Small helpers shared by the test programs: a temporary folder that removes
// itself, whole-file reading and writing, and running a program.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

namespace clarovex::test {

// Built with AddressSanitizer (whose shadow memory and quarantine change what
// a process's address space and resident size hold).
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool UnderAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool UnderAddressSanitizer = true;
#else
inline constexpr bool UnderAddressSanitizer = false;
#endif
#else
inline constexpr bool UnderAddressSanitizer = false;
#endif

// The process's file-mode mask for the lifetime of the object; the one
// before comes back however the scope is left.
class TUmask {
public:
    explicit TUmask(mode_t mask) : old_(umask(mask)) {}
    ~TUmask() { umask(old_); }
    TUmask(const TUmask&) = delete;
    TUmask& operator=(const TUmask&) = delete;

private:
    mode_t old_;
};

// A fresh folder under $TMPDIR (or /tmp), removed with its contents at the end.
class TTempDir {
public:
    TTempDir();
    ~TTempDir();
    TTempDir(const TTempDir&) = delete;
    TTempDir& operator=(const TTempDir&) = delete;

    const std::string& Path() const { return path_; }
    // Path of a name inside the folder.
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::vector<uint8_t> ReadFileBytes(const std::string& fileName);
std::string ReadFileText(const std::string& fileName);
void WriteFileBytes(const std::string& fileName, const std::vector<uint8_t>& bytes);
void WriteFileText(const std::string& fileName, const std::string& text);
bool FileExists(const std::string& fileName);
// Copies a file keeping its permission bits (used to place a program copy).
void CopyFile(const std::string& from, const std::string& to);

// A PDF file of these objects, numbered from 1 (the first the catalogue),
// with its cross-reference table and trailer.
std::string PdfFromObjects(const std::vector<std::string>& objects);

struct TProgramResult {
    int ExitStatus = -1;  // exit code, or 128 + signal number
    std::string Stdout;
    std::string Stderr;
};

// Pointers to the strings, ending in nullptr, as argv and envp want them.
std::vector<char*> ArgumentPointers(std::vector<std::string>& strings);

// Runs a program in a folder with no standard input and no display
// variables, and waits for it.
TProgramResult RunProgram(const std::vector<std::string>& arguments, const std::string& workDir);

}  // namespace clarovex::test
