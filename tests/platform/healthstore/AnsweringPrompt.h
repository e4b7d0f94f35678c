/*
 * A permission prompt for tests that answers every request at once with a preset answer and logs
 * each request it was given, so a test can check what the dialog was asked. One mutex guards both
 * the answer and the log, so setAnswer, requests and ask may run on different threads.
 */
#pragma once

#include <mutex>
#include <optional>
#include <vector>

#include "healthstore/HealthStore.h"

namespace plimset::test {

// The permission dialog, answered by the test: records each request and answers with `answer` at once.
class AnsweringPrompt final : public healthstore::PermissionPrompt {
public:
    explicit AnsweringPrompt(std::optional<healthstore::PermissionAnswer> answer = std::nullopt)
        : answer_(std::move(answer)) {}

    void ask(const healthstore::PermissionRequest& request,
             std::function<void(std::optional<healthstore::PermissionAnswer>)> answer) override {
        // The answer is copied under the lock and the callback runs after the lock is released, so
        // a callback that calls setAnswer or requests does not deadlock on the non-recursive
        // mutex.
        std::optional<healthstore::PermissionAnswer> value;
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
            value = answer_;
        }
        answer(value);
    }
    void setAnswer(std::optional<healthstore::PermissionAnswer> answer) {
        std::lock_guard lock(mutex_);
        answer_ = std::move(answer);
    }
    std::vector<healthstore::PermissionRequest> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    mutable std::mutex mutex_;
    std::optional<healthstore::PermissionAnswer> answer_;
    std::vector<healthstore::PermissionRequest> requests_;
};

}  // namespace plimset::test
