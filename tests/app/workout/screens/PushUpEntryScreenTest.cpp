// The manual-entry screen in a window: the Add button follows the count field, one picker switches between
// date and time, the entry's labels show the chosen date, a click anywhere on a row selects it, and a saved
// entry reaches its presenter (a plain screen, and the day pager's page) in the order the running app handles
// its events: deferred deletions before queued blocks. Its pictures go to $PLIMSET_RENDER_DIR when set.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <algorithm>
#include <cmath>
#include <map>

#include "../../history/DetailServicesForTest.h"
#include "Readability.h"
#include "ScreenFixture.h"
#include "controls/CircleButton.h"
#include "controls/ConfettiView.h"
#include "controls/PushUpButtonView.h"
#include "core/SettingsSuite.h"
#include "history/screens/CalendarDetailCollectionViewController.h"
#include "history/screens/CalendarViewController.h"
#include "history/screens/DayDetailCellViewController.h"
#include "history/screens/DaySummaryView.h"
#include "history/screens/PushCalendarCell.h"
#include "model/Workout.h"
#include "session/User.h"
#include "support/DateHelpers.h"
#include "ui/Label.h"
#include "ui/Storyboard.h"
#include "workout/screens/PushUpEntryContainerViewController.h"

using workout::PushUpEntryContainerViewController;
using workout::PushUpEntryField;
using workout::PushUpEntryPicker;

