#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

namespace plimset::test {

// Wall time at the start of every test program, seconds since 1970: 2024-03-05 14:07:09 UTC.
inline constexpr double kDefaultWallTime = 1709647629.0;

// A new empty folder under the system's temporary folder.
std::filesystem::path makeTemporaryFolder(const std::string& prefix);

// A folder removed with everything in it when the object goes.
class TemporaryFolder {
public:
    explicit TemporaryFolder(const std::string& prefix = "plimset-test");
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Sets an environment variable (or, with no value, unsets it) for the scope, and gives the old value back.
class ScopedEnvironment {
public:
    ScopedEnvironment(std::string name, const char* value);
    ScopedEnvironment(std::string name, const std::string& value) : ScopedEnvironment(std::move(name), value.c_str()) {}
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::string name_;
    std::optional<std::string> saved_;
};

}  // namespace plimset::test
