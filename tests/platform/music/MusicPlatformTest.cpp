/*
 * Tests the music layer against real files, environment variables, desktop entries and a private
 * D-Bus session bus. The library tests write songs and junk into temporary folders, then read back
 * tags, skip notes, the kept authorization and the folder chosen from the environment.
 * ScopedEnvironment restores every variable a test changes. The player tests run MusicPlayer on
 * its silent output through a three-song queue and count its notifications. FreedesktopUrls gets a
 * lambda in place of starting programs, so each test sees which program and arguments would run.
 * The last tests start dbus-daemon and serve FakeMprisPlayer on its own thread for
 * isOtherAudioPlaying and askIsOtherAudioPlaying.
 */
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QThread>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "MusicTestFiles.h"
#include "TestEnvironment.h"
#include "core/NotificationCenter.h"
#include "dispatch/Queue.h"
#include "music/DesktopUrls.h"
#include "music/MusicLibrary.h"
#include "music/MusicPlayer.h"
#include "music/OtherAudio.h"

namespace fs = std::filesystem;
using music::AuthorizationStatus;
using music::MediaItem;
using music::MusicLibrary;
using music::MusicPlayer;
using music::PlaybackState;
using plimset::test::ScopedEnvironment;
using plimset::test::TemporaryFolder;
using plimset::test::writeSong;

