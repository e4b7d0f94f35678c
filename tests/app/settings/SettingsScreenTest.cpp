// The Settings tab's screens in a window: the rows with the sound on and off, the sound demonstration, the
// detection segments and the camera question, the picture flow with its error path, "Delete All Workouts",
// the debug menu's one restore at a time, and the theme grid.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "TestEnvironment.h"
#include "controls/PushUpButtonView.h"
#include "core/Analytics.h"
#include "core/SettingsSuite.h"
#include "dispatch/Clock.h"
#include "model/DeviceCapabilities.h"
#include "model/Preferences.h"
#include "settings/screens/HomeTrainingTableViewController.h"
#include "settings/screens/ImageCropperViewController.h"
#include "settings/screens/PictureFile.h"
#include "settings/screens/SettingsServices.h"
#include "settings/screens/SettingsSubsystem.h"
#include "settings/screens/SettingsTableViewController.h"
#include "settings/screens/ThemeCollectionViewController.h"
#include "shell/Registry.h"
#include "shell/Theme.h"
#include "ui/AlertController.h"
#include "ui/NavigationController.h"
#include "ui/SheetCornerRadius.h"
#include "ui/Testing.h"
#include "ui/Window.h"

namespace {

using settings::Section;
using settings::SettingsTableViewController;
using Key = Preferences::PreferenceType;

// The fields switch face and proximity support on and off; proximity reads as enabled only when it
// is supported and switched on.
class Device final : public DeviceCapabilities {
public:
    bool face = true;
    bool proximity = true;
    bool isFaceTrackingSupported() const override { return face; }
    bool isProximityMonitoringEnabled() const override { return proximity && on; }
    void setProximityMonitoringEnabled(bool enabled) override { on = enabled; }
    // The screen sets this through setProximityMonitoringEnabled, and one test checks that it is
    // back to false after the screen probes the sensor.
    bool on = false;
};

// Each test starts with sound on at index 0, detection set to "none" and no custom picture; the
// services' callbacks record into fields instead of playing, asking, deleting or restoring.
class SettingsScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        // setCurrent and setSink return what they replace, and TearDown puts those back.
        previousDevice = DeviceCapabilities::setCurrent(device);
        previousSink = core::Analytics::shared().setSink(analytics);
        Preferences::shared().setBool(true, Key::sound);
        Preferences::shared().setInteger(0, Key::soundIndex);
        Preferences::shared().setString("none", Key::pushUpDetectionMethod);
        Theme::shared().setCustomImage(std::nullopt);
        // Each demo player appends "sound:index" for a played sound and "say text" for a spoken
        // one to played, in call order.
        services.makeDemoPlayer = [this] {
            return settings::SettingsServices::DemoPlayer{
                [this](int sound, int index) { played.push_back(std::to_string(sound) + ":" + std::to_string(index)); },
                [this](const std::string& text) { played.push_back("say " + text); }};
        };
        // Every camera request is counted and answered with cameraGranted, which a test may change
        // before it chooses a segment.
        services.requestCameraAccess = [this](std::function<void(bool)> answer) {
            ++cameraRequests;
            answer(cameraGranted);
        };
        services.healthStatus = [] { return 1; };
        services.preferences = &Preferences::shared();
        services.theme = &Theme::shared();
        services.analytics = &core::Analytics::shared();
        services.registry = &shell::Registry::shared();
        // Delete-all work is counted, not run.
        services.deleteAll.onGlobalQueue = [this](std::function<void()>) { ++deleteAllRuns; };
        // Each restore keeps its completion so the test can finish it when it chooses;
        // restoreDone's size is the number of restores started.
        services.restoreFromBackup = [this](std::function<void(std::optional<core::Error>)> done) {
            restoreDone.push_back(std::move(done));
        };
        // The hook returns pictureFile, so an empty value reads as a cancelled dialog.
        services.choosePictureFile = [this](ui::ViewController&) { return pictureFile; };
    }
    void TearDown() override {
        // The window is destroyed and its deferred work drained before the shared theme and sink
        // are reset.
        window.reset();
        dispatch::drain();
        Theme::shared().setCustomImage(std::nullopt);
        dispatch::drain();
        core::Analytics::shared().setSink(previousSink);
        DeviceCapabilities::setCurrent(previousDevice);
    }

    // A fresh screen is built here on the current services, so tests set services before calling
    // this.
    SettingsTableViewController& show() {
        auto screen = std::make_unique<SettingsTableViewController>(services);
        settingsScreen = screen.get();
        // The raw navigation pointer is kept for the tests, while the window takes ownership
        // through the unique_ptr below.
        navigation = new ui::NavigationController(std::move(screen));
        window = std::make_unique<ui::Window>();
        window->setRootViewController(std::unique_ptr<ui::ViewController>(navigation));
        window->show();
        dispatch::drain();
        return *settingsScreen;
    }
    // The result is null when nothing is presented over the settings screen, or when what is
    // presented is not an alert.
    ui::AlertController* alert() {
        return dynamic_cast<ui::AlertController*>(settingsScreen->presentedViewController());
    }
    // The detection segments' titles are read from the push buttons inside the segmented control.
    QStringList segmentTitles() {
        QStringList titles;
        for (auto* button : settingsScreen->sensorSegmentedControl->findChildren<QPushButton*>())
            titles << button->text();
        return titles;
    }

    std::shared_ptr<Device> device = std::make_shared<Device>();
    std::shared_ptr<DeviceCapabilities> previousDevice;
    std::shared_ptr<core::RecordingAnalyticsSink> analytics = std::make_shared<core::RecordingAnalyticsSink>();
    std::shared_ptr<core::AnalyticsSink> previousSink;
    settings::SettingsServices services;
    std::vector<std::string> played;
    int cameraRequests = 0;
    bool cameraGranted = true;
    int deleteAllRuns = 0;
    // It holds one completion per restore started, in the order they started.
    std::vector<std::function<void(std::optional<core::Error>)>> restoreDone;
    std::optional<QString> pictureFile;
    plimset::test::TemporaryFolder folder{"settingsscreen"};
    // The fixture owns the window so TearDown can destroy it before the shared state is restored.
    std::unique_ptr<ui::Window> window;
    ui::NavigationController* navigation = nullptr;
    SettingsTableViewController* settingsScreen = nullptr;
};

