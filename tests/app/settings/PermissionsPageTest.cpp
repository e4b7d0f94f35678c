// The app's permissions page over the entries the layers register: the decision each shows, and that a change
// made there lets the next request through (or asks again), layer by layer. Also the "app-settings:" route to
// the page and the app icon's desktop entry.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <atomic>

#include "AnsweringPrompt.h"
#include "TestEnvironment.h"
#include "core/Analytics.h"
#include "dispatch/Clock.h"
#include "health/HealthKitSetupAssistant.h"
#include "health/screens/HealthSubsystem.h"
#include "healthstore/HealthStore.h"
#include "intents/Assistant.h"
#include "music/MusicLibrary.h"
#include "notifications/Center.h"
#include "reminders/screens/RemindersSubsystem.h"
#include "settings/screens/AppPermissionsViewController.h"
#include "shell/AppIconManager.h"
#include "shell/Registry.h"
#include "shell/Router.h"
#include "shell/ScriptRunner.h"
#include "shell/ShellSubsystem.h"
#include "ui/Application.h"
#include "ui/NavigationController.h"
#include "ui/Testing.h"
#include "ui/Window.h"
#include "workout/screens/WorkoutSubsystem.h"

namespace {

using settings::AppPermissionsViewController;

// Each test gets a fresh registry, an assistant backed by a folder, and a window whose root is a
// navigation holding the permissions page; permissions points at that page for the life of the
// window.
class PermissionsPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Entries registered by an earlier test would otherwise show up as rows on this page.
        shell::Registry::shared().clear();
        // install returns the assistant that was in place, which is kept so TearDown can put it
        // back.
        previousAssistant = intents::Assistant::install(std::make_shared<intents::FolderAssistant>(folder.path()));
        auto page = std::make_unique<AppPermissionsViewController>();
        permissions = page.get();
        window.setRootViewController(std::make_unique<ui::NavigationController>(std::move(page)));
        window.makeKeyAndVisible();
        // The page finishes its first layout before any test reads its rows.
        dispatch::drain();
    }
    void TearDown() override {
        // The availability flag is process-wide, so an unavailable setting left by one test would
        // carry into the next.
        healthstore::Store::setHealthDataAvailable(true);
        shell::Registry::shared().clear();
        intents::Assistant::install(previousAssistant);
        // Empty prompts replace the lambdas the tests install, because those lambdas capture
        // locals of a test that has finished.
        notifications::Center::current().setPrompt({});
        music::MusicLibrary::shared().setPrompt({});
        dispatch::drain();
    }

    // Taps "Ask Again", "Allow" or "Deny" of an entry, as the person would.
    void press(const QString& identifier, const char* action) {
        // Reloading first means the button found below belongs to the current rows, not to rows
        // built before the last change.
        permissions->reloadData();
        dispatch::drain();  // the rows of the last reading go
        // Buttons are found by object name, which is the entry's identifier followed by the action
        // suffix, for example "notifications-allow".
        auto* button = permissions->view()->findChild<QPushButton*>(identifier + QString::fromLatin1(action));
        ASSERT_NE(button, nullptr) << identifier.toStdString() << action;
        ASSERT_TRUE(button->isEnabled()) << identifier.toStdString() << action;
        ui::tap(button);
        dispatch::drain();
    }
    // It returns the text of the entry's decision label after a reload, or an empty string when
    // the page has no such row.
    QString shown(const QString& identifier) {
        permissions->reloadData();
        dispatch::drain();
        auto* label = permissions->view()->findChild<QLabel*>(identifier + QStringLiteral("-decision"));
        return label ? label->text() : QString();
    }

    plimset::test::TemporaryFolder folder{"permissionspage"};
    std::shared_ptr<intents::Assistant> previousAssistant;
    ui::Window window;
    AppPermissionsViewController* permissions = nullptr;
};

