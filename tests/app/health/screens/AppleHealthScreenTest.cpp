/*
 * Drives the health settings screen the way a person would and checks what it shows and saves.
 * SetUp opens a health store in a temporary folder, with a prompt that answers permission requests
 * by itself, and installs the setup assistant and the shared body measurements store as
 * process-wide services. It then shows an AppleHealthViewController inside a navigation controller
 * in a window, and drains the dispatch queue. Each test selects table rows by (section, row),
 * works the picker wheels, keys and app lifecycle calls, then reads labels, picker state, stored
 * measurements, alerts, recorded animations and layout. TearDown clears the latest Health values
 * and uninstalls both services so that no test sees another test's state.
 */
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCalendarWidget>
#include <QDateTime>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "AnsweringPrompt.h"
#include "TestEnvironment.h"
#include "core/SettingsSuite.h"
#include "dispatch/Clock.h"
#include "health/BodyMeasurementsStore.h"
#include "health/HealthBodyMeasurements.h"
#include "health/HealthKitSetupAssistant.h"
#include "health/screens/AppleHealthViewController.h"
#include "health/screens/HealthPermissionViewController.h"
#include "health/screens/PickerView.h"
#include "ui/AlertController.h"
#include "ui/Animator.h"
#include "ui/Application.h"
#include "ui/NavigationController.h"
#include "ui/Testing.h"
#include "ui/Window.h"

namespace {

using health::AppleHealthViewController;
using health::BodyMeasurementRow;
using Picker = health::AppleHealthModel::Picker;

// The fixture owns the folder, prompt, store and window. `health` only points at the screen, which
// the window's navigation controller owns once SetUp hands it over.
class AppleHealthScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        // This runs before the store and screen are built, so both start without any value stored
        // under this key.
        core::SettingsSuite::standard().removeValue("bdms");
        // The database file sits in this test's own temporary folder, so every test opens a new,
        // empty store.
        store = *healthstore::Store::open(folder.path() / "health.sqlite", "Plimset Pro");
        // The store sends its permission requests to this prompt instead of to a person. Tests set
        // the prompt's answer beforehand and can count the requests it received.
        store->setPermissionPrompt(prompt);
        ::HealthKitSetupAssistant::install(
            std::make_shared<health::HealthKitSetupAssistant>(store, "promptedForHealthKit2"));
        BodyMeasurementsSource::install(health::BodyMeasurementsStore::shared());
        // `health` keeps a raw pointer. Ownership moves into the navigation controller on the next
        // line, and the pointer stays valid for as long as the window holds that controller.
        auto screen = std::make_unique<AppleHealthViewController>(health::HealthScreenServices::process());
        health = screen.get();
        window.setRootViewController(std::make_unique<ui::NavigationController>(std::move(screen)));
        window.show();
        // Running the queued work here lets the screen's first loads finish, so tests can read the
        // labels straight away.
        dispatch::drain();
    }
    void TearDown() override {
        // This clears any Health value a test set. Without it, a weight such as the 150 set below
        // would make the weight row show the alert in later tests.
        health::HealthBodyMeasurements::setLatest(std::nullopt);
        ::HealthKitSetupAssistant::install(nullptr);
        BodyMeasurementsSource::install(nullptr);
        dispatch::drain();
    }
    // This returns null when nothing is presented, or when the presented controller is not an
    // alert.
    ui::AlertController* alert() { return dynamic_cast<ui::AlertController*>(health->presentedViewController()); }
    // The table controller must already exist, because this dereferences the pointer without
    // checking it.
    health::BodyMeasurementsViewController& table() { return *health->bodyMeasurementsViewController(); }

    plimset::test::TemporaryFolder folder{"healthscreen"};
    std::shared_ptr<plimset::test::AnsweringPrompt> prompt = std::make_shared<plimset::test::AnsweringPrompt>();
    std::shared_ptr<healthstore::Store> store;
    ui::Window window;
    AppleHealthViewController* health = nullptr;
};

