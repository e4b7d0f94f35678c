#include "TestEnvironment.h"

#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace plimset::test {

std::filesystem::path makeTemporaryFolder(const std::string& prefix) {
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
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace plimset::test
