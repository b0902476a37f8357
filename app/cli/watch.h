// Watching a folder for sources (inotify): a file counts once it has been
// closed after writing, or when it is moved in whole. Hidden and temporary
// files (our writers' own start with a full stop), names that are not
// sources and our own outputs are passed over.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace clarovex {

struct TWatchedSource {
    std::string Path;
    std::string RelativeFolder;  // below the watched folder ("" at its top)
};

class TFolderWatch {
public:
    // Raises Exception when the folder cannot be watched. With `recursive`,
    // subfolders (also those made later) are watched too, except the output
    // folder.
    TFolderWatch(const std::string& folder, bool recursive, const std::string& suffix,
                 const std::string& outputDir);
    ~TFolderWatch();
    TFolderWatch(const TFolderWatch&) = delete;
    TFolderWatch& operator=(const TFolderWatch&) = delete;

    int Fd() const { return fd_; }
    // The sources that arrived since the last call; does not block.
    std::vector<TWatchedSource> ReadEvents();

private:
    void AddFolder(const std::string& path, const std::string& relative,
                   std::vector<TWatchedSource>* found);

    int fd_ = -1;
    bool recursive_;
    std::string suffix_;
    std::string outputDir_;
    std::map<int, std::pair<std::string, std::string>> folders_;  // watch -> path, relative
};

}  // namespace clarovex