TEST_F(PermissionsPageTest, NotificationsAskAgainAfterAResetAndPassOnceAllowed) {
    reminders::registerNotificationPermission(shell::Registry::shared());
    auto& center = notifications::Center::current();
    int asked = 0;
    // The prompt counts each time the person would be asked, and it always answers no.
    center.setPrompt([&asked](std::function<void(bool)> answer) {
        ++asked;
        answer(false);
    });
    // The request drains the queue so the answer is in before returning; granted stays empty if
    // the callback never ran.
    const auto request = [&center] {
        std::optional<bool> granted;
        center.requestAuthorization(0, [&granted](bool ok, std::optional<core::Error>) { granted = ok; });
        dispatch::drain();
        return granted;
    };
    EXPECT_EQ(shown("notifications"), "Not Asked");
    // On the first request no decision exists yet, so the prompt is asked and its refusal is
    // stored.
    EXPECT_EQ(request(), false);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(shown("notifications"), "Denied");
    EXPECT_EQ(request(), false);
    EXPECT_EQ(asked, 1);  // kept: not asked again
    press("notifications", "-allow");
    // Once Allow is pressed on the page, the request passes without the prompt being asked.
    EXPECT_EQ(request(), true);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(shown("notifications"), "Allowed");
    press("notifications", "-reset");
    // After a reset the decision is gone again, so the prompt runs and refuses a second time.
    EXPECT_EQ(request(), false);
    EXPECT_EQ(asked, 2);  // asked again
}

TEST_F(PermissionsPageTest, HealthTypesHaveAnEntryEachAndAnAllowedTypeIsWritable) {
    const auto store = healthstore::Store::shared();
    ASSERT_TRUE(store);
    // The prompt gets an answer with default values and records each request it receives;
    // requested() reads that record below.
    auto prompt = std::make_shared<plimset::test::AnsweringPrompt>(healthstore::PermissionAnswer{});
    store->setPermissionPrompt(prompt);
    health::registerHealthPermissions(shell::Registry::shared());
    std::vector<QString> ids;
    for (const auto& entry : shell::Registry::shared().permissions()) ids.push_back(entry.identifier);
    // Registration adds seven health entries, and workout and bodyMass are among them.
    EXPECT_EQ(ids.size(), 7u);
    EXPECT_NE(std::find(ids.begin(), ids.end(), "health.workout"), ids.end());
    EXPECT_NE(std::find(ids.begin(), ids.end(), "health.bodyMass"), ids.end());

    // Deny and Allow on the page set the store's decision directly, as authorizationStatus then
    // shows.
    press("health.workout", "-deny");
    EXPECT_EQ(store->authorizationStatus(healthstore::ObjectType::workout),
              healthstore::AuthorizationStatus::sharingDenied);
    press("health.workout", "-allow");
    EXPECT_EQ(store->authorizationStatus(healthstore::ObjectType::workout),
              healthstore::AuthorizationStatus::sharingAuthorized);
    const auto requested = [&] {
        // done is set from the completion, which may run on another thread, so the loop keeps
        // draining until it sees the flag.
        std::atomic<bool> done = false;
        store->requestAuthorization({healthstore::ObjectType::workout}, {}, [&done](bool, auto) { done = true; });
        while (!done) dispatch::drain();
        // This is the number of requests the prompt has seen so far, which rises only when the
        // store actually asks.
        return prompt->requests().size();
    };
    EXPECT_EQ(requested(), 0u);  // allowed: nothing to ask
    EXPECT_EQ(shown("health.workout"), "Allowed");
    press("health.workout", "-reset");
    EXPECT_EQ(shown("health.workout"), "Not Asked");
    EXPECT_EQ(requested(), 1u);  // asked again
}

TEST_F(PermissionsPageTest, WithoutHealthRecordsEveryHealthEntryIsNotAvailableAndCannotBeChanged) {
    const auto store = healthstore::Store::shared();
    ASSERT_TRUE(store);
    health::registerHealthPermissions(shell::Registry::shared());
    // A decision to share workouts is stored while records are available, and it has to survive
    // the records going away.
    store->setDecision(healthstore::ObjectType::workout, healthstore::Store::Access::share, true);
    healthstore::Store::setHealthDataAvailable(false);
    // The assistant reads the same store; with records unavailable its status is notAvailable
    // whatever was decided.
    const health::HealthKitSetupAssistant assistant(store, "promptedForHealthKit2");
    EXPECT_EQ(assistant.status(), HealthAuthorizationStatus::notAvailable);
    for (const auto& entry : shell::Registry::shared().permissions()) {
        EXPECT_EQ(shown(entry.identifier), "Not Available") << entry.identifier.toStdString();
        // Every action button exists but is disabled, so nothing on the page can change a decision
        // while there are no records.
        for (const char* action : {"-reset", "-allow", "-deny"}) {
            auto* button = permissions->view()->findChild<QPushButton*>(entry.identifier + QString::fromLatin1(action));
            ASSERT_NE(button, nullptr);
            EXPECT_FALSE(button->isEnabled()) << entry.identifier.toStdString() << action;
        }
    }
    healthstore::Store::setHealthDataAvailable(true);
    EXPECT_EQ(shown("health.workout"), "Allowed");  // the kept answer is back with the records
    EXPECT_EQ(assistant.status(), HealthAuthorizationStatus::authorized);
}

