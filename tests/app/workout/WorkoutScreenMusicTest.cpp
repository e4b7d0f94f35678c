// The workout screen's music strip over the music library on a fake folder's song list, the app's player
// (silent) and a fake desktop for Spotify.

#include <QPushButton>
#include <filesystem>

#include "TestEnvironment.h"
#include "WorkoutScreenFixture.h"
#include "controls/ScrollingLabel.h"
#include "music/DesktopUrls.h"
#include "music/MusicLibrary.h"
#include "shell/Registry.h"
#include "shell/Router.h"
#include "ui/AlertController.h"
#include "workout/MusicCoordinator.h"

namespace plimset::test {
namespace {

using music::MediaItem;
using music::PlaybackState;
using workout::MusicCoordinator;

// canOpen is true only when installed is set and the URL starts with "spotify:" (rfind at 0 is a
// prefix test). open records every URL and reports success whether or not installed is set.
class FakeDesktop final : public music::DesktopUrls {
public:
    bool installed = false;
    std::vector<std::string> opened;
    bool canOpen(const std::string& url) const override { return installed && url.rfind("spotify:", 0) == 0; }
    bool open(const std::string& url) override {
        opened.push_back(url);
        return true;
    }
};

class WorkoutScreenMusicTest : public WorkoutScreenFixture {
protected:
    void SetUp() override {
        WorkoutScreenFixture::SetUp();
        folder = temporary.path();
        // A library of the test's own, kept in the temporary folder with its answer file there
        // too, and authorized from the start.
        library = std::make_unique<music::MusicLibrary>(folder, folder / "auth.json");
        library->setAuthorizationStatus(music::AuthorizationStatus::authorized);
        // The song store reads a copy of songs each time and drops any list it is asked to keep.
        store = std::make_unique<workout::AppleMusicSongStore>([this] { return std::optional(songs); },
                                                               [](workout::SongList&) {});
    }

    Screen* presentWithMusic() {
        Screen::Dependencies made = dependencies();
        // The coordinator uses the app's music service over this library and the silent player,
        // plus the desktop service over the fake desktop. That service's permission question is
        // always answered no. The chosen service is read from and written to stored.
        made.makeMusicCoordinator = [this](workout::MusicCoordinatorDelegate* delegate) {
            return MusicCoordinator::make(
                delegate,
                {workout::AppleMusicService::make(dispatch::Queue::main(), {*store, player, *library, {}}),
                 workout::SpotifyService::make({desktop, [](std::function<void(bool)> answer) { answer(false); }}),
                 [this] { return stored; }, [this](long long value) { stored = value; }});
        };
        Screen* shown = present(std::move(made));
        dispatch::drain();
        return shown;
    }

    void tapControl(const char* name) {
        ui::tap(ui::findControl(screen->view(), name));
        dispatch::drain();
    }

