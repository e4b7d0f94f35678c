/*
 * Finds the resources folder and returns a resource's path under it only when that path is an
 * existing regular file.
 */
#include "ResourceLookup.h"

#include <cstdlib>
#include <system_error>

std::filesystem::path resourcesFolder() {
    if (const char* folder = std::getenv("PLIMSET_RESOURCES"); folder != nullptr && *folder != '\0') {
        return folder;
    }
#ifdef PLIMSET_SOURCE_RESOURCES
    return PLIMSET_SOURCE_RESOURCES;
#else
    return "resources";
#endif
}

std::optional<std::filesystem::path> resourcePath(std::string_view relative) {
    std::filesystem::path path = resourcesFolder() / std::filesystem::path(relative);
    std::error_code error;
    // The error_code overload keeps a failing check from throwing; a missing or unreadable path
    // just yields nullopt.
    if (!std::filesystem::is_regular_file(path, error)) {
        return std::nullopt;
    }
    return path;
}
