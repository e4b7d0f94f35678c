/*
 * Implements the temporary-folder and environment helpers. Folders are made unique by POSIX
 * mkdtemp and removed with their contents by TemporaryFolder's destructor. ScopedEnvironment
 * restores a variable's earlier value, or its absence, when it goes.
 */
#include "TestEnvironment.h"

#include <cstdlib>
#include <stdexcept>
#include <utility>
#include <vector>

namespace plimset::test {

std::filesystem::path makeTemporaryFolder(const std::string& prefix) {
    // Prefix "plimset-test" gives something like "/tmp/plimset-test-XXXXXX". mkdtemp rewrites the
    // six Xs in place, which is why a writable, NUL-terminated buffer is needed.
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) {
        throw std::runtime_error("cannot create a temporary folder");
    }
    return std::filesystem::path(buffer.data());
}

TemporaryFolder::TemporaryFolder(const std::string& prefix) : path_(makeTemporaryFolder(prefix)) {}

TemporaryFolder::~TemporaryFolder() {
    std::error_code ignored;
    // Errors are ignored, so the destructor never throws, even if the folder is already gone.
    std::filesystem::remove_all(path_, ignored);
}

ScopedEnvironment::ScopedEnvironment(std::string name, const char* value) : name_(std::move(name)) {
    // The old value is copied before setenv, which may overwrite the string getenv returned.
    if (const char* old = std::getenv(name_.c_str())) saved_ = old;
    if (value != nullptr) {
        setenv(name_.c_str(), value, 1);
    } else {
        unsetenv(name_.c_str());
    }
}

ScopedEnvironment::~ScopedEnvironment() {
    // A variable that was absent before is unset again rather than left empty.
    if (saved_) {
        setenv(name_.c_str(), saved_->c_str(), 1);
    } else {
        unsetenv(name_.c_str());
    }
}

}  // namespace plimset::test
