// The main of every test program: pins the clock, the data folder, the locale and the time zone, so that no
// test depends on the machine it runs on. Screen tests also get an application object on the offscreen
// platform.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "TestEnvironment.h"
#include "dispatch/Clock.h"

#ifdef PLIMSET_TEST_GUI
#include <QApplication>
#endif

int main(int argc, char** argv) {
    setenv("TZ", "UTC", 1);
    setenv("LANG", "en_US.UTF-8", 1);
    setenv("LC_ALL", "en_US.UTF-8", 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // The player's credential in the data folder, never in the keyring of whoever runs the tests (a test of the
    // Secret Service sets its own private one).
    setenv("PLIMSET_CREDENTIALS", "file", 0);
    // A death test's child (GoogleTest runs this program again for it) works in its parent's data folder: it
    // ends without returning here, so a folder of its own would be left behind.
    bool deathTestChild = false;
    for (int i = 1; i < argc; ++i) {
        deathTestChild = deathTestChild || std::string_view(argv[i]).starts_with("--gtest_internal_run_death_test");
    }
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
