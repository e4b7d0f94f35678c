// The workout settings screen and the voice picker, each over preferences of the test's own: what they show
// with nothing stored, what each control stores, and the voice heard when one is chosen.
#include <gtest/gtest.h>

#include <QButtonGroup>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <cstdlib>
#include <filesystem>

#include "RecordingSpeechSynthesizer.h"
#include "TestEnvironment.h"
#include "core/Locale.h"
#include "core/SettingsSuite.h"
#include "dispatch/Clock.h"
#include "dispatch/Queue.h"
#include "media/Recorder.h"
#include "model/Preferences.h"
#include "ui/NavigationController.h"
#include "ui/Testing.h"
#include "ui/Window.h"
#include "workout/PushUpWorkoutStats.h"
#include "workout/screens/VoicesTableViewController.h"
#include "workout/screens/WorkoutSettingsTableViewController.h"

namespace {

using Type = Preferences::PreferenceType;
using workout::VoicesTableViewController;
using workout::WorkoutSettingsTableViewController;

// Each test gets a fresh window with an empty root controller and preferences over two suites in a
// temporary folder of its own, so what one test stores never reaches another test.
class WorkoutSettingsScreens : public ::testing::Test {
protected:
    void SetUp() override {
        window = std::make_unique<ui::Window>();
        window->setRootViewController(std::make_unique<ui::ViewController>());
        window->makeKeyAndVisible();
        settle();
    }
    // The window goes first and is then settled, so its deferred deletions and any queued work run
    // while the folder, the suites and the preferences still exist.
    void TearDown() override {
        window.reset();
        settle();
    }
    // Each round drains the dispatch queue and then runs deferred deletions, so work posted by one
    // round is taken up by the next; work nested deeper than three rounds stays pending.
    static void settle() {
        for (int i = 0; i < 3; ++i) {
            dispatch::drain();
            ui::flushDeferredDeletes();
        }
    }
    // The screen is wrapped in a navigation controller and presented without animation; the
    // returned pointer stays usable until a dismiss followed by settle() destroys the presented
    // controller.
    template <class Screen>
    Screen* show(std::unique_ptr<Screen> screen) {
        Screen* raw = screen.get();
        window->rootViewController()->present(std::make_unique<ui::NavigationController>(std::move(screen)), false);
        settle();
        return raw;
    }
    // Pictures are written only when PLIMSET_SCREENS is set; otherwise the call does nothing and
    // asserts nothing.
    void render(const char* name) {
        const char* dir = std::getenv("PLIMSET_SCREENS");
        if (!dir) return;
        EXPECT_TRUE(ui::renderToPng(window.get(), std::filesystem::path(dir) / name));
    }
    // What the standard suite holds for `type`, read by a suite of its own (no registered defaults).
    std::optional<nlohmann::json> stored(Type type) const {
        // Gives nullopt for a key never written to the file, which is what the "stores nothing"
        // expectations rely on.
        return core::SettingsSuite(folder.path() / "standard.json").value(std::string(Preferences::key(type)));
    }