namespace {

// Wraps a literal as an engaged optional, the type that artists and titles are compared as.
std::optional<std::string> text(const char* s) { return std::string(s); }

// ---- The library

TEST(MusicLibraryTest, ReadsTagsFallsBackToTheFileNameAndSkipsWhatItCannotRead) {
    const TemporaryFolder temporary("music-library");
    const fs::path& folder = temporary.path();
    fs::create_directories(folder / "Album");
    // The tags hold markup, an ampersand and non-ASCII letters, all of which must come back
    // unchanged.
    writeSong(folder / "Album" / "01 tagged.wav", text("Ayo <b>Bold</b>"), text("Läuft & Läuft"));
    writeSong(folder / "untagged song.wav", std::nullopt, std::nullopt);
    // Two of these carry audio extensions but hold nothing decodable, and the text file is not
    // taken for audio at all.
    std::ofstream(folder / "broken.mp3") << "this is no audio";
    std::ofstream(folder / "notes.txt") << "ignored";
    std::ofstream(folder / "empty.wav");

    // The second path is where the authorization answer is kept, apart from the music folder.
    MusicLibrary library(folder, folder / "auth.json");
    std::vector<std::string> notes;
    // The log is set before songs() is called, so the skip notes it writes are caught.
    library.setLog([&notes](const std::string& note) { notes.push_back(note); });
    const auto songs = library.songs();

    ASSERT_EQ(songs.size(), 2u);
    EXPECT_EQ(songs[0].path.filename(), "01 tagged.wav");
    EXPECT_EQ(songs[0].artist, text("Ayo <b>Bold</b>"));  // kept as written: shown as plain text
    EXPECT_EQ(songs[0].title, text("Läuft & Läuft"));
    EXPECT_EQ(songs[1].artist, std::nullopt);
    // An untagged song takes its title from the file name without the extension, and its artist
    // stays empty.
    EXPECT_EQ(songs[1].title, text("untagged song"));
    // The two files that cannot be decoded are skipped, each with a note; the text file is not audio at all.
    ASSERT_EQ(notes.size(), 2u);
    // Each note names the file it skips, broken.mp3 first and empty.wav second.
    EXPECT_NE(notes[0].find("broken.mp3"), std::string::npos);
    EXPECT_NE(notes[1].find("empty.wav"), std::string::npos);
}

TEST(MusicLibraryTest, AMissingFolderGivesNoSongsAndANote) {
    const TemporaryFolder temporary("music-gone");
    const fs::path folder = temporary.path() / "gone";
    // The music folder doesn't exist, but the authorization file sits in the existing temporary
    // folder.
    MusicLibrary library(folder, folder.parent_path() / "auth.json");
    std::vector<std::string> notes;
    library.setLog([&notes](const std::string& note) { notes.push_back(note); });
    EXPECT_TRUE(library.songs().empty());
    // The missing folder gives exactly one note and an empty list, not a failure.
    EXPECT_EQ(notes.size(), 1u);
}

TEST(MusicLibraryTest, AuthorizationIsAskedOnceAndKept) {
    const TemporaryFolder temporary("music-auth");
    const fs::path& folder = temporary.path();
    // The kept file is in a folder that doesn't exist yet, so keeping the answer has to create
    // that folder.
    const fs::path file = folder / "kept" / "authorization.json";
    struct Case {
        bool granted;
        AuthorizationStatus kept;
    };
    for (const Case c : {Case{true, AuthorizationStatus::authorized}, Case{false, AuthorizationStatus::denied}}) {
        // Removing the kept folder first makes each case start with no answer, so the denied case
        // can't read the granted one.
        fs::remove_all(folder / "kept");
        MusicLibrary library(folder, file);
        // Without a prompt nothing is asked and nothing is kept.
        std::optional<AuthorizationStatus> answer;
        library.requestAuthorization([&answer](AuthorizationStatus s) { answer = s; });
        EXPECT_EQ(answer, AuthorizationStatus::notDetermined);

        int asked = 0;
        // The prompt replies at once through the callback it is handed; asked counts how often the
        // library shows it.
        library.setPrompt([&asked, c](std::function<void(bool)> reply) {
            ++asked;
            reply(c.granted);
        });
        library.requestAuthorization([&answer](AuthorizationStatus s) { answer = s; });
        // The second request must be answered from the kept status without prompting, which keeps
        // asked at 1.
        library.requestAuthorization([&answer](AuthorizationStatus s) { answer = s; });
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(answer, c.kept);
        // A new process reads the kept answer.
        EXPECT_EQ(MusicLibrary(folder, file).authorizationStatus(), c.kept);
    }
}

TEST(MusicLibraryTest, TheFolderComesFromTheEnvironment) {
    // Whatever the runner's environment holds comes back afterwards.
    const ScopedEnvironment noOwn("PLIMSET_MUSIC_DIR", nullptr);
    // Clearing all three first lets each block below test one source on its own.
    const ScopedEnvironment noXdg("XDG_MUSIC_DIR", nullptr);
    const ScopedEnvironment noConfig("XDG_CONFIG_HOME", nullptr);
    {
        const ScopedEnvironment own("PLIMSET_MUSIC_DIR", "/somewhere/own");
        // When set, PLIMSET_MUSIC_DIR is taken as it stands.
        EXPECT_EQ(MusicLibrary::defaultFolder(), fs::path("/somewhere/own"));
    }
    {
        const ScopedEnvironment xdg("XDG_MUSIC_DIR", "/somewhere/xdg");
        // With only XDG_MUSIC_DIR set, its value is the folder.
        EXPECT_EQ(MusicLibrary::defaultFolder(), fs::path("/somewhere/xdg"));
    }
    const TemporaryFolder config("music-config");
    // With neither variable set, the folder comes from user-dirs.dirs under XDG_CONFIG_HOME: the
    // comment line is skipped and $HOME is replaced by the HOME variable.
    std::ofstream(config.path() / "user-dirs.dirs") << "# comment\nXDG_MUSIC_DIR=\"$HOME/Tunes\"\n";
    const ScopedEnvironment configHome("XDG_CONFIG_HOME", config.path().c_str());
    const char* home = std::getenv("HOME");
    // A missing HOME is compared as an empty path rather than building a std::string from null.
    EXPECT_EQ(MusicLibrary::defaultFolder(), fs::path(home != nullptr ? home : "") / "Tunes");
    fs::remove(config.path() / "user-dirs.dirs");
    // Without user-dirs.dirs, the folder falls back to Music under HOME.
    EXPECT_EQ(MusicLibrary::defaultFolder(), fs::path(home != nullptr ? home : "") / "Music");
}

// ---- The player

std::vector<MediaItem> threeSongs() {
    // Three songs titled A, B and C with no artist; the titles tell the checks which item is
    // current.
    return {MediaItem{"/a.wav", std::nullopt, text("A")}, MediaItem{"/b.wav", std::nullopt, text("B")},
            MediaItem{"/c.wav", std::nullopt, text("C")}};
}

TEST(MusicPlayerTest, QueueSteps) {
    struct Case {
        const char* name;
        std::function<void(MusicPlayer&)> steps;
        const char* title;
        PlaybackState state;
    };
    // Skipping keeps the state it had, playing or paused. Skipping past the last song goes back to
    // A and stops, and skipping back from the first song stays on it.
    const std::vector<Case> cases{
        {"new queue", [](MusicPlayer&) {}, "A", PlaybackState::stopped},
        {"play", [](MusicPlayer& p) { p.play(); }, "A", PlaybackState::playing},
        {"next while playing",
         [](MusicPlayer& p) {
             p.play();
             p.skipToNext();
         },
         "B", PlaybackState::playing},
        {"next while paused keeps paused",
         [](MusicPlayer& p) {
             p.play();
             p.pause();
             p.skipToNext();
         },
         "B", PlaybackState::paused},
        {"past the last stops at the first",
         [](MusicPlayer& p) {
             p.play();
             // Three skips from A pass B and C and then run past the end of the queue.
             for (int i = 0; i < 3; ++i) p.skipToNext();
         },
         "A", PlaybackState::stopped},
        {"previous at the first stays",
         [](MusicPlayer& p) {
             p.play();
             p.skipToPrevious();
         },
         "A", PlaybackState::playing},
        {"previous",
         [](MusicPlayer& p) {
             // Skipping works while stopped too: from A on to C, then back to B, and still
             // stopped.
             p.skipToNext();
             p.skipToNext();
             p.skipToPrevious();
         },
         "B", PlaybackState::stopped},
        {"pause while stopped stays stopped", [](MusicPlayer& p) { p.pause(); }, "A", PlaybackState::stopped},
        {"stop",
         [](MusicPlayer& p) {
             p.play();
             p.stop();
         },
         "A", PlaybackState::stopped},
    };
    // Each case gets a new player with the three-song queue, then runs its steps and checks the
    // current title and state.
    for (const auto& c : cases) {
        MusicPlayer player(MusicPlayer::silentOutput());
        player.setQueue(threeSongs());
        c.steps(player);
        ASSERT_TRUE(player.nowPlayingItem()) << c.name;
        EXPECT_EQ(player.nowPlayingItem()->title, text(c.title)) << c.name;
        EXPECT_EQ(player.playbackState(), c.state) << c.name;
    }
    // With no queue, play has nothing to start: the state stays stopped and there is no current
    // item.
    MusicPlayer empty(MusicPlayer::silentOutput());
    empty.play();
    EXPECT_EQ(empty.playbackState(), PlaybackState::stopped);
    EXPECT_FALSE(empty.nowPlayingItem());
}

TEST(MusicPlayerTest, NotifiesOnlyWhileGenerating) {
    MusicPlayer player(MusicPlayer::silentOutput());
    std::vector<std::string> posts;
    auto& center = core::NotificationCenter::defaultCenter();
    // Both observers filter on this player as the sender, and each records only which notification
    // arrived.
    auto state = center.addObserver(MusicPlayer::playbackStateDidChange, &player, nullptr,
                                    [&posts](const core::Notification&) { posts.push_back("state"); });
    auto item = center.addObserver(MusicPlayer::nowPlayingItemDidChange, &player, nullptr,
                                   [&posts](const core::Notification&) { posts.push_back("item"); });
    player.setQueue(threeSongs());
    player.play();
    // Queueing and playing before beginGeneratingPlaybackNotifications post nothing.
    EXPECT_TRUE(posts.empty());
    player.beginGeneratingPlaybackNotifications();
    // A skip while playing changes only the item, so it posts "item"; the first pause then posts
    // "state".
    player.skipToNext();
    player.pause();
    player.pause();  // no change, no post
    player.endGeneratingPlaybackNotifications();
    // This play changes the state after notifications have ended, so the two posts above are all
    // there are.
    player.play();
    EXPECT_EQ(posts, (std::vector<std::string>{"item", "state"}));
}

// ---- The desktop's URL handlers

class DesktopUrlsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // These folders match the XDG variables set below, so entries and mimeapps.list are read
        // only from inside the temporary folder.
        fs::create_directories(root / "home-data" / "applications");
        fs::create_directories(root / "system" / "applications");
        fs::create_directories(root / "config");
    }
    void entry(const fs::path& file, const std::string& mime, bool hidden = false) {
        // Writes an entry listing text/plain and the given MIME type, optionally hidden; the
        // action section carries a MimeType line of its own.
        std::ofstream(file) << "[Desktop Entry]\nType=Application\nName=Player\nExec=player %u\nMimeType=text/plain;"
                            << mime << ";\n"
                            << (hidden ? "Hidden=true\n" : "")
                            << "[Desktop Action x]\nMimeType=x-scheme-handler/other;\n";
    }
    // Members are built in declaration order: temporary before root, and both before the
    // environment values made from root.
    const TemporaryFolder temporary{"desktop"};
    const fs::path root = temporary.path();
    // The runner's own values come back after each test.
    const ScopedEnvironment dataHome{"XDG_DATA_HOME", (root / "home-data").c_str()};
    const ScopedEnvironment dataDirs{"XDG_DATA_DIRS", (root / "system").c_str()};
    const ScopedEnvironment configHome{"XDG_CONFIG_HOME", (root / "config").c_str()};
};

