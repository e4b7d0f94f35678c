#pragma once

#include <filesystem>
#include <vector>

namespace core {

// Where a host looks for plug-ins of one kind: the folders listed (colon-separated) in the environment variable
// `variable` when it is set, else `<program folder>/../lib/plimset/<kind>`.
std::vector<std::filesystem::path> pluginFolders(const char* variable, const char* kind);

// The shared libraries (`.so`) directly in `folders`, sorted by path; a folder that cannot be read is passed over.
std::vector<std::filesystem::path> pluginFiles(const std::vector<std::filesystem::path>& folders);

}  // namespace core
