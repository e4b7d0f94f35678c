/*
 * Gives the program's build-time information and finds its resource files. The main bundle is made
 * once from compile-time macros, each with a default when the build leaves it undefined. A
 * resource is looked for first at its direct path, then by walking the whole resources tree.
 * Filesystem queries use the error_code overloads, so missing or unreadable paths give false, an
 * empty path or none instead of throwing.
 */
#include "Bundle.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <system_error>
#include <vector>

#ifndef PLIMSET_DISPLAY_NAME
#define PLIMSET_DISPLAY_NAME "Plimset"
#endif
#ifndef PLIMSET_SHORT_VERSION
// An undefined version becomes empty text, so shortVersion() then returns an empty string rather
// than none.
#define PLIMSET_SHORT_VERSION ""
#endif
#ifndef PLIMSET_BUNDLE_IDENTIFIER
#define PLIMSET_BUNDLE_IDENTIFIER "org.plimset.app"
#endif
#ifndef PLIMSET_BUILD_NUMBER
#define PLIMSET_BUILD_NUMBER "1"
#endif

namespace core {
namespace {

// An empty path is rejected before asking the filesystem; any error counts as not a folder.
bool isFolder(const std::filesystem::path& path) {
    std::error_code error;
    return !path.empty() && std::filesystem::is_directory(path, error);
}

bool isFile(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

// /proc/self/exe is the Linux link to the running executable. When it cannot be read the path is
// empty, and the caller's "../share/..." then resolves against the working directory.
std::filesystem::path executableFolder() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : self.parent_path();
}

// Resolved at each call, not cached: an empty PLIMSET_RESOURCES counts as unset, and the
// source-tree folder is used only when it exists.
std::filesystem::path mainResourcesFolder() {
    if (const char* env = std::getenv("PLIMSET_RESOURCES"); env != nullptr && *env != '\0') {
        return env;
    }
#ifdef PLIMSET_SOURCE_RESOURCES
    if (isFolder(PLIMSET_SOURCE_RESOURCES)) {
        return PLIMSET_SOURCE_RESOURCES;
    }
#endif
    return executableFolder() / ".." / "share" / "plimset" / "resources";
}

}  // namespace

// The information is fixed, and the empty resources folder makes resourcesFolder() resolve the
// main folder at each call.
const Bundle& Bundle::main() {
    static const Bundle bundle(nlohmann::json{
        {"displayName", PLIMSET_DISPLAY_NAME},
        {"shortVersion", PLIMSET_SHORT_VERSION},
        {"identifier", PLIMSET_BUNDLE_IDENTIFIER},
        {"buildNumber", PLIMSET_BUILD_NUMBER},
    });
    return bundle;
}

Bundle::Bundle(nlohmann::json info, std::filesystem::path resourcesFolder)
    : info_(std::move(info)), resourcesFolder_(std::move(resourcesFolder)) {}

// Information that is not a JSON object, a missing key or a non-text value all give none.
std::optional<std::string> Bundle::infoString(const std::string& key) const {
    if (!info_.is_object()) {
        return std::nullopt;
    }
    const auto found = info_.find(key);
    if (found == info_.end() || !found->is_string()) {
        return std::nullopt;
    }
    return found->get<std::string>();
}

std::filesystem::path Bundle::resourcesFolder() const {
    return resourcesFolder_.empty() ? mainResourcesFolder() : resourcesFolder_;
}

std::optional<std::filesystem::path> Bundle::path(const std::string& name, const std::string& type,
                                                  const std::filesystem::path& subfolder) const {
    // For example, name "a" and type "b/c" give "a.b/c", which the check below rejects, as it does
    // name ".." with no type.
    const std::string fileName = type.empty() ? name : name + "." + type;
    // A name is one file name: no folder parts, nothing that climbs out of the resources.
    if (fileName.empty() || fileName.find('/') != std::string::npos || fileName == "." || fileName == "..") {
        return std::nullopt;
    }
    const std::filesystem::path root = resourcesFolder();
    // The direct path under the subfolder wins; only when it is not a regular file is the tree
    // searched.
    if (const auto direct = root / subfolder / fileName; isFile(direct)) {
        return direct;
    }
    if (!isFolder(root)) {
        return std::nullopt;
    }
    std::vector<std::filesystem::path> matches;
    std::error_code error;
    // The walk covers the whole resources folder, not just the subfolder; an iteration error ends
    // it with the matches found so far.
    for (auto it = std::filesystem::recursive_directory_iterator(root, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        if (it->path().filename() == fileName && isFile(it->path())) {
            matches.push_back(it->path());
        }
    }
    if (matches.empty()) {
        return std::nullopt;
    }
    // Directory order is unspecified, so the smallest path in lexicographic order is taken to keep
    // the result the same from run to run.
    return *std::min_element(matches.begin(), matches.end());
}

}  // namespace core
