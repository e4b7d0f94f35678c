// The goal rows (text, check mark, bar, hidden rules) and the goal hint card's buttons.
#include <gtest/gtest.h>

#include <QPushButton>
#include <optional>

#include "DataFolder.h"
#include "controls/ThemeColor.h"
#include "core/NotificationCenter.h"
#include "core/SettingsSuite.h"
#include "history/screens/GoalHintView.h"
#include "history/screens/GoalProgressView.h"
#include "model/Preferences.h"
#include "ui/Testing.h"

using Key = Preferences::PreferenceType;

class GoalViewsTest : public ::testing::Test {
protected:
    // Each test gets its own DataFolder, built with Preferences::resetSharedForTesting, for the
    // preferences it sets.
    plimset::test::DataFolder home{Preferences::resetSharedForTesting};
};

TEST_F(GoalViewsTest, RowsShowProgressOverGoalWithACheckMarkOnceReached) {
    struct Case {
        std::optional<int> progress;
        std::optional<int> goal;
        bool shown;
        QString text;
        bool check;
        float bar;
    };
    // The bar is progress over goal with no clamp: 12/20 = 0.6 and 25/20 = 1.25; the check mark
    // shows once progress reaches the goal; a missing, zero or negative goal, or a missing
    // progress, hides the row.
    const Case cases[] = {
        {12, 20, true, "12/20", false, 0.6f},    {20, 20, true, "20/20", true, 1.0f},
        {25, 20, true, "25/20", true, 1.25f},    {0, 1, true, "0/1", false, 0.0f},
        {12, std::nullopt, false, {}, false, 0}, {12, 0, false, {}, false, 0},
        {12, -3, false, {}, false, 0},           {std::nullopt, 20, false, {}, false, 0},
    };
    GoalProgressView view;
    view.resize(350, 300);
    view.show();
    for (const Case& c : cases) {
        view.updateWeekly(c.progress, c.goal);
        // The trace names the expected text, or "hidden" for cases that hide the row.
        SCOPED_TRACE((c.text.isEmpty() ? QString("hidden") : c.text).toStdString());
        // isHidden reads the row's own flag, which does not depend on its parents being on screen.
        EXPECT_EQ(!view.weeklyGoalStackView->isHidden(), c.shown);
        if (!c.shown) continue;
        // The label is found by object name, as tests of the text see it, as well as read through
        // the member below.
        EXPECT_EQ(ui::text(ui::findControl(&view, "weeklyDetailLabel")), c.text);
        EXPECT_EQ(view.weeklyDetailLabel->showsCheckmark(), c.check);
        EXPECT_FLOAT_EQ(view.weeklyGoalProgressView->progress(), c.bar);
    }
    // The start screen's form: a hidden row is hidden whatever its numbers; the other rows are untouched.
    view.updateDaily(60, 50, false);
    EXPECT_EQ(view.dailyDetailLabel->text(), "60/50");
    EXPECT_TRUE(view.dailyDetailLabel->showsCheckmark());
    view.updateDaily(60, 50, true);
    EXPECT_TRUE(view.dailyGoalStackView->isHidden());
    EXPECT_EQ(view.dailyDetailLabel->text(), "60/50") << "a hidden row keeps its last text";
}

class RecordingHintDelegate : public GoalHintViewDelegate {
public:
    // Calls are recorded in order, so the test can check which button sent which message.
    void goalHintDidRequestGoals() override { calls.push_back("goals"); }
    void goalHintDidCancel() override { calls.push_back("cancel"); }
    std::vector<std::string> calls;
};

TEST_F(GoalViewsTest, HintButtonsRememberTheInteractionThenTellTheDelegate) {
    // The flag is cleared before each button so each one is shown to set it on its own; neither
    // needs a delegate to do so.
    for (const char* button : {"setGoalsButton", "cancelButton"}) {
        Preferences::shared().setBool(false, Key::hasInteractedWithGoalHint);
        GoalHintView withoutDelegate;
        ui::tap(ui::findControl(&withoutDelegate, button));
        EXPECT_TRUE(Preferences::shared().boolValue(Key::hasInteractedWithGoalHint)) << button;
    }
    RecordingHintDelegate delegate;
    GoalHintView hint;
    hint.delegate = &delegate;
    ui::tap(hint.setGoalsButton);
    ui::tap(hint.cancelButton);
    EXPECT_EQ(delegate.calls, (std::vector<std::string>{"goals", "cancel"}));
    // The coloured part is the first four characters, "New!"; the colour is written as #ff0000 for
    // Qt::red.
    EXPECT_EQ(GoalHintView::attributedTitle("New! Goals", Qt::red), "<span style=\"color:#ff0000\">New!</span> Goals");
    // A title shorter than four characters is coloured whole, with nothing after the span.
    EXPECT_EQ(GoalHintView::attributedTitle("Ok", Qt::red), "<span style=\"color:#ff0000\">Ok</span>")
        << "a short title is coloured whole";
}

TEST(GoalHintTitleTest, TheColouredPartEndsAfterFourWholeCharacters) {
    struct Case {
        QString title;
        QString coloured;
    };
    // A four-byte UTF-8 sequence becomes two QString units but counts as one character, so three
    // such characters plus a space make four; a base letter with its combining mark counts as one,
    // making "Neu" plus the mark and "e" four.
    const Case cases[] = {
        {QString::fromUtf8("New! Goals \xf0\x9f\x92\xaa"), "New!"},
        {QString::fromUtf8("\xf0\x9f\x92\xaa\xf0\x9f\x92\xaa\xf0\x9f\x92\xaa Ziele"),
         QString::fromUtf8("\xf0\x9f\x92\xaa\xf0\x9f\x92\xaa\xf0\x9f\x92\xaa ")},  // pairs of units
        {QString::fromUtf8("Neu\xcc\x88"
                           "e Ziele"),
         QString::fromUtf8("Neu\xcc\x88"
                           "e")},  // u + combining diaeresis
        {QString::fromUtf8("\xf0\x9f\x92\xaa"), QString::fromUtf8("\xf0\x9f\x92\xaa")},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        // The rest is cut at the coloured part's length in QString units, and both parts are
        // HTML-escaped as the view must do.
        const QString expected = QString("<span style=\"color:#ff0000\">%1</span>%2")
                                     .arg(c.coloured.toHtmlEscaped(), c.title.mid(c.coloured.size()).toHtmlEscaped());
        EXPECT_EQ(GoalHintView::attributedTitle(c.title, Qt::red), expected);
    }
}

// A theme chosen while the start screen exists reaches its bars at once, not after a restart.
TEST_F(GoalViewsTest, TheBarsTakeANewThemeColourAsItIsChosen) {
    GoalProgressView view;
    for (const char* theme : {"teal", "red", "blue"}) {
        SCOPED_TRACE(theme);
        Preferences::shared().setString(theme, Key::themeColor);
        // The notification is posted by hand after the preference changes; the view must repaint
        // its bars on that post.
        core::NotificationCenter::defaultCenter().post(shell::themeColorChange, nullptr);
        // This checks that themeColor reads the new preference first, so a failure below is the
        // bars' own.
        ASSERT_EQ(shell::themeColor(), shell::qColor(ColorTheme::fromRawValue(theme)->color()));
        // All four bars must follow, not just the ones that are shown.
        for (GoalProgressBar* bar : {view.dailyGoalProgressView, view.weeklyGoalProgressView,
                                     view.monthlyGoalProgressView, view.yearlyGoalProgressView}) {
            EXPECT_EQ(bar->progressTintColor(), shell::themeColor());
        }
    }
}