    plimset::test::TemporaryFolder temporary{"workout-music"};
    std::filesystem::path folder;
    std::unique_ptr<music::MusicLibrary> library;
    std::unique_ptr<workout::AppleMusicSongStore> store;
    music::MusicPlayer player{music::MusicPlayer::silentOutput()};
    // The first song carries markup in both artist and title; the second has no artist.
    workout::SongList songs{MediaItem{"/1.wav", std::string("<b>Band</b>"), std::string("First & <i>Only</i>")},
                            MediaItem{"/2.wav", std::nullopt, std::string("Second")}};
    FakeDesktop desktop;
    long long stored = 0;
};

TEST_F(WorkoutScreenMusicTest, ShowsTheSongAsPlainTextAndPlaysPausesAndSkips) {
    presentWithMusic();
    // The scrolling title draws its text as it stands: never as markup.
    ASSERT_EQ(ui::findControl(screen->view(), "songTitleLabel"), screen->songTitleLabel);
    // Shown character for character, with the markup left as text.
    EXPECT_EQ(screen->songTitleLabel->text(), "First & <i>Only</i>");
    EXPECT_EQ(label("artistLabel"), "<b>Band</b>");
    // The desktop is not installed, so there is no second service to switch to.
    EXPECT_FALSE(screen->musicServiceButton->isVisibleTo(screen->view()));
    EXPECT_EQ(player.playbackState(), PlaybackState::stopped);

    tapControl("playPauseButton");
    EXPECT_EQ(player.playbackState(), PlaybackState::playing);
    EXPECT_EQ(screen->playPauseButton->accessibleName(), "Pause");
    EXPECT_EQ(analytics->events("playMusic").size(), 1u);

    tapControl("skipToNextButton");
    EXPECT_EQ(screen->songTitleLabel->text(), "Second");
    // A song with no artist shows an empty label.
    EXPECT_EQ(label("artistLabel"), "");

    tapControl("playPauseButton");
    EXPECT_EQ(player.playbackState(), PlaybackState::paused);
    EXPECT_EQ(screen->playPauseButton->accessibleName(), "Play");
    EXPECT_EQ(analytics->events("pauseMusic").size(), 1u);
}

TEST_F(WorkoutScreenMusicTest, TouchingTheMusicNeverStartsARest) {
    presentWithMusic();
    for (const char* control : {"playPauseButton", "skipToNextButton", "skipToPreviousButton"}) {
        tap();
        // A push-up first, then the music control, then one second past the inactivity delay: the
        // screen must still show no rest.
        tapControl(control);
        advance(Screen::inactivityDelay + 1);
        dispatch::drain();
        EXPECT_EQ(screen->restViewController(), nullptr) << control;
    }
}

TEST_F(WorkoutScreenMusicTest, TheServiceSheetSwitchesToSpotify) {
    desktop.installed = true;
    presentWithMusic();
    tapControl("mediaPickerButton");
    auto* sheet = dynamic_cast<ui::AlertController*>(screen->presentedViewController());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->alertTitle(), "Music");
    EXPECT_EQ(sheet->message(), "Choose your music service");
    EXPECT_EQ(sheet->style(), ui::AlertController::Style::actionSheet);
    EXPECT_EQ(sheet->actionTitles(), (QStringList{"Music Library", "Spotify", "Cancel"}));
    // The first two actions carry pictures and Cancel has none.
    EXPECT_FALSE(sheet->actions()[0].image.isNull());
    // The music library's picture is the library's own (a note over a folder, in greys and the app's navy), not a
    // phone service's red tile: no pixel of it is a strong red.
    const QImage library = sheet->actions()[0].image.convertToFormat(QImage::Format_ARGB32);
    int reds = 0;
    for (int y = 0; y < library.height(); ++y) {
        for (int x = 0; x < library.width(); ++x) {
            const QColor pixel = library.pixelColor(x, y);
            // A visible pixel with red over 180 and green under 120 counts as strong red.
            if (pixel.alpha() > 128 && pixel.red() > 180 && pixel.green() < 120) ++reds;
        }
    }
    EXPECT_EQ(reds, 0);
    EXPECT_FALSE(sheet->actions()[1].image.isNull());
    EXPECT_TRUE(sheet->actions()[2].image.isNull());
    ASSERT_TRUE(sheet->tapAction("Spotify"));
    dispatch::drain();
    // Choosing the second service writes 1 to stored and opens the desktop's URL, which passes
    // canOpen's prefix test.
    EXPECT_EQ(stored, 1);
    EXPECT_EQ(desktop.opened, std::vector<std::string>{"spotify://app"});
    // Both skip buttons are hidden while the desktop service is chosen.
    EXPECT_FALSE(screen->skipToNextButton->isVisibleTo(screen->view()));
    EXPECT_FALSE(screen->skipToPreviousButton->isVisibleTo(screen->view()));
}

TEST_F(WorkoutScreenMusicTest, AnEmptyWorkoutStopsMusicTheAppStarted) {
    presentWithMusic();
    tapControl("playPauseButton");
    ASSERT_EQ(player.playbackState(), PlaybackState::playing);
    // The workout has no push-ups: music the app started is stopped at the end.
    finish();
    EXPECT_EQ(player.playbackState(), PlaybackState::stopped);

    // Music that already played when the workout began goes on.
    player.play();
    presentWithMusic();
    ASSERT_TRUE(screen->musicCoordinator->wasOtherAudioPlayingOnStart());
    finish();
    EXPECT_EQ(player.playbackState(), PlaybackState::playing);
}

TEST_F(WorkoutScreenMusicTest, TheSummaryTakesTheCoordinator) {
    presentWithMusic();
    tap();
    screen->endWorkout();
    dispatch::drain();
    ASSERT_NE(summary(), nullptr);
    // The summary gets the very coordinator the workout screen made, not a new one.
    EXPECT_EQ(summary()->musicCoordinator, screen->musicCoordinator);
}

// The app's own music services, the library refused: the alert's "Open Permissions" opens the Permissions page
// over what is in front, the workout.
TEST_F(WorkoutScreenMusicTest, OpenPermissionsInTheMusicAlertShowsThePermissionsPage) {
    // Registering a local page under the permissions screen's name makes the controller that opens
    // recognisable by its type.
    class PermissionsPage : public ui::ViewController {};
    shell::Registry::shared().registerScreen<PermissionsPage>(QString::fromLatin1(Router::permissionsScreen),
                                                              [] { return std::make_unique<PermissionsPage>(); });
    music::MusicLibrary& shared = music::MusicLibrary::shared();
    const music::AuthorizationStatus before = shared.authorizationStatus();
    // The shared library keeps its answer in the data folder of the test that first used it, which may be gone:
    // what this test writes there goes with it.
    const std::filesystem::path keptIn = shared.authorizationFile().parent_path().parent_path();
    const bool keptInExisted = std::filesystem::exists(keptIn);
    // With the shared library refused, tapping play brings up the music alert.
    shared.setAuthorizationStatus(music::AuthorizationStatus::denied);
    present();
    tapControl("playPauseButton");
    auto* alert = dynamic_cast<ui::AlertController*>(screen->presentedViewController());
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->actionTitles(), (QStringList{"Ok", "Open Permissions"}));
    ASSERT_TRUE(alert->tapAction("Open Permissions"));
    dispatch::drain();
    ui::flushDeferredDeletes();
    ui::ViewController* front = ui::topViewController(window->rootViewController());
    EXPECT_NE(dynamic_cast<PermissionsPage*>(front), nullptr) << "the Permissions page is in front";
    // The Permissions page is both the front controller of the window and the top of the workout
    // screen's stack, so it was opened over the workout.
    EXPECT_EQ(ui::topViewController(screen), front) << "over the workout";
    shared.setAuthorizationStatus(before);
    if (!keptInExisted) std::filesystem::remove_all(keptIn);
}

}  // namespace
}  // namespace plimset::test