// The screen reads and writes the settings it was given, not the process's: a screen on a store of its own
// shows that store and leaves the shared one alone.
TEST_F(SettingsScreenTest, TheScreenUsesTheSettingsItWasGiven) {
    // Two settings files in the test folder back a Preferences that is separate from the shared
    // one.
    core::SettingsSuite standard(folder.path() / "standard.json");
    core::SettingsSuite group(folder.path() / "group.json");
    Preferences own(standard, group, device);
    own.setBool(false, Key::sound);
    own.setBool(false, Key::countdownTimer);
    // The shared store holds the opposite countdown value, so a screen reading the wrong store
    // would show it.
    Preferences::shared().setBool(true, Key::countdownTimer);
    services.preferences = &own;
    auto& screen = show();
    EXPECT_FALSE(screen.soundSwitch->isChecked());
    EXPECT_FALSE(screen.countdownTimerSwitch->isChecked());
    // With sound off in the screen's own store, the sound choice section has no rows.
    EXPECT_TRUE(screen.rowTitles(Section::soundChoice).isEmpty());
    ui::tap(screen.soundSwitch);
    ui::tap(screen.countdownTimerSwitch);
    dispatch::drain();
    EXPECT_TRUE(own.boolValue(Key::sound));
    EXPECT_TRUE(own.boolValue(Key::countdownTimer));
    EXPECT_EQ(screen.rowTitles(Section::soundChoice).size(), 5);
    EXPECT_TRUE(Preferences::shared().boolValue(Key::countdownTimer)) << "the shared settings stay as they were";
    // Row 2 is chosen on the screen's own store, while the shared index stays at SetUp's 0.
    settingsScreen->didSelectRow(Section::soundChoice, 2);
    dispatch::drain();
    EXPECT_EQ(own.integer(Key::soundIndex), 2);
    EXPECT_EQ(Preferences::shared().integer(Key::soundIndex), 0);
}

// The texts the table draws under and over its sections, in order: (kind, text) with kind "header" or "footer"
// for captions and "row" for a row's title.
std::vector<std::pair<QString, QString>> drawnTable(SettingsTableViewController& screen) {
    // Hidden items and items of zero height are skipped; an item with no UserRole is a row named
    // by its accessible text, and a caption item with empty text is left out.
    std::vector<std::pair<QString, QString>> drawn;
    auto* table = ui::findControl<QListWidget>(screen.view(), QStringLiteral("settingsTable"));
    if (table == nullptr) return drawn;
    for (int i = 0; i < table->count(); ++i) {
        QListWidgetItem* item = table->item(i);
        if (item->isHidden() || item->sizeHint().height() <= 0) continue;
        const QString role = item->data(Qt::UserRole).toString();
        if (role.isEmpty()) {
            drawn.emplace_back(QStringLiteral("row"), item->data(Qt::AccessibleTextRole).toString());
        } else if (!item->text().isEmpty()) {
            drawn.emplace_back(role, item->text());
        }
    }
    return drawn;
}

// The sound list's footer, as a person at a desktop reads it.
const QString kSoundFooter = QStringLiteral("Click a sound, or press Return on it, to hear it.");

