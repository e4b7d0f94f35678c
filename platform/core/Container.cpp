#include "Container.h"

#include <cstdlib>
#include <system_error>

namespace core {
namespace {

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
    const char* user = std::getenv("HOME");
    return ensured(std::filesystem::path(user != nullptr ? user : ".") / ".local" / "share" / "plimset");
}

std::filesystem::path Container::groupFolder() { return ensured(dataFolder() / "group"); }

}  // namespace core
