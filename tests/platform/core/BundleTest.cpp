/*
 * Tests the app bundle: its information dictionary, its resource lookup below a folder, and how
 * the app program is found for the hosts that start it. The cases expect each Bundle accessor to
 * give an empty optional when a key is missing or holds the wrong JSON type, and path() to search
 * the resources folder at any depth. findAppProgram takes the host's folder, an override and a
 * search path as arguments, so each case builds its own folder tree instead of depending on the
 * real environment.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>

#include "TestEnvironment.h"
#include "core/Bundle.h"
#include "core/PluginFolders.h"

using core::Bundle;

namespace {

// Parent folders are created first so a nested resource can be made in one call; the content only
// keeps the file from being empty.
void touch(const std::filesystem::path& path) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << "x";
}

// This reads the bundle information shipped with the build, so it checks only that the version,
// identifier and build number are present, not their values.
TEST(BundleTest, TheMainBundleTellsItsNameVersionAndIdentifier) {
    const Bundle& main = Bundle::main();
    EXPECT_EQ(main.displayName(), "Plimset");
    ASSERT_TRUE(main.shortVersion());
    EXPECT_FALSE(main.shortVersion()->empty());
    EXPECT_TRUE(main.identifier());
    EXPECT_TRUE(main.buildNumber());
}

TEST(BundleTest, InformationOfTheWrongKindOrMissingIsNone) {
    // displayName holds a number, so it is read as none rather than converted; with an array as
    // the whole dictionary, every key reads as none.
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
    // An empty dictionary is enough here, since lookup depends only on the folder given as the
    // second argument.
    const Bundle bundle(nlohmann::json::object(), folder.path());
    EXPECT_EQ(bundle.path("Info", "json"), folder.path() / "Info.json");
    EXPECT_EQ(bundle.path("Beep", "caf"), folder.path() / "sounds" / "Beep.caf");
    // A single name that includes the extension finds the same file as a separate name and type,
    // and a third argument narrows the search to that subfolder.
    EXPECT_EQ(bundle.path("Beep.caf"), folder.path() / "sounds" / "Beep.caf");
    EXPECT_EQ(bundle.path("Beep", "caf", "sounds"), folder.path() / "sounds" / "Beep.caf");
    // The copy under a wins although b was created first, so the choice between equal names does
    // not depend on creation order.
    EXPECT_EQ(bundle.path("Same", "png"), folder.path() / "a" / "Same.png");
    // A folder named like a resource is not a match, and a name that climbs out with .. or is
    // empty finds nothing.
    EXPECT_FALSE(bundle.path("Folder", "png"));
    EXPECT_FALSE(bundle.path("Beep", "wav"));
    EXPECT_FALSE(bundle.path("../Info", "json"));
    EXPECT_FALSE(bundle.path(""));
}

TEST(BundleTest, TheMainResourcesFolderComesFromTheEnvironment) {
    plimset::test::TemporaryFolder folder;
    touch(folder.path() / "Tone.caf");
    const char* old = std::getenv("PLIMSET_RESOURCES");
    // saved holds an empty string when the variable was unset.
    const std::string saved = old != nullptr ? old : "";
    setenv("PLIMSET_RESOURCES", folder.path().c_str(), 1);
    // Bundle::main() is expected to reflect the variable set just above, even if it was already
    // used earlier in the process.
    EXPECT_EQ(Bundle::main().resourcesFolder(), folder.path());
    EXPECT_EQ(Bundle::main().path("Tone", "caf"), folder.path() / "Tone.caf");
    setenv("PLIMSET_RESOURCES", saved.c_str(), 1);
}

}  // namespace

// The widget host and the assistant start the app: an installed copy beside them, a build tree's app folder
// beside theirs, the PATH, or what PLIMSET_PRO names; where none is, the error says where they looked.
TEST(BundleTest, HostsFindTheAppInstalledInABuildTreeOrOnThePath) {
    plimset::test::TemporaryFolder folder;
    const auto root = folder.path();
    // The owner gets full rights, or only read and write, so the search can be seen to skip files
    // that cannot be run.
    const auto program = [](const std::filesystem::path& file, bool executable = true) {
        touch(file);
        std::filesystem::permissions(
            file, executable ? std::filesystem::perms::owner_all
                             : std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    };
    // The tree holds an installed copy, a build tree whose bin is empty but whose sibling app
    // folder holds the program, a program in tools, a file in notes that cannot be run, and a bin
    // folder with nothing beside it.
    program(root / "prefix" / "bin" / "plimset-pro");
    program(root / "build" / "app" / "plimset-pro");
    std::filesystem::create_directories(root / "build" / "bin");
    program(root / "tools" / "plimset-pro");
    program(root / "notes" / "plimset-pro", false);
    std::filesystem::create_directories(root / "lonely" / "bin");
    // The search path is separated by colons; empty does not exist, and notes must be passed over
    // to reach tools.
    const std::string path =
        (root / "empty").string() + ":" + (root / "notes").string() + ":" + (root / "tools").string();
    struct Case {
        const char* name;
        std::filesystem::path host;
        const char* overridden;
        std::string searchPath;
        std::optional<std::filesystem::path> found;
    };
    // The named path is expected back as given although this test never creates it, and an empty
    // name together with an empty search path still falls back to the build tree.
    const Case cases[] = {
        {"installed", root / "prefix" / "bin", nullptr, path, root / "prefix" / "bin" / "plimset-pro"},
        {"build tree", root / "build" / "bin", nullptr, path, root / "build" / "app" / "plimset-pro"},
        {"named", root / "build" / "bin", "/opt/plimset-pro", path, "/opt/plimset-pro"},
        {"an empty name counts as none", root / "build" / "bin", "", "", root / "build" / "app" / "plimset-pro"},
        {"on the PATH, past a file that is no program", root / "lonely" / "bin", nullptr, path,
         root / "tools" / "plimset-pro"},
        {"nowhere", root / "lonely" / "bin", nullptr, (root / "notes").string(), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto found = core::findAppProgram(c.host, c.overridden, c.searchPath.c_str());
        if (c.found) {
            ASSERT_TRUE(found) << found.error().localizedDescription;
            EXPECT_EQ(found.value(), *c.found);
            continue;
        }
        // With nothing found, the error must name the host's own folder, the app folder beside it
        // and the override variable, so every place tried is reported.
        ASSERT_FALSE(found);
        const std::string said = found.error().localizedDescription;
        EXPECT_NE(said.find((root / "lonely" / "bin").string()), std::string::npos) << said;
        EXPECT_NE(said.find((root / "lonely" / "app").string()), std::string::npos) << said;
        EXPECT_NE(said.find("PLIMSET_PRO"), std::string::npos) << said;
    }
}