// The footer says what the list does: a click on a sound plays it, and so does Return on the row the keyboard
// reached (Tab to the list, the arrows to the row).
TEST_F(SettingsScreenTest, TheSoundListsFooterSaysHowToHearASoundWithTheMouseOrTheKeyboard) {
    auto& screen = show();
    EXPECT_EQ(screen.footerText(Section::soundChoice), kSoundFooter);
    auto* table = ui::findControl<QListWidget>(screen.view(), QStringLiteral("settingsTable"));
    ASSERT_NE(table, nullptr);
    // It finds the item whose accessible text equals the title, or returns null.
    const auto rowShowing = [&](const QString& title) -> QListWidgetItem* {
        for (int i = 0; i < table->count(); ++i) {
            if (table->item(i)->data(Qt::AccessibleTextRole).toString() == title) return table->item(i);
        }
        return nullptr;
    };
    QListWidgetItem* beep = rowShowing(QStringLiteral("Beep"));
    ASSERT_NE(beep, nullptr);
    // The row is scrolled into view first so its widget can be tapped.
    table->scrollToItem(beep);
    ui::tap(table->itemWidget(beep));
    dispatch::drain();
    EXPECT_EQ(played, (std::vector<std::string>{"2:0"})) << "a click";

    // The window is made active and given focus so key events travel through its focus chain.
    QApplication::setActiveWindow(window.get());
    window->setFocus(Qt::OtherFocusReason);
    dispatch::drain();
    // Press and release each go to whatever has focus at that moment, falling back to the window,
    // because the press may move the focus.
    const auto key = [&](int code) {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window.get();
        QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier);
        QApplication::sendEvent(target, &press);
        target = QApplication::focusWidget() ? QApplication::focusWidget() : window.get();
        QKeyEvent release(QEvent::KeyRelease, code, Qt::NoModifier);
        QApplication::sendEvent(target, &release);
        dispatch::drain();
    };
    // Up to 20 Tab presses are sent, stopping as soon as the list has focus.
    for (int i = 0; i < 20 && QApplication::focusWidget() != table; ++i) key(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), table) << "Tab reaches the list";
    const auto current = [&] {
        return table->currentItem() ? table->currentItem()->data(Qt::AccessibleTextRole) : QVariant();
    };
    // Home moves the current row to the top, and then up to 30 Down presses look for "Stronger".
    key(Qt::Key_Home);
    for (int i = 0; i < 30 && current() != QStringLiteral("Stronger"); ++i) key(Qt::Key_Down);
    ASSERT_EQ(current(), QStringLiteral("Stronger")) << "the arrows reach the sound";
    key(Qt::Key_Return);
    // Return plays Stronger as "0:0", and the stored index stays at 0.
    EXPECT_EQ(played, (std::vector<std::string>{"2:0", "0:0"})) << "Return on the sound's row";
    EXPECT_EQ(Preferences::shared().integer(Key::soundIndex), 0);
}

// The about section's tip row carries the person drawing from the app's own pictures, its footer names the
// team that makes the app, and the sound list's footer is drawn under the "Sound" row while the sound is off
// (the list's rows and header go, its footer stays where the list was).
TEST_F(SettingsScreenTest, TheTipRowHasItsPictureAndTheSoundFooterStays) {
    auto& screen = show();
    auto* tipsRow = ui::findControl(screen.view(), QStringLiteral("tipsRow"));
    ASSERT_NE(tipsRow, nullptr);
    auto* picture = tipsRow->findChild<QLabel*>(QStringLiteral("tipsRowImage"));
    EXPECT_NE(picture, nullptr) << "the drawing is among the app's pictures";
    if (picture) {
        EXPECT_FALSE(picture->pixmap().isNull());
    }
    const std::pair<QString, QString> footer{QStringLiteral("footer"), kSoundFooter};
    const std::pair<QString, QString> soundRow{QStringLiteral("row"), QStringLiteral("Sound")};
    const std::pair<QString, QString> settingsHeader{QStringLiteral("header"), QStringLiteral("SETTINGS")};
    for (const bool soundOn : {true, false}) {
        SCOPED_TRACE(soundOn ? "sound on" : "sound off");
        if (!soundOn) {
            ui::tap(screen.soundSwitch);
            dispatch::drain();
        }
        const auto drawn = drawnTable(screen);
        // It gives the entry's position in drawn, or drawn.size() when the entry is absent.
        const auto at = [&drawn](const std::pair<QString, QString>& entry) {
            return std::find(drawn.begin(), drawn.end(), entry) - drawn.begin();
        };
        // This is checked first because the order checks below would otherwise compare against
        // drawn.size() for a missing footer.
        ASSERT_LT(at(footer), static_cast<std::ptrdiff_t>(drawn.size())) << "the footer is drawn";
        EXPECT_LT(at(soundRow), at(footer));
        EXPECT_LT(at(footer), at(settingsHeader)) << "under the sound list's place, over the next section";
        // Beep appears once with sound on and not at all with sound off.
        EXPECT_EQ(std::count(drawn.begin(), drawn.end(),
                             std::pair<QString, QString>{QStringLiteral("row"), QStringLiteral("Beep")}),
                  soundOn ? 1 : 0);
    }
    EXPECT_EQ(screen.footerText(Section::about), "Plimset is made by a small team. Thank you for your support!")
        << "the footer speaks as the thank-you is signed";
    // When PLIMSET_SCREENS names a folder, pictures of the screen are written there; otherwise
    // this step is skipped.
    const char* dir = std::getenv("PLIMSET_SCREENS");
    if (dir != nullptr) {
        EXPECT_TRUE(ui::renderToPng(window.get(), std::filesystem::path(dir) / "settings-sound-off.png"));
        auto* table = ui::findControl<QListWidget>(screen.view(), QStringLiteral("settingsTable"));
        // The table is scrolled to the bottom so the second picture shows the about section.
        if (table != nullptr) table->scrollToBottom();
        EXPECT_TRUE(ui::renderToPng(window.get(), std::filesystem::path(dir) / "settings-about.png"));
    }
}

