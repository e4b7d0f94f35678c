/*
 * Finds the user's music folder, keeps the one-time answer to the library permission question in a
 * small JSON file, and lists the songs under the folder with tags read through TagLib. songs walks
 * the folder recursively and keeps files with a known audio extension. It sorts them by path and
 * reads each with readItem, reporting skipped files and scan errors through note. The permission
 * state and the callbacks are guarded by mutex_. The prompt and log callbacks are copied under the
 * lock and called outside it, so they may call back into the library.
 */
#include "MusicLibrary.h"

#include <taglib/audioproperties.h>
#include <taglib/fileref.h>
#include <taglib/tag.h>

#include <QDebug>
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <system_error>

#include "core/Container.h"

namespace music {
namespace {

namespace fs = std::filesystem;

// Compared lower-cased and with the dot; a name with no extension or an unlisted one like ".mid"
// is never scanned.
const std::vector<std::string>& audioExtensions() {
    static const std::vector<std::string> extensions{".mp3", ".ogg", ".oga", ".opus", ".flac", ".wav",
                                                     ".m4a", ".aac", ".wma", ".aif",  ".aiff"};
    return extensions;
}

// "Song.FLAC" gives ".flac" and passes, while "notes.txt" fails; only the name is checked here,
// and the content is checked later by readItem.
bool isAudioName(const fs::path& path) {
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const auto& known = audioExtensions();
    return std::find(known.begin(), known.end(), extension) != known.end();
}

// Text is converted to UTF-8; a tag holding only whitespace counts as absent, so the title then
// falls back to the file name.
std::optional<std::string> nonEmpty(const TagLib::String& text) {
    if (text.isEmpty()) return std::nullopt;
    std::string value = text.to8Bit(true);
    if (value.find_first_not_of(" \t\r\n") == std::string::npos) return std::nullopt;
    return value;
}

// These names are what authorization.json stores and what PLIMSET_MUSIC_ACCESS accepts, so
// changing one makes files already written unreadable.
const char* statusName(AuthorizationStatus status) {
    switch (status) {
        case AuthorizationStatus::denied:
            return "denied";
        case AuthorizationStatus::restricted:
            return "restricted";
        case AuthorizationStatus::authorized:
            return "authorized";
        case AuthorizationStatus::notDetermined:
            break;
    }
    return "notDetermined";
}

// The match is exact and case-sensitive: "Authorized" gives none, while "notDetermined" is
// accepted.
std::optional<AuthorizationStatus> statusFromName(const std::string& name) {
    for (auto status : {AuthorizationStatus::denied, AuthorizationStatus::restricted, AuthorizationStatus::authorized,
                        AuthorizationStatus::notDetermined}) {
        if (name == statusName(status)) return status;
    }
    return std::nullopt;
}

// XDG_MUSIC_DIR from ~/.config/user-dirs.dirs: `XDG_MUSIC_DIR="$HOME/Music"`.
std::optional<fs::path> userDirsMusic(const fs::path& home) {
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    // An empty XDG_CONFIG_HOME counts as unset.
    const fs::path config = configHome != nullptr && *configHome != '\0' ? fs::path(configHome) : home / ".config";
    std::ifstream in(config / "user-dirs.dirs");
    std::string line;
    while (std::getline(in, line)) {
        const std::string key = "XDG_MUSIC_DIR=\"";
        // Only lines starting exactly with the key and ending in a quote count; the length test
        // keeps the closing quote from being the opening one, and indented or commented lines are
        // skipped.
        if (line.rfind(key, 0) != 0 || line.size() < key.size() + 1 || line.back() != '"') continue;
        std::string value = line.substr(key.size(), line.size() - key.size() - 1);
        // With home "/home/u", "$HOME/Music" becomes "/home/u/Music"; no other variable is
        // expanded, and a value still relative is passed over for later lines or the ~/Music
        // default.
        if (value.rfind("$HOME", 0) == 0) value = home.string() + value.substr(5);
        if (!value.empty() && value.front() == '/') return fs::path(value);
    }
    return std::nullopt;
}

}  // namespace

MusicLibrary& MusicLibrary::shared() {
    // Built on the first call, so the folder is fixed then and later environment changes do not
    // move it.
    static MusicLibrary library(defaultFolder(), core::Container::dataFolder() / "music" / "authorization.json");
    return library;
}

fs::path MusicLibrary::defaultFolder() {
    // PLIMSET_MUSIC_DIR is taken as given, while XDG_MUSIC_DIR from the environment counts only
    // when absolute.
    if (const char* own = std::getenv("PLIMSET_MUSIC_DIR"); own != nullptr && *own != '\0') return own;
    if (const char* xdg = std::getenv("XDG_MUSIC_DIR"); xdg != nullptr && *xdg == '/') return xdg;
    const char* homeText = std::getenv("HOME");
    // An unset HOME gives "/", so the last default becomes "/Music".
    const fs::path home = homeText != nullptr ? fs::path(homeText) : fs::path("/");
    if (auto configured = userDirsMusic(home)) return *configured;
    return home / "Music";
}

MusicLibrary::MusicLibrary(fs::path folder, fs::path authorizationFile)
    : folder_(std::move(folder)), authorizationFile_(std::move(authorizationFile)) {}

AuthorizationStatus MusicLibrary::authorizationStatus() const {
    std::lock_guard lock(mutex_);
    // status_ is only ever set by setAuthorizationStatus; until then the file is read again on
    // each call.
    if (status_) return *status_;
    std::ifstream in(authorizationFile_);
    if (in) {
        // The parse does not throw: malformed JSON yields a discarded value that fails is_object,
        // so a damaged file falls through to the environment.
        const auto json = nlohmann::json::parse(in, nullptr, false);
        if (json.is_object() && json.contains("status") && json["status"].is_string()) {
            if (auto status = statusFromName(json["status"].get<std::string>())) return *status;
        }
    }
    // The environment is only a fallback: a kept answer always wins, and an unknown value is
    // ignored.
    if (const char* forced = std::getenv("PLIMSET_MUSIC_ACCESS"); forced != nullptr) {
        if (auto status = statusFromName(forced)) return *status;
    }
    return AuthorizationStatus::notDetermined;
}

void MusicLibrary::setAuthorizationStatus(AuthorizationStatus status) {
    std::lock_guard lock(mutex_);
    // Memory is updated first, so calls in this process see the new status even when writing
    // fails.
    status_ = status;
    std::error_code error;
    fs::create_directories(authorizationFile_.parent_path(), error);
    // Writing to a sibling file and renaming it over the kept one replaces the file whole, so a
    // write cut short leaves the old answer in place.
    const fs::path temporary = authorizationFile_.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << nlohmann::json{{"status", statusName(status)}}.dump();
        // A failed write returns before the rename, leaving the kept file unchanged on disk.
        if (!out) {
            qWarning("music: the library permission could not be kept");
            return;
        }
    }
    fs::rename(temporary, authorizationFile_, error);
    if (error) qWarning("music: the library permission could not be kept: %s", error.message().c_str());
}

