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

struct TWatchEvents {
    std::vector<TWatchedSource> Sources;
    // The kernel's event queue overflowed: events were lost (see Scan).
    bool Overflowed = false;
    // Not empty when the watched folder itself was moved or deleted: what
    // became of it. Nothing more arrives then.
    std::string Lost;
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
    // What arrived since the last call; does not block. Subfolders moved or
    // deleted leave the watch (their files are no longer reported, even
    // when a folder of the same name is made again).
    TWatchEvents ReadEvents();
    // Every source in the watched folders now (after lost events), with
    // subfolders that arrived unseen watched from now on.
    std::vector<TWatchedSource> Scan();

private:
    void AddFolder(const std::string& path, const std::string& relative,
                   std::vector<TWatchedSource>* found);
    // Drops the watches of the folder and of every folder below it.
    void RemoveFolder(const std::string& path);

    int fd_ = -1;
    int top_ = -1;
    std::string folder_;
    bool recursive_;
    std::string suffix_;
    std::string outputDir_;
    std::map<int, std::pair<std::string, std::string>> folders_;  // watch -> path, relative
};

}  // namespace clarovex