// The tip row presents the tip sheet at half the window's height, with the grabber and corners rounded at 20.
TEST_F(SettingsScreenTest, TheTipSheetIsAMediumSheetWithItsGrabberAndCornerRadius) {
    // A plain screen is registered under the name the tip row presents.
    shell::Registry::shared().registerScreen<ui::ViewController>("DonoViewController",
                                                                 [] { return std::make_unique<ui::ViewController>(); });
    auto& screen = show();
    // Row 3 of the about section is the tip row.
    screen.didSelectRow(Section::about, 3);
    // The manual clock moves forward by one so any delayed presentation is due before the drain.
    dispatch::manualClock().advance(1);
    dispatch::drain();
    ui::ViewController* sheet = screen.presentedViewController();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->modalPresentationStyle(), ui::PresentationStyle::pageSheet);
    EXPECT_EQ(sheet->sheetDetent(), ui::SheetDetent::medium);
    EXPECT_TRUE(sheet->prefersGrabberVisible());
    EXPECT_EQ(ui::preferredCornerRadius(*sheet), std::optional<double>(20.0));
    auto* grabber = window->findChild<QWidget*>(QStringLiteral("sheetGrabber"));
    ASSERT_NE(grabber, nullptr);
    EXPECT_TRUE(grabber->isVisible());
    // The sheet's top lies within one pixel of half the window's height.
    EXPECT_NEAR(sheet->view()->mapTo(window.get(), QPoint(0, 0)).y(), window->height() / 2, 1);
    if (const char* dir = std::getenv("PLIMSET_SCREENS")) {
        EXPECT_TRUE(ui::renderToPng(window.get(), std::filesystem::path(dir) / "settings-tip-sheet.png"));
    }
    // The registration is cleared so other tests do not see it.
    shell::Registry::shared().clear();
}

// The table screen nothing presents: one section of two rows, each the reusable cell "HomeTrainingCell", or a
// plain cell where the table has no such cell to give.
TEST_F(SettingsScreenTest, TheHomeTrainingTableHasTwoRowsOfItsReusableCell) {
    // The settings subsystem is registered so the screen can be made by its name.
    settings::registerSubsystem(shell::Registry::shared());
    auto made = shell::Registry::shared().makeScreen(QStringLiteral("HomeTrainingTableViewController"));
    auto* fromFile = dynamic_cast<settings::HomeTrainingTableViewController*>(made.get());
    ASSERT_NE(fromFile, nullptr) << "registered by its name";
    // The same screen is built directly with an empty list, and the test expects its rows in plain
    // cells.
    auto plain = std::make_unique<settings::HomeTrainingTableViewController>(std::vector<QString>{});
    for (auto* screen : {fromFile, plain.get()}) {
        const bool reusable = screen == fromFile;
        SCOPED_TRACE(reusable ? "with its reusable cell" : "without one");
        // The view is sized and shown so the rows get real rectangles with a height.
        screen->view()->resize(390, 600);
        screen->view()->show();
        EXPECT_EQ(screen->numberOfSections(), 1);
        auto* table = ui::findControl<QListWidget>(screen->view(), QStringLiteral("homeTrainingTable"));
        ASSERT_NE(table, nullptr);
        ASSERT_EQ(table->count(), 2);
        for (int row = 0; row < 2; ++row) {
            QWidget* cell = table->itemWidget(table->item(row));
            ASSERT_NE(cell, nullptr);
            EXPECT_EQ(cell->objectName(), reusable ? QStringLiteral("HomeTrainingCell") : QStringLiteral("plainCell"));
            EXPECT_GT(table->visualItemRect(table->item(row)).height(), 0);
        }
    }
    shell::Registry::shared().clear();
}

TEST_F(SettingsScreenTest, SoundSwitchHidesTheSoundRowsAndComesBack) {
    auto& screen = show();
    // With sound on, the switch section has the Sound and Voice rows and the choice section has
    // five rows.
    EXPECT_EQ(screen.rowTitles(Section::soundSwitch), (QStringList{"Sound", "Voice"}));
    EXPECT_EQ(screen.rowTitles(Section::soundChoice).size(), 5);
    EXPECT_FALSE(screen.headerText(Section::soundChoice).isEmpty());
    ui::tap(screen.soundSwitch);
    dispatch::drain();
    EXPECT_FALSE(Preferences::shared().boolValue(Key::sound));
    EXPECT_EQ(screen.rowTitles(Section::soundSwitch), (QStringList{"Sound"}));
    EXPECT_TRUE(screen.rowTitles(Section::soundChoice).isEmpty());
    EXPECT_TRUE(screen.headerText(Section::soundChoice).isEmpty());
    ui::tap(screen.soundSwitch);
    dispatch::drain();
    EXPECT_EQ(screen.rowTitles(Section::soundChoice).size(), 5);
    // The health label reads "Connected" for the status that SetUp's services return.
    EXPECT_EQ(screen.appleHealthStatusLabel->text(), "Connected");
}

