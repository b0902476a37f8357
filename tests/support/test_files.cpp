/*
 * Gives tests a disposable folder, whole-file reading and writing, a way to run a program and
 * collect what it prints, and a builder for small PDF files. RunProgram ties several of these
 * together: it sends the child's output streams to files in a temporary folder, waits for the
 * child to end, then reads them back as text. The text helpers go through the byte helpers, so
 * line ends and zero bytes pass unchanged.
 */
#include "tests/support/test_files.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

extern char** environ;

namespace clarovex::test {

TTempDir::TTempDir() {
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset; otherwise the folder would be made directly under the root.
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/clarovex-test-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so it needs a writable buffer with its own
    // terminating zero.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) {
        throw std::runtime_error("cannot create a temporary folder: " +
                                 std::string(strerror(errno)));
    }
    path_ = buffer.data();
}

TTempDir::~TTempDir() {
    // The overloads that take an error code report failure without throwing, which in a destructor
    // would end the test program.
    std::error_code ignored;
    // Tests may take write permission away; give it back so removal works.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

std::vector<uint8_t> ReadFileBytes(const std::string& fileName) {
    std::ifstream file(fileName, std::ios::binary);
    if (!file) throw std::runtime_error("cannot read " + fileName);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(file)),
                                std::istreambuf_iterator<char>());
}

std::string ReadFileText(const std::string& fileName) {
    const std::vector<uint8_t> bytes = ReadFileBytes(fileName);
    return std::string(bytes.begin(), bytes.end());
}

void WriteFileBytes(const std::string& fileName, const std::vector<uint8_t>& bytes) {
    std::ofstream file(fileName, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    // One check covers both steps: a stream that failed to open stays failed, and write then does
    // nothing.
    if (!file) throw std::runtime_error("cannot write " + fileName);
}

void WriteFileText(const std::string& fileName, const std::string& text) {
    WriteFileBytes(fileName, std::vector<uint8_t>(text.begin(), text.end()));
}

bool FileExists(const std::string& fileName) {
    struct stat info {};
    // A folder counts as existing too, while a symbolic link whose target is gone does not.
    return stat(fileName.c_str(), &info) == 0;
}

void CopyFile(const std::string& from, const std::string& to) {
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
}

namespace {

// Environment of the parent without the display variables, so that a child
// never opens a window.
std::vector<std::string> ChildEnvironment() {
    std::vector<std::string> result;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        // With position 0, rfind compares only the start of the entry, and the "=" keeps longer
        // names: "DISPLAY=:0" is dropped, "DISPLAYS=1" stays.
        if (entry.rfind("DISPLAY=", 0) == 0 || entry.rfind("WAYLAND_DISPLAY=", 0) == 0) continue;
        result.push_back(entry);
    }
    return result;
}

}  // namespace

// The pointers borrow the strings' own storage, so the vector must outlive them and stay unchanged
// while they are in use.
std::vector<char*> ArgumentPointers(std::vector<std::string>& strings) {
    std::vector<char*> result;
    for (std::string& s : strings) result.push_back(s.data());
    result.push_back(nullptr);
    return result;
}

TProgramResult RunProgram(const std::vector<std::string>& arguments, const std::string& workDir) {
    TTempDir capture;
    const std::string outName = capture.File("stdout");
    const std::string errName = capture.File("stderr");

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outName.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errName.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Actions run in the order added: the capture files are opened before the folder changes, so a
    // relative TMPDIR still resolves from the parent's folder.
    posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());

    std::vector<std::string> args = arguments;
    std::vector<std::string> env = ChildEnvironment();
    std::vector<char*> argv = ArgumentPointers(args);
    std::vector<char*> envp = ArgumentPointers(env);
    pid_t pid = 0;
    // There is no PATH search, and failure comes back as the returned error number, hence
    // strerror(spawned) below.
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        throw std::runtime_error("cannot start " + arguments[0] + ": " + strerror(spawned));
    }

    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) throw std::runtime_error("waitpid failed");
    }
    TProgramResult result;
    if (WIFEXITED(status)) {
        result.ExitStatus = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        // A child ended by signal 11 gives 139.
        result.ExitStatus = 128 + WTERMSIG(status);
    }
    result.Stdout = ReadFileText(outName);
    result.Stderr = ReadFileText(errName);
    return result;
}

std::string PdfFromObjects(const std::vector<std::string>& objects) {
    std::string pdf = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        // Taken before the object is appended, so it points at its number. The header is 9 bytes,
        // so the first offset is 9; if that object is "<< >>", it takes 21 bytes and the second
        // starts at 30.
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const size_t xref = pdf.size();
    // The count is one more than the objects because entry 0 heads the free list.
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const size_t offset : offsets) {
        char line[32];
        // Each entry must be exactly 20 bytes, since readers find entries by multiplication; the
        // space before the line feed makes up the length.
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        pdf += line;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
           " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

}  // namespace clarovex::test