namespace {

// A click where a person would click: on whatever widget lies under the middle of `target` in its window
// (a widget transparent for the mouse lets it through), propagating to parents as Qt does.
void clickThrough(QWidget* target) {
    QWidget* top = target->window();
    const QPoint inTop = target->mapTo(top, target->rect().center());
    QWidget* hit = top->childAt(inTop);
    if (!hit) hit = top;
    const QPointF local = hit->mapFrom(top, inTop);
    const QPointF global = hit->mapToGlobal(local);
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(hit, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(hit, &release);
}

// A screen that presents the entry and records what it is told.
class Presenter : public ui::ViewController, public shell::PushUpEntryContainerViewControllerDelegate {
public:
    std::vector<long long> told;
    void didAddPushUps(ui::ViewController&, long long count) override { told.push_back(count); }
};

}  // namespace

class PushUpEntryScreenTest : public ScreenFixture {
protected:
    PushUpEntryContainerViewController* open(std::optional<core::Date> day = std::nullopt) {
        auto screen = std::make_unique<PushUpEntryContainerViewController>(*workouts);
        auto* entry = screen.get();
        if (day) entry->selectDate(*day);
        window = std::make_unique<ui::Window>();
        window->setRootViewController(std::make_unique<ui::NavigationController>(std::move(screen)));
        window->makeKeyAndVisible();
        settle();
        return entry;
    }
    // What the running app does once the store has the entry: the deletions posted so far run before the
    // main queue's blocks posted after them.
    void settleInLiveOrder() {
        run([] {});
        for (int i = 0; i < 3; ++i) {
            ui::flushDeferredDeletes();
            dispatch::drain();
        }
    }
    // The entry file over this fixture's store, as the app registers it over the shared one.
    void registerEntryFile() {
        ui::Storyboard::Definition file;
        file.initial = [this] {
            return std::make_unique<ui::NavigationController>(
                std::make_unique<PushUpEntryContainerViewController>(*workouts));
        };
        ui::Storyboard::registerStoryboard(QStringLiteral("PushUpEntry"), std::move(file));
    }
    static PushUpEntryContainerViewController* presentedEntry(ui::ViewController* presenter) {
        auto* navigation = dynamic_cast<ui::NavigationController*>(presenter->presentedViewController());
        if (!navigation || navigation->viewControllers().empty()) return nullptr;
        return dynamic_cast<PushUpEntryContainerViewController*>(navigation->viewControllers().front());
    }
    static void enter(PushUpEntryContainerViewController* entry, const QString& count) {
        entry->pushUpEntryTableViewController()->pushUpTextField->setText(count);
        ui::tap(entry->addButton());
    }
};

TEST_F(PushUpEntryScreenTest, TheAddButtonFollowsTheCountAndOnePickerServesDateAndTime) {
    PushUpEntryContainerViewController* entry = open(core::Date::fromSecondsSince1970(1709195442.0));
    auto* table = entry->pushUpEntryTableViewController();
    EXPECT_EQ(table->dateLabel->text(), "February 29, 2024");
    EXPECT_EQ(table->timeLabel->text(), "2:07 PM");
    EXPECT_TRUE(table->dateLabel->isVisible());
    EXPECT_GT(table->dateLabel->width(), 0);
    EXPECT_EQ(table->selectedField(), PushUpEntryField::pushUps);
    EXPECT_FALSE(entry->addButton()->isEnabled());
    table->pushUpTextField->setText("12");
    EXPECT_TRUE(entry->addButton()->isEnabled());
    table->pushUpTextField->clear();
    EXPECT_FALSE(entry->addButton()->isEnabled());

    struct Step {
        int row;
        bool pickerShown;
        PushUpEntryPicker mode;
        bool typing;
    };
    for (const Step& step :
         {Step{0, true, PushUpEntryPicker::date, false}, Step{1, true, PushUpEntryPicker::time, false},
          Step{2, false, PushUpEntryPicker::time, true}}) {
        SCOPED_TRACE(step.row);
        table->didSelectRow(step.row);
        EXPECT_EQ(!entry->datePicker()->isHidden(), step.pickerShown);
        if (step.pickerShown) {
            EXPECT_EQ(entry->datePicker()->mode(), step.mode);
        }
        EXPECT_EQ(!table->pushUpTextField->isReadOnly(), step.typing);
    }
    if (const char* dir = std::getenv("PLIMSET_RENDER_DIR")) {
        table->didSelectRow(0);
        EXPECT_TRUE(ui::renderToPng(window.get(), std::filesystem::path(dir) / "entry-test.png"));
    }
}

TEST_F(PushUpEntryScreenTest, AClickOnARowsValueSelectsTheRowWhicheverRowWasSelected) {
    PushUpEntryContainerViewController* entry = open();
    auto* table = entry->pushUpEntryTableViewController();
    struct Case {
        PushUpEntryField before;
        QWidget* clicked;
        PushUpEntryField after;
    };
    for (const Case& c : {Case{PushUpEntryField::date, table->pushUpTextField, PushUpEntryField::pushUps},
                          Case{PushUpEntryField::time, table->pushUpTextField, PushUpEntryField::pushUps},
                          Case{PushUpEntryField::pushUps, table->dateLabel, PushUpEntryField::date},
                          Case{PushUpEntryField::date, table->timeLabel, PushUpEntryField::time}}) {
        SCOPED_TRACE(c.clicked->objectName().toStdString() + " after " + std::to_string(static_cast<int>(c.before)));
        table->selectField(c.before);
        clickThrough(c.clicked);
        EXPECT_EQ(table->selectedField(), c.after);
        EXPECT_EQ(!table->pushUpTextField->isReadOnly(), c.after == PushUpEntryField::pushUps);
        EXPECT_EQ(entry->datePicker()->isHidden(), c.after == PushUpEntryField::pushUps);
    }
    // Once selected the count takes the clicks itself (to place the cursor), and the row stays as it is.
    clickThrough(table->pushUpTextField);
    EXPECT_EQ(table->selectedField(), PushUpEntryField::pushUps);
}

TEST_F(PushUpEntryScreenTest, ASavedEntryReachesThePresenterBeforeTheScreenCloses) {
    window = std::make_unique<ui::Window>();
    window->setRootViewController(std::make_unique<Presenter>());
    window->makeKeyAndVisible();
    auto* presenter = static_cast<Presenter*>(window->rootViewController());
    auto screen = std::make_unique<PushUpEntryContainerViewController>(*workouts);
    PushUpEntryContainerViewController* entry = screen.get();
    entry->setDelegate(presenter);
    presenter->present(std::make_unique<ui::NavigationController>(std::move(screen)), false);
    settle();

    enter(entry, "12");
    // Nothing more can be added or cancelled while the store takes the entry.
    EXPECT_FALSE(entry->addButton()->isEnabled());
    settleInLiveOrder();
    EXPECT_EQ(presenter->told, std::vector<long long>{12});
    EXPECT_EQ(presenter->presentedViewController(), nullptr);
    run([&] {
        ASSERT_EQ(workouts->workouts().size(), 1u);
        EXPECT_EQ(workouts->workouts().front()->workoutType(), "manualEntry");
    });
}

TEST_F(PushUpEntryScreenTest, AnEntryFromADayPageRefreshesThePageWithConfettiAndAHaptic) {
    Preferences::shared().setBool(true, Preferences::PreferenceType::vibration);
    registerEntryFile();
    window = std::make_unique<ui::Window>();
    window->setRootViewController(std::make_unique<ui::NavigationController>(std::make_unique<ui::ViewController>()));
    window->makeKeyAndVisible();
    auto* navigation = static_cast<ui::NavigationController*>(window->rootViewController());
    auto owned = std::make_unique<history::CalendarDetailCollectionViewController>(detailServicesOver(*workouts));
    history::CalendarDetailCollectionViewController* pager = owned.get();
    pager->view();
    const core::Date today = appCalendar().startOfDay(core::Date::now());
    pager->configure(User::allDays(today), today, nullptr, nullptr);
    navigation->pushViewController(std::move(owned), false);
    const auto settlePager = [this] {
        settle();
        dispatch::manualClock().advance(0.1);  // the bar follows the page after 0.05 s
        settle();
    };
    settlePager();
    ASSERT_TRUE(pager->visiblePage());
    EXPECT_EQ(pager->visiblePage()->daySummaryView->pushUpButtonView->repLabel->text(), "0");

    ui::tap(pager->addButton);
    PushUpEntryContainerViewController* entry = presentedEntry(pager);
    ASSERT_NE(entry, nullptr);
    ui::Haptics::clearRecorded();
    enter(entry, "12");
    settleInLiveOrder();
    EXPECT_EQ(pager->presentedViewController(), nullptr);
    EXPECT_TRUE(pager->confettiView);
    EXPECT_EQ(ui::Haptics::recorded(), QStringList{"notification:success"});
    settlePager();
    ASSERT_TRUE(pager->visiblePage());
    EXPECT_EQ(pager->visiblePage()->daySummaryView->pushUpButtonView->repLabel->text(), "12");
    if (const char* dir = std::getenv("PLIMSET_RENDER_DIR")) {
        EXPECT_TRUE(ui::renderToPng(window.get(), std::filesystem::path(dir) / "day-page-after-entry.png"));
    }
    dispatch::manualClock().advance(3);  // the confetti stops
    settle();
}

TEST_F(PushUpEntryScreenTest, AnEntryFromTheMonthGridShowsInItsDayCellAtOnce) {
    finished(core::Date::now().addingSeconds(-3600), 9);
    registerEntryFile();
    window = std::make_unique<ui::Window>();
    auto screen = std::make_unique<history::CalendarViewController>(
        history::CalendarViewController::Services{detailServicesOver(*workouts), core::SettingsSuite::standard()});
    history::CalendarViewController* calendar = screen.get();
    window->setRootViewController(std::make_unique<ui::NavigationController>(std::move(screen)));
    window->makeKeyAndVisible();
    settle();
    const core::Date today = appCalendar().startOfDay(core::Date::now());
    const auto shown = [&] {
        auto* cell = dynamic_cast<history::PushCalendarCell*>(calendar->calendar->cellForDate(today));
        return cell ? cell->pushUpButtonView->repLabel->text() : QStringLiteral("<no cell>");
    };
    ASSERT_EQ(shown(), "9");
    const double offset = calendar->calendar->contentOffset();

    ui::tap(calendar->entryButton);
    PushUpEntryContainerViewController* entry = presentedEntry(calendar);
    ASSERT_NE(entry, nullptr);
    enter(entry, "7");
    settleInLiveOrder();
    settle();  // no time passes: the reload's reads only
    EXPECT_EQ(calendar->presentedViewController(), nullptr);
    EXPECT_EQ(shown(), "16");
    EXPECT_EQ(calendar->calendar->contentOffset(), offset);
    if (const char* dir = std::getenv("PLIMSET_RENDER_DIR")) {
        EXPECT_TRUE(ui::renderToPng(window.get(), std::filesystem::path(dir) / "calendar-after-entry.png"));
    }
}

// The count field's right-click menu draws what cannot act now (nothing to undo, nothing selected) in the
// disabled colour of every menu of the app, and what can act in the enabled one, whichever field is selected:
// the field's own look stays on the field. Read from the menu's pixels.
TEST_F(PushUpEntryScreenTest, TheCountFieldsMenuDrawsWhatCannotActAsDisabled) {
    // Any menu of the app, with no look of its own: its disabled and its enabled text.
    QWidget plain;
    QMenu reference(&plain);
    reference.addAction(QStringLiteral("Disabled Entry"))->setEnabled(false);
    QAction* enabledEntry = reference.addAction(QStringLiteral("Enabled Entry"));
    reference.ensurePolished();
    reference.adjustSize();
    const QImage referenceImage = reference.grab().toImage();
    // An entry's text colour: of its pixels, the one farthest in luminance from the colour most of them have.
    const auto entryInk = [](const QImage& image, const QMenu& menu, QAction* action) {
        const QRect area = menu.actionGeometry(action).intersected(image.rect());
        std::map<QRgb, int> counts;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) ++counts[image.pixel(x, y) | 0xff000000u];
        const auto most = std::max_element(counts.begin(), counts.end(),
                                           [](const auto& a, const auto& b) { return a.second < b.second; });
        const QColor background = QColor::fromRgb(most->first);
        QColor ink = background;
        double farthest = 0;
        for (const auto& [rgb, count] : counts) {
            const double distance =
                std::abs(plimset::test::luminance(QColor::fromRgb(rgb)) - plimset::test::luminance(background));
            if (distance > farthest) {
                farthest = distance;
                ink = QColor::fromRgb(rgb);
            }
        }
        return ink;
    };
    const QColor disabledInk = entryInk(referenceImage, reference, reference.actions().front());
    const QColor enabledInk = entryInk(referenceImage, reference, enabledEntry);
    ASSERT_GT(plimset::test::contrast(disabledInk, enabledInk), 1.5) << "the app's menus tell the two apart";