// The Voice row names the voice the count is spoken with, and says so again when the person comes back from
// choosing one; a chosen voice that is no longer installed reads as the default the count falls back to.
TEST_F(SettingsScreenTest, TheVoiceRowNamesTheChosenVoice) {
    // Only "en_US/slt" names an installed voice here, and every other identifier gets an empty
    // name.
    services.voiceName = [](const std::string& identifier) {
        return identifier == "en_US/slt" ? QStringLiteral("slt") : QString();
    };
    Preferences::shared().setString("", Key::voiceIdentifier);
    auto& screen = show();
    window->makeKeyAndVisible();  // on screen, as the app shows it: the screens appear and disappear
    const auto shown = [&] {
        ui::flushDeferredDeletes();  // the rows of an earlier load
        auto* label = ui::findControl<QLabel>(screen.view(), QStringLiteral("voiceDetailLabel"));
        return (label ? label->text() : QStringLiteral("(no label)")).toStdString();
    };
    EXPECT_EQ(shown(), "System Default");
    // Each case holds the stored identifier and the name the row should show afterwards.
    struct Case {
        const char* stored;
        const char* expected;
    };
    // A voice that is gone and an empty identifier both read as System Default, and the last case
    // checks that a name comes back after them.
    for (const Case& c : {Case{"en_US/slt", "slt"}, Case{"de_DE/gone", "System Default"}, Case{"", "System Default"},
                          Case{"en_US/slt", "slt"}}) {
        SCOPED_TRACE(c.stored);
        // Chosen on the voice list, pushed over the settings; coming back shows the choice.
        navigation->pushViewController(std::make_unique<ui::ViewController>(), false);
        dispatch::drain();
        // The voice is stored while another screen is pushed over the settings, so the row can
        // only update when the settings screen appears again.
        Preferences::shared().setString(c.stored, Key::voiceIdentifier);
        navigation->popViewController(false);
        dispatch::drain();
        EXPECT_EQ(shown(), std::string(c.expected));
    }
    // The voice is cleared so the shared store does not carry it into later tests.
    Preferences::shared().setString("", Key::voiceIdentifier);
}

// The picture section's first row only names the section: a click or the arrow keys never stop on it, so it
// shows no press look and takes no focus; the row under it still chooses a picture.
TEST_F(SettingsScreenTest, TheCounterPictureTitleRowIsNotAControl) {
    auto& screen = show();
    auto* table = ui::findControl<QListWidget>(screen.view(), QStringLiteral("settingsTable"));
    ASSERT_NE(table, nullptr);
    // It returns the index of the row whose accessible text equals the title, or -1.
    const auto rowShowing = [&](const QString& title) -> int {
        for (int i = 0; i < table->count(); ++i)
            if (table->item(i)->data(Qt::AccessibleTextRole).toString() == title) return i;
        return -1;
    };
    const int titleRow = rowShowing(QStringLiteral("Counter Picture"));
    const int chooseRow = rowShowing(QStringLiteral("Choose Picture"));
    ASSERT_GE(titleRow, 0);
    // Choose Picture must sit directly below the title row.
    ASSERT_EQ(chooseRow, titleRow + 1);
    EXPECT_FALSE(table->item(titleRow)->flags() & (Qt::ItemIsEnabled | Qt::ItemIsSelectable));

    table->scrollToItem(table->item(titleRow));
    const QRect titleRect = table->visualItemRect(table->item(titleRow));
    // The tap goes to the widget under the row's centre, or to the viewport when the row has no
    // widget there.
    ui::tap(table->viewport()->childAt(titleRect.center()) ? table->viewport()->childAt(titleRect.center())
                                                           : table->viewport());
    dispatch::drain();
    EXPECT_TRUE(table->selectedItems().isEmpty()) << "no press look";
    EXPECT_EQ(screen.presentedViewController(), nullptr);

    // The arrow keys go from the row above the section straight to "Choose Picture".
    table->setFocus();
    // Starting from Export Data, at most two Down presses must reach Choose Picture, and neither
    // may land on the title row.
    table->setCurrentRow(rowShowing(QStringLiteral("Export Data")));
    for (const int step : {0, 1}) {
        QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
        QApplication::sendEvent(table, &down);
        EXPECT_NE(table->currentRow(), titleRow) << "step " << step;
        if (table->currentRow() == chooseRow) break;
    }
    EXPECT_EQ(table->currentRow(), chooseRow);
}

TEST_F(SettingsScreenTest, SoundRowsChooseAndDemonstrate) {
    auto& screen = show();
    // Row 1 is demonstrated by speaking, with the count rising on each repeat ("say 1", then "say
    // 2"); rows 0 and 2 play sounds 0 and 2 at index 0, and the stored index ends at 2.
    screen.didSelectRow(Section::soundChoice, 1);
    screen.didSelectRow(Section::soundChoice, 1);
    screen.didSelectRow(Section::soundChoice, 0);
    screen.didSelectRow(Section::soundChoice, 2);
    EXPECT_EQ(played, (std::vector<std::string>{"say 1", "say 2", "0:0", "2:0"}));
    EXPECT_EQ(Preferences::shared().integer(Key::soundIndex), 2);
}

