#pragma once

// What every benchmark program shares: the size of a smoke run and temporary folders that go when it ends.

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

namespace plimset::bench {

// A smoke run (PLIMSET_BENCH_SMOKE=1, as the test suite runs each benchmark once): small histories and few
// iterations, so that a crash or a wrong answer shows within seconds. Its timings mean nothing.
inline bool smokeRun() {
    const char* value = std::getenv("PLIMSET_BENCH_SMOKE");
    return value != nullptr && *value != '\0' && std::string(value) != "0";
}

// `full` in a measuring run, `small` in a smoke run.
inline int sized(int full, int small) { return smokeRun() ? small : full; }

// A new folder in the temporary folder named after `prefix`, removed with everything in it when the benchmark
// program ends.
inline std::filesystem::path makeTemporaryFolder(const std::string& prefix) {
    struct Made {
        std::vector<std::filesystem::path> folders;
        ~Made() {
            std::error_code ignored;
            for (const auto& folder : folders) std::filesystem::remove_all(folder, ignored);
        }
    };
    static Made made;
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::cerr << "cannot make a temporary folder for " << prefix << "\n";
        std::abort();
    }
    made.folders.emplace_back(pattern);
    return pattern;
}

// A new temporary folder (see makeTemporaryFolder) made the data folder (`PLIMSET_HOME`: the settings the
// workout store reads).
inline std::filesystem::path makeDataFolder(const std::string& prefix) {
    const std::filesystem::path folder = makeTemporaryFolder(prefix);
    setenv("PLIMSET_HOME", folder.c_str(), 1);
    return folder;
}

}  // namespace plimset::bench