// Rows of section 1 are: 0 for height, 1 for weight and 3 for birthday. The weight wheel puts 160
// lb at row 110 and 180 lb at row 130, so each row is one pound.
TEST_F(AppleHealthScreenTest, RowsOpenTheirPickerAndAPickedValueIsSavedAndShown) {
    EXPECT_EQ(table().weightLabel()->text(), "160 lb");
    EXPECT_EQ(table().statusLabel()->text(), "Tap to Connect");
    table().didSelectRow(1, 1);
    EXPECT_EQ(health->currentPicker(), Picker::weight);
    EXPECT_TRUE(health->weightPickerView()->isVisible());
    EXPECT_EQ(health->weightPickerView()->selectedRow(0), 110);
    table().didSelectRow(1, 0);  // switches to the height picker
    EXPECT_EQ(health->currentPicker(), Picker::height);
    EXPECT_FALSE(health->weightPickerView()->isVisible());
    EXPECT_EQ(health->heightPickerView()->selectedRow(0), 2);
    EXPECT_EQ(health->heightPickerView()->selectedRow(1), 6);
    table().didSelectRow(1, 0);  // the same row closes it
    EXPECT_EQ(health->currentPicker(), Picker::none);

    table().didSelectRow(1, 1);
    // The wheel's column is found by its object name inside the screen's view.
    auto* column = dynamic_cast<QListWidget*>(ui::findControl(health->view(), QStringLiteral("weightPickerColumn0")));
    ASSERT_NE(column, nullptr);
    // This sends the signal a click sends. The picked weight is saved and shown at once, before
    // Done is pressed.
    Q_EMIT column->itemClicked(column->item(130));
    EXPECT_EQ(BodyMeasurements::load().weight, 180);
    EXPECT_EQ(table().weightLabel()->text(), "180 lb");
    // Done only closes the picker; the value was already saved by the click.
    health->doneButtonPressed();
    EXPECT_EQ(health->currentPicker(), Picker::none);
}

// Only the second field of the Health values is set. Tapping the weight row then gives the alert
// naming weight instead of opening the weight wheel.
TEST_F(AppleHealthScreenTest, AValueFromHealthShowsTheAlertInsteadOfAPicker) {
    health::HealthBodyMeasurements::setLatest(health::HealthBodyMeasurements{{}, 150.0, {}, {}});
    table().didSelectRow(1, 0);
    ASSERT_EQ(health->currentPicker(), Picker::height);
    table().didSelectRow(1, 1);
    // The height picker that was open closes before the alert is presented.
    EXPECT_EQ(health->currentPicker(), Picker::none);  // the open picker closes
    ASSERT_NE(alert(), nullptr);
    EXPECT_EQ(alert()->alertTitle(), "Health Sharing Enabled");
    EXPECT_TRUE(alert()->message().contains("sharing your weight from Plimset's health records"));
    EXPECT_EQ(alert()->actionTitles(), (QStringList{"Ok", "Open Permissions"}));
}

// The prompt answers "share workouts". The first tap on the status row asks exactly once and then
// shows "Connected". A second tap shows the sharing alert instead of asking again.
TEST_F(AppleHealthScreenTest, TheStatusRowAsksThroughThePermissionSheetThenShowsTheAnswer) {
    prompt->setAnswer(healthstore::PermissionAnswer{{healthstore::ObjectType::workout}, {}});
    table().didSelectRow(0, 0);
    dispatch::drain();
    EXPECT_EQ(prompt->requests().size(), 1u);
    EXPECT_EQ(table().statusLabel()->text(), "Connected");
    table().didSelectRow(0, 0);
    ASSERT_NE(alert(), nullptr);
    EXPECT_EQ(alert()->alertTitle(), "Health Sharing Enabled");
}

// Access changed on the permissions page while this screen is open (the page shows over it) shows when the page
// goes, without leaving the screen.
TEST_F(AppleHealthScreenTest, TheStatusFollowsTheDecisionsOfThePermissionsPage) {
    using Access = healthstore::Store::Access;
    // Each step sets one decision for a type and access kind, where nullopt means undecided, and
    // gives the status expected afterwards. The steps run in order: with workouts allowed, a
    // denied height read still leaves "Connected". Undeciding workouts leaves energy denied, which
    // shows "Not Connected". Once both share decisions are undecided, the status reads "Tap to
    // Connect" again.
    struct Step {
        healthstore::ObjectType type;
        Access access;
        std::optional<bool> allowed;
        const char* shown;
    };
    const Step steps[] = {
        {healthstore::ObjectType::workout, Access::share, false, "Not Connected"},
        {healthstore::ObjectType::activeEnergyBurned, Access::share, false, "Not Connected"},
        {healthstore::ObjectType::workout, Access::share, true, "Connected"},
        {healthstore::ObjectType::height, Access::read, false, "Connected"},
        {healthstore::ObjectType::workout, Access::share, std::nullopt, "Not Connected"},
        {healthstore::ObjectType::activeEnergyBurned, Access::share, std::nullopt, "Tap to Connect"},
    };
    EXPECT_EQ(table().statusLabel()->text(), "Tap to Connect");
    for (const Step& step : steps) {
        SCOPED_TRACE(step.shown);
        // This sets the decision on the store directly, as the permissions page would, and the
        // draining that follows lets the screen hear of it.
        store->setDecision(step.type, step.access, step.allowed);
        dispatch::drain();
        EXPECT_EQ(table().statusLabel()->text(), step.shown);
    }
}

