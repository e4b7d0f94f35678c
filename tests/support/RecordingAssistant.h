/*
 * Implements Assistant in memory behind one mutex. Each call appends a text line to calls_, and
 * becomeCurrent also keeps a copy of the activity. Authorization status and the workout vocabulary
 * are held as state that later queries read back. Tests read calls() and currentActivities()
 * afterwards to check what the code under test asked.
 */
#pragma once

// A stand-in for the voice assistant that records what was asked, in order ("becomeCurrent <type>",
// "requestAuthorization", "setVocabularyStrings <type> <words joined by |>"), and answers authorization
// requests with `answer` at once.

#include <algorithm>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "intents/Assistant.h"
#include "intents/UserActivity.h"

namespace intents {

class RecordingAssistant : public Assistant {
public:
    // Read only while the status is still notDetermined, so changing it after the first
    // requestAuthorization has no effect unless setAuthorizationStatus resets the status to
    // notDetermined first.
    AuthorizationStatus answer = AuthorizationStatus::authorized;

    void becomeCurrent(const UserActivity& activity) override {
        std::lock_guard lock(mutex_);
        calls_.push_back("becomeCurrent " + activity.activityType());
        current_.push_back(activity);
    }
    void requestAuthorization(std::function<void(AuthorizationStatus)> handler) override {
        AuthorizationStatus status;
        {
            std::lock_guard lock(mutex_);
            calls_.push_back("requestAuthorization");
            // The first request settles the status and later requests repeat it.
            if (status_ == AuthorizationStatus::notDetermined) status_ = answer;
            status = status_;
        }
        // The handler runs after the lock is released, so it may call back into this assistant,
        // for example authorizationStatus(), without deadlocking on the non-recursive mutex.
        if (handler) handler(status);
    }
    AuthorizationStatus authorizationStatus() const override {
        std::lock_guard lock(mutex_);
        return status_;
    }
    void setAuthorizationStatus(AuthorizationStatus status) override {
        std::lock_guard lock(mutex_);
        status_ = status;
    }
    void setVocabularyStrings(const std::vector<std::string>& strings, VocabularyStringType type) override {
        std::lock_guard lock(mutex_);
        std::ostringstream call;
        call << "setVocabularyStrings " << static_cast<int>(type) << " ";
        // Strings {"run","swim"} give "setVocabularyStrings <n> run|swim", where n is the type's
        // integer value; an empty list leaves a trailing space.
        for (std::size_t i = 0; i < strings.size(); ++i) call << (i ? "|" : "") << strings[i];
        calls_.push_back(call.str());
        // Other vocabulary types are only logged and are never returned by vocabularyStrings.
        if (type != VocabularyStringType::workoutActivityName) return;
        // Each call replaces the earlier list and drops repeats, keeping first occurrences in
        // order: {"a","b","a"} becomes {"a","b"}.
        workoutWords_.clear();
        for (const auto& word : strings) {
            if (std::find(workoutWords_.begin(), workoutWords_.end(), word) == workoutWords_.end())
                workoutWords_.push_back(word);
        }
    }
    std::vector<std::string> vocabularyStrings(VocabularyStringType type) const override {
        std::lock_guard lock(mutex_);
        return type == VocabularyStringType::workoutActivityName ? workoutWords_ : std::vector<std::string>{};
    }

    std::vector<std::string> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    std::vector<UserActivity> currentActivities() const {
        std::lock_guard lock(mutex_);
        return current_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
    std::vector<UserActivity> current_;
    std::vector<std::string> workoutWords_;
    AuthorizationStatus status_ = AuthorizationStatus::notDetermined;
};

}  // namespace intents
