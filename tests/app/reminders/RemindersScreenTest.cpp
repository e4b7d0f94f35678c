// The reminder list's screen in a window: its title shows once, whether the navigation bar shows it small (the
// list pushed from the settings) or large (the list as the root of a navigation with large titles).
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "Pictures.h"
#include "TestEnvironment.h"
#include "dispatch/Clock.h"
#include "dispatch/Queue.h"
#include "model/UpdatedCoreDataStack.h"
#include "notifications/Center.h"
#include "reminders/Notifications.h"
#include "reminders/screens/AddReminderMessageViewController.h"
#include "reminders/screens/AddReminderViewController.h"
#include "reminders/screens/RemindersTableViewController.h"
#include "support/LocalizedStrings.h"
#include "ui/NavigationController.h"
#include "ui/Resources.h"
#include "ui/Testing.h"
#include "ui/Window.h"

namespace {

class RemindersScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Points the reminders' notifications at this fixture's center, whose pending-requests and
        // authorization files live in the temporary folder, so no test touches the user's real
        // state.
        reminders::Notifications::useCenter(&center);
        // The desktop shows notifications unless a test says otherwise.
        center.setServiceProbe([] { return notifications::ServiceReach::reachable; });
        // Each test gets a fresh store file inside its own temporary folder, so the lists start
        // from whatever an empty store holds.
        UpdatedCoreDataStack::Options options;
        options.storeFile = folder.path() / "store.sqlite";
        stack = std::make_unique<UpdatedCoreDataStack>(options);
    }
    // The window goes first because the list controllers it owns were built on `*stack`. The store
    // is released only after the window's deferred deletions have run. The center is unhooked last
    // because it dies with the fixture.
    void TearDown() override {
        window.reset();
        settle();
        stack.reset();
        dispatch::drain();
        reminders::Notifications::useCenter(nullptr);
    }
    // Draining the queue and flushing deferred deletions three times lets work that one round
    // posts or frees also run in a later round.
    static void settle() {
        for (int i = 0; i < 3; ++i) {
            dispatch::drain();
            ui::flushDeferredDeletes();
        }
    }
    // The labels of the window that show `text` now.
    int shownLabels(const QString& text) const {
        // Hidden labels are skipped, so a title that exists but is not on screen does not count
        // toward the total.
        int count = 0;
        for (auto* label : window->findChildren<QLabel*>()) {
            if (label->isVisible() && label->text() == text) ++count;
        }
        return count;
    }

    // Declared before `center` because members are built in declaration order and the center's
    // file paths come from `folder.path()`.
    plimset::test::TemporaryFolder folder{"plimset-reminders-screen"};
    notifications::Center center{notifications::PendingRequestsFile(folder.path() / "notifications" / "pending.json"),
                                 folder.path() / "authorization.json"};
    std::unique_ptr<UpdatedCoreDataStack> stack;
    std::unique_ptr<ui::Window> window;
};

TEST_F(RemindersScreenTest, TheTitleShowsOnce) {
    // The pushed case puts the list on a Settings root after the window shows, where the
    // navigation bar shows a small title. The other case makes the list the root, where large
    // titles apply.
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
        // A raw pointer is kept before ownership moves to the window, because `navigation` is
        // empty after the move.
        ui::NavigationController* shown = navigation.get();
        window = std::make_unique<ui::Window>();
        window->setRootViewController(std::move(navigation));
        window->makeKeyAndVisible();
        settle();
        if (pushed) shown->pushViewController(std::move(list), false);
        settle();
        // Exactly one visible "Reminders" label means the title is neither doubled (small and
        // large together) nor missing.
        EXPECT_EQ(shownLabels(QStringLiteral("Reminders")), 1);
        // Resetting and settling before the next round frees the old window's widgets, so they
        // cannot be counted again.
        window.reset();
        settle();
    }
}