// The sheet takes {share types, read types}, the app name and a callback that receives an optional
// answer. Only switches that are turned on end up in the answer.
TEST_F(AppleHealthScreenTest, ThePermissionSheetAnswersOnceWithTheSwitchesTurnedOn) {
    std::vector<std::optional<healthstore::PermissionAnswer>> answers;
    {
        health::HealthPermissionViewController sheet(
            {{healthstore::ObjectType::workout, healthstore::ObjectType::activeEnergyBurned},
             {healthstore::ObjectType::height}},
            "Plimset Pro", [&](auto answer) { answers.push_back(answer); });
        // Building the view creates the switches, so the "share:workout" control can be found.
        sheet.view();
        auto* workouts = dynamic_cast<QAbstractButton*>(ui::findControl(sheet.view(), QStringLiteral("share:workout")));
        ASSERT_NE(workouts, nullptr);
        workouts->setChecked(true);
        sheet.allow();
        // A second answer after allow() is ignored, so the callback runs exactly once.
        sheet.dontAllow();  // already answered
    }
    ASSERT_EQ(answers.size(), 1u);
    ASSERT_TRUE(answers[0]);
    EXPECT_EQ(answers[0]->share, healthstore::TypeSet{healthstore::ObjectType::workout});
    EXPECT_TRUE(answers[0]->read.empty());

    answers.clear();
    {
        // This sheet goes out of scope without any answer, and the callback then receives an empty
        // answer.
        health::HealthPermissionViewController sheet({{healthstore::ObjectType::workout}, {}}, "Plimset Pro",
                                                     [&](auto answer) { answers.push_back(answer); });
    }
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_FALSE(answers[0]);  // gone unanswered
}

// Values changed while the app was away (in the Health records or by another copy of the app) show as soon as
// the app is in front again, whether it came out of the background or its window became active again.
TEST_F(AppleHealthScreenTest, TheValuesFollowChangesMadeWhileTheAppWasAway) {
    struct Case {
        const char* name;
        bool background;
        double weight;
        const char* shown;
    };
    const std::vector<Case> cases = {
        {"out of the background", true, 180, "180 lb"},
        {"window active again", false, 200, "200 lb"},
    };
    // The application runs with a plain delegate and is launched before the loop, so the
    // background and resign-active calls act on a running app.
    ui::ApplicationDelegate delegate;
    ui::Application application(delegate);
    application.launch();
    dispatch::drain();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.background) {
            application.enterBackground();
        } else {
            application.resignActive();
        }
        // The change goes through the same shared store that SetUp installed as the screen's
        // measurements source.
        BodyMeasurements changed = BodyMeasurements::load();
        changed.weight = c.weight;
        health::BodyMeasurementsStore::shared()->save(changed);
        dispatch::drain();
        // Each case's new weight differs from the one shown before (160 then 180, 180 then 200),
        // so this check tells whether the label has refreshed yet.
        EXPECT_NE(table().weightLabel()->text(), c.shown) << "nothing tells the screen while the app is away";
        // Becoming active again is the step that makes the screen reload the stored values.
        application.becomeActive();
        dispatch::drain();
        EXPECT_EQ(table().weightLabel()->text(), c.shown);
    }
    application.terminate();
}

// The birthday picker saves a day chosen with the keyboard exactly as one clicked.
TEST_F(AppleHealthScreenTest, ABirthDateChosenWithTheKeyboardIsSaved) {
    // `before` is read again on each pass, so the moves build on one another. Left gives -1 day,
    // Up gives -7 days (one week row), Right gives +1 day and PageUp gives -1 month.
    struct Case {
        Qt::Key key;
        int days;    // from the date selected before
        int months;  // or months
    };
    const std::vector<Case> cases = {
        {Qt::Key_Left, -1, 0}, {Qt::Key_Up, -7, 0}, {Qt::Key_Right, 1, 0}, {Qt::Key_PageUp, 0, -1}};
    table().didSelectRow(1, 3);
    ASSERT_EQ(health->currentPicker(), Picker::birthday);
    // The key presses go to the item view inside the calendar widget, which is the day grid that
    // handles the arrows.
    auto* days = health->birthdayPickerView()->findChild<QAbstractItemView*>();
    ASSERT_NE(days, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const QDate before = health->birthdayPickerView()->selectedDate();
        QKeyEvent press(QEvent::KeyPress, c.key, Qt::NoModifier);
        QApplication::sendEvent(days, &press);
        // Each case sets only one of days or months, so the order of the two additions does not
        // change the result.
        const QDate expected = before.addDays(c.days).addMonths(c.months);
        ASSERT_EQ(health->birthdayPickerView()->selectedDate(), expected);
        const core::Date stored = BodyMeasurements::load().birthday;
        // The stored date is turned into seconds since 1970 and compared in UTC by its calendar
        // day only.
        EXPECT_EQ(QDateTime::fromSecsSinceEpoch(static_cast<qint64>(stored.secondsSince1970()), Qt::UTC).date(),
                  expected);
        // The age label must match the age computed from the stored birthday as of now; the
        // optional age is expected to be set.
        EXPECT_EQ(table().ageLabel()->text().toStdString(),
                  std::to_string(*BodyMeasurements::load().ageInYears(core::Date::now())));
    }
}

