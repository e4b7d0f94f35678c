// The export screen (stored choices, menus, the export handed to the share sheet) and the share card.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <fstream>
#include <functional>

#include "Pictures.h"
#include "TestEnvironment.h"
#include "WorkoutStoreFixture.h"
#include "controls/PushUpButtonView.h"
#include "controls/ShareService.h"
#include "controls/ViewHelpers.h"
#include "core/Analytics.h"
#include "shell/EmailPresenter.h"
#include "shell/Registry.h"
#include "stats/ExportService.h"
#include "stats/screens/ExportScreens.h"
#include "stats/screens/ExportTableViewCell.h"
#include "stats/screens/ExportTableViewController.h"
#include "stats/screens/ShareView.h"
#include "ui/AlertController.h"
#include "ui/NavigationController.h"
#include "ui/Resources.h"
#include "ui/ShareSheet.h"
#include "ui/Testing.h"
#include "ui/Window.h"

namespace {

using Row = stats::ExportScreenModel::Row;
using Key = Preferences::PreferenceType;

// Repeats the round three times because one step can queue work for another, for example a drained
// task posting an event or an event deferring a deletion, so the test looks only after that work
// is done.
void settle() {
    for (int i = 0; i < 3; ++i) {
        dispatch::drain();
        QCoreApplication::processEvents();
        ui::flushDeferredDeletes();
    }
}

// Each test gets a recording analytics sink and the registered export screens. open() builds the
// export screen the way the app shows it, and the helpers read a row's detail text or pick a menu
// entry by its text.
class ExportScreenTest : public WorkoutStoreFixture {
protected:
    void SetUp() override {
        WorkoutStoreFixture::SetUp();
        analytics_ = std::make_shared<core::RecordingAnalyticsSink>();
        // setSink hands back the sink it replaces; that sink is kept so TearDown can put it back.
        previousSink_ = core::Analytics::shared().setSink(analytics_);
        stats::registerExportScreens(shell::Registry::shared());
    }
    // The window goes first, and its deferred deletions are settled while this test's sink is
    // still installed, so anything logged while screens are torn down lands in the recording sink
    // and not in the restored one.
    void TearDown() override {
        window_.reset();
        settle();
        core::Analytics::shared().setSink(previousSink_);
        shell::ShareService::install(nullptr);
        WorkoutStoreFixture::TearDown();
    }

    // A new export screen in the window, as the app shows it.
    stats::ExportTableViewController* open() {
        // Drops any earlier window and lets its deletion finish, so only the new screen is on show
        // when it reads the stored choices.
        window_.reset();
        settle();
        // Exports go to home/exports, the folder that later tests check for emptiness or block
        // with a file.
        stats::ExportTableViewController::Dependencies dependencies{
            Preferences::shared(), *workouts, shell::ShareService::shared(), home.path() / "exports"};
        // The returned raw pointer is owned by the navigation controller inside window_, so it
        // stays valid only until the next open() or TearDown.
        auto screen = std::make_unique<stats::ExportTableViewController>(dependencies);
        auto* made = screen.get();
        window_ = std::make_unique<ui::Window>();
        window_->setRootViewController(std::make_unique<ui::NavigationController>(std::move(screen)));
        window_->makeKeyAndVisible();
        settle();
        return made;
    }

    static QString detail(stats::ExportTableViewController* screen, Row row) {
        return screen->cell(row)->detailLabel->text();
    }
    static void choose(stats::ExportTableViewController* screen, Row row, const QString& entry) {
        // Tapping the row's button opens its menu; the menu is closed before the action is
        // triggered so no open menu is left over the screen.
        ui::tap(screen->cell(row)->button);
        for (QAction* action : screen->cell(row)->menu->actions()) {
            if (action->text() == entry) {
                screen->cell(row)->menu->close();
                action->trigger();
                return;
            }
        }
        // Records the failure without stopping the test, so the checks that follow still report
        // what the screen shows.
        ADD_FAILURE() << "no menu entry " << entry.toStdString();
    }