// The page's header is drawn in line with the entries' titles (16 points in), not against the window's edge.
TEST_F(PermissionsPageTest, TheHeaderLinesUpWithTheEntriesTitles) {
    workout::registerMusicPermission(shell::Registry::shared());
    permissions->reloadData();
    dispatch::drain();
    auto* table = permissions->view()->findChild<QListWidget*>(QStringLiteral("permissionsTable"));
    ASSERT_NE(table, nullptr);
    // The first item of the table is the header row, and its rectangle bounds the scan.
    const QRect header = table->visualItemRect(table->item(0));
    const QImage drawn = table->viewport()->grab().toImage();
    int left = -1;
    // For each column from the left, the scan looks down the header's rows for a pixel whose gray
    // value exceeds 60; the first such column is where the text begins.
    for (int x = 0; x < header.width() && left < 0; ++x) {
        for (int y = header.top(); y <= header.bottom(); ++y) {
            if (qGray(drawn.pixel(x, y)) > 60) {
                left = x;
                break;
            }
        }
    }
    ASSERT_GE(left, 0) << "the header shows no text";
    // The accepted range runs from two points below the 16-point inset to four points above it.
    EXPECT_GE(left, 14);
    EXPECT_LE(left, 20);
}

// From the usual width down to the narrowest window: every decision is whole inside the window, and every
// title has the height its wrapped lines need.
TEST_F(PermissionsPageTest, EveryEntryFitsTheNarrowestWindow) {
    health::registerHealthPermissions(shell::Registry::shared());
    workout::registerMusicPermission(shell::Registry::shared());
    // 390 is the usual width, and the second pass repeats every check at the window's minimum
    // width; the height stays at 844.
    for (const int width : {390, ui::Window::minimumSize.width()}) {
        window.resize(width, 844);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();  // the list lays its rows out on its next turn, as after a resize
        // The page is reloaded after the resize so its rows are built for the new width; events
        // are then flushed again so their geometry is final before it is read.
        permissions->reloadData();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        for (const auto& entry : shell::Registry::shared().permissions()) {
            SCOPED_TRACE(std::to_string(width) + ": " + entry.identifier.toStdString());
            auto* cell = permissions->view()->findChild<QWidget*>(entry.identifier);
            auto* decision = permissions->view()->findChild<QLabel*>(entry.identifier + QStringLiteral("-decision"));
            ASSERT_NE(cell, nullptr);
            ASSERT_NE(decision, nullptr);
            // This is the decision's rectangle in window coordinates, and its right edge must fall
            // inside the window's last column.
            const QRect inWindow(decision->mapTo(&window, QPoint(0, 0)), decision->size());
            EXPECT_LE(inWindow.right(), window.width() - 1);
            EXPECT_GE(decision->width(), decision->sizeHint().width()) << "the decision is cut";
            QLabel* title = nullptr;
            // The title is the cell's label that is not the decision; if there were several such
            // labels, the last one found would be used.
            for (auto* label : cell->findChildren<QLabel*>())
                if (label != decision) title = label;
            ASSERT_NE(title, nullptr);
            EXPECT_GE(title->height(), title->heightForWidth(title->width())) << "the title's last line is cut";
            // The title ends at or before the point where the decision begins, so the two never
            // overlap.
            EXPECT_LE(title->geometry().right(), decision->geometry().left());
        }
    }
}

