#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/Result.h"

namespace cloud {

// A small file only its owner may read: written whole to a temporary file of mode 0600 and renamed over the
// old one, in a folder made 0700 when missing.
core::Result<void> writePrivateFile(const std::filesystem::path& file, const std::string& text);
// Its text, or none when it is missing or unreadable.
std::optional<std::string> readPrivateFile(const std::filesystem::path& file);

}  // namespace cloud
