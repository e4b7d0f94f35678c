/*
 * Checks that applying a color theme reaches preferences, the app-group defaults, a
 * themeColorChange notification, analytics, the widgets fake, the app icon and the bar tints, that
 * every ColorTheme has an icon image, and that a custom picture survives relaunches. The fixture
 * swaps in a recording analytics sink for each test and restores the previous one afterwards. It
 * also keeps the userInfo of every themeColorChange notification in notifications_. Store options
 * always name the same file in a temporary folder, so each new UpdatedCoreDataStack in a test
 * reopens what the previous one wrote, which is how a relaunch is simulated.
 */
#include <gtest/gtest.h>

#include "ShellFakes.h"
#include "TestEnvironment.h"
#include "core/Analytics.h"
#include "core/NotificationCenter.h"
#include "dispatch/Clock.h"
#include "model/AppTheme.h"
#include "model/Preferences.h"
#include "model/UpdatedCoreDataStack.h"
#include "shell/AppIconManager.h"
#include "shell/SelectableTabBarController.h"
#include "shell/Theme.h"
#include "ui/Application.h"
#include "ui/NavigationController.h"

namespace {

class ThemeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // setSink returns the sink it replaces; keeping it lets TearDown put it back so later
        // tests do not record into this fixture's sink.
        previousSink_ = core::Analytics::shared().setSink(analytics_);
        observer_ = core::NotificationCenter::defaultCenter().addObserver(
            Theme::themeColorChange, nullptr, nullptr,
            [this](const core::Notification& n) { notifications_.push_back(n.userInfo); });
    }
    void TearDown() override {
        // The observer token is released before the sink is restored, the reverse of the order
        // SetUp set them up.
        observer_.reset();
        core::Analytics::shared().setSink(previousSink_);
    }

    UpdatedCoreDataStack::Options storeOptions() const {
        UpdatedCoreDataStack::Options options;
        // Every call gives the same path inside folder_, so stacks opened one after another in a
        // test share one SQLite file.
        options.storeFile = folder_.path() / "theme.sqlite";
        return options;
    }

    static std::size_t appThemeRows(UpdatedCoreDataStack& stack) {
        std::size_t rows = 0;
        // performAndWait runs the block before returning, so rows is complete when it is returned;
        // rows whose isInserted() is true add 0, so only rows not pending insertion are counted.
        stack.backgroundContext().performAndWait([&] {
            auto request = AppTheme::fetchRequest();
            if (auto found = stack.backgroundContext().fetch(request)) {
                for (const auto& row : *found) rows += row->isInserted() ? 0 : 1;
            }
        });
        return rows;
    }

    // Provides the widgets fake whose reloads() count the first test checks.
    plimset::test::ShellFakes fakes_;
    plimset::test::TemporaryFolder folder_;
    std::shared_ptr<core::RecordingAnalyticsSink> analytics_ = std::make_shared<core::RecordingAnalyticsSink>();
    std::shared_ptr<core::AnalyticsSink> previousSink_;
    std::unique_ptr<core::ObserverToken> observer_;
    std::vector<nlohmann::json> notifications_;
};

class NoDelegate : public ui::ApplicationDelegate {};

TEST_F(ThemeTest, ApplyingAThemeReachesEveryPartOfTheApp) {
    NoDelegate delegate;
    ui::Application application(delegate);
    UpdatedCoreDataStack stack(storeOptions());
    Theme theme(stack, Preferences::shared());
    SelectableTabBarController tabs;
    tabs.view();

    // In the second round teal is applied while already chosen, and every count must still grow by
    // one, so repeating the current theme is not skipped.
    for (int round = 0; round < 2; ++round) {  // the theme already chosen repeats every step
        theme.applyColorTheme(ColorTheme::teal);
        Preferences& preferences = Preferences::shared();
        EXPECT_EQ(preferences.string(Preferences::PreferenceType::themeColor), "teal");
        EXPECT_EQ(preferences.appGroupDefaults().stringValue("themeColor"), "teal");

        ASSERT_EQ(notifications_.size(), static_cast<std::size_t>(round + 1));
        // Teal as red 90, green 200, blue 250 with full alpha, the same colour the tab bar and
        // navigation bar are expected to take below.
        const nlohmann::json expected = {{"red", 90}, {"green", 200}, {"blue", 250}, {"alpha", 255}};
        EXPECT_EQ(notifications_.back()["color"], expected);

        const auto events = analytics_->events("themeChanged");
        ASSERT_EQ(events.size(), static_cast<std::size_t>(round + 1));
        EXPECT_EQ(events.back().parameters, nlohmann::json({{"color", "teal"}}));
        ASSERT_FALSE(analytics_->userProperties().empty());
        EXPECT_EQ(analytics_->userProperties().back(), std::make_pair(std::string("color"), std::string("teal")));

        EXPECT_EQ(fakes_.widgets->reloads(), round + 1);
        EXPECT_EQ(application.alternateIconName(), QStringLiteral("AppIcon-teal"));
        EXPECT_EQ(tabs.tintColor(), QColor(90, 200, 250));
        EXPECT_EQ(ui::NavigationBarAppearance::shared().tintColor, QColor(90, 200, 250));
    }

    theme.applyColorTheme(ColorTheme::blue);
    // Blue is the one theme checked here that clears the alternate icon name instead of setting an
    // AppIcon- name.
    EXPECT_EQ(application.alternateIconName(), std::nullopt);  // the primary icon
    EXPECT_EQ(tabs.tintColor(), QColor(0, 92, 219));
}