// The script command that puts in place what a person sets outside the app: the records gone, or a weight of
// their own in the records.
TEST(HealthRecordsScriptCommand, TakesUnavailableOrAWeightInPounds) {
    // The health-records command is registered with the script runner before parsing.
    health::registerScriptCommands();
    const auto parsed = shell::ScriptRunner::parse(
        "health-records unavailable\nhealth-records weight 185.5  # their own\n", "t.script");
    const auto* commands = std::get_if<std::vector<shell::ScriptCommand>>(&parsed);
    // When parsing fails, parsed holds the error message, and it is printed here.
    ASSERT_NE(commands, nullptr) << std::get<std::string>(parsed);
    ASSERT_EQ(commands->size(), 2u);
    EXPECT_EQ((*commands)[0].name, QStringLiteral("unavailable"));
    EXPECT_EQ((*commands)[1].name, QStringLiteral("weight"));
    EXPECT_EQ((*commands)[1].text, QStringLiteral("185.5"));
    // Each line is wrong in one way: no argument, an unknown keyword, an extra word after
    // unavailable, no weight, a non-number, zero, a negative value, a unit after the number, or a
    // different measure.
    for (const char* line :
         {"health-records\n", "health-records available\n", "health-records unavailable now\n",
          "health-records weight\n", "health-records weight heavy\n", "health-records weight 0\n",
          "health-records weight -80\n", "health-records weight 185 lb\n", "health-records height 70\n"}) {
        const auto wrong = shell::ScriptRunner::parse(line, "t.script");
        const auto* message = std::get_if<std::string>(&wrong);
        ASSERT_NE(message, nullptr) << line;
        EXPECT_EQ(*message, "t.script:1: health-records takes unavailable, or weight and a weight in pounds") << line;
    }
}

TEST_F(PermissionsPageTest, MusicLibraryAndAssistantFollowThePage) {
    workout::registerMusicPermission(shell::Registry::shared());
    shell::registerAssistantPermission(shell::Registry::shared());
    auto& library = music::MusicLibrary::shared();
    int asked = 0;
    // The library's prompt counts how often it asks and always allows.
    library.setPrompt([&asked](std::function<void(bool)> answer) {
        ++asked;
        answer(true);
    });
    press("music", "-deny");
    std::optional<music::AuthorizationStatus> status;
    // After Deny, the request returns denied without asking, because asked is still 1 after the
    // reset below.
    library.requestAuthorization([&status](music::AuthorizationStatus s) { status = s; });
    EXPECT_EQ(status, music::AuthorizationStatus::denied);
    press("music", "-reset");
    // After the reset, the request asks once, and the prompt's yes becomes authorized, which the
    // page then shows as Allowed.
    library.requestAuthorization([&status](music::AuthorizationStatus s) { status = s; });
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(status, music::AuthorizationStatus::authorized);
    EXPECT_EQ(shown("music"), "Allowed");

    const auto assistant = intents::Assistant::shared();
    // Allow followed by Deny leaves Deny, because the later press wins.
    press("assistant", "-allow");
    press("assistant", "-deny");
    // The answer arrives through a callback that may run on another thread, hence the atomic and
    // the drain loop; -1 means no answer yet.
    std::atomic<int> answer = -1;
    assistant->requestAuthorization([&answer](intents::AuthorizationStatus s) { answer = static_cast<int>(s); });
    while (answer < 0) dispatch::drain();
    EXPECT_EQ(answer, static_cast<int>(intents::AuthorizationStatus::denied));
    press("assistant", "-allow");
    // The value is reset to -1 so the loop waits for the new answer instead of seeing the earlier
    // one.
    answer = -1;
    assistant->requestAuthorization([&answer](intents::AuthorizationStatus s) { answer = static_cast<int>(s); });
    while (answer < 0) dispatch::drain();
    EXPECT_EQ(answer, static_cast<int>(intents::AuthorizationStatus::authorized));
    press("assistant", "-reset");
    EXPECT_EQ(shown("assistant"), "Not Asked");
}

