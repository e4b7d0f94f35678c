#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

// The app's resources folder: `PLIMSET_RESOURCES` when set, else the source tree's resources/ folder of this
// build.
std::filesystem::path resourcesFolder();
// The path of a resource relative to that folder, when it exists.
std::optional<std::filesystem::path> resourcePath(std::string_view relative);