TEST_F(ThemeTest, EveryThemeHasAnIcon) {
    for (const ColorTheme theme : ColorTheme::allCases()) {
        const auto icon = AppIconManager::iconImage(theme);
        // The theme's rawValue is streamed into the failure message so a missing icon names its
        // theme.
        ASSERT_TRUE(icon.has_value()) << theme.rawValue();
        EXPECT_FALSE(icon->isNull());
    }
}

// The three blocks each open a fresh stack and Theme on the same store file, standing for three
// launches.
TEST_F(ThemeTest, TheCustomPictureOutlivesARelaunch) {
    QImage picture(16, 8, QImage::Format_ARGB32);
    picture.fill(QColor(200, 30, 40));
    {
        UpdatedCoreDataStack stack(storeOptions());
        Theme theme(stack, Preferences::shared());
        EXPECT_FALSE(theme.customImage().has_value());
        theme.setCustomImage(picture);
        EXPECT_TRUE(theme.customImage().has_value());  // at once
        // customImage changes at once but storing runs as queued work; draining it lets the
        // analytics event and the stored row be checked.
        dispatch::drain();
        EXPECT_EQ(analytics_->events("themeSetCustomImage").size(), 1u);
        EXPECT_EQ(appThemeRows(stack), 1u);
    }
    {
        UpdatedCoreDataStack stack(storeOptions());
        Theme theme(stack, Preferences::shared());
        ASSERT_TRUE(theme.customImage().has_value());
        EXPECT_EQ(theme.customImage()->size(), picture.size());
        EXPECT_EQ(theme.customImage()->pixelColor(3, 3), QColor(200, 30, 40));
        // Clearing the picture in the second launch must also reach the store, as the third launch
        // checks.
        theme.setCustomImage(std::nullopt);
        EXPECT_FALSE(theme.customImage().has_value());
        dispatch::drain();
    }
    {
        UpdatedCoreDataStack stack(storeOptions());
        Theme theme(stack, Preferences::shared());
        EXPECT_FALSE(theme.customImage().has_value());
        // Removing the picture leaves the existing row in place without an image rather than
        // deleting it.
        EXPECT_EQ(appThemeRows(stack), 1u);  // still the one row
    }
}

// A large picture takes a while to encode; removing it right after must still leave no picture at the next
// launch, whichever encoding finishes first.
TEST_F(ThemeTest, ALargePictureThenNoneStoresNone) {
    QImage large(1600, 1600, QImage::Format_ARGB32);
    std::uint32_t seed = 12345;  // noise, so that the PNG encoder has real work to do
    for (int y = 0; y < large.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(large.scanLine(y));
        for (int x = 0; x < large.width(); ++x) {
            seed = seed * 1664525u + 1013904223u;
            // Each pixel takes the next seed value with the top byte forced to 0xff, so the ARGB32
            // pixel is opaque.
            line[x] = seed | 0xff000000u;
        }
    }
    std::vector<int> stored;
    {
        UpdatedCoreDataStack stack(storeOptions());
        Theme theme(stack, Preferences::shared());
        // The completions record which write finished; expecting 1 then 2 means the removal is
        // stored after the large picture however long encoding takes.
        theme.setCustomImage(large, [&stored] { stored.push_back(1); });
        theme.setCustomImage(std::nullopt, [&stored] { stored.push_back(2); });
        EXPECT_FALSE(theme.customImage().has_value());
        dispatch::drain();
        EXPECT_EQ(stored, (std::vector<int>{1, 2})) << "written in the order chosen";
    }
    // This stack and Theme, opened after the first ones are gone, stand for the next launch.
    UpdatedCoreDataStack stack(storeOptions());
    Theme theme(stack, Preferences::shared());
    EXPECT_FALSE(theme.customImage().has_value()) << "the removed picture came back";
}

}  // namespace