TEST_F(SettingsScreenTest, SegmentsAndTheCameraQuestion) {
    // The stored method is the proximity sensor, so the middle segment (index 1) is selected.
    Preferences::shared().setString("proximitySensor", Key::pushUpDetectionMethod);
    auto& screen = show();
    EXPECT_EQ(segmentTitles(), (QStringList{"Face Detection", "Proximity Sensor", "None"}));
    EXPECT_EQ(screen.selectedSegment(), 1);
    EXPECT_FALSE(device->on);  // the probe switched the sensor off again
    // Choosing None (index 2) stores "none" without asking for the camera.
    screen.segmentChosen(2);
    EXPECT_EQ(cameraRequests, 0);
    EXPECT_EQ(Preferences::shared().string(Key::pushUpDetectionMethod), "none");
    cameraGranted = false;
    // Face Detection asks for the camera exactly once, and this time the answer is a refusal.
    screen.segmentChosen(0);
    dispatch::drain();
    EXPECT_EQ(cameraRequests, 1);
    // Refused: the denied alert, and the choice stays stored.
    ASSERT_NE(alert(), nullptr);
    EXPECT_EQ(alert()->actionTitles(), (QStringList{"Ok", "Open Permissions"}));
    EXPECT_EQ(Preferences::shared().string(Key::pushUpDetectionMethod), "faceDetection");
    EXPECT_TRUE(screen.footerText(Section::detection).startsWith("Plimset will use the camera"));
}

TEST_F(SettingsScreenTest, DeviceWithoutSensorsShowsNoDetectionSection) {
    // With neither sensor supported, the detection section has no segments, header or footer, and
    // no segment is selected even though faceDetection is stored.
    device->face = false;
    device->proximity = false;
    Preferences::shared().setString("faceDetection", Key::pushUpDetectionMethod);
    auto& screen = show();
    EXPECT_TRUE(segmentTitles().isEmpty());
    EXPECT_TRUE(screen.headerText(Section::detection).isEmpty());
    EXPECT_TRUE(screen.footerText(Section::detection).isEmpty());
    EXPECT_FALSE(screen.selectedSegment());
}

TEST_F(SettingsScreenTest, DeleteAllRunsOnlyWhenConfirmed) {
    auto& screen = show();
    // Row 1 of the data section is Delete All Workouts.
    screen.didSelectRow(Section::data, 1);
    dispatch::drain();
    ASSERT_NE(alert(), nullptr);
    EXPECT_EQ(alert()->alertTitle(), "Delete All Workouts");
    EXPECT_EQ(alert()->actionTitles(), (QStringList{"Keep", "Delete"}));
    // Keep closes the alert and runs nothing.
    alert()->tapAction("Keep");
    dispatch::drain();
    EXPECT_EQ(deleteAllRuns, 0);
    screen.didSelectRow(Section::data, 1);
    dispatch::drain();
    // Delete runs the deletion once, through the counted global-queue hook.
    alert()->tapAction("Delete");
    dispatch::drain();
    EXPECT_EQ(deleteAllRuns, 1);
}

TEST_F(SettingsScreenTest, DebugMenuRestoresOnceAtATimeAndReportsAFailure) {
    auto& screen = show();
    // Five taps on the navigation bar open the menu.
    for (int tap = 0; tap < 5; ++tap) ui::tap(navigation->navigationBar());
    dispatch::drain();
    ASSERT_NE(alert(), nullptr);
    EXPECT_EQ(alert()->alertTitle(), "Debug menu");
    EXPECT_EQ(alert()->actionTitles(), (QStringList{"Restore from Backup", "Remove push-ups from Backup", "Cancel"}));
    alert()->tapAction("Restore from Backup");
    dispatch::drain();
    screen.restoreFromBackup();  // while the first runs: nothing
    ASSERT_EQ(restoreDone.size(), 1u);
    EXPECT_TRUE(screen.isRestoringFromBackup());
    // Finishing the first restore with an error clears the running state, shows the error alert
    // and logs one event carrying the error's message.
    restoreDone[0](core::Error::make("test", 1, "offline"));
    dispatch::drain();
    EXPECT_FALSE(screen.isRestoringFromBackup());
    ASSERT_NE(alert(), nullptr);
    EXPECT_EQ(alert()->alertTitle(), "An Error Occurred");
    const auto events = analytics->events("serverRestoreBackupError");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].parameters, (nlohmann::json{{"error", "offline"}}));
    alert()->tapAction("Ok");
    dispatch::drain();
    screen.restoreFromBackup();  // may start again
    EXPECT_EQ(restoreDone.size(), 2u);
}