TEST_F(DesktopUrlsTest, AHandlerIsAnEntryThatDeclaresTheScheme) {
    // The starter lambda reports every program as started; canOpen is answered from the entries
    // alone.
    music::FreedesktopUrls urls([](const std::string&, const std::vector<std::string>&) { return true; });
    EXPECT_FALSE(urls.canOpen("spotify://app"));
    entry(root / "system" / "applications" / "other.desktop", "x-scheme-handler/other");
    EXPECT_FALSE(urls.canOpen("spotify://app"));
    // A hidden entry declares the scheme but does not count as a handler.
    entry(root / "system" / "applications" / "hidden.desktop", "x-scheme-handler/spotify", true);
    EXPECT_FALSE(urls.canOpen("spotify://app"));
    entry(root / "system" / "applications" / "spotify.desktop", "x-scheme-handler/spotify");
    EXPECT_TRUE(urls.canOpen("spotify://app"));
    // The scheme matches in any letter case and needs no slashes after the colon.
    EXPECT_TRUE(urls.canOpen("SPOTIFY:track"));
    // The user took the association away.
    std::ofstream(root / "config" / "mimeapps.list")
        << "[Removed Associations]\nx-scheme-handler/spotify=spotify.desktop;\n";
    // A removed association outweighs the entry that still declares the scheme.
    EXPECT_FALSE(urls.canOpen("spotify://app"));
    // One named as default counts when its entry exists.
    std::ofstream(root / "home-data" / "applications" / "client.desktop") << "[Desktop Entry]\nName=Client\n";
    std::ofstream(root / "config" / "mimeapps.list")
        << "[Default Applications]\nx-scheme-handler/spotify=client.desktop;\n";
    EXPECT_TRUE(urls.canOpen("spotify://app"));
    // Text with no colon, or with nothing before it, has no scheme and can't be opened.
    EXPECT_FALSE(urls.canOpen("no scheme"));
    EXPECT_FALSE(urls.canOpen(":empty"));
}

