/*
 * Keeps the assistant's state as small JSON files in one folder and hands out one process-wide
 * assistant. Each FolderAssistant method takes the object's mutex and reads the whole file through
 * readObject. When it changes anything, it writes the whole object back through writeObject, so
 * two calls on the same object never interleave their reads and writes of a file. The shared
 * assistant lives in a function-local slot with its own mutex: shared() fills it on first use, and
 * install() swaps it.
 */
#include "intents/Assistant.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>

#include "core/Container.h"
#include "core/Date.h"
#include "dispatch/Queue.h"

namespace intents {
namespace {

std::mutex& sharedMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<Assistant>& sharedSlot() {
    static std::shared_ptr<Assistant> assistant;
    return assistant;
}

const char* statusName(AuthorizationStatus status) {
    switch (status) {
        case AuthorizationStatus::denied:
            return "denied";
        case AuthorizationStatus::authorized:
            return "authorized";
        case AuthorizationStatus::notDetermined:
            break;
    }
    return "notDetermined";
}

// The JSON object in the file; an empty object when it is missing or cannot be read.
nlohmann::json readObject(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return nlohmann::json::object();
    // Parsing without exceptions yields a discarded value on bad input. That value, or valid JSON
    // that is not an object (such as an array), gives the empty object.
    auto value = nlohmann::json::parse(in, nullptr, false);
    return value.is_object() ? value : nlohmann::json::object();
}

// Replaces the file whole: written beside it, flushed, renamed over it. Readable by the user only.
void writeObject(const std::filesystem::path& path, const nlohmann::json& value) {
    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);
    const auto temporary = path.string() + ".tmp";
    // Mode 0600 applies only when the temporary is created. O_TRUNC clears any temporary left by
    // an earlier failed write.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const std::string text = value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    std::size_t written = 0;
    bool ok = true;
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        // A write interrupted by a signal is retried. A zero-length write counts as failure so the
        // loop cannot spin.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        written += static_cast<std::size_t>(n);
    }
    // The data is flushed to disk before the rename, so the renamed file does not appear with its
    // contents still unwritten.
    ok = ok && ::fsync(fd) == 0;
    ::close(fd);
    // Any failure leaves the previous file as it was and removes the temporary. Errors are not
    // reported to the caller.
    if (!ok || std::rename(temporary.c_str(), path.c_str()) != 0) std::filesystem::remove(temporary, ignored);
}

// JSON object keys are text, so workoutActivityName (raw value 200) is stored under the key "200".
std::string typeKey(VocabularyStringType type) { return std::to_string(static_cast<int>(type)); }

// Keeps the first occurrence of each string, in order: {"run", "walk", "run"} gives {"run",
// "walk"}.
std::vector<std::string> withoutDuplicates(const std::vector<std::string>& strings) {
    std::vector<std::string> out;
    for (const auto& s : strings) {
        if (std::find(out.begin(), out.end(), s) == out.end()) out.push_back(s);
    }
    return out;
}

}  // namespace

std::shared_ptr<Assistant> Assistant::shared() {
    std::lock_guard lock(sharedMutex());
    // After install(nullptr) the slot is empty again, so the next call makes a fresh
    // FolderAssistant.
    if (!sharedSlot()) sharedSlot() = std::make_shared<FolderAssistant>();
    return sharedSlot();
}

std::shared_ptr<Assistant> Assistant::install(std::shared_ptr<Assistant> assistant) {
    std::lock_guard lock(sharedMutex());
    auto previous = std::move(sharedSlot());
    sharedSlot() = std::move(assistant);
    return previous;
}

// ---- FolderAssistant

FolderAssistant::FolderAssistant(std::filesystem::path folder) : folder_(std::move(folder)) {}

std::filesystem::path FolderAssistant::folder() const {
    // Evaluated at each use, so an empty folder_ follows the data folder even if it changes after
    // construction.
    return folder_.empty() ? core::Container::dataFolder() / "assistant" : folder_;
}

void FolderAssistant::becomeCurrent(const UserActivity& activity) {
    std::lock_guard lock(mutex_);
    writeObject(folder() / "current-activity.json",
                {{"madeCurrentAt", core::Date::now().secondsSince1970()}, {"activity", activity.archive()}});
}

void FolderAssistant::requestAuthorization(std::function<void(AuthorizationStatus)> handler) {
    AuthorizationStatus status;
    {
        std::lock_guard lock(mutex_);
        const auto path = folder() / "authorization.json";
        auto kept = readObject(path);
        const auto it = kept.find("status");
        if (it != kept.end() && *it == "denied") {
            status = AuthorizationStatus::denied;
        } else if (it != kept.end() && *it == "authorized") {
            status = AuthorizationStatus::authorized;
        } else {
            status = AuthorizationStatus::authorized;
            writeObject(path, {{"status", statusName(status)}});
        }
    }
    // The lock is released before the handler is queued, so a handler may call back into this
    // assistant. The handler runs asynchronously even when the decision was already kept.
    if (handler) dispatch::Queue::global(dispatch::QoS::utility)->async([handler, status] { handler(status); });
}

AuthorizationStatus FolderAssistant::authorizationStatus() const {
    std::lock_guard lock(mutex_);
    const auto kept = readObject(folder() / "authorization.json");
    const auto it = kept.find("status");
    if (it != kept.end() && *it == "denied") return AuthorizationStatus::denied;
    if (it != kept.end() && *it == "authorized") return AuthorizationStatus::authorized;
    // Any other stored value, or a missing file, reads as notDetermined.
    return AuthorizationStatus::notDetermined;
}

void FolderAssistant::setAuthorizationStatus(AuthorizationStatus status) {
    std::lock_guard lock(mutex_);
    const auto path = folder() / "authorization.json";
    if (status == AuthorizationStatus::notDetermined) {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
        return;
    }
    writeObject(path, {{"status", statusName(status)}});
}

void FolderAssistant::setVocabularyStrings(const std::vector<std::string>& strings, VocabularyStringType type) {
    std::lock_guard lock(mutex_);
    const auto path = folder() / "vocabulary.json";
    // The read-modify-write happens under the lock and keeps the lists of other types in the same
    // file.
    auto vocabulary = readObject(path);
    vocabulary[typeKey(type)] = withoutDuplicates(strings);
    writeObject(path, vocabulary);
}

std::vector<std::string> FolderAssistant::vocabularyStrings(VocabularyStringType type) const {
    std::lock_guard lock(mutex_);
    const auto vocabulary = readObject(folder() / "vocabulary.json");
    std::vector<std::string> out;
    const auto it = vocabulary.find(typeKey(type));
    if (it == vocabulary.end() || !it->is_array()) return out;
    for (const auto& word : *it) {
        // Entries that are not text are skipped rather than failing the whole list.
        if (word.is_string()) out.push_back(word.get<std::string>());
    }
    return out;
}

}  // namespace intents