TEST_F(SettingsScreenTest, PhotoSheetOffersEditAndRemoveOnlyWithAPicture) {
    auto& screen = show();
    // Without a custom picture, the sheet offers only choosing a photo and cancelling.
    screen.circleImageButtonPressed();
    dispatch::drain();
    ASSERT_NE(alert(), nullptr);
    EXPECT_EQ(alert()->actionTitles(), (QStringList{"Choose Existing Photo", "Cancel"}));
    alert()->tapAction("Cancel");
    dispatch::drain();
    QImage picture(40, 40, QImage::Format_RGB32);
    picture.fill(Qt::red);
    // With a picture set, Edit and Remove are offered as well, and Remove clears the theme's
    // picture.
    Theme::shared().setCustomImage(picture);
    screen.circleImageButtonPressed();
    dispatch::drain();
    EXPECT_EQ(alert()->actionTitles(), (QStringList{"Choose Existing Photo", "Edit Photo", "Remove Photo", "Cancel"}));
    alert()->tapAction("Remove Photo");
    dispatch::drain();
    EXPECT_FALSE(Theme::shared().customImage());
}

// The counter preview is named by its count, and with a custom picture it has no small text above the count (not
// even an empty one): on the first appearance, on a later one, and after the picture is removed the text is back.
TEST_F(SettingsScreenTest, TheCounterPreviewWithACustomPictureIsNamedByItsCountAndHasNoExtraText) {
    QImage picture(40, 40, QImage::Format_RGB32);
    picture.fill(Qt::red);
    Theme::shared().setCustomImage(picture);
    auto& screen = show();
    // The QPointer becomes null if the preview is destroyed, which ASSERT_TRUE would catch.
    const QPointer<shell::PushUpButtonView> preview = screen.pushUpButtonView;
    ASSERT_TRUE(preview);
    const auto extraLabels = [&preview] { return preview->findChildren<QLabel*>(QStringLiteral("extraLabel")); };
    // The same checks run after the screen is first shown and again after it reappears from under
    // a pushed screen.
    for (const char* when : {"shown", "shown again"}) {
        SCOPED_TRACE(when);
        EXPECT_EQ(preview->accessibleName(), "0 push-ups");
        EXPECT_EQ(preview->extraLabel, nullptr);
        EXPECT_TRUE(extraLabels().isEmpty());
        navigation->pushViewController(std::make_unique<ui::ViewController>(), false);
        dispatch::drain();
        navigation->popViewController(false);
        dispatch::drain();
    }
    // Removing the picture brings back exactly one extra label reading "Push-Up", and the
    // preview's extraLabel field points at it.
    screen.removeCustomImage();
    dispatch::drain();
    ASSERT_EQ(extraLabels().size(), 1);
    EXPECT_EQ(extraLabels().front()->text(), "Push-Up");
    EXPECT_EQ(static_cast<QLabel*>(preview->extraLabel), extraLabels().front());
}

TEST_F(SettingsScreenTest, PicturesThatCannotBeUsedLeaveTheCurrentOne) {
    QImage current(30, 30, QImage::Format_RGB32);
    current.fill(Qt::blue);
    Theme::shared().setCustomImage(current);
    // It writes the bytes to a file in the test folder and returns the file's path.
    const auto write = [this](const char* name, const QByteArray& bytes) {
        const QString path = QString::fromStdString((folder.path() / name).string());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    };
    // There are three files that cannot be used: bytes that are no picture, a PGM header claiming
    // 9000 by 9000, and a 100 by 100 PGM header with no pixel data.
    const std::vector<std::pair<QString, QString>> cases = {
        {write("garbage.png", "not a picture at all"), "This file is not a picture Plimset can read."},
        {write("huge.pgm", "P5\n9000 9000\n255\n"), "This picture is too large. Please choose a smaller one."},
        {write("truncated.pgm", "P5\n100 100\n255\n"), "This file is not a picture Plimset can read."},
    };
    auto& screen = show();
    // For each file, the alert shows its message, Ok leaves only the settings screen in the
    // navigation, and the blue picture stays the theme's picture.
    for (const auto& [path, message] : cases) {
        pictureFile = path;
        screen.presentImagePicker();
        dispatch::drain();
        ASSERT_NE(alert(), nullptr) << path.toStdString();
        EXPECT_EQ(alert()->message(), message) << path.toStdString();
        alert()->tapAction("Ok");
        dispatch::drain();
        EXPECT_EQ(navigation->viewControllers().size(), 1u);
        ASSERT_TRUE(Theme::shared().customImage());
        EXPECT_EQ(Theme::shared().customImage()->pixel(0, 0), current.pixel(0, 0));
    }
    pictureFile.reset();  // cancelled: nothing happens
    screen.presentImagePicker();
    dispatch::drain();
    EXPECT_EQ(alert(), nullptr);
}