// The editor's Message row opens the message page with its field taking the keys at once, whether the row was
// clicked (the options list took the focus) or reached with the keyboard and chosen with Return.
TEST_F(RemindersScreenTest, TheMessagePageTakesTypingAtOnce) {
    for (const bool keyboard : {false, true}) {
        SCOPED_TRACE(keyboard ? "by the keyboard" : "by a click");
        auto editor = std::make_unique<reminders::AddReminderViewController>();
        auto navigation = std::make_unique<ui::NavigationController>(std::move(editor));
        ui::NavigationController* shown = navigation.get();
        window = std::make_unique<ui::Window>();
        window->setRootViewController(std::move(navigation));
        window->makeKeyAndVisible();
        // The window is made active so that `setFocus` and `QApplication::focusWidget` reflect
        // real focus moves within it.
        QApplication::setActiveWindow(window.get());
        settle();
        auto* options = qobject_cast<QListWidget*>(ui::findControl(window.get(), QStringLiteral("optionsTable")));
        ASSERT_NE(options, nullptr);
        // Row 1 is taken as the Message row in both ways of choosing it.
        options->setCurrentRow(1);
        if (keyboard) {
            // The keyboard already on the Message row (Tab enters the form at its first row).
            options->setFocus(Qt::OtherFocusReason);
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QApplication::sendEvent(options, &press);
        } else {
            options->setFocus(Qt::MouseFocusReason);
            // The click is emitted as the list's `clicked` signal with the model index of row 1,
            // rather than as mouse events.
            Q_EMIT options->clicked(options->model()->index(1, 0));
        }
        settle();
        // The message page must now be on top of the stack, or the field lookup below would find
        // nothing useful.
        ASSERT_NE(dynamic_cast<reminders::AddReminderMessageViewController*>(shown->topViewController()), nullptr);
        auto* field = qobject_cast<QLineEdit*>(ui::findControl(window.get(), QStringLiteral("textField")));
        ASSERT_NE(field, nullptr);
        QWidget* focus = QApplication::focusWidget();
        // The object name is compared instead of the pointer, so a failure names the widget that
        // held focus, or "(none)" when nothing did.
        EXPECT_EQ(focus ? focus->objectName().toStdString() : std::string("(none)"), "textField");
        QKeyEvent typed(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
        // The key goes wherever focus really is, falling back to the window, so typing lands in
        // the field only if the field truly has focus.
        QApplication::sendEvent(focus ? focus : window.get(), &typed);
        // The field starts with its default message, and the "x" must be appended at its end.
        EXPECT_EQ(field->text().toStdString(), "Time to do more push-ups!x");
        window.reset();
        settle();
    }
}

// Where no notification service can be reached (no session bus, or none of its programs shows notifications),
// the list says so above its rows, in the catalogue's words, drawn inside the window; where one can, it says
// nothing. What the desktop answers comes from the center's probe (the probe itself is tested against real buses).
TEST_F(RemindersScreenTest, TheListSaysSoWhereNoNotificationServiceCanBeReached) {
    using notifications::ServiceReach;
    // When `PLIMSET_SCREENS` is set, each notice picture is also saved into that folder for
    // inspection.
    const char* screens = std::getenv("PLIMSET_SCREENS");
    // Both unreachable cases expect the notice. The narrower 330-pixel window also checks that the
    // text wraps and still fits.
    const struct {
        ServiceReach reach;
        bool notice;
        QSize size;
    } cases[] = {
        {ServiceReach::noSessionBus, true, QSize(390, 728)},
        {ServiceReach::noService, true, QSize(330, 600)},
        {ServiceReach::reachable, false, QSize(390, 728)},
    };
    for (const auto& c : cases) {
        const std::string named = notifications::describe(c.reach) + " " + std::to_string(c.size.width());
        SCOPED_TRACE(named);
        int asked = 0;
        // The probe counts its calls and returns the case's answer, which is captured by value so
        // it stays fixed for the whole round.
        center.setServiceProbe([&asked, reach = c.reach] {
            ++asked;
            return reach;
        });
        auto root = std::make_unique<ui::ViewController>();
        root->setTitle(QStringLiteral("Settings"));
        auto navigation = std::make_unique<ui::NavigationController>(std::move(root));
        ui::NavigationController* shown = navigation.get();
        window = std::make_unique<ui::Window>(c.size);
        window->setRootViewController(std::move(navigation));
        window->makeKeyAndVisible();
        settle();
        shown->pushViewController(std::make_unique<reminders::RemindersTableViewController>(*stack), false);
        settle();
        // The probe must be asked exactly once when the list appears, not on every layout pass or
        // never.
        EXPECT_EQ(asked, 1) << "asked as the list appears";
        auto* notice =
            qobject_cast<QLabel*>(ui::findControl(window.get(), QStringLiteral("notificationServiceNotice")));
        // The notice label exists even where the service is reachable; there it is only hidden.
        ASSERT_NE(notice, nullptr);
        EXPECT_EQ(notice->isVisible(), c.notice);
        if (c.notice) {
            EXPECT_EQ(notice->text().toStdString(), LocalizedStrings::reminders_no_notification_service());
            EXPECT_EQ(notice->text().toStdString(),
                      "No notification service is running on this computer, so reminders cannot be shown.");
            // The notice's rectangle is mapped into window coordinates, so it can be checked
            // against the window's own rectangle.
            const QRect area(notice->mapTo(window.get(), QPoint(0, 0)), notice->size());
            EXPECT_TRUE(window->rect().contains(area));
            // A height below `heightForWidth` at its current width would clip the last wrapped
            // line.
            EXPECT_GE(notice->height(), notice->heightForWidth(notice->width())) << "its lines are whole";
            const QImage picture = ui::renderImage(window.get());
            if (screens) {
                picture.save(
                    QString::fromStdString((std::filesystem::path(screens) /
                                            ("reminders-no-service-" + std::to_string(c.size.width()) + ".png"))
                                               .string()));
            }
            const QColor colour = notice->palette().color(QPalette::WindowText);
            // `pixelsLike` with the notice's text colour must report more than 40, so the text is
            // actually painted and not just laid out.
            EXPECT_GT(plimset::test::pixelsLike(picture, window.get(), notice, colour, 40), 40) << "and drawn";
            auto* empty = ui::findControl(window.get(), QStringLiteral("emptyTitleLabel"));
            ASSERT_NE(empty, nullptr);
            const QRect emptyArea(empty->mapTo(window.get(), QPoint(0, 0)), empty->size());
            // The notice must not overlap the empty list's title label.
            EXPECT_FALSE(area.intersects(emptyArea)) << "clear of the list's own texts";
        }
        window.reset();
        settle();
    }
}

}  // namespace