TEST_F(PermissionsPageTest, AppSettingsLinkOpensThePageOverTheScreenInFront) {
    EXPECT_TRUE(Router::isAppSettingsLink("app-settings:"));
    // The check ignores case and allows text after the colon, but "app-settingsx:" is a different
    // scheme.
    EXPECT_TRUE(Router::isAppSettingsLink("App-Settings:org.plimset.app"));
    EXPECT_FALSE(Router::isAppSettingsLink("app-settingsx:"));
    // openAppSettings returns false while no page is registered, and SetUp cleared the registry.
    EXPECT_FALSE(Router::openAppSettings());  // no page registered
    shell::Registry::shared().registerScreen<AppPermissionsViewController>(
        "AppPermissionsViewController", [] { return std::make_unique<AppPermissionsViewController>(); });
    // The page in front already: nothing more opens.
    EXPECT_TRUE(Router::openAppSettings());
    // permissions is the page already at the root, so no second page is presented over it.
    EXPECT_EQ(permissions->presentedViewController(), nullptr);

    // Another screen in front (a sheet over the page's navigation): the page opens over that screen, in a
    // navigation of its own; once it is in front, nothing more opens.
    ui::ViewController* sheet = window.rootViewController()->present(std::make_unique<ui::ViewController>(), false);
    ASSERT_NE(sheet, nullptr);
    dispatch::drain();
    EXPECT_TRUE(Router::openAppSettings());
    dispatch::drain();
    // The new page comes wrapped in a navigation of its own, presented by the sheet.
    auto* opened = dynamic_cast<ui::NavigationController*>(sheet->presentedViewController());
    ASSERT_NE(opened, nullptr);
    EXPECT_NE(dynamic_cast<AppPermissionsViewController*>(opened->topViewController()), nullptr);
    // The opened page is a new one, not the page at the window's root.
    EXPECT_NE(opened->topViewController(), permissions);
    // A second call with that page in front presents nothing over the page or over its navigation.
    EXPECT_TRUE(Router::openAppSettings());
    dispatch::drain();
    EXPECT_EQ(opened->presentedViewController(), nullptr);
    EXPECT_EQ(opened->topViewController()->presentedViewController(), nullptr);
}

// The user's desktop entry: the main group's Icon key points at the theme's icon, every other line stays.
TEST(AppIconDesktopEntry, RewritesOnlyTheMainIconKeyAndReportsAFailedWrite) {
    // A temporary folder serves as the data home, and its applications folder holds the user's
    // entry.
    plimset::test::TemporaryFolder home{"desktopentry"};
    const QString name = AppIconManager::desktopIconName(ColorTheme::blue);
    const QString applications = QString::fromStdString((home.path() / "applications").string());
    ASSERT_TRUE(QDir().mkpath(applications));
    // The entry's file name is the blue theme's icon name followed by ".desktop".
    const QString entry = applications + "/" + name + ".desktop";
    {
        QFile file(entry);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The entry has two groups, each with an Icon key, and only the first group's key should
        // change.
        file.write(
            "[Desktop Entry]\nName=Plimset Pro\nIcon=old\nExec=plimset-pro %u\n\n"
            "[Desktop Action startWorkout]\nName=Start Workout\nIcon=keep\n");
    }
    // installIcons writes the theme icons under icons/hicolor/256x256/apps, and the red one is
    // checked.
    ASSERT_TRUE(AppIconManager::installIcons(home.path()));
    EXPECT_TRUE(QFile::exists(QString::fromStdString((home.path() / "icons/hicolor/256x256/apps").string()) + "/" +
                              AppIconManager::desktopIconName(ColorTheme::red) + ".png"));
    ASSERT_TRUE(AppIconManager::setDesktopEntryIcon(home.path(), AppIconManager::desktopIconName(ColorTheme::red)));
    QFile file(entry);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The red theme's icon name is expected to be the blue one with "-red" appended, while the
    // action group's Icon=keep and every other line stay unchanged.
    EXPECT_EQ(file.readAll(),
              "[Desktop Entry]\nName=Plimset Pro\nIcon=" + (name + "-red").toUtf8() +
                  "\nExec=plimset-pro %u\n\n[Desktop Action startWorkout]\nName=Start Workout\nIcon=keep\n");
    file.close();

    // An entry that cannot be written (a folder stands where the file goes): the change goes to the error sink,
    // and the window icon changes anyway.
    plimset::test::TemporaryFolder blocked{"desktopblocked"};
    // A folder with something inside is created at the entry's path, so no file can be written
    // there.
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString((blocked.path() / "applications").string()) + "/" + name +
                              ".desktop/inside"));
    EXPECT_FALSE(AppIconManager::setDesktopEntryIcon(blocked.path(), name));
    auto sink = std::make_shared<core::RecordingAnalyticsSink>();
    // Analytics events are recorded into sink until the previous sink is put back after setIcon.
    const auto previous = core::Analytics::shared().setSink(sink);
    ui::ApplicationDelegate delegate;
    // This is the application whose alternateIconName is checked after setIcon.
    ui::Application app(delegate);
    // The icon manager uses the blocked home only for this one setIcon call and then goes back to
    // its default.
    AppIconManager::setDesktopDataHome(blocked.path());
    AppIconManager::setIcon(ColorTheme::teal);
    AppIconManager::setDesktopDataHome(std::nullopt);
    core::Analytics::shared().setSink(previous);
    EXPECT_EQ(app.alternateIconName(), QString("AppIcon-teal"));
    EXPECT_EQ(sink->events().size(), 1u);
}