TEST_F(SettingsScreenTest, ChosenPictureIsCroppedToACircle) {
    // The green picture is 400 by 200, wider than it is tall, and is saved as the file the dialog
    // returns.
    QImage wide(400, 200, QImage::Format_RGB32);
    wide.fill(Qt::green);
    const QString path = QString::fromStdString((folder.path() / "wide.png").string());
    ASSERT_TRUE(wide.save(path));
    pictureFile = path;
    auto& screen = show();
    screen.presentImagePicker();
    dispatch::drain();
    auto* cropper = dynamic_cast<settings::ImageCropperViewController*>(navigation->topViewController());
    ASSERT_NE(cropper, nullptr);
    // With zoom 2 and a pan far past the edge, the cropper still keeps the picture covering the
    // circle.
    cropper->cropView()->setZoom(2.0);
    cropper->cropView()->pan({5000, 5000});  // far beyond the picture: it still covers the circle
    ui::tap(cropper->view()->findChild<QPushButton*>("cropChooseButton"));
    dispatch::drain();
    EXPECT_EQ(navigation->topViewController(), settingsScreen);
    ASSERT_TRUE(Theme::shared().customImage());
    const QImage stored = *Theme::shared().customImage();
    // The stored picture is square; its corner is transparent, its centre is green, and a point
    // two pixels below the top centre is opaque.
    EXPECT_EQ(stored.width(), stored.height());
    EXPECT_EQ(qAlpha(stored.pixel(0, 0)), 0);  // outside the round mask
    EXPECT_EQ(QColor(stored.pixel(stored.width() / 2, stored.height() / 2)), QColor(Qt::green));
    EXPECT_EQ(qAlpha(stored.pixel(stored.width() / 2, 2)), 255);  // the picture reaches the circle's edge
}

TEST_F(SettingsScreenTest, ThemeGridAppliesTheTappedThemeAndGoesBack) {
    // With no stored theme, the grid marks blue, which is the first item.
    Preferences::shared().removeValue(Key::themeColor);
    show();
    std::vector<std::string> applied;
    auto grid = std::make_unique<settings::ThemeCollectionViewController>(
        [&applied](ColorTheme theme) { applied.emplace_back(theme.rawValue()); });
    auto* themes = grid.get();
    navigation->pushViewController(std::move(grid), false);
    dispatch::drain();
    themes->view()->resize(390, 700);
    dispatch::drain();
    std::vector<std::string> order;
    for (const ColorTheme theme : themes->themes()) order.emplace_back(theme.rawValue());
    EXPECT_EQ(order, (std::vector<std::string>{"blue", "red", "teal", "pink", "green", "orange", "purple"}));
    EXPECT_EQ(themes->currentItem(), 0);  // no stored theme: blue carries the border
    // Each item's side is the view's width divided by 3.31 and truncated, so 390 / 3.31 = 117.8
    // gives items of 117 by 117.
    const int side = static_cast<int>(themes->view()->width() / 3.31);
    for (QPushButton* item : themes->items()) EXPECT_EQ(item->size(), QSize(side, side));
    // Tapping item 1 applies red and goes back to the settings screen.
    ui::tap(themes->items()[1]);
    dispatch::drain();
    EXPECT_EQ(applied, std::vector<std::string>{"red"});
    EXPECT_EQ(navigation->topViewController(), settingsScreen);
}

// "Rate Plimset" opens the review page and "Help Translate" the translation page, which is also logged; each row
// does its own and nothing else.
TEST_F(SettingsScreenTest, RateAndTranslateRowsOpenTheirPages) {
    int reviewPages = 0;
    std::vector<QString> links;
    // Both services count what they are asked to open.
    services.openReviewPage = [&] { ++reviewPages; };
    services.openLink = [&](const QString& link) { links.push_back(link); };
    auto& screen = show();
    const QStringList about = screen.rowTitles(Section::about);
    const int rate = static_cast<int>(about.indexOf("Rate Plimset"));
    const int translate = static_cast<int>(about.indexOf("Help Translate"));
    ASSERT_GE(rate, 0);
    ASSERT_GE(translate, 0);

    // Rate opens the review page only, with no link opened and no localizeHelper event.
    screen.didSelectRow(Section::about, rate);
    dispatch::drain();
    EXPECT_EQ(reviewPages, 1);
    EXPECT_TRUE(links.empty());
    EXPECT_TRUE(analytics->events("localizeHelper").empty());

    // Translate opens settings::translationPage once and logs one localizeHelper event, while the
    // review count stays at 1.
    screen.didSelectRow(Section::about, translate);
    dispatch::drain();
    EXPECT_EQ(reviewPages, 1);
    EXPECT_EQ(links, std::vector<QString>{QString::fromLatin1(settings::translationPage)});
    EXPECT_EQ(analytics->events("localizeHelper").size(), 1u);
}

}  // namespace

// The picture dialog opens on a folder, never with a folder's name in its file name field: the pictures folder
// when there is one, else the home folder.
TEST(PictureDialog, OpensOnAFolderThatExists) {
    // HOME and XDG_CONFIG_HOME point into a temporary home, and both variables are restored when
    // the scoped objects go out of scope.
    plimset::test::TemporaryFolder home;
    plimset::test::ScopedEnvironment homeVariable("HOME", home.path().string());
    plimset::test::ScopedEnvironment config("XDG_CONFIG_HOME", (home.path() / "config").string());
    const QString homeFolder = QString::fromStdString(home.path().string());
    EXPECT_EQ(settings::SettingsServices::pictureFolder(), homeFolder + "/") << "no pictures folder yet";
    // Once Pictures exists under the home folder it is chosen, with a trailing slash like the home
    // folder.
    std::filesystem::create_directories(home.path() / "Pictures");
    EXPECT_EQ(settings::SettingsServices::pictureFolder(), homeFolder + "/Pictures/");
}
