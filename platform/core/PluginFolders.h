#pragma once

#include <filesystem>
#include <vector>

#include "core/Result.h"

namespace core {

// Where a host looks for plug-ins of one kind: the folders listed (colon-separated) in the environment variable
// `variable` when it is set, else `<program folder>/../lib/plimset/<kind>`.
std::vector<std::filesystem::path> pluginFolders(const char* variable, const char* kind);

// The shared libraries (`.so`) directly in `folders`, sorted by path; a folder that cannot be read is passed over.
std::vector<std::filesystem::path> pluginFiles(const std::vector<std::filesystem::path>& folders);

// The app's program (plimset-pro) as a host started from `hostFolder` finds it: `overridden` (the environment's
// PLIMSET_PRO) when set; else the program in the host's own folder (installed copies share <prefix>/bin); else
// in the build tree's app folder beside the host's (a host in build/bin, the app in build/app); else the first
// executable one in the colon-separated folders of `searchPath`. An error naming where it looked otherwise.
Result<std::filesystem::path> findAppProgram(const std::filesystem::path& hostFolder, const char* overridden,
                                             const char* searchPath);
// The same for this process: its own folder, PLIMSET_PRO and PATH.
Result<std::filesystem::path> appProgram();

}  // namespace core