    // The folder must be declared before the two suites because members are built in declaration
    // order and both suites take its path; the preferences likewise come after the suites they
    // use.
    plimset::test::TemporaryFolder folder{"plimset-workout-settings"};
    core::SettingsSuite standard{folder.path() / "standard.json"};
    core::SettingsSuite group{folder.path() / "group.json"};
    Preferences preferences{standard, group, std::make_shared<NoSensorDeviceCapabilities>()};
    std::unique_ptr<ui::Window> window;
};

TEST_F(WorkoutSettingsScreens, WithNothingStoredTheScreenShowsTheDefaults) {
    auto* screen = show(std::make_unique<WorkoutSettingsTableViewController>(preferences));
    render("workout-settings.png");
    // Segment 0 of the rest timer control is Automatic.
    EXPECT_EQ(screen->selectedRestTimerSegment(), 0) << "Automatic";
    // Row 1 of section 0 is the stepper row; its height is zero while the custom timer is off.
    EXPECT_EQ(screen->heightForRow(0, 1), 0) << "the stepper row is collapsed";
    EXPECT_GT(screen->heightForRow(0, 0), 0);
    EXPECT_GT(screen->heightForRow(1, 0), 0);
    EXPECT_EQ(screen->titleForFooterInSection(0).toStdString(),
              "When set to Automatic, Plimset will calculate a recommended amount of rest based off the duration of "
              "the previous set.");
    // The default stepper value of 4 steps of 15 s gives 4 × 15 = 60 s, shown as "01:00".
    EXPECT_EQ(screen->restTimerValueLabel->text(), "01:00") << "4 steps of 15 seconds";
    EXPECT_EQ(screen->restTimerStepper->value(), 4);
    EXPECT_TRUE(screen->automaticPauseDetectionSwitch->isChecked());
    EXPECT_EQ(screen->titleForFooterInSection(1),
              "Plimset will automatically pause your workout after 10 seconds of inactivity.");
    EXPECT_FALSE(screen->pushUpBarModeSwitch->isChecked());
    EXPECT_FALSE(screen->duplicatePushUpPreventionSwitch->isChecked());
    EXPECT_FALSE(stored(Type::customRestTimerEnabled)) << "showing stores nothing";
}

TEST_F(WorkoutSettingsScreens, EachControlStoresItsSettingAtOnce) {
    auto* screen = show(std::make_unique<WorkoutSettingsTableViewController>(preferences));

    // Choosing Custom writes true at once, with no save step, and opens the stepper row.
    ui::tap(screen->restTimerSegmentedControl->button(1));  // Custom
    EXPECT_EQ(stored(Type::customRestTimerEnabled), nlohmann::json(true));
    EXPECT_GT(screen->heightForRow(0, 1), 0) << "the stepper row shows";
    EXPECT_TRUE(screen->restTimerStepper->isVisible());
    EXPECT_EQ(screen->titleForFooterInSection(0),
              "When set to Custom, the rest timer will always start at the specified value.");
    render("workout-settings-custom.png");

    // The stepper goes from 4 to 5, so 5 is stored and the label reads 5 × 15 = 75 s, "01:15".
    ui::tap(screen->restTimerStepper->findChild<QPushButton*>("restTimerStepperPlus"));
    EXPECT_EQ(stored(Type::customRestTimerValue), nlohmann::json(5));
    EXPECT_EQ(screen->restTimerValueLabel->text(), "01:15");

    // Switching back to Automatic hides the stepper row but leaves the stored value at 5.
    ui::tap(screen->restTimerSegmentedControl->button(0));  // Automatic again: collapsed, the value kept
    EXPECT_EQ(stored(Type::customRestTimerEnabled), nlohmann::json(false));
    EXPECT_EQ(screen->heightForRow(0, 1), 0);
    EXPECT_FALSE(screen->restTimerStepper->isVisible());
    EXPECT_EQ(stored(Type::customRestTimerValue), nlohmann::json(5));

    struct Switch {
        QCheckBox* control;
        Type type;
    };
    // Each flip must store the negation of the switch's state just before the tap; reading it at
    // run time keeps the loop independent of the defaults (pause detection starts on, the other
    // two off).
    for (const Switch& s : {Switch{screen->automaticPauseDetectionSwitch, Type::automaticPauseDetection},
                            Switch{screen->pushUpBarModeSwitch, Type::pushUpBarMode},
                            Switch{screen->duplicatePushUpPreventionSwitch, Type::duplicatePushUpPrevention}}) {
        const bool before = s.control->isChecked();
        ui::tap(s.control);
        EXPECT_EQ(stored(s.type), nlohmann::json(!before)) << Preferences::key(s.type);
        // The same value must also reach the app group suite, not only the standard one.
        EXPECT_EQ(preferences.appGroupDefaults().boolValue(std::string(Preferences::key(s.type))), !before)
            << "both suites";
    }
    EXPECT_EQ(screen->titleForFooterInSection(1), "Plimset will never pause your workout.")
        << "the footer follows automatic pause at once";

    // A screen made again shows what is stored.
    window->rootViewController()->dismiss(false);
    settle();
    // A new screen reads back the stored state: value 5 gives "01:15", pause detection is now off,
    // and the other two switches are on.
    auto* again = show(std::make_unique<WorkoutSettingsTableViewController>(preferences));
    EXPECT_EQ(again->restTimerValueLabel->text(), "01:15");
    EXPECT_FALSE(again->automaticPauseDetectionSwitch->isChecked());
    EXPECT_TRUE(again->pushUpBarModeSwitch->isChecked());
    EXPECT_TRUE(again->duplicatePushUpPreventionSwitch->isChecked());
}

// Each switch is drawn as a track with a white knob at the end its state says: right when on, left when off, the
// other end the track's colour (a filled pill without a knob showed no white at all).
TEST_F(WorkoutSettingsScreens, EachSwitchIsDrawnWithItsKnobAtTheEndOfItsState) {
    auto* screen = show(std::make_unique<WorkoutSettingsTableViewController>(preferences));
    // A pixel counts as white only if every channel is above 230.
    const auto isWhite = [](QColor colour) {
        return colour.red() > 230 && colour.green() > 230 && colour.blue() > 230;
    };
    for (QCheckBox* control : {screen->automaticPauseDetectionSwitch, screen->pushUpBarModeSwitch,
                               screen->duplicatePushUpPreventionSwitch}) {
        for (const bool on : {true, false}) {
            SCOPED_TRACE(control->objectName().toStdString() + (on ? " on" : " off"));
            control->setChecked(on);
            const QImage drawn = control->grab().toImage();
            ASSERT_FALSE(drawn.isNull());
            // Both sample points sit on the vertical middle, half the image's height in from each
            // side, at the centre of a round end of the track; for a 50×30 grab that is (15,15)
            // and (34,15).
            const int middle = drawn.height() / 2;
            const QPoint left(drawn.height() / 2, middle);
            const QPoint right(drawn.width() - 1 - drawn.height() / 2, middle);
            EXPECT_TRUE(isWhite(drawn.pixelColor(on ? right : left))) << "the knob";
            EXPECT_FALSE(isWhite(drawn.pixelColor(on ? left : right))) << "the track beside it";
            // An alpha above 200 shows the track is painted there, rather than the transparent
            // background.
            EXPECT_GT(drawn.pixelColor(on ? left : right).alpha(), 200) << "the track is drawn";
        }
    }
}

TEST_F(WorkoutSettingsScreens, TheStepperMovesByOneStepWithinFifteenSecondsAndTenMinutes) {
    struct Case {
        long long stored;
        int steps;  // taps: + up, - down
        long long expected;
        const char* label;
    };
    // The stepper runs from 1 to 40 steps, 15 s to 10 minutes; taps at either end leave the value
    // unchanged, and 1 + 3 gives 4 steps, "01:00".
    const std::vector<Case> cases = {
        {2, -1, 1, "00:15"},   {1, -1, 1, "00:15"},    // the shortest stays
        {39, +1, 40, "10:00"}, {40, +1, 40, "10:00"},  // the longest stays
        {1, +3, 4, "01:00"},
    };
    // Custom is enabled first so each screen opens with its stepper usable.
    preferences.setBool(true, Type::customRestTimerEnabled);
    for (const Case& c : cases) {
        preferences.setInteger(c.stored, Type::customRestTimerValue);
        auto* screen = show(std::make_unique<WorkoutSettingsTableViewController>(preferences));
        auto* button = screen->restTimerStepper->findChild<QPushButton*>(c.steps > 0 ? "restTimerStepperPlus"
                                                                                     : "restTimerStepperMinus");
        for (int i = 0; i < std::abs(c.steps); ++i) ui::tap(button);
        EXPECT_EQ(preferences.integer(Type::customRestTimerValue), c.expected) << c.stored << " " << c.steps;
        EXPECT_EQ(screen->restTimerValueLabel->text(), c.label) << c.stored << " " << c.steps;
        // Each case dismisses and settles, so the next case builds a fresh screen that reads its
        // newly stored value.
        window->rootViewController()->dismiss(false);
        settle();
    }
}

// A stored value outside the stepper's range (an older version's, or edited by hand): the label shows the
// value the stepper holds, and a planned rest lasts exactly what the label says.
TEST_F(WorkoutSettingsScreens, TheRestTimeLabelShowsWhatTheStepperHolds) {
    const struct {
        long long stored;
        const char* label;
    } cases[] = {{0, "00:15"}, {-3, "00:15"}, {41, "10:00"}, {400, "10:00"}, {8, "02:00"}};
    preferences.setBool(true, Type::customRestTimerEnabled);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        preferences.setInteger(c.stored, Type::customRestTimerValue);
        auto* screen = show(std::make_unique<WorkoutSettingsTableViewController>(preferences));
        EXPECT_EQ(screen->restTimerValueLabel->text(), c.label);
        EXPECT_EQ(
            WorkoutSettingsTableViewController::restTimeText(static_cast<long long>(screen->restTimerStepper->value())),
            c.label);
        // A planned rest (not automatic, set of 95 s, custom on) must start at a whole number of
        // 15 s steps that maps back to the same label; for 400 that is 600 s, or 40 steps,
        // "10:00".
        const int restSeconds = workout::restStartValue(false, 95, true, c.stored);
        EXPECT_EQ(restSeconds % WorkoutSettingsTableViewController::kRestStepSeconds, 0);
        EXPECT_EQ(WorkoutSettingsTableViewController::restTimeText(
                      restSeconds / WorkoutSettingsTableViewController::kRestStepSeconds),
                  c.label)
            << "the rest lasts " << restSeconds << " s";
        window->rootViewController()->dismiss(false);
        settle();
    }
}