// The first picker slides up from below the screen's edge in 0.3 s, easing out; a switch to another picker does
// not move, and a picker shown again after Done slides in again.
TEST_F(AppleHealthScreenTest, AFirstPickerSlidesInAndASwitchDoesNot) {
    const QString key = QStringLiteral("pickerOffset");
    // This counts the recorded animations that carry the picker-offset key. Other animations the
    // screen records are ignored.
    const auto slides = [&] {
        return std::count_if(ui::Animator::recorded().begin(), ui::Animator::recorded().end(),
                             [&](const ui::AnimationRecord& r) { return r.key == key; });
    };
    ui::Animator::clearRecorded();
    table().didSelectRow(1, 1);
    ASSERT_EQ(slides(), 1);
    const ui::AnimationRecord& slide = ui::Animator::recorded().back();
    // The slide runs from the sheet's own height, which places it just below the edge, to an
    // offset of 0.
    const int height = health->pickerSheet()->sizeHint().height();
    EXPECT_GT(height, 0);
    EXPECT_DOUBLE_EQ(slide.from.toDouble(), height);
    EXPECT_DOUBLE_EQ(slide.to.toDouble(), 0.0);
    EXPECT_DOUBLE_EQ(slide.duration, AppleHealthViewController::slideDuration);
    EXPECT_DOUBLE_EQ(AppleHealthViewController::slideDuration, 0.3);
    EXPECT_EQ(health->pickerSheet()->y(), height) << "it starts out of sight";
    // 0.15 s is half of the 0.3 s slide. With ease-out, the sheet has covered more than half its
    // distance by then, so y is below height / 2.
    dispatch::manualClock().advance(0.15);
    // Easing out: past half way at half the time.
    EXPECT_GT(health->pickerSheet()->y(), 0);
    EXPECT_LT(health->pickerSheet()->y(), height / 2);
    // Together the steps come to 0.35 s, past the 0.3 s duration, so the sheet rests at 0.
    dispatch::manualClock().advance(0.2);
    EXPECT_EQ(health->pickerSheet()->y(), 0);

    table().didSelectRow(1, 0);  // to the height picker: no slide
    EXPECT_EQ(slides(), 1);
    EXPECT_EQ(health->pickerSheet()->y(), 0);
    health->doneButtonPressed();
    // After Done, opening a picker counts as a first picker again, so a second slide is recorded.
    table().didSelectRow(1, 2);
    EXPECT_EQ(slides(), 2);
    dispatch::manualClock().advance(0.3);
    EXPECT_EQ(health->pickerSheet()->y(), 0);
}

// The screen fits the window at its narrowest width: the values at the rows' right ends ("Not Connected",
// "160 lb") are inside the window, not cut at its edge.
TEST_F(AppleHealthScreenTest, ItsRowsFitTheNarrowestWindow) {
    // The test checks a 390-wide window and then the window's minimum width, both 844 high.
    for (const int width : {390, ui::Window::minimumSize.width()}) {
        window.resize(width, 844);
        // This delivers the resize that is waiting in the event queue. The processEvents call
        // after it lets the list lay its rows out again.
        QCoreApplication::sendPostedEvents();
        // The list lays its rows out again on its next turn of the event loop, as after a person's resize.
        QCoreApplication::processEvents();
        for (QLabel* label : {table().statusLabel(), table().heightLabel(), table().weightLabel()}) {
            SCOPED_TRACE(std::to_string(width) + ": " + label->text().toStdString());
            // The label's rectangle is mapped into window coordinates. QRect::right() is
            // inclusive, which is why it is compared with width - 1.
            const QRect inWindow(label->mapTo(&window, QPoint(0, 0)), label->size());
            EXPECT_GE(inWindow.left(), 0);
            EXPECT_LE(inWindow.right(), window.width() - 1);
        }
    }
}