// The user's entry is a copy of the installed one with the theme's icon: an install made later (new paths) is
// what the copy holds at the next launch and at the next theme change, never the paths of the first install.
TEST(AppIconDesktopEntry, TheUsersCopyFollowsALaterInstallAndKeepsItsIcon) {
    plimset::test::TemporaryFolder home{"desktopcopy"};
    plimset::test::TemporaryFolder system{"desktopsystem"};
    // XDG_DATA_DIRS is saved and then pointed at the temporary system folder, so the installed
    // entry is looked up there; the old value is restored at the end.
    const QByteArray previousDirs = qgetenv("XDG_DATA_DIRS");
    qputenv("XDG_DATA_DIRS", QByteArray::fromStdString(system.path().string()));
    const QString file = AppIconManager::desktopIconName(ColorTheme::blue) + ".desktop";
    const QString installedFolder = QString::fromStdString((system.path() / "applications").string());
    ASSERT_TRUE(QDir().mkpath(installedFolder));
    // This writes the installed entry, truncating any old one, with the given program in Exec and
    // the blue icon.
    const auto install = [&](const QByteArray& program) {
        QFile installed(installedFolder + "/" + file);
        ASSERT_TRUE(installed.open(QIODevice::WriteOnly | QIODevice::Truncate));
        installed.write("[Desktop Entry]\nName=Plimset Pro\nIcon=" +
                        AppIconManager::desktopIconName(ColorTheme::blue).toUtf8() + "\nExec=" + program + " %u\n");
    };
    const auto copy = [&] {
        QFile entry(QString::fromStdString((home.path() / "applications").string()) + "/" + file);
        // An empty array means no copy exists at all.
        return entry.open(QIODevice::ReadOnly) ? entry.readAll() : QByteArray();
    };
    const auto expected = [](ColorTheme theme, const QByteArray& program) {
        return "[Desktop Entry]\nName=Plimset Pro\nIcon=" + AppIconManager::desktopIconName(theme).toUtf8() +
               "\nExec=" + program + " %u\n";
    };

    install("/opt/plimset-1/bin/plimset-pro");
    // refreshDesktopEntry succeeds but writes nothing while the user has no copy.
    ASSERT_TRUE(AppIconManager::refreshDesktopEntry(home.path()));
    EXPECT_EQ(copy(), QByteArray());  // no copy yet: the launch makes none
    // The first theme change makes the copy from the installed entry, with the red icon.
    ASSERT_TRUE(AppIconManager::setDesktopEntryIcon(home.path(), AppIconManager::desktopIconName(ColorTheme::red)));
    EXPECT_EQ(copy(), expected(ColorTheme::red, "/opt/plimset-1/bin/plimset-pro"));

    install("/usr/bin/plimset-pro");
    // With a copy present, a refresh rewrites it from the new install and keeps the red icon.
    ASSERT_TRUE(AppIconManager::refreshDesktopEntry(home.path()));
    EXPECT_EQ(copy(), expected(ColorTheme::red, "/usr/bin/plimset-pro"));
    install("/usr/local/bin/plimset-pro");
    // A theme change also reads the current install, giving the teal icon with the third program
    // path.
    ASSERT_TRUE(AppIconManager::setDesktopEntryIcon(home.path(), AppIconManager::desktopIconName(ColorTheme::teal)));
    EXPECT_EQ(copy(), expected(ColorTheme::teal, "/usr/local/bin/plimset-pro"));
    qputenv("XDG_DATA_DIRS", previousDirs);
}

}  // namespace