// Two voices share the name "Alex", so the list can only tell them apart by language.
const std::vector<media::Voice> kVoices = {
    {"en_US/slt", "Alex", "en-US"},
    {"en_GB/rms", "Alex", "en-GB"},
    {"de_DE/kal", "Kal", "de-DE"},
};

TEST_F(WorkoutSettingsScreens, TheVoiceListHasTheDefaultFirstAndEveryVoiceWithItsLanguage) {
    auto recorder = std::make_shared<media::Recorder>();
    auto* screen = show(std::make_unique<VoicesTableViewController>(
        preferences, std::make_shared<media::RecordingSpeechSynthesizer>(recorder, kVoices)));
    render("voices.png");
    // The list has four rows: the system default first, then the three voices in the order given.
    ASSERT_EQ(screen->numberOfRows(), 4);
    const auto cell = [screen](int row) { return screen->cellForRow(row); };
    EXPECT_EQ(cell(0).title, "System Default");
    EXPECT_TRUE(cell(0).detail.isEmpty());
    // With no voice stored, only the default row is checked.
    EXPECT_TRUE(cell(0).checkmark) << "nothing stored";
    for (int row = 1; row < 4; ++row) EXPECT_FALSE(cell(row).checkmark);
    // Two voices of one name are told apart by their language.
    EXPECT_EQ(cell(1).title, "Alex");
    EXPECT_EQ(cell(2).title, "Alex");
    EXPECT_EQ(cell(1).detail, "English (United States)");
    EXPECT_EQ(cell(2).detail, "English (United Kingdom)");
    EXPECT_EQ(cell(3).detail, "German (Germany)");
    // An empty language code gives an empty name rather than a placeholder.
    EXPECT_EQ(VoicesTableViewController::languageName(""), "");
}

