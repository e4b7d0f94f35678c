/*
 * Checks the app's display name and short version. From the main bundle they match the app; from a
 * bundle built from JSON, a missing or wrongly typed value gives an empty version or no name.
 */
#include <gtest/gtest.h>

#include "support/BundleProvider.h"

namespace {

TEST(BundleProviderTest, NameAndVersionOfTheApp) {
    EXPECT_EQ(BundleProvider::displayName(), "Plimset");
    EXPECT_EQ(shortVersion(), core::Bundle::main().shortVersion().value());
    EXPECT_FALSE(shortVersion().empty());
}

TEST(BundleProviderTest, MissingValuesAreEmptyVersionAndNoName) {
    const core::Bundle versioned(nlohmann::json{{"shortVersion", "2.4"}});
    EXPECT_EQ(shortVersion(versioned), "2.4");
    EXPECT_FALSE(BundleProvider::displayName(versioned));
    const core::Bundle wrongKinds(nlohmann::json{{"shortVersion", 2.4}, {"displayName", nullptr}});
    EXPECT_EQ(shortVersion(wrongKinds), "");
    EXPECT_EQ(BundleProvider::displayName(wrongKinds), std::nullopt);
}

}  // namespace
