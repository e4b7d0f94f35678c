#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "intents/UserActivity.h"

namespace intents {

enum class AuthorizationStatus { notDetermined, denied, authorized };

// The kinds of words the assistant can be taught; the raw values are the assistant's own.
enum class VocabularyStringType { workoutActivityName = 200 };

// The assistant's side of the app: the activity made current, the permission to use it and the words it is
// taught. `shared()` keeps all three in the data folder (`FolderAssistant`); tests install a
// `RecordingAssistant`.
class Assistant {
public:
    virtual ~Assistant() = default;

    virtual void becomeCurrent(const UserActivity& activity) = 0;
    // The decision, asked of the person once and kept; later requests answer with the kept one. The handler
    // runs on a global queue.
    virtual void requestAuthorization(std::function<void(AuthorizationStatus)> handler) = 0;
    virtual AuthorizationStatus authorizationStatus() const = 0;
    // The person's change of mind on the app's permissions page: `notDetermined` forgets the kept decision
    // (the next request decides again), the others keep that one.
    virtual void setAuthorizationStatus(AuthorizationStatus status) = 0;
    // Replaces the words of the type with these, in this order (duplicates dropped, the first kept).
    virtual void setVocabularyStrings(const std::vector<std::string>& strings, VocabularyStringType type) = 0;
    virtual std::vector<std::string> vocabularyStrings(VocabularyStringType type) const = 0;

    static std::shared_ptr<Assistant> shared();
    // Installs the assistant in use (nullptr: the data folder's); returns the previous one.
    static std::shared_ptr<Assistant> install(std::shared_ptr<Assistant> assistant);
};

// Keeps everything in `<data folder>/assistant/`: current-activity.json (the activity made current, with the
// time), authorization.json and vocabulary.json. Files are replaced whole (written beside, then renamed); one
// that cannot be read counts as empty. On the desktop nobody else decides: the first request is authorized.
class FolderAssistant : public Assistant {
public:
    // An empty folder follows the data folder at each use.
    explicit FolderAssistant(std::filesystem::path folder = {});

    void becomeCurrent(const UserActivity& activity) override;
    void requestAuthorization(std::function<void(AuthorizationStatus)> handler) override;
    AuthorizationStatus authorizationStatus() const override;
    void setAuthorizationStatus(AuthorizationStatus status) override;
    void setVocabularyStrings(const std::vector<std::string>& strings, VocabularyStringType type) override;
    std::vector<std::string> vocabularyStrings(VocabularyStringType type) const override;

    std::filesystem::path folder() const;

private:
    std::filesystem::path folder_;
    mutable std::mutex mutex_;
};

}  // namespace intents