// A voice's language is named in the person's own language, not always in English.
TEST(VoiceLanguageNames, InTheUsersLanguage) {
    const struct {
        const char* locale;
        const char* code;
        const char* name;
    } cases[] = {
        {"en_US", "en-GB", "English (United Kingdom)"},
        {"en_US", "de", "German"},
        {"de_DE", "en-US", "Englisch (Vereinigte Staaten)"},
        {"de_DE", "de-DE", "Deutsch (Deutschland)"},
        {"de_DE", "fr", "Französisch"},
        {"fr_FR", "en_GB", "anglais (Royaume-Uni)"},
        {"de_DE", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " " + c.code);
        // The locale is set for the whole process; it is reset to nullopt after the loop so later
        // tests see the system's locale.
        core::setCurrentLocale(std::string(c.locale));
        EXPECT_EQ(VoicesTableViewController::languageName(c.code), QString::fromUtf8(c.name));
    }
    core::setCurrentLocale(std::nullopt);
}

TEST_F(WorkoutSettingsScreens, ChoosingAVoiceStoresItMovesTheCheckmarkAndSaysOneInIt) {
    auto recorder = std::make_shared<media::Recorder>();
    auto* screen = show(std::make_unique<VoicesTableViewController>(
        preferences, std::make_shared<media::RecordingSpeechSynthesizer>(recorder, kVoices)));
    // Clears whatever the recorder holds from showing the screen, so the next take holds only what
    // the selection caused.
    recorder->take();

    // Row 2 is the second voice, en_GB/rms, because row 0 is the default.
    screen->didSelectRow(2);
    EXPECT_EQ(preferences.string(Type::voiceIdentifier), "en_GB/rms");
    for (int row = 0; row < 4; ++row) EXPECT_EQ(screen->cellForRow(row).checkmark, row == 2) << row;
    auto said = recorder->take();
    ASSERT_EQ(said.size(), 1u);
    // Choosing a voice speaks a sample in it, with "1" as the text.
    EXPECT_NE(said[0].find("speak 1 "), std::string::npos) << said[0];
    EXPECT_NE(said[0].find("voice=en_GB/rms"), std::string::npos) << said[0];

    screen->didSelectRow(0);
    // The default is stored as empty text, yet the preferences read it back as no value.
    EXPECT_EQ(stored(Type::voiceIdentifier), nlohmann::json("")) << "the default is stored as empty text";
    EXPECT_EQ(preferences.string(Type::voiceIdentifier), std::nullopt);
    EXPECT_TRUE(screen->cellForRow(0).checkmark);
    said = recorder->take();
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("voice=default"), std::string::npos) << said[0];

    // Rows run from 0 to 3, so row 4 stores nothing and speaks nothing.
    screen->didSelectRow(4);  // beyond the list: nothing at all
    EXPECT_TRUE(recorder->take().empty());
    EXPECT_EQ(stored(Type::voiceIdentifier), nlohmann::json(""));
}

TEST_F(WorkoutSettingsScreens, AStoredVoiceThatIsGoneMarksNoRowAndTheCountUsesTheDefault) {
    // The stored identifier names none of kVoices.
    preferences.setString("xx_XX/gone", Type::voiceIdentifier);
    auto recorder = std::make_shared<media::Recorder>();
    auto* screen = show(std::make_unique<VoicesTableViewController>(
        preferences, std::make_shared<media::RecordingSpeechSynthesizer>(recorder, kVoices)));
    for (int row = 0; row < 4; ++row) EXPECT_FALSE(screen->cellForRow(row).checkmark) << row;

    // The lookup runs at each speak, so the count uses whatever identifier is stored at that
    // moment; an identifier matching no voice falls back to voice=default.
    workout::TextToSpeech count(std::make_shared<media::RecordingSpeechSynthesizer>(recorder, kVoices),
                                [this] { return preferences.string(Type::voiceIdentifier); });
    recorder->take();
    count.speak("3");
    const auto said = recorder->take();
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("voice=default"), std::string::npos) << said[0];
}

}  // namespace
