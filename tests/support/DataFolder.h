#pragma once

// The data folder of a test: a fresh empty folder that PLIMSET_HOME names for the object's life, with the settings
// suites read from it; the folder before it comes back afterwards. For tests that link platform::core.

#include <filesystem>
#include <optional>
#include <string>

#include "TestEnvironment.h"
#include "core/SettingsSuite.h"

namespace plimset::test {

class DataFolder {
public:
    // `reset` runs after each reload of the suites (app tests pass Preferences::resetSharedForTesting, so the
    // shared preferences follow the folder too).
    explicit DataFolder(void (*reset)() = nullptr, const std::string& prefix = "plimset-home")
        : folder_(prefix), home_(std::in_place, "PLIMSET_HOME", folder_.path().string()), reset_(reset) {
        reload();
    }
    ~DataFolder() {
        home_.reset();
        reload();
    }
    DataFolder(const DataFolder&) = delete;
    DataFolder& operator=(const DataFolder&) = delete;

    const std::filesystem::path& path() const { return folder_.path(); }

private:
    void reload() {
        core::SettingsSuite::reloadAllForTesting();
        if (reset_ != nullptr) reset_();
    }

    TemporaryFolder folder_;
    std::optional<ScopedEnvironment> home_;
    void (*reset_)();
};

}  // namespace plimset::test
