/*
 * Tests the workout's music services. AppleMusicService works over a MusicLibrary, an
 * AppleMusicSongStore and a MusicPlayer; SpotifyService works over desktop URL handlers and a
 * question about whether other audio is playing; MusicCoordinator chooses between the two from a
 * stored number. MusicTest builds every piece afresh for each test in a temporary folder. The
 * store's query counts its calls and returns `songs`, and its shuffle reverses the list, so a
 * prepared queue equals `shuffled`. The background queue is the main queue, so dispatch::drain
 * completes queued callbacks, and the fakes record opened URLs, alerts and delegate events for
 * comparison.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "TestEnvironment.h"
#include "core/NotificationCenter.h"
#include "dispatch/Clock.h"
#include "dispatch/Queue.h"
#include "workout/AppleMusicService.h"
#include "workout/AppleMusicSongStore.h"
#include "workout/MusicCoordinator.h"
#include "workout/SpotifyService.h"

namespace fs = std::filesystem;
using music::AuthorizationStatus;
using music::MediaItem;
using music::PlaybackState;
using namespace workout;

namespace {

// Wraps a literal as an optional string, for comparing artists and titles.
std::optional<std::string> text(const char* s) { return std::string(s); }

class FakeUrls final : public music::DesktopUrls {
public:
    std::set<std::string> schemes;  // what has a handler
    std::vector<std::string> opened;
    bool canOpen(const std::string& url) const override {
        // A URL can be opened only if its scheme was added to schemes.
        return schemes.count(music::FreedesktopUrls::scheme(url)) > 0;
    }
    bool open(const std::string& url) override {
        // Every attempt is recorded, including those that fail.
        opened.push_back(url);
        return canOpen(url);
    }
};

class FakePresenter final : public MusicPresenter {
public:
    std::vector<MusicAlert> alerts;
    void presentMusicAlert(MusicAlert alert) override { alerts.push_back(std::move(alert)); }
};

class RecordingServiceDelegate final : public MusicServiceDelegate {
public:
    std::vector<std::string> log;
    void musicServicePlaybackStateDidChange() override { log.push_back("state"); }
    void musicServiceNowPlayingDidChange(MusicService&, std::optional<std::string> artist,
                                         std::optional<std::string> title) override {
        // A missing artist or title is logged as "-".
        log.push_back("playing " + artist.value_or("-") + "/" + title.value_or("-"));
    }
};

class RecordingCoordinatorDelegate final : public MusicCoordinatorDelegate {
public:
    std::vector<std::string> log;
    void nowPlayingDidChange(const std::optional<std::string>& artist,
                             const std::optional<std::string>& title) override {
        log.push_back("playing " + artist.value_or("-") + "/" + title.value_or("-"));
    }
    void musicServiceDidChange(MusicService& service) override {
        // The service type is logged as a number; the tests show 0 for the library service and 1
        // for SpotifyService.
        log.push_back("service " + std::to_string(service.serviceType()));
    }
    void playbackStateDidChange() override { log.push_back("state"); }
};

class MusicTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = temporary.path();
        library = std::make_unique<music::MusicLibrary>(folder, folder / "auth.json");
        store = std::make_unique<AppleMusicSongStore>(
            [this]() -> std::optional<SongList> {
                ++queries;
                // duringQuery lets a test act while a load is still in progress.
                if (duringQuery) duringQuery();
                return songs;
            },
            [](SongList& list) { std::reverse(list.begin(), list.end()); });
    }

    void authorize() { library->setAuthorizationStatus(AuthorizationStatus::authorized); }

    std::shared_ptr<AppleMusicService> apple() {
        // The background queue is the main queue here, so `drain` runs the whole road.
        return AppleMusicService::make(dispatch::Queue::main(),
                                       {*store, player, *library, [this] { ++settingsOpened; }});
    }
    std::shared_ptr<SpotifyService> spotify() {
        return SpotifyService::make({urls, [this](std::function<void(bool)> answer) {
                                         ++otherAudioQuestions;
                                         // When held, answers are queued so a test can deliver
                                         // each one later, or after the service is gone.
                                         if (holdOtherAudioAnswers) {
                                             heldOtherAudioAnswers.push_back(std::move(answer));
                                         } else {
                                             answer(otherAudio);
                                         }
                                     }});
    }
    std::shared_ptr<MusicCoordinator> coordinator(MusicCoordinatorDelegate* delegate) {
        // The stored choice is read from and written to `stored`.
        return MusicCoordinator::make(
            delegate, {apple(), spotify(), [this] { return stored; }, [this](long long value) { stored = value; }});
    }

    plimset::test::TemporaryFolder temporary{"music-services"};
    fs::path folder;
    std::unique_ptr<music::MusicLibrary> library;
    music::MusicPlayer player{music::MusicPlayer::silentOutput()};
    SongList songs{MediaItem{"/1.wav", text("Ann"), text("One")}, MediaItem{"/2.wav", text("Bo"), text("Two")},
                   MediaItem{"/3.wav", std::nullopt, text("Three")}};
    // The reverse of songs, which is what the store's reversing shuffle yields.
    SongList shuffled{songs.rbegin(), songs.rend()};
    std::unique_ptr<AppleMusicSongStore> store;
    int queries = 0;
    std::function<void()> duringQuery;
    int settingsOpened = 0;
    FakeUrls urls;
    bool otherAudio = false;
    int otherAudioQuestions = 0;
    bool holdOtherAudioAnswers = false;
    std::vector<std::function<void(bool)>> heldOtherAudioAnswers;
    // 0 selects the library service.
    long long stored = 0;
};

// ---- The music library's service and its song store

TEST_F(MusicTest, TheFirstWorkoutQueriesOnceAndTheNextReusesTheList) {
    authorize();
    RecordingCoordinatorDelegate first;
    auto c1 = coordinator(&first);
    dispatch::drain();
    // One query, and the queue comes out reversed, so "Three", which has no artist, plays first.
    EXPECT_EQ(queries, 1);
    EXPECT_EQ(player.queue(), shuffled);
    // Nothing plays yet; then the first song of the new queue, told by the service and again by the player's
    // item change it follows from now on.
    EXPECT_EQ(first.log, (std::vector<std::string>{"service 0", "playing -/-", "playing -/Three", "playing -/Three"}));
    EXPECT_FALSE(c1->wasOtherAudioPlayingOnStart());
    EXPECT_FALSE(c1->appleMusicService().isLoadingSongs());
    // The first coordinator is released before the second one is made.
    c1.reset();

    RecordingCoordinatorDelegate second;
    auto c2 = coordinator(&second);
    dispatch::drain();
    // Still one query: the fixture's store keeps the list for the next service.
    EXPECT_EQ(queries, 1);
    // The player still holds the queue, so "Three" is reported from the start.
    EXPECT_EQ(second.log,
              (std::vector<std::string>{"service 0", "playing -/Three", "playing -/Three", "playing -/Three"}));
    EXPECT_EQ(c2->appleMusicService().items(), shuffled);
}

TEST_F(MusicTest, ASecondPrepareQueueDuringALoadWaitsForIt) {
    authorize();
    auto a = apple();
    auto b = apple();
    duringQuery = [&] {
        // b asks for a queue while a's query is running, so b must wait for that query's result.
        b->prepareQueue();
        EXPECT_TRUE(store->isLoadingSongs());
        EXPECT_TRUE(b->isLoadingSongs());
    };
    a->prepareQueue();
    dispatch::drain();
    // b received the same list without a second query, and neither service is still loading.
    EXPECT_EQ(queries, 1);
    EXPECT_FALSE(a->isLoadingSongs());
    EXPECT_FALSE(b->isLoadingSongs());
    EXPECT_EQ(b->items(), shuffled);
    EXPECT_FALSE(store->isLoadingSongs());
}

TEST_F(MusicTest, AnEmptyLibraryLeavesTheQueueAndTheFlagsAlone) {
    authorize();
    player.setQueue({MediaItem{"/x.wav", std::nullopt, text("Kept")}});
    songs.clear();
    auto a = apple();
    a->prepareQueue();
    dispatch::drain();
    // An empty list leaves the player's existing queue untouched.
    EXPECT_EQ(player.nowPlayingItem()->title, text("Kept"));
    EXPECT_FALSE(store->isLoadingSongs());
    EXPECT_TRUE(a->isLoadingSongs());  // still waiting for a list
}

TEST_F(MusicTest, DeniedAccessOffersOkAndSettingsAndBothAnswerFalse) {
    for (const char* tapped : {"Ok", "Open Permissions"}) {
        // Removing the authorisation file and rebuilding the library makes each round ask again.
        fs::remove(folder / "auth.json");
        library = std::make_unique<music::MusicLibrary>(folder, folder / "auth.json");
        library->setPrompt([](std::function<void(bool)> reply) { reply(false); });
        settingsOpened = 0;
        auto service = apple();
        auto presenter = std::make_shared<FakePresenter>();
        std::vector<bool> answers;
        service->requestAuthorization(presenter, [&answers](bool granted) { answers.push_back(granted); });
        dispatch::drain();
        ASSERT_EQ(presenter->alerts.size(), 1u);
        const MusicAlert& alert = presenter->alerts[0];
        EXPECT_EQ(alert.title, "Plimset Would Like to Play Music From Your Library");
        ASSERT_EQ(alert.actions.size(), 2u);
        EXPECT_EQ(alert.actions[0].title, "Ok");
        EXPECT_TRUE(alert.actions[0].cancel);
        EXPECT_EQ(alert.actions[1].title, "Open Permissions");
        // No answer is given until an alert action runs.
        EXPECT_TRUE(answers.empty());
        for (const auto& action : alert.actions) {
            if (action.title == tapped) action.handler();
        }
        EXPECT_EQ(answers, std::vector<bool>{false}) << tapped;
        // Both actions answer false, but only "Open Permissions" opens the settings.
        EXPECT_EQ(settingsOpened, std::string(tapped) == "Open Permissions" ? 1 : 0);
    }
}

TEST_F(MusicTest, RestrictedAnswersWithoutAlertAndAGoneServiceShowsNothing) {
    library->setAuthorizationStatus(AuthorizationStatus::restricted);
    auto presenter = std::make_shared<FakePresenter>();
    std::vector<bool> answers;
    apple()->requestAuthorization(presenter, [&answers](bool granted) { answers.push_back(granted); });
    dispatch::drain();
    // A restricted library answers false without showing any alert.
    EXPECT_EQ(answers, std::vector<bool>{false});
    EXPECT_TRUE(presenter->alerts.empty());

    // The user answers "no" after the workout screen (and its service) went.
    library = std::make_unique<music::MusicLibrary>(folder, folder / "other.json");
    std::function<void(bool)> pending;
    library->setPrompt([&pending](std::function<void(bool)> reply) { pending = std::move(reply); });
    answers.clear();
    auto service = apple();
    service->requestAuthorization(presenter, [&answers](bool granted) { answers.push_back(granted); });
    // The service is released before the prompt is answered.
    service.reset();
    ASSERT_TRUE(pending);
    pending(false);
    dispatch::drain();
    // After the service is gone, the answer produces neither a callback nor an alert.
    EXPECT_TRUE(answers.empty());
    EXPECT_TRUE(presenter->alerts.empty());
}

TEST_F(MusicTest, PlayingStatesAndSkips) {
    auto service = apple();
    player.setQueue(songs);
    player.play();
    EXPECT_FALSE(service->isPlaying());  // not authorized: never playing
    authorize();
    EXPECT_TRUE(service->isPlaying());
    service->pause();
    EXPECT_FALSE(service->isPlaying());
    // Skip to next while paused plays; skip to previous does not.
    service->skipToPrevious();
    EXPECT_EQ(player.playbackState(), PlaybackState::paused);
    service->skipToNext();
    EXPECT_EQ(player.playbackState(), PlaybackState::playing);
    // The queue was set straight from songs, so the next song after One is Two, by Bo.
    EXPECT_EQ(service->nowPlayingTitle(), text("Two"));
    EXPECT_EQ(service->nowPlayingArtist(), text("Bo"));
    service->skipToPrevious();
    EXPECT_EQ(player.playbackState(), PlaybackState::playing);
    EXPECT_EQ(service->nowPlayingTitle(), text("One"));
    service->stop();
    EXPECT_FALSE(service->isPlaying());

    std::vector<bool> answers;
    player.play();
    service->checkIsPlaying([&answers](bool playing) { answers.push_back(playing); });
    EXPECT_TRUE(answers.empty());  // answered later, on the main queue
    dispatch::drain();
    EXPECT_EQ(answers, std::vector<bool>{true});
}

TEST_F(MusicTest, NoEventsAfterDisconnect) {
    authorize();
    auto service = apple();
    auto delegate = std::make_shared<RecordingServiceDelegate>();
    service->setDelegate(delegate);
    player.setQueue(songs);
    bool connected = false;
    // With no presenter, connect completes at once.
    service->connect(nullptr, [&connected] { connected = true; });
    EXPECT_TRUE(connected);
    EXPECT_TRUE(player.isGeneratingPlaybackNotifications());
    player.play();
    player.skipToNext();
    dispatch::drain();
    // play gives "state" and the skip gives "playing Bo/Two".
    EXPECT_EQ(delegate->log, (std::vector<std::string>{"state", "playing Bo/Two"}));
    service->disconnect();
    EXPECT_FALSE(player.isGeneratingPlaybackNotifications());
    player.pause();
    player.skipToNext();
    dispatch::drain();
    // After disconnect, neither the pause nor the skip is reported.
    EXPECT_EQ(delegate->log.size(), 2u);
}

// ---- Spotify

TEST_F(MusicTest, SpotifyOpensTheAppOrItsStorePage) {
    struct Case {
        const char* name;
        std::set<std::string> schemes;
        std::vector<std::string> opened;  // by connect, requestAuthorization and pause
        bool alert;
    };
    // Each case lists the URLs opened by connect, requestAuthorization and pause together: three
    // app openings when installed, one store page with only the software centre, and none with
    // neither handler.
    const std::vector<Case> cases{
        {"installed", {"spotify", "appstream"}, {"spotify://app", "spotify://app", "spotify://app"}, false},
        {"missing, software centre", {"appstream"}, {"appstream://com.spotify.Client"}, false},
        {"missing, nothing", {}, {}, true},
    };
    for (const auto& c : cases) {
        urls.schemes = c.schemes;
        urls.opened.clear();
        auto service = spotify();
        auto presenter = std::make_shared<FakePresenter>();
        // Authorised exactly when the spotify scheme has a handler.
        EXPECT_EQ(service->isAuthorized(), c.schemes.count("spotify") > 0) << c.name;
        bool connected = false;
        service->connect(presenter, [&connected] { connected = true; });
        std::vector<bool> answers;
        service->requestAuthorization(presenter, [&answers](bool granted) { answers.push_back(granted); });
        service->pause();
        EXPECT_TRUE(connected);
        EXPECT_EQ(answers, std::vector<bool>{false}) << c.name;  // at once, always false
        EXPECT_EQ(urls.opened, c.opened) << c.name;
        ASSERT_EQ(presenter->alerts.size(), c.alert ? 1u : 0u) << c.name;
        if (c.alert) {
            // With no handler at all, the alert's message gives the service's web URL.
            EXPECT_NE(presenter->alerts[0].message.find(SpotifyService::webUrl), std::string::npos);
        }
    }
}

TEST_F(MusicTest, SpotifyPlayingIsOtherAudioButTheCheckIsAlwaysFalse) {
    otherAudio = true;
    auto service = spotify();
    // The other-audio answer, given at once when the service is made, is what isPlaying reports.
    EXPECT_TRUE(service->isPlaying());
    std::vector<bool> answers;
    service->checkIsPlaying([&answers](bool playing) { answers.push_back(playing); });
    EXPECT_EQ(answers, std::vector<bool>{false});
    EXPECT_FALSE(service->nowPlayingTitle());
    EXPECT_FALSE(service->nowPlayingArtist());
    // Back from the Spotify app: the screen refreshes its play/pause picture.
    auto delegate = std::make_shared<RecordingServiceDelegate>();
    service->setDelegate(delegate);
    // Becoming active again asks once more and reports "state"; after the service is released,
    // nothing more is reported.
    core::NotificationCenter::defaultCenter().post(SpotifyService::applicationDidBecomeActive);
    dispatch::drain();
    EXPECT_EQ(delegate->log, std::vector<std::string>{"state"});
    EXPECT_TRUE(service->isPlaying());
    service.reset();
    core::NotificationCenter::defaultCenter().post(SpotifyService::applicationDidBecomeActive);
    dispatch::drain();
    EXPECT_EQ(delegate->log.size(), 1u);
}

// Whether another program plays is asked without waiting for the answer: the picture shows the last answer,
// reading it asks nothing, and each answer is applied (and reported) when it arrives.
TEST_F(MusicTest, SpotifyAsksWhetherOtherAudioPlaysWithoutWaiting) {
    holdOtherAudioAnswers = true;
    auto service = spotify();
    auto delegate = std::make_shared<RecordingServiceDelegate>();
    service->setDelegate(delegate);
    EXPECT_EQ(otherAudioQuestions, 1) << "asked once when made";
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(service->isPlaying());
    EXPECT_EQ(otherAudioQuestions, 1) << "reading the state asks nothing";
    ASSERT_EQ(heldOtherAudioAnswers.size(), 1u);
    // Delivering the held answer updates isPlaying and reports "state" at once.
    heldOtherAudioAnswers[0](true);
    EXPECT_TRUE(service->isPlaying());
    EXPECT_EQ(delegate->log, std::vector<std::string>{"state"});

    // Back from the Spotify app: asked again; the old answer stands until the new one comes.
    core::NotificationCenter::defaultCenter().post(SpotifyService::applicationDidBecomeActive);
    dispatch::drain();
    ASSERT_EQ(heldOtherAudioAnswers.size(), 2u);
    EXPECT_TRUE(service->isPlaying());
    heldOtherAudioAnswers[1](false);
    EXPECT_FALSE(service->isPlaying());
    EXPECT_EQ(delegate->log, (std::vector<std::string>{"state", "state"}));
    // An answer that comes after the service went is dropped.
    service->connect(nullptr, {});
    ASSERT_EQ(heldOtherAudioAnswers.size(), 3u);
    service.reset();
    // This answer comes after the service is gone, so it is dropped and nothing new is logged.
    heldOtherAudioAnswers[2](true);
    EXPECT_EQ(delegate->log.size(), 2u);
}

// ---- The coordinator

TEST_F(MusicTest, TheStoredSettingChoosesTheService) {
    // 1 selects SpotifyService; 0, 2 and −1 all select the library service.
    for (const auto& [value, type] : std::vector<std::pair<long long, int>>{{0, 0}, {1, 1}, {2, 0}, {-1, 0}}) {
        stored = value;
        RecordingCoordinatorDelegate delegate;
        auto c = coordinator(&delegate);
        EXPECT_EQ(c->musicService().serviceType(), type) << value;
        ASSERT_FALSE(delegate.log.empty());
        EXPECT_EQ(delegate.log.front(), "service " + std::to_string(type));
        // Queued work is drained before the next coordinator is made.
        dispatch::drain();
    }
}

TEST_F(MusicTest, StartUpLeavesMusicThatAlreadyPlaysAlone) {
    authorize();
    // Something already plays at start-up, in a queue the app did not build.
    player.setQueue({MediaItem{"/other.wav", text("Other"), text("Song")}});
    player.play();
    RecordingCoordinatorDelegate delegate;
    auto c = coordinator(&delegate);
    dispatch::drain();
    EXPECT_TRUE(c->wasOtherAudioPlayingOnStart());
    // No query is made, so the playing queue stays as it is.
    EXPECT_EQ(queries, 0);
    EXPECT_EQ(delegate.log, (std::vector<std::string>{"service 0", "playing Other/Song"}));
    // Music the app did not start is not the app's to stop.
    EXPECT_TRUE(c->isCurrentServiceAuthorized());

    // With Spotify chosen and installed the start opens it; without it nothing happens.
    stored = 1;
    urls.schemes = {"spotify"};
    auto withApp = coordinator(&delegate);
    dispatch::drain();
    // Starting with SpotifyService chosen and installed opens the app once.
    EXPECT_EQ(urls.opened, std::vector<std::string>{"spotify://app"});
    EXPECT_FALSE(withApp->wasOtherAudioPlayingOnStart());
    urls.schemes.clear();
    urls.opened.clear();
    auto withoutApp = coordinator(&delegate);
    dispatch::drain();
    EXPECT_TRUE(urls.opened.empty());
}

TEST_F(MusicTest, SwitchingStopsConnectsPlaysAndStores) {
    authorize();
    urls.schemes = {"spotify"};
    RecordingCoordinatorDelegate delegate;
    auto c = coordinator(&delegate);
    dispatch::drain();
    player.play();
    delegate.log.clear();
    auto presenter = std::make_shared<FakePresenter>();

    c->switchToSpotify(presenter);
    // Switching stops the player, stores 1 and opens the app.
    EXPECT_EQ(player.playbackState(), PlaybackState::stopped);
    EXPECT_EQ(stored, 1);
    EXPECT_EQ(urls.opened, std::vector<std::string>{"spotify://app"});
    // Connecting asks whether other audio plays; the answer (here at once) refreshes the picture.
    EXPECT_EQ(delegate.log, (std::vector<std::string>{"state", "playing -/-", "service 1"}));

    // A report of the service that is no longer current changes nothing; a playback change always counts.
    delegate.log.clear();
    // The library service is no longer current, so its now-playing report is ignored, while the
    // playback-state report still passes.
    c->appleMusicService().refreshNowPlaying();
    c->musicServicePlaybackStateDidChange();
    EXPECT_EQ(delegate.log, std::vector<std::string>{"state"});

    delegate.log.clear();
    c->switchToAppleMusic(presenter);
    EXPECT_EQ(stored, 0);
    // Switching back stores 0 and plays the player's queue again.
    EXPECT_EQ(player.playbackState(), PlaybackState::playing);
    EXPECT_EQ(delegate.log, (std::vector<std::string>{"playing -/Three", "service 0"}));
    // The current one again: stopped and disconnected first, then connected and playing.
    c->switchToAppleMusic(presenter);
    EXPECT_EQ(player.playbackState(), PlaybackState::playing);
    EXPECT_TRUE(c->appleMusicService().isListeningToPlayer());

    // Spotify missing: its store page instead.
    urls.schemes = {"appstream"};
    urls.opened.clear();
    c->switchToSpotify(presenter);
    EXPECT_EQ(urls.opened, std::vector<std::string>{"appstream://com.spotify.Client"});
    EXPECT_EQ(stored, 1);
}

TEST_F(MusicTest, PlayContinuations) {
    authorize();
    auto service = apple();
    player.setQueue(songs);
    std::shared_ptr<MusicService> asService = service;
    // With the check already true, it plays at once; with false, it asks for authorisation first
    // and plays only after the drain.
    MusicCoordinator::playAfterCheck(true, asService, nullptr);
    EXPECT_EQ(player.playbackState(), PlaybackState::playing);
    player.pause();
    MusicCoordinator::playAfterCheck(false, asService, nullptr);
    dispatch::drain();  // after the (granted) authorization answer
    EXPECT_EQ(player.playbackState(), PlaybackState::playing);
    player.pause();
    MusicCoordinator::playAfterAuthorization(asService);
    EXPECT_EQ(player.playbackState(), PlaybackState::playing);
    player.pause();
    std::weak_ptr<MusicService> gone;
    // An empty weak_ptr leaves the player paused through both calls.
    MusicCoordinator::playAfterAuthorization(gone);
    MusicCoordinator::playAfterCheck(true, gone, nullptr);
    EXPECT_EQ(player.playbackState(), PlaybackState::paused);
}

// The play/pause decision: the library plays whenever access is there by the time playing is asked for, with
// its queue prepared at that moment when the start-up could not prepare it.
TEST_F(MusicTest, TheLibraryPlaysWhenAccessComesLateOrItIsChosenAfterTheOtherService) {
    enum class Step { playButton, chooseLibrary };
    struct Case {
        const char* name;
        long long storedService;
        bool authorizedAtStart;
        Step step;
    };
    const std::vector<Case> cases = {
        {"access granted at the play button", 0, false, Step::playButton},
        {"library chosen after starting on Spotify", 1, true, Step::chooseLibrary},
        {"library chosen after Spotify, access asked then", 1, false, Step::chooseLibrary},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(folder / "auth.json");
        library = std::make_unique<music::MusicLibrary>(folder, folder / "auth.json");
        int asked = 0;
        // The prompt counts its calls and grants access.
        library->setPrompt([&asked](std::function<void(bool)> reply) { ++asked, reply(true); });
        if (c.authorizedAtStart) authorize();
        player.stop();
        // An empty, stopped player, so start-up has nothing to prepare.
        player.setQueue({});
        stored = c.storedService;
        RecordingCoordinatorDelegate delegate;
        auto coordinator = this->coordinator(&delegate);
        dispatch::drain();
        EXPECT_TRUE(player.queue().empty()) << "nothing to prepare at the start";

        auto presenter = std::make_shared<FakePresenter>();
        int done = 0;
        if (c.step == Step::playButton) {
            coordinator->playPause(presenter, [&done] { ++done; });
        } else {
            coordinator->switchToAppleMusic(presenter);
        }
        dispatch::drain();
        // The prompt runs only when access was missing at the start.
        EXPECT_EQ(asked, c.authorizedAtStart ? 0 : 1);
        EXPECT_EQ(player.queue(), shuffled);
        EXPECT_EQ(player.playbackState(), PlaybackState::playing);
        // "Three" is the first song in the reversed queue.
        EXPECT_EQ(player.nowPlayingItem()->title, text("Three"));
        EXPECT_FALSE(coordinator->appleMusicService().isWaitingForQueue());
        EXPECT_TRUE(presenter->alerts.empty());
        if (c.step == Step::playButton) {
            EXPECT_EQ(done, 1);
        }

        // The same button pauses, at once.
        coordinator->playPause(presenter, [&done] { ++done; });
        EXPECT_EQ(player.playbackState(), PlaybackState::paused);
        dispatch::drain();
        EXPECT_EQ(player.playbackState(), PlaybackState::paused);
    }
}

// Access denied on the Permissions page: the play button shows the denial's alert once; either answer ends the
// tap with nothing playing and no second alert.
TEST_F(MusicTest, ThePlayButtonWithAccessDeniedShowsTheDenialOnce) {
    for (const char* tapped : {"Ok", "Open Permissions"}) {
        SCOPED_TRACE(tapped);
        library->setAuthorizationStatus(AuthorizationStatus::denied);
        stored = 0;
        RecordingCoordinatorDelegate delegate;
        auto coordinator = this->coordinator(&delegate);
        dispatch::drain();
        auto presenter = std::make_shared<FakePresenter>();
        int done = 0;
        coordinator->playPause(presenter, [&done] { ++done; });
        dispatch::drain();
        ASSERT_EQ(presenter->alerts.size(), 1u);
        std::function<void()> answer;
        // Keeps the handler of the action whose title is the one being tapped.
        for (const auto& action : presenter->alerts[0].actions) {
            if (action.title == tapped) answer = action.handler;
        }
        ASSERT_TRUE(answer);
        answer();
        dispatch::drain();
        // Answering shows no second alert, and the tap's completion runs exactly once.
        EXPECT_EQ(presenter->alerts.size(), 1u);
        EXPECT_EQ(done, 1);
        EXPECT_NE(player.playbackState(), PlaybackState::playing);
        // An answered alert goes from the screen; the fake keeps its alerts for reading, so it lets them go here
        // (their actions hold the tap's completion, which holds the presenter).
        presenter->alerts.clear();
    }
}

// A stop while the queue is still being prepared wins: the songs arrive and nothing plays.
TEST_F(MusicTest, StoppingWhileTheQueueIsPreparedKeepsItSilent) {
    // Start on SpotifyService, with the library already authorised.
    stored = 1;
    authorize();
    RecordingCoordinatorDelegate delegate;
    auto c = coordinator(&delegate);
    dispatch::drain();
    c->switchToAppleMusic(std::make_shared<FakePresenter>());
    // Switching to the library starts loading its queue without waiting for it.
    EXPECT_TRUE(c->appleMusicService().isWaitingForQueue());
    c->stopCurrentService();
    dispatch::drain();
    // The queue still arrives and is set, but it does not play.
    EXPECT_EQ(player.queue(), shuffled);
    EXPECT_NE(player.playbackState(), PlaybackState::playing);
}

}  // namespace