// A folder's file link goes to the program for folders (a file manager), which declares no scheme.
TEST_F(DesktopUrlsTest, AFolderNeedsAFileManager) {
    music::FreedesktopUrls urls([](const std::string&, const std::vector<std::string>&) { return true; });
    const fs::path folder = root / "plimset data";
    fs::create_directories(folder);
    const std::string link = QUrl::fromLocalFile(QString::fromStdString(folder.string())).toString().toStdString();
    EXPECT_FALSE(urls.canOpen(link)) << "no file manager";
    entry(root / "system" / "applications" / "files.desktop", "inode/directory");
    EXPECT_TRUE(urls.canOpen(link));
    // A file link to a folder that doesn't exist is refused, even with a file manager present.
    EXPECT_FALSE(urls.canOpen("file:///no/such/folder")) << "only a folder is a file manager's";
}

TEST_F(DesktopUrlsTest, OpeningStartsTheDesktopsOpenerWithoutAShell) {
    std::vector<std::pair<std::string, std::vector<std::string>>> started;
    bool xdgOpenExists = false;
    // The starter records every launch; it reports gio as started, and xdg-open only once
    // xdgOpenExists is set.
    music::FreedesktopUrls urls([&](const std::string& program, const std::vector<std::string>& arguments) {
        started.emplace_back(program, arguments);
        return program == "gio" || xdgOpenExists;
    });
    EXPECT_TRUE(urls.open("spotify://app"));
    ASSERT_EQ(started.size(), 2u);
    // xdg-open is tried first with the link as its only argument, and gio open follows when
    // xdg-open can't be started.
    EXPECT_EQ(started[0], (std::pair<std::string, std::vector<std::string>>{"xdg-open", {"spotify://app"}}));
    EXPECT_EQ(started[1], (std::pair<std::string, std::vector<std::string>>{"gio", {"open", "spotify://app"}}));
    started.clear();
    xdgOpenExists = true;
    EXPECT_TRUE(urls.open("spotify://app; rm -rf ~"));  // one argument, never a shell
    // Once xdg-open starts, gio is not tried.
    EXPECT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].second, std::vector<std::string>{"spotify://app; rm -rf ~"});
    started.clear();
    EXPECT_FALSE(urls.open("-x"));  // no scheme: never an option to the opener
    EXPECT_TRUE(started.empty());
}