// Keys a person presses while a picker is open, the screen pushed over another: the arrows move a wheel's choice
// and the value with it, as a click on the row would; Escape closes the picker, with the keyboard in it or on the
// rows, before it leaves the page, and the keyboard ends on the rows; the next Escape leaves the page.
TEST_F(AppleHealthScreenTest, TheArrowsTurnAWheelAndEscapeClosesThePickerBeforeThePage) {
    // SetUp made the root a NavigationController, so the static cast holds.
    auto* navigation = static_cast<ui::NavigationController*>(window.rootViewController());
    // A second screen is pushed over the first and `health` now points at it. An Escape that
    // popped the page would leave the first screen on top, and the check below would catch that.
    auto pushed = std::make_unique<AppleHealthViewController>(health::HealthScreenServices::process());
    health = pushed.get();
    navigation->pushViewController(std::move(pushed), false);
    dispatch::drain();
    // Key events reach the focus widget only while the window is active.
    QApplication::setActiveWindow(&window);
    // Each key is sent as a press and a release to whatever has focus, or to the window if nothing
    // does. The queue is then drained, so saves and closes have finished before the checks run.
    const auto key = [&](int code) {
        for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
            QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : &window;
            QKeyEvent event(type, code, Qt::NoModifier);
            QApplication::sendEvent(target, &event);
        }
        dispatch::drain();
    };
    auto* rows = table().view()->findChild<QAbstractItemView*>();
    ASSERT_NE(rows, nullptr);

    struct Wheel {
        int row;  // of the measurements' second section
        const char* column;
        std::function<double()> value;
    };
    // Both height columns change the same heightInches value; the weight column changes weight.
    const std::vector<Wheel> wheels = {
        {0, "heightPickerColumn0", [] { return BodyMeasurements::load().heightInches; }},
        {0, "heightPickerColumn1", [] { return BodyMeasurements::load().heightInches; }},
        {1, "weightPickerColumn0", [] { return BodyMeasurements::load().weight; }},
    };
    for (const Wheel& wheel : wheels) {
        SCOPED_TRACE(wheel.column);
        table().didSelectRow(1, wheel.row);
        auto* column = ui::findControl<QListWidget>(health->view(), QString::fromLatin1(wheel.column));
        ASSERT_NE(column, nullptr);
        // The focus goes on the column so that the arrow keys act on that wheel.
        column->setFocus(Qt::TabFocusReason);
        const int chosen = column->currentRow();
        const double before = wheel.value();
        key(Qt::Key_Down);
        EXPECT_EQ(column->currentRow(), chosen + 1);
        EXPECT_TRUE(column->item(chosen + 1)->isSelected()) << "the row the arrow moved to is the chosen one";
        EXPECT_GT(wheel.value(), before) << "Down takes the next value";
        key(Qt::Key_Up);
        EXPECT_EQ(column->currentRow(), chosen);
        EXPECT_EQ(wheel.value(), before) << "Up takes the value back";
        // The picker is closed between wheels because selecting the same row again toggles it
        // shut. Without this, the second height wheel's selection of row 0 would close the picker
        // instead of opening it.
        health->closePicker();
    }

    // Escape is tried once with the focus on a wheel and once with it on the rows. Both times it
    // must close only the picker and leave the focus on the rows.
    for (const bool inPicker : {true, false}) {
        SCOPED_TRACE(inPicker ? "the keyboard in the picker" : "the keyboard on the rows");
        table().didSelectRow(1, 0);
        ASSERT_EQ(health->currentPicker(), Picker::height);
        QWidget* focused =
            inPicker ? static_cast<QWidget*>(ui::findControl(health->view(), "heightPickerColumn0")) : rows;
        ASSERT_NE(focused, nullptr);
        focused->setFocus(Qt::TabFocusReason);
        key(Qt::Key_Escape);
        EXPECT_EQ(health->currentPicker(), Picker::none);
        EXPECT_FALSE(health->heightPickerView()->isVisible());
        EXPECT_EQ(navigation->topViewController(), health) << "Escape closed the picker, not the page";
        EXPECT_EQ(QApplication::focusWidget(), rows);
    }
    // With no picker open, this Escape pops the pushed page.
    key(Qt::Key_Escape);
    EXPECT_NE(navigation->topViewController(), health) << "with no picker open, Escape leaves the page";
}

}  // namespace
