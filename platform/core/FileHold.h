#pragma once

#include <filesystem>
#include <optional>

namespace core {

// Marks a file as in use by this process for as long as the hold lives: a shared advisory lock, which the
// system drops when the process ends, however it ends. Folders of files that may be in use are swept of the
// files no running process holds (`isHeld`).
class FileHold {
public:
    FileHold() = default;
    // Holds the file at `path`; holds nothing when it cannot be opened or locked.
    explicit FileHold(const std::filesystem::path& path);
    ~FileHold();
    FileHold(FileHold&& other) noexcept;
    FileHold& operator=(FileHold&& other) noexcept;
    FileHold(const FileHold&) = delete;
    FileHold& operator=(const FileHold&) = delete;

    bool holds() const { return fd_ >= 0; }

    // Whether a running process (this one included) holds the file; none when that cannot be told (no such
    // file, a file system without locks).
    static std::optional<bool> isHeld(const std::filesystem::path& path);

private:
    int fd_ = -1;
};

}  // namespace core