    std::unique_ptr<ui::Window> window_;
    std::shared_ptr<core::RecordingAnalyticsSink> analytics_;
    std::shared_ptr<core::AnalyticsSink> previousSink_;
};

TEST_F(ExportScreenTest, ChoicesStartStoredAndTheIntervalAlwaysStartsAtWorkouts) {
    auto* screen = open();
    EXPECT_EQ(detail(screen, Row::dateRange), "Lifetime");
    EXPECT_EQ(detail(screen, Row::exportOption), "JSON");
    EXPECT_EQ(detail(screen, Row::interval), "Workouts");
    EXPECT_EQ(screen->cell(Row::dateRange)->titleLabel->text(), "Date Range");
    EXPECT_EQ(screen->exportCell()->titleLabel->text(), "Export");

    // Each step picks one entry and then gives the three detail texts and the two stored
    // preferences expected afterwards. Format entries are chosen as "csv" and "json" but shown as
    // "CSV" and "JSON".
    struct Step {
        Row row;
        QString entry;
        QString dateRange, format, interval;
        std::optional<std::string> storedRange, storedFormat;
    };
    // storedRange stays nullopt in the first step: the screen shows "Lifetime" while the
    // preference is still unset, so a choice is written only once it is made. Choosing "Months"
    // changes neither stored value.
    const Step steps[] = {
        {Row::exportOption, "csv", "Lifetime", "CSV", "Workouts", std::nullopt, "csv"},
        {Row::dateRange, "Last 14 Days", "Last 14 Days", "CSV", "Workouts", "last14Days", "csv"},
        {Row::interval, "Months", "Last 14 Days", "CSV", "Months", "last14Days", "csv"},
        {Row::exportOption, "json", "Last 14 Days", "JSON", "Months", "last14Days", "json"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.entry.toStdString());
        choose(screen, s.row, s.entry);
        EXPECT_EQ(detail(screen, Row::dateRange), s.dateRange);
        EXPECT_EQ(detail(screen, Row::exportOption), s.format);
        EXPECT_EQ(detail(screen, Row::interval), s.interval);
        EXPECT_EQ(Preferences::shared().string(Key::exportDateRange), s.storedRange);
        EXPECT_EQ(Preferences::shared().string(Key::exportOption), s.storedFormat);
    }
    // A new screen reads the stored choices back; the interval is not stored.
    screen = open();
    EXPECT_EQ(detail(screen, Row::dateRange), "Last 14 Days");
    EXPECT_EQ(detail(screen, Row::exportOption), "JSON");
    EXPECT_EQ(detail(screen, Row::interval), "Workouts");
}

// The menu's entries must appear in this exact order. Tapping the row highlights it and opens the
// menu; the highlight is checked again after time moves on.
TEST_F(ExportScreenTest, AMenuListsEveryChoiceAndTheRowLightsUpBriefly) {
    auto* screen = open();
    QStringList entries;
    for (QAction* action : screen->cell(Row::dateRange)->menu->actions()) entries << action->text();
    EXPECT_EQ(entries, (QStringList{"Today", "Yesterday", "Last 7 Days", "Last 14 Days", "Last 30 Days", "Last 90 Days",
                                    "Lifetime"}));
    ui::tap(screen->cell(Row::dateRange)->button);
    EXPECT_TRUE(screen->cell(Row::dateRange)->isHighlighted());
    EXPECT_TRUE(screen->cell(Row::dateRange)->menu->isVisible());
    screen->cell(Row::dateRange)->menu->close();
    // Moves the manual clock 0.3 seconds on, and settle() then runs whatever was waiting on it; by
    // then the row is no longer highlighted.
    dispatch::manualClock().advance(0.3);
    settle();
    EXPECT_FALSE(screen->cell(Row::dateRange)->isHighlighted());
}

// Each option's current choice is drawn in the dark grey (85, 85, 85) of the app's other secondary values on rows
// (the leaderboard's counts), not in the platform's grey; read from the drawn pixels.
TEST_F(ExportScreenTest, TheChoicesAreDrawnInTheAppsDarkGrey) {
    auto* screen = open();
    // One rendering of the whole window, from which each label's region is sampled.
    const QImage picture = ui::renderImage(window_.get());
    for (const Row row : {Row::dateRange, Row::exportOption, Row::interval}) {
        QLabel* label = screen->cell(row)->detailLabel;
        SCOPED_TRACE(label->text().toStdString());
        // At least 16 pixels inside the label must be near the app's dark grey and none near the
        // platform grey, so a label drawn in the wrong grey fails even if its text is right.
        EXPECT_GT(plimset::test::pixelsLike(picture, window_.get(), label, shell::darkGray, 6), 15);
        EXPECT_EQ(plimset::test::pixelsLike(picture, window_.get(), label, QColor(142, 142, 147), 6), 0);
    }
}

// No workouts are inserted, so the lifetime range is empty; the export must still reach the share
// sheet as a file.
TEST_F(ExportScreenTest, ExportOffersTheFileOnTheShareSheetEvenWhenTheRangeIsEmpty) {
    auto* screen = open();
    choose(screen, Row::exportOption, "csv");
    ui::tap(screen->exportCell());
    settle();
    auto* sheet = dynamic_cast<ui::ShareSheet*>(ui::topViewController(window_->rootViewController()));
    ASSERT_NE(sheet, nullptr);
    // Exporting logs exportData exactly once; share is a separate event that this path does not
    // log.
    EXPECT_EQ(analytics_->events("exportData").size(), 1u);
    EXPECT_TRUE(analytics_->events("share").empty());
    for (const QString& kind : shell::ShareService::excludedActivityTypes())
        EXPECT_FALSE(sheet->activities().contains(kind));
    // Fixes the count of excluded activity kinds at eight, so adding or dropping one fails here as
    // well as in the loop above.
    EXPECT_EQ(shell::ShareService::excludedActivityTypes().size(), 8);

    const auto saved = home.path() / "saved.csv";
    ASSERT_TRUE(sheet->saveTo(saved));
    QFile file(QString::fromStdString(saved.string()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_TRUE(text.startsWith(QByteArray(stats::ExportService::kCSVHeader.data(),
                                           static_cast<qsizetype>(stats::ExportService::kCSVHeader.size()))));
    // Even with no workouts the CSV holds the header and a final line with a zero and empty
    // fields, checked by its exact ending.
    EXPECT_TRUE(text.endsWith(",0,,,,,,,,\n")) << text.toStdString();
    settle();
    // The sheet went and took its working copy with it.
    EXPECT_TRUE(std::filesystem::is_empty(home.path() / "exports"));
}

// A plain file put where the exports folder should be means the folder cannot be created.
TEST_F(ExportScreenTest, AFailedExportShowsTheAlertAndKeepsTheScreen) {
    auto* screen = open();
    // The export folder cannot be made: a file stands where it should be.
    std::filesystem::remove_all(home.path() / "exports");
    QFile blocker(QString::fromStdString((home.path() / "exports").string()));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    ui::tap(screen->exportCell());
    settle();
    auto* alert = dynamic_cast<ui::AlertController*>(ui::topViewController(window_->rootViewController()));
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->alertTitle(), "Export Failed");
    EXPECT_TRUE(alert->message().startsWith("Please try again later. No file for the export"));
    EXPECT_EQ(alert->actionTitles(), QStringList{"Ok"});
    // exportData is logged only for an export that produced a file, so a failure logs nothing.
    EXPECT_TRUE(analytics_->events("exportData").empty());
}

TEST_F(ExportScreenTest, TheSheetOffersMailOnlyForAFileAndOnlyWithAMailProgram) {
    const auto file = home.path() / "PushUps.csv";
    {
        QFile f(QString::fromStdString(file.string()));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("header\n");
    }
    // Each case builds a sheet, sets a mail program or none and an exclusion list, then compares
    // the offered activities; sendByMail must succeed exactly when "mail" is offered.
    struct Case {
        const char* name;
        std::function<std::unique_ptr<ui::ShareSheet>()> make;
        std::optional<QString> mailProgram;
        QStringList excluded;
        QStringList offered;
    };
    const auto text = [] { return std::make_unique<ui::ShareSheet>(QStringLiteral("text")); };
    const auto shared = [file] { return std::make_unique<ui::ShareSheet>(ui::ShareSheet::File{file, false}); };
    // Mail needs all three: a file, a mail program, and "mail" not excluded. In the last case
    // excluding "print" changes nothing in the offered list.
    const Case cases[] = {
        {"text", text, QStringLiteral("/bin/true"), {}, {"copy", "save"}},
        {"file", shared, QStringLiteral("/bin/true"), {}, {"copy", "save", "mail"}},
        {"file without mail program", shared, std::nullopt, {}, {"copy", "save"}},
        {"file, mail excluded", shared, QStringLiteral("/bin/true"), {"mail", "print"}, {"copy", "save"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto sheet = c.make();
        sheet->setMailProgram(c.mailProgram);
        sheet->setExcludedActivityTypes(c.excluded);
        EXPECT_EQ(sheet->activities(), c.offered);
        EXPECT_EQ(sheet->sendByMail(), c.offered.contains("mail"));
    }
    // The save dialog proposes a name no file has: a second save gets a new one.
    auto sheet = shared();
    sheet->setSaveFolder(home.path() / "saved");
    // The chooser accepts whatever name it is offered, so the two saves show the numbering: the
    // first writes PushUps.csv, and because that file now exists the second is offered "PushUps
    // 2.csv".
    sheet->setSaveChooser([](QWidget*, const std::filesystem::path& proposed) { return proposed; });
    const auto first = sheet->saveToFile();
    const auto second = sheet->saveToFile();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->filename(), "PushUps.csv");
    EXPECT_EQ(second->filename(), "PushUps 2.csv");
}

// The sheet offers Mail by the very test the feedback mail uses (an application of the desktop takes mail links),
// not by the mail program's presence alone: where no program would take the mail, there is no Mail to choose.
TEST_F(ExportScreenTest, TheSheetOffersMailOnlyWhereTheFeedbackMailCouldBeSent) {
    // The XDG data, system and config folders are pointed into a temporary desktop, so only the
    // applications folder made here decides whether anything takes mail links.
    const plimset::test::TemporaryFolder desktop("plimset-export-mailto");
    const plimset::test::ScopedEnvironment data("XDG_DATA_HOME", (desktop.path() / "data").string());
    const plimset::test::ScopedEnvironment dirs("XDG_DATA_DIRS", (desktop.path() / "system").string());
    const plimset::test::ScopedEnvironment config("XDG_CONFIG_HOME", (desktop.path() / "config").string());
    std::filesystem::create_directories(desktop.path() / "data" / "applications");
    // The share service's mail check is swapped for the feedback mail's own check, so both answer
    // from the same desktop entries.
    shell::ShareService::setMailCheck([] { return EmailPresenter().canSendMail(); });
    // false runs first: the desktop entry is written only in the second pass and stays there, so
    // reversing the order would leave a handler in both passes.
    for (const bool handler : {false, true}) {
        SCOPED_TRACE(handler ? "a mail program takes mail links" : "no program takes mail links");
        if (handler) {
            std::ofstream(desktop.path() / "data" / "applications" / "mailer.desktop")
                << "[Desktop Entry]\nType=Application\nName=Mailer\nExec=mailer %u\n"
                   "MimeType=x-scheme-handler/mailto;\n";
        }
        auto* screen = open();
        ui::tap(screen->exportCell());
        settle();
        auto* sheet = dynamic_cast<ui::ShareSheet*>(ui::topViewController(window_->rootViewController()));
        ASSERT_NE(sheet, nullptr);
        // With a mail program that can always run, only the mail-link check decides whether Mail
        // is offered.
        sheet->setMailProgram(QStringLiteral("/bin/true"));
        EXPECT_EQ(EmailPresenter().canSendMail(), handler);
        EXPECT_EQ(sheet->activities().contains(ui::ShareSheet::mailActivity), handler);
        // The Mail button in the sheet's view must follow the same answer as the activity list.
        EXPECT_EQ(static_cast<bool>(ui::findControl(sheet->view(), QStringLiteral("shareMail"))), handler)
            << "the sheet's buttons";
    }
    shell::ShareService::setMailCheck({});
}

// A mail program that cannot be started is not the end of it in silence: an alert over the sheet says so, and the
// sheet goes with it, telling its completion that nothing was sent.
TEST_F(ExportScreenTest, AMailProgramThatCannotBeStartedIsNamedInAnAlert) {
    auto* screen = open();
    ui::tap(screen->exportCell());
    settle();
    auto* sheet = dynamic_cast<ui::ShareSheet*>(ui::topViewController(window_->rootViewController()));
    ASSERT_NE(sheet, nullptr);
    std::vector<std::pair<QString, bool>> heard;
    sheet->setCompletion(
        [&heard](const QString& activity, bool completed) { heard.emplace_back(activity, completed); });
    // A path that does not exist in the test's home, so starting the mail program fails.
    sheet->setMailProgram(QString::fromStdString((home.path() / "no-such-mail-helper").string()));
    EXPECT_FALSE(sheet->sendByMail());
    settle();
    auto* alert = dynamic_cast<ui::AlertController*>(ui::topViewController(window_->rootViewController()));
    ASSERT_NE(alert, nullptr) << "the person is told";
    EXPECT_EQ(alert->alertTitle(), "Cannot Open Mail");
    // The alert names only the file name of the helper and the exported file, PushUps.json, since
    // the stored format is JSON by default.
    EXPECT_EQ(alert->message(),
              "The desktop's mail helper (no-such-mail-helper) could not be started to send "
              "PushUps.json.");
    EXPECT_TRUE(heard.empty()) << "the sheet waits for the person to read it";
    ASSERT_TRUE(alert->tapAction("OK"));
    settle();
    // Only after OK does the completion hear exactly once, as mail not completed, and both the
    // alert and the sheet are gone, leaving the export screen on top.
    EXPECT_EQ(heard, (std::vector<std::pair<QString, bool>>{{ui::ShareSheet::mailActivity, false}}));
    EXPECT_EQ(ui::topViewController(window_->rootViewController()), screen);
}

// A file handed to the mail program stays held in the export folder for it, so the next export's file there is
// "PushUps 2.json"; the person is still offered the plain name, numbered only against the folder saved to.
TEST_F(ExportScreenTest, AfterAMailExportTheNextSaveProposesThePlainName) {
    auto* screen = open();
    ui::tap(screen->exportCell());
    settle();
    auto* mailed = dynamic_cast<ui::ShareSheet*>(ui::topViewController(window_->rootViewController()));
    ASSERT_NE(mailed, nullptr);
    mailed->setMailProgram(QStringLiteral("/bin/true"));
    // /bin/true starts and exits cleanly, so the mail hand-off succeeds and the file stays in the
    // export folder.
    ASSERT_TRUE(mailed->sendByMail());
    settle();
    EXPECT_TRUE(std::filesystem::exists(home.path() / "exports" / "PushUps.json")) << "held for the mail program";

    ui::tap(screen->exportCell());
    settle();
    auto* sheet = dynamic_cast<ui::ShareSheet*>(ui::topViewController(window_->rootViewController()));
    ASSERT_NE(sheet, nullptr);
    auto* preview = ui::findControl<QLabel>(sheet->view(), QStringLiteral("sharePreview"));
    ASSERT_NE(preview, nullptr);
    // The preview shows the plain name even though this export's own file sits next to the one
    // still held for mail.
    EXPECT_EQ(preview->text(), "PushUps.json");
    std::filesystem::path proposed;
    sheet->setSaveFolder(home.path() / "empty");
    // The chooser records the name it was offered and returns no path, as if the person cancelled,
    // so saveToFile reports nothing saved.
    sheet->setSaveChooser([&proposed](QWidget*, const std::filesystem::path& offered) {
        proposed = offered;
        return std::optional<std::filesystem::path>();
    });
    EXPECT_FALSE(sheet->saveToFile());
    EXPECT_EQ(proposed, home.path() / "empty" / "PushUps.json");
}

// The share card tests reuse the export fixture: its window, analytics sink and registered
// screens.
class ShareCardTest : public ExportScreenTest {};

TEST_F(ShareCardTest, TheCountsWordTheStreakLineAndTheOffScreenPicture) {
    struct Case {
        int count;
        const char* word;
        std::optional<QString> streak;
        bool streakShown;
    };
    // A count of 1 takes the singular word. A missing streak hides the label, while an empty
    // streak string still shows it.
    const Case cases[] = {
        {0, "Push-Ups", std::nullopt, false},
        {1, "Push-Up", QString("3 Day Streak"), true},
        {2, "Push-Ups", QString(), true},
        {1000, "Push-Ups", QString("Longest streak yet, 12 days in a row"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        auto card = stats::ShareView::loadFromNib();
        // Date and duration are passed as ready text and must come out unchanged on their labels.
        card->configure(c.count, "March 05, 2024", "12:34", c.streak);
        EXPECT_EQ(card->pushUpButton->repLabel->text(), QString::number(c.count));
        ASSERT_NE(card->pushUpButton->extraLabel, nullptr);
        EXPECT_EQ(card->pushUpButton->extraLabel->text(), c.word);
        EXPECT_EQ(card->dateLabel->text(), "March 05, 2024");
        EXPECT_EQ(card->durationLabel->text(), "12:34");
        EXPECT_EQ(!card->streakLabel->isHidden(), c.streakShown);
        if (c.streak) {
            EXPECT_EQ(card->streakLabel->text(), *c.streak);
        }
        // Never in a window, it still renders at its own size.
        const QImage picture = shell::renderImage(card.get());
        // Dividing by the device pixel ratio gives the logical size, so the check holds at any
        // screen scaling.
        EXPECT_EQ(picture.size() / picture.devicePixelRatio(), QSize(200, 200));
        // Samples a pixel near the corner, where the card's background colour must be drawn even
        // off screen.
        EXPECT_EQ(picture.pixelColor(2, 2), QColor(0, 18, 41));
    }
}

TEST_F(ShareCardTest, SharingACardPresentsThePictureAndLogsShareOnce) {
    auto* screen = open();
    // The share service builds the card as a ShareView, the same view checked in the test above.
    auto card = shell::ShareService::shared()->makeWorkoutCard(25, "Tue, Mar 05", "5:00", std::nullopt);
    ASSERT_NE(dynamic_cast<stats::ShareView*>(card.get()), nullptr);
    shell::ShareService::shared()->share(card.get(), screen, nullptr);
    settle();
    auto* sheet = dynamic_cast<ui::ShareSheet*>(ui::topViewController(window_->rootViewController()));
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(analytics_->events("share").size(), 1u);
    // Cancelling takes the sheet away without logging share a second time; share is counted once,
    // when the sheet is presented.
    sheet->cancel();
    settle();
    EXPECT_EQ(analytics_->events("share").size(), 1u);
    EXPECT_EQ(ui::topViewController(window_->rootViewController()), screen);
}

}  // namespace