void MusicLibrary::setPrompt(Prompt prompt) {
    std::lock_guard lock(mutex_);
    prompt_ = std::move(prompt);
}

void MusicLibrary::setLog(Log log) {
    std::lock_guard lock(mutex_);
    log_ = std::move(log);
}

void MusicLibrary::requestAuthorization(std::function<void(AuthorizationStatus)> answer) {
    // The status and the prompt are each read under their own lock taking, never nested.
    const AuthorizationStatus status = authorizationStatus();
    Prompt prompt;
    {
        std::lock_guard lock(mutex_);
        prompt = prompt_;
    }
    // Only an undetermined status with a prompt installed asks; otherwise the answer comes at once
    // on the calling thread.
    if (status != AuthorizationStatus::notDetermined || !prompt) {
        if (answer) answer(status);
        return;
    }
    // The callback captures this, so the library must outlive a pending prompt; it answers with
    // the status read again, which is the one just set.
    prompt([this, answer = std::move(answer)](bool granted) {
        setAuthorizationStatus(granted ? AuthorizationStatus::authorized : AuthorizationStatus::denied);
        if (answer) answer(authorizationStatus());
    });
}

// The log is copied under the lock and called outside it, so a log that calls setLog does not
// deadlock.
void MusicLibrary::note(const std::string& text) const {
    Log log;
    {
        std::lock_guard lock(mutex_);
        log = log_;
    }
    if (log) {
        log(text);
    } else {
        qInfo("music: %s", text.c_str());
    }
}

std::optional<MediaItem> MusicLibrary::readItem(const fs::path& path, std::string* why) {
    const TagLib::FileRef file(path.c_str());
    const TagLib::AudioProperties* audio = file.isNull() ? nullptr : file.audioProperties();
    // A zero sample rate or channel count counts as unreadable too, so a renamed text file or a
    // broken header is skipped with a reason.
    if (audio == nullptr || audio->sampleRate() <= 0 || audio->channels() <= 0) {
        if (why != nullptr) *why = "not an audio file that can be read";
        return std::nullopt;
    }
    MediaItem item;
    item.path = path;
    if (const TagLib::Tag* tag = file.tag()) {
        item.artist = nonEmpty(tag->artist());
        item.title = nonEmpty(tag->title());
    }
    // "/m/01 Intro.mp3" without a title tag gets "01 Intro"; the artist may stay empty.
    if (!item.title) item.title = path.stem().string();
    return item;
}

std::vector<MediaItem> MusicLibrary::songs() const {
    std::vector<MediaItem> items;
    std::error_code error;
    // The error_code overload makes a missing or unreadable folder give an empty list and a note,
    // not an exception.
    if (!fs::is_directory(folder_, error)) {
        note("no music folder at " + folder_.string());
        return items;
    }
    std::vector<fs::path> files;
    fs::recursive_directory_iterator it(folder_, fs::directory_options::skip_permission_denied, error);
    const fs::recursive_directory_iterator end;
    // The scan stops at the first iteration error; files already found are still read.
    while (!error && it != end) {
        // A per-entry type error only skips that entry and does not stop the scan.
        std::error_code typeError;
        if (it->is_regular_file(typeError) && isAudioName(it->path())) files.push_back(it->path());
        it.increment(error);
    }
    if (error) note("the music folder could not be read to the end (" + error.message() + "); the rest is skipped");
    // Sorting before tags are read makes the result independent of directory order; paths compare
    // lexicographically, so a folder's files stay together.
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        std::string why;
        if (auto item = readItem(file, &why)) {
            items.push_back(std::move(*item));
        } else {
            note("skipped " + file.string() + ": " + why);
        }
    }
    return items;
}

}  // namespace music