// ---- Other players on a private session bus

// A player on the bus that answers its playback status; served on a thread of its own, so the blocking probe
// on the main thread gets its answer.
class FakeMprisPlayer final : public QDBusVirtualObject {
public:
    // reply reads this on the player's thread while the test thread sets it, hence atomic.
    std::atomic<bool> playing{false};

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        // Only Properties.Get is answered, whatever property it names; every other message goes
        // back to Qt unhandled.
        if (message.interface() != "org.freedesktop.DBus.Properties" || message.member() != "Get") return false;
        std::lock_guard lock(mutex_);
        // While holding, the message and its connection are kept for answerHeld. The first held
        // question fulfils the promise; exchange empties asked_, so later questions don't set it
        // again.
        if (holdQuestions_) {
            held_.emplace_back(message, connection);
            if (asked_) std::exchange(asked_, std::nullopt)->set_value();
            return true;
        }
        // Outside a hold, the current status is sent at once.
        reply(message, connection);
        return true;
    }

    // From now on questions wait for `answerHeld`; the future is ready once the first one is there.
    std::future<void> holdQuestions() {
        std::lock_guard lock(mutex_);
        holdQuestions_ = true;
        // Each call makes a fresh promise, and its future is what the test waits on.
        asked_.emplace();
        return asked_->get_future();
    }
    void answerHeld() {
        std::lock_guard lock(mutex_);
        // Held questions get the playing value at the moment of answering, not the value when they
        // arrived.
        for (const auto& [message, connection] : held_) reply(message, connection);
        held_.clear();
        holdQuestions_ = false;
    }

private:
    // The status goes into the reply wrapped in a D-Bus variant: Playing or Paused, taken from the
    // atomic flag.
    void reply(const QDBusMessage& message, const QDBusConnection& connection) const {
        const QString status = playing ? "Playing" : "Paused";
        connection.send(message.createReply(QVariant::fromValue(QDBusVariant(status))));
    }

    // Guards the hold flag, the promise and the held list, which the player's thread and the test
    // thread both touch.
    std::mutex mutex_;
    bool holdQuestions_ = false;
    std::optional<std::promise<void>> asked_;
    std::vector<std::pair<QDBusMessage, QDBusConnection>> held_;
};

