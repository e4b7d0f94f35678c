#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "TestEnvironment.h"
#include "core/Bundle.h"

using core::Bundle;

namespace {

void touch(const std::filesystem::path& path) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << "x";
}

TEST(BundleTest, TheMainBundleTellsItsNameVersionAndIdentifier) {
    const Bundle& main = Bundle::main();
    EXPECT_EQ(main.displayName(), "Plimset");
    ASSERT_TRUE(main.shortVersion());
    EXPECT_FALSE(main.shortVersion()->empty());
    EXPECT_TRUE(main.identifier());
    EXPECT_TRUE(main.buildNumber());
}

TEST(BundleTest, InformationOfTheWrongKindOrMissingIsNone) {
    const Bundle bundle(nlohmann::json{{"shortVersion", "2.4"}, {"displayName", 7}});
    EXPECT_EQ(bundle.shortVersion(), "2.4");
    EXPECT_FALSE(bundle.displayName());
    EXPECT_FALSE(bundle.identifier());
    EXPECT_FALSE(Bundle(nlohmann::json::array()).shortVersion());
}

TEST(BundleTest, ResourcesAreFoundByNameAndTypeBelowTheFolder) {
    plimset::test::TemporaryFolder folder;
    touch(folder.path() / "sounds" / "Beep.caf");
    touch(folder.path() / "Info.json");
    touch(folder.path() / "b" / "Same.png");
    touch(folder.path() / "a" / "Same.png");
    std::filesystem::create_directories(folder.path() / "Folder.png");
    const Bundle bundle(nlohmann::json::object(), folder.path());
    EXPECT_EQ(bundle.path("Info", "json"), folder.path() / "Info.json");
    EXPECT_EQ(bundle.path("Beep", "caf"), folder.path() / "sounds" / "Beep.caf");
    EXPECT_EQ(bundle.path("Beep.caf"), folder.path() / "sounds" / "Beep.caf");
    EXPECT_EQ(bundle.path("Beep", "caf", "sounds"), folder.path() / "sounds" / "Beep.caf");
    EXPECT_EQ(bundle.path("Same", "png"), folder.path() / "a" / "Same.png");
    EXPECT_FALSE(bundle.path("Folder", "png"));
    EXPECT_FALSE(bundle.path("Beep", "wav"));
    EXPECT_FALSE(bundle.path("../Info", "json"));
    EXPECT_FALSE(bundle.path(""));
}

TEST(BundleTest, TheMainResourcesFolderComesFromTheEnvironment) {
    plimset::test::TemporaryFolder folder;
    touch(folder.path() / "Tone.caf");
    const char* old = std::getenv("PLIMSET_RESOURCES");
    const std::string saved = old != nullptr ? old : "";
    setenv("PLIMSET_RESOURCES", folder.path().c_str(), 1);
    EXPECT_EQ(Bundle::main().resourcesFolder(), folder.path());
    EXPECT_EQ(Bundle::main().path("Tone", "caf"), folder.path() / "Tone.caf");
    setenv("PLIMSET_RESOURCES", saved.c_str(), 1);
}

}  // namespace
