// The reminder list's screen in a window: its title shows once, whether the navigation bar shows it small (the
// list pushed from the settings) or large (the list as the root of a navigation with large titles).
#include <gtest/gtest.h>

#include <QLabel>
#include <memory>

#include "TestEnvironment.h"
#include "dispatch/Clock.h"
#include "dispatch/Queue.h"
#include "model/UpdatedCoreDataStack.h"
#include "notifications/Center.h"
#include "reminders/Notifications.h"
#include "reminders/screens/RemindersTableViewController.h"
#include "ui/NavigationController.h"
#include "ui/Testing.h"
#include "ui/Window.h"

namespace {

class RemindersScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        reminders::Notifications::useCenter(&center);
        UpdatedCoreDataStack::Options options;
        options.storeFile = folder.path() / "store.sqlite";
        stack = std::make_unique<UpdatedCoreDataStack>(options);
    }
    void TearDown() override {
        window.reset();
        settle();
        stack.reset();
        dispatch::drain();
        reminders::Notifications::useCenter(nullptr);
    }
    static void settle() {
        for (int i = 0; i < 3; ++i) {
            dispatch::drain();
            ui::flushDeferredDeletes();
        }
    }
    // The labels of the window that show `text` now.
    int shownLabels(const QString& text) const {
        int count = 0;
        for (auto* label : window->findChildren<QLabel*>()) {
            if (label->isVisible() && label->text() == text) ++count;
        }
        return count;
    }

    plimset::test::TemporaryFolder folder{"plimset-reminders-screen"};
    notifications::Center center{notifications::PendingRequestsFile(folder.path() / "notifications" / "pending.json"),
                                 folder.path() / "authorization.json"};
    std::unique_ptr<UpdatedCoreDataStack> stack;
    std::unique_ptr<ui::Window> window;
};

TEST_F(RemindersScreenTest, TheTitleShowsOnce) {
    for (const bool pushed : {true, false}) {
        SCOPED_TRACE(pushed ? "pushed from a root" : "the navigation's root");
        auto list = std::make_unique<reminders::RemindersTableViewController>(*stack);
        std::unique_ptr<ui::NavigationController> navigation;
        if (pushed) {
            auto root = std::make_unique<ui::ViewController>();
            root->setTitle(QStringLiteral("Settings"));
            navigation = std::make_unique<ui::NavigationController>(std::move(root));
        } else {
            navigation = std::make_unique<ui::NavigationController>(std::move(list));
        }
        navigation->setPrefersLargeTitles(true);
        ui::NavigationController* shown = navigation.get();
        window = std::make_unique<ui::Window>();
        window->setRootViewController(std::move(navigation));
        window->makeKeyAndVisible();
        settle();
        if (pushed) shown->pushViewController(std::move(list), false);
        settle();
        EXPECT_EQ(shownLabels(QStringLiteral("Reminders")), 1);
        window.reset();
        settle();
    }
}

}  // namespace
