/*
 * Writes a file readable only by its owner through a temporary sibling, which is synced and then
 * renamed over the target, so a reader sees either the old text or all of the new. The file is
 * read back whole.
 */
#include "cloud/PrivateFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace cloud {

namespace {
// errno is read at once, so this must be called before close or unlink can change it.
core::Error fileError(const std::string& what) {
    return core::Error::make("PrivateFile", errno, what + ": " + std::strerror(errno));
}
}  // namespace

core::Result<void> writePrivateFile(const std::filesystem::path& file, const std::string& text) {
    std::error_code ignored;
    const auto folder = file.parent_path();
    if (!std::filesystem::exists(folder, ignored)) {
        std::filesystem::create_directories(folder, ignored);
        // A folder made here is set owner-only, while one that already exists keeps its
        // permissions.
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all, ignored);
    }
    const std::string temporary = file.string() + ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return fileError("cannot create " + temporary);
    ::fchmod(fd, 0600);
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            const auto error = fileError("cannot write " + temporary);
            ::close(fd);
            ::unlink(temporary.c_str());
            return error;
        }
        written += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        const auto error = fileError("cannot write " + temporary);
        ::unlink(temporary.c_str());
        return error;
    }
    // rename replaces the target in one step, within the same file system.
    if (::rename(temporary.c_str(), file.c_str()) != 0) {
        const auto error = fileError("cannot replace " + file.string());
        ::unlink(temporary.c_str());
        return error;
    }
    return core::Result<void>::success();
}

std::optional<std::string> readPrivateFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    // A missing or unreadable file gives nullopt, and an empty file gives an empty string.
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace cloud
