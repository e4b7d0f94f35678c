// The player when the media back-end cannot play: it says so, stops, and whatever started the music goes on. The
// real back-end is made unable by hiding every GStreamer plug-in from it (an empty plug-in path and registry),
// which is what a machine without the plug-ins looks like to Qt Multimedia.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "EventLoop.h"
#include "MusicTestFiles.h"
#include "TestEnvironment.h"
#include "core/NotificationCenter.h"
#include "music/MusicPlayer.h"

using music::AudioOutput;
using music::MediaItem;
using music::MusicPlayer;
using music::PlaybackState;
using plimset::test::ScopedEnvironment;
using plimset::test::TemporaryFolder;

namespace {

// An output that fails when told to.
class FailingOutput final : public AudioOutput {
public:
    void setSource(const std::filesystem::path&) override {}
    void play() override { ++plays; }
    void pause() override {}
    void stop() override {}
    void fail(const std::string& reason) const { failed(reason); }
    int plays = 0;
};

std::vector<MediaItem> songs(const char* title) { return {MediaItem{"/song.wav", std::nullopt, std::string(title)}}; }

TEST(MusicBackendTest, AnOutputThatCannotPlayStopsThePlayerUntilTheNextQueue) {
    auto owned = std::make_unique<FailingOutput>();
    FailingOutput& output = *owned;
    MusicPlayer player(std::move(owned));
    std::vector<PlaybackState> posted;
    auto observer = core::NotificationCenter::defaultCenter().addObserver(
        MusicPlayer::playbackStateDidChange, &player, nullptr,
        [&](const core::Notification&) { posted.push_back(player.playbackState()); });
    player.beginGeneratingPlaybackNotifications();

    player.setQueue(songs("A"));
    player.play();
    EXPECT_EQ(player.playbackState(), PlaybackState::playing);
    output.fail("no decoder for this file");
    EXPECT_EQ(player.playbackState(), PlaybackState::stopped);
    EXPECT_EQ(player.cannotPlayReason(), std::optional<std::string>("no decoder for this file"));
    EXPECT_EQ(posted, (std::vector<PlaybackState>{PlaybackState::playing, PlaybackState::stopped}));

    // Starting again changes nothing and asks nothing of the output; the song stays in the queue.
    player.play();
    EXPECT_EQ(player.playbackState(), PlaybackState::stopped);
    EXPECT_EQ(output.plays, 1);
    EXPECT_TRUE(player.nowPlayingItem());

    // A new queue gets its own chance.
    player.setQueue(songs("B"));
    EXPECT_FALSE(player.cannotPlayReason());
    player.play();
    EXPECT_EQ(player.playbackState(), PlaybackState::playing);
    player.endGeneratingPlaybackNotifications();
}

TEST(MusicBackendTest, TheRealBackEndThatCannotPlayIsReportedAndTheProcessGoesOn) {
    const TemporaryFolder temporary("music-backend");
    const auto song = temporary.path() / "song.wav";
    plimset::test::writeSilentWav(song, 8000);
    const auto noPlugins = temporary.path() / "no-plugins";
    std::filesystem::create_directories(noPlugins);

    const struct {
        const char* name;
        std::string probe;
        const char* reason;
    } cases[] = {
        // The back-end crashes in the probe (a sanitizer build reports the crash and exits instead).
        {"no GStreamer plug-ins", PLIMSET_MEDIA_PROBE_PROGRAM, ""},
        {"no probe", (temporary.path() / "missing-probe").string(), "is missing"},
    };
    const ScopedEnvironment output("PLIMSET_MUSIC_OUTPUT", nullptr);
    const ScopedEnvironment backend("QT_MEDIA_BACKEND", "gstreamer");
    const ScopedEnvironment systemPlugins("GST_PLUGIN_SYSTEM_PATH_1_0", noPlugins.string());
    const ScopedEnvironment plugins("GST_PLUGIN_PATH_1_0", noPlugins.string());
    const ScopedEnvironment registry("GST_REGISTRY_1_0", (temporary.path() / "registry.bin").string());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ScopedEnvironment probe("PLIMSET_MEDIA_PROBE", c.probe);
        MusicPlayer player(MusicPlayer::multimediaOutput());
        player.setQueue({MediaItem{song, std::nullopt, std::string("Silence")}});
        player.play();
        // Real time: the probe is another process.
        ASSERT_TRUE(plimset::test::runEventLoopUntil([&] { return player.cannotPlayReason().has_value(); },
                                                     {.seconds = 60, .stepMilliseconds = 50}));
        EXPECT_NE(player.cannotPlayReason()->find(c.reason), std::string::npos) << *player.cannotPlayReason();
        EXPECT_EQ(player.playbackState(), PlaybackState::stopped);
        // The next song and a new start are answered the same way, without a crash.
        player.skipToNext();
        player.play();
        EXPECT_EQ(player.playbackState(), PlaybackState::stopped);
    }
}

}  // namespace