TEST(OtherAudioTest, AskesThePlayersOnTheSessionBus) {
    const TemporaryFolder temporary("bus");
    const fs::path& folder = temporary.path();
    QProcess daemon;
    // A private session bus keeps the test apart from the desktop's own bus; --print-address
    // writes the bus address as the first line of output.
    daemon.start("dbus-daemon", {"--session", "--nofork", "--print-address"});
    ASSERT_TRUE(daemon.waitForStarted(10000)) << "dbus-daemon is part of the build's dependencies";
    ASSERT_TRUE(daemon.waitForReadyRead(10000));
    const QString address = QString::fromUtf8(daemon.readLine()).trimmed();
    ASSERT_FALSE(address.isEmpty());

    // A fresh bus holds no player, so nothing is playing.
    EXPECT_FALSE(music::isOtherAudioPlaying(address));  // nobody there

    QThread thread;
    thread.start();
    auto* player = new FakeMprisPlayer;
    player->moveToThread(&thread);
    {
        QDBusConnection bus = QDBusConnection::connectToBus(address, "fake-player");
        ASSERT_TRUE(bus.isConnected());
        ASSERT_TRUE(bus.registerVirtualObject("/org/mpris/MediaPlayer2", player));
        ASSERT_TRUE(bus.registerService("org.mpris.MediaPlayer2.fake"));
        // The player is registered but reports Paused, so the answer stays no until the flag turns
        // to Playing.
        EXPECT_FALSE(music::isOtherAudioPlaying(address));
        player->playing = true;
        EXPECT_TRUE(music::isOtherAudioPlaying(address));
        player->playing = false;
        EXPECT_FALSE(music::isOtherAudioPlaying(address));

        // Asking without blocking: the question returns while the player still holds its answer, and the
        // answer it gives afterwards is the one that arrives (a caller that waited would have given up first).
        std::future<void> asked = player->holdQuestions();
        std::promise<bool> answered;
        const auto replies = dispatch::Queue::serial("other-audio-replies");
        music::askIsOtherAudioPlaying(
            address, [&answered](bool playing) { answered.set_value(playing); }, replies);
        // Waits until the player holds the question, so the flag changes only after the question
        // was asked.
        ASSERT_EQ(asked.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        player->playing = true;
        // Answers Playing, although the question arrived while the flag was false.
        player->answerHeld();
        std::future<bool> answer = answered.get_future();
        ASSERT_EQ(answer.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        EXPECT_TRUE(answer.get());
        player->playing = false;

        bus.unregisterObject("/org/mpris/MediaPlayer2");
        bus.unregisterService("org.mpris.MediaPlayer2.fake");
        // Once unregistered, the player is no longer found.
        EXPECT_FALSE(music::isOtherAudioPlaying(address));
    }
    // The thread is stopped before the player is deleted, so the player isn't destroyed while its
    // thread is still running.
    thread.quit();
    thread.wait();
    delete player;
    daemon.kill();
    daemon.waitForFinished(10000);
    // An address with no daemon behind it gives false rather than an error.
    EXPECT_FALSE(music::isOtherAudioPlaying("unix:path=" + QString::fromStdString((folder / "none").string())));
    // The player object outlives its registration; Qt keeps the test's connections until the end.
}

TEST(OtherAudioTest, NoSessionBusMeansNothingPlays) {
    // An empty value means the environment names no session bus.
    const QByteArray saved = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    // The test program runs without a session bus of its own unless the environment gives one.
    if (saved.isEmpty()) {
        EXPECT_FALSE(music::isOtherAudioPlaying());
    } else {
        // With a session bus present, the answer would depend on whatever players the desktop
        // runs, so the test is skipped.
        GTEST_SKIP() << "a session bus is present";
    }
}

}  // namespace
