#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace music {

// One song of the library: its file and the artist and title read from its tags (the title falls back to the
// file's name).
struct MediaItem {
    std::filesystem::path path;
    std::optional<std::string> artist;
    std::optional<std::string> title;

    bool operator==(const MediaItem&) const = default;
};

// Whether the app may read the user's music: asked once, then kept.
enum class AuthorizationStatus { notDetermined = 0, denied = 1, restricted = 2, authorized = 3 };

// The user's music library: the audio files under the music folder. The answer to the one permission question
// is kept in `<data folder>/music/authorization.json`.
class MusicLibrary {
public:
    // Asks the user (a dialog); answers true when access is allowed, false when refused. May answer later.
    using Prompt = std::function<void(std::function<void(bool granted)> answer)>;
    using Log = std::function<void(const std::string& note)>;

    // The process's library over `defaultFolder()`.
    static MusicLibrary& shared();
    // `PLIMSET_MUSIC_DIR`, else `XDG_MUSIC_DIR` (the environment, then `~/.config/user-dirs.dirs`), else ~/Music.
    static std::filesystem::path defaultFolder();

    MusicLibrary(std::filesystem::path folder, std::filesystem::path authorizationFile);

    const std::filesystem::path& folder() const { return folder_; }
    // Where the answer to the permission question is kept.
    const std::filesystem::path& authorizationFile() const { return authorizationFile_; }

    // The kept answer; before any, `PLIMSET_MUSIC_ACCESS` (authorized, denied, restricted) when set, else not
    // determined.
    AuthorizationStatus authorizationStatus() const;
    void setAuthorizationStatus(AuthorizationStatus status);
    // Asks through the prompt only while not determined, keeps the answer, then answers the status (without a
    // prompt the status stays as it is). The answer may come on any thread.
    void requestAuthorization(std::function<void(AuthorizationStatus)> answer);
    void setPrompt(Prompt prompt);

    // Every readable audio file under the folder, in path order. Blocking: call it off the main thread. A file
    // that cannot be read or decoded, or a folder that goes while scanning, is skipped with a note in the log.
    std::vector<MediaItem> songs() const;
    void setLog(Log log);

    // Reads one file's tags; none when it is no audio file that can be decoded.
    static std::optional<MediaItem> readItem(const std::filesystem::path& path, std::string* why = nullptr);

private:
    void note(const std::string& text) const;

    std::filesystem::path folder_;
    std::filesystem::path authorizationFile_;
    mutable std::mutex mutex_;
    std::optional<AuthorizationStatus> status_;  // loaded on first use
    Prompt prompt_;
    Log log_;
};

}  // namespace music
