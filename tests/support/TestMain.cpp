// The main of every test program: clears the PLIMSET_* variables it inherits and pins the clock, the data folder,
// the locale and the time zone, so that no test depends on the machine or the environment it runs in. Screen
// tests also get an application object on the offscreen platform.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "TestEnvironment.h"
#include "dispatch/Clock.h"

#ifdef PLIMSET_TEST_GUI
#include <QApplication>
#endif

namespace {

// Kept: what the test's ctest entry sets (plimset_add_test in cmake/PlimsetBuild.cmake), and the folders where
// a person running the tests asks them to leave their pictures (the programs under test read none of these).
constexpr std::string_view kKept[] = {"PLIMSET_RESOURCES", "PLIMSET_RENDER_DIR", "PLIMSET_SCREENS",
                                      "PLIMSET_SCREENSHOTS", "PLIMSET_KEEP_SCREENS"};

// Clears every other PLIMSET_* variable of the person's environment (the server address `make run` sets, a face
// source, a music folder ...), so that the code under test, and the programs a test starts, read only what the
// test itself sets.
void clearInheritedSettings() {
    std::vector<std::string> names;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        const std::string_view name = text.substr(0, text.find('='));
        if (!name.starts_with("PLIMSET_")) continue;
        if (std::find(std::begin(kKept), std::end(kKept), name) != std::end(kKept)) continue;
        names.emplace_back(name);
    }
    for (const auto& name : names) unsetenv(name.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    // A death test's child (GoogleTest runs this program again for it) works in its parent's data folder: it
    // ends without returning here, so a folder of its own would be left behind. What its parent set for it is
    // kept.
    bool deathTestChild = false;
    for (int i = 1; i < argc; ++i) {
        deathTestChild = deathTestChild || std::string_view(argv[i]).starts_with("--gtest_internal_run_death_test");
    }
    if (!deathTestChild) clearInheritedSettings();
    setenv("TZ", "UTC", 1);
    setenv("LANG", "en_US.UTF-8", 1);
    setenv("LC_ALL", "en_US.UTF-8", 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // The player's credential in the data folder, never in the keyring of whoever runs the tests (a test of the
    // Secret Service sets its own private one).
    setenv("PLIMSET_CREDENTIALS", "file", 0);
    const char* inherited = std::getenv("PLIMSET_HOME");
    const bool ownHome = !(deathTestChild && inherited && *inherited);
    const std::filesystem::path home =
        ownHome ? plimset::test::makeTemporaryFolder("plimset-test-home") : std::filesystem::path(inherited);
    setenv("PLIMSET_HOME", home.c_str(), 1);
    // 2024-03-05 14:07:09 UTC: a Tuesday, away from any daylight-saving change.
    dispatch::useManualClock(plimset::test::kDefaultWallTime);
#ifdef PLIMSET_TEST_GUI
    QApplication app(argc, argv);
#endif
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    std::error_code ignored;
    if (ownHome) std::filesystem::remove_all(home, ignored);
    return result;
}
