/*
 * Opens the folder for rejected files at the first move and keeps its descriptor, so that later
 * moves through the same object go straight to it. The work is done relative to open directory
 * descriptors; the path serves only for the messages and the path returned. A failure is told to
 * the observer and comes back as false or an empty path.
 */
#include "merge/rejected_folder.h"

#include <cerrno>
#include <cstring>

namespace merge {

bool RejectedFolder::Open() {
    if (folder_.IsOpen()) return true;
    folder_ = posix::OpenSubdirectoryAt(directory_, RejectedFolderName, 0755);
    if (!folder_.IsOpen() && (errno == ENOTDIR || errno == ELOOP)) {
        // A link or a file at the name: set aside as it is, never followed.
        const std::string movedTo = posix::MoveAsideAt(directory_, RejectedFolderName, directory_);
        if (movedTo.empty()) {
            observer_.Error("cannot move " + (path_ / RejectedFolderName).string() +
                            ", which is no folder, aside: " + std::strerror(errno));
            return false;
        }
        observer_.SetAside(RejectedFolderName, "not a folder", path_ / movedTo);
        // Second try, now that the name is free; if it fails as well, the check below reports it.
        folder_ = posix::OpenSubdirectoryAt(directory_, RejectedFolderName, 0755);
    }
    if (!folder_.IsOpen())
        observer_.Error("cannot open " + (path_ / RejectedFolderName).string() + ": " + std::strerror(errno));
    return folder_.IsOpen();
}

std::filesystem::path RejectedFolder::Move(const std::string& name) {
    if (!Open()) return {};
    const std::string movedTo = posix::MoveAsideAt(directory_, name, folder_.Get());
    if (movedTo.empty()) {
        observer_.Error("cannot move " + name + " into " + (path_ / RejectedFolderName).string() + ": " +
                        std::strerror(errno));
        return {};
    }
    return path_ / RejectedFolderName / movedTo;
}

}  // namespace merge