    PushUpEntryContainerViewController* entry = open();
    auto* table = entry->pushUpEntryTableViewController();
    QLineEdit* field = table->pushUpTextField;
    field->setText(QStringLiteral("12"));  // nothing to undo, nothing selected
    for (const PushUpEntryField selected : {PushUpEntryField::pushUps, PushUpEntryField::date}) {
        SCOPED_TRACE(static_cast<int>(selected));
        table->selectField(selected);
        std::unique_ptr<QMenu> menu(field->createStandardContextMenu());
        ASSERT_NE(menu, nullptr);
        menu->ensurePolished();
        menu->adjustSize();
        const QImage image = menu->grab().toImage();
        int disabled = 0;
        int enabled = 0;
        for (QAction* action : menu->actions()) {
            if (action->isSeparator() || !action->isVisible()) continue;
            const QColor ink = entryInk(image, *menu, action);
            const QColor expected = action->isEnabled() ? enabledInk : disabledInk;
            ++(action->isEnabled() ? enabled : disabled);
            EXPECT_TRUE(plimset::test::contrast(ink, expected) < 1.15)
                << action->text().toStdString() << (action->isEnabled() ? " (enabled)" : " (disabled)") << ": "
                << ink.name().toStdString() << ", expected " << expected.name().toStdString();
        }
        EXPECT_GT(disabled, 0) << "copy and delete with nothing selected";
        EXPECT_GT(enabled, 0) << "select all";
    }
}
