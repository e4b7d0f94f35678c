/*
 * Holds a shared flock on a file for the object's life, and tests for holders by trying an
 * exclusive lock on a fresh descriptor.
 */
#include "core/FileHold.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace core {

FileHold::FileHold(const std::filesystem::path& path) {
    // O_NOFOLLOW makes opening a link fail, so a link at the path is never held.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return;
    int locked;
    // The lock waits while another process holds an exclusive one; a signal interrupting the wait
    // makes it try again.
    do {
        locked = ::flock(fd, LOCK_SH);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        ::close(fd);
        return;
    }
    fd_ = fd;
}

FileHold::~FileHold() {
    if (fd_ >= 0) ::close(fd_);
}

FileHold::FileHold(FileHold&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileHold& FileHold::operator=(FileHold&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

// flock locks belong to open descriptions, so this new one conflicts even with a hold in this same
// process.
std::optional<bool> FileHold::isHeld(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    // An exclusive lock is granted only when nobody holds a shared one; it goes again with the descriptor.
    const int locked = ::flock(fd, LOCK_EX | LOCK_NB);
    // errno is kept before close can change it.
    const int error = errno;
    ::close(fd);
    if (locked == 0) return false;
    if (error == EWOULDBLOCK) return true;
    return std::nullopt;
}

}  // namespace core
