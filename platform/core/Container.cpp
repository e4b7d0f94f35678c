/*
 * Finds the data folder and its group subfolder from the environment, creating them at each call,
 * and keeps the data private: a file-creation mask covers what a process writes from then on, and
 * a walk strips group and others permissions from what already exists.
 */
#include "Container.h"

#include <sys/stat.h>

#include <cstdlib>
#include <system_error>

namespace core {
namespace {

// Creation errors are ignored, so the path comes back even when the folder could not be made;
// callers learn of that when they use it.
std::filesystem::path ensured(std::filesystem::path folder) {
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    return folder;
}

}  // namespace

std::filesystem::path Container::dataFolder() {
    if (const char* home = std::getenv("PLIMSET_HOME"); home != nullptr && *home != '\0') {
        return ensured(home);
    }
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && *xdg != '\0') {
        return ensured(std::filesystem::path(xdg) / "plimset");
    }
    // Without HOME the folder is placed relative to the working directory.
    const char* user = std::getenv("HOME");
    return ensured(std::filesystem::path(user != nullptr ? user : ".") / ".local" / "share" / "plimset");
}

std::filesystem::path Container::groupFolder() { return ensured(dataFolder() / "group"); }

// A mask of 077 turns a requested 0666 into 0600 and 0777 into 0700.
void Container::restrictNewFilesToUser() { ::umask(S_IRWXG | S_IRWXO); }

void Container::tightenDataFolder() {
    namespace fs = std::filesystem;
    const auto tighten = [](const fs::path& path, const fs::file_status& status) {
        // Links and entries with no group or others bits are passed over, so they need no call.
        if (fs::is_symlink(status) ||
            (status.permissions() & (fs::perms::group_all | fs::perms::others_all)) == fs::perms::none) {
            return;
        }
        std::error_code ignored;
        fs::permissions(path, fs::perms::group_all | fs::perms::others_all,
                        fs::perm_options::remove | fs::perm_options::nofollow, ignored);
    };
    const fs::path folder = dataFolder();
    std::error_code error;
    tighten(folder, fs::symlink_status(folder, error));
    // One error code serves the iterator and the status reads, so the first failure of either ends
    // the walk.
    for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error), end;
         !error && it != end; it.increment(error)) {
        tighten(it->path(), it->symlink_status(error));
    }
}

}  // namespace core
