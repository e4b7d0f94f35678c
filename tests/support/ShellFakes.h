/*
 * The health, watch, widget and backend fakes share one CallLog, so a test sees the order of calls
 * across services as strings such as "watch.send". Each fake also keeps its own record under its
 * own mutex and hands it out by copy. ShellFakes builds these fakes and installs health (for both
 * health ports), watch, widgets and body when it is constructed. On destruction it installs
 * nullptr for each of those ports. The backend is installed only by signInToBackend, which keeps
 * the account it replaced for the destructor to reinstall.
 */
#pragma once

// Recording stand-ins for the shell's companion services (health records, watch, widget host, body
// measurements, the backend account). Header-only: include it from a test that links the shell model.
// `ShellFakes` installs them all for its lifetime (the backend account only when asked: `signInToBackend`) and
// puts the built-in services back afterwards.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ports/AuthManager.h"
#include "ports/BodyMeasurements.h"
#include "ports/HealthKitSetupAssistant.h"
#include "ports/HealthKitWorkoutManager.h"
#include "ports/ReviewPrompt.h"
#include "ports/SiriAuthorization.h"
#include "ports/Watch.h"
#include "ports/WidgetTimelines.h"

namespace plimset::test {

// One ordered log of every call to any fake, for checking the order of steps.
class CallLog {
public:
    // Appends under the lock so calls from several threads form one sequence; entries() returns a
    // copy a test can inspect while calls continue.
    void add(std::string entry) {
        std::lock_guard lock(mutex_);
        entries_.push_back(std::move(entry));
    }
    std::vector<std::string> entries() const {
        std::lock_guard lock(mutex_);
        return entries_;
    }
    // Lets a test drop the entries from earlier steps so later checks see only newer calls.
    void clear() {
        std::lock_guard lock(mutex_);
        entries_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> entries_;
};

// A health permission asked for the first time: it records the requests and keeps the completion for the test
// to answer (or answers at once, as a permission settled earlier does), and records each one-pass save.
class FakeHealthPermission final : public ::HealthKitSetupAssistant, public ::HealthKitWorkoutManager {
public:
    // Fixed value: code asking for the status always sees a permission not yet asked, however many
    // requests were made.
    int authorizationStatus() const override { return notDetermined; }
    void requestAuthorization(AuthorizationCompletion completion) override {
        ++requests;
        // Counted before answering, so immediate grants are counted too; the completion runs
        // synchronously with success and no error.
        if (answerAtOnce) return completion(true, std::nullopt);
        // A second request before the test answers replaces the kept completion, so the first one
        // is never called by this fake.
        pending = std::move(completion);
    }
    void startWorkout(core::Date) override {}
    void endWorkout(const HealthWorkoutSamples&) override {}
    void deleteWorkout(core::Date) override {}
    void save(const HealthWorkoutSamples& workout, SaveCompletion completion) override {
        saved.push_back(workout);
        // Success exactly when saveError is empty. The workout is recorded even when the save
        // fails, and the completion runs before save returns.
        completion(saveError == std::nullopt, saveError);
    }
    int requests = 0;
    bool answerAtOnce = false;
    AuthorizationCompletion pending;
    std::vector<HealthWorkoutSamples> saved;
    std::optional<core::Error> saveError;
};

class FakeHealth final : public ::HealthKitSetupAssistant, public ::HealthKitWorkoutManager {
public:
    explicit FakeHealth(std::shared_ptr<CallLog> log) : log_(std::move(log)) {}

    void setStatus(int status) {
        std::lock_guard lock(mutex_);
        status_ = status;
    }
    int authorizationStatus() const override {
        std::lock_guard lock(mutex_);
        return status_;
    }
    // The private list is updated before the shared log entry, and outside the log's lock, so the
    // two mutexes are never held together.
    void startWorkout(core::Date start) override {
        {
            std::lock_guard lock(mutex_);
            started_.push_back(start);
        }
        log_->add("health.startWorkout");
    }
    void endWorkout(const ::HealthWorkoutSamples& workout) override {
        {
            std::lock_guard lock(mutex_);
            ended_.push_back(workout);
        }
        log_->add("health.endWorkout");
    }
    void deleteWorkout(core::Date start) override {
        {
            std::lock_guard lock(mutex_);
            deleted_.push_back(start);
        }
        log_->add("health.deleteWorkout");
    }

    std::vector<core::Date> started() const {
        std::lock_guard lock(mutex_);
        return started_;
    }
    std::vector<::HealthWorkoutSamples> ended() const {
        std::lock_guard lock(mutex_);
        return ended_;
    }
    std::vector<core::Date> deleted() const {
        std::lock_guard lock(mutex_);
        return deleted_;
    }

private:
    std::shared_ptr<CallLog> log_;
    mutable std::mutex mutex_;
    // Stays unavailable until a test calls setStatus.
    int status_ = unavailable;
    std::vector<core::Date> started_;
    std::vector<::HealthWorkoutSamples> ended_;
    std::vector<core::Date> deleted_;
};

class FakeWatch final : public ::Watch {
public:
    // One updateApplicationContext call's arguments.
    struct Context {
        int pushUps;
        core::Date date;
    };
    explicit FakeWatch(std::shared_ptr<CallLog> log) : log_(std::move(log)) {}

    void send(::WatchNetwork kind, nlohmann::json payload) override {
        {
            std::lock_guard lock(mutex_);
            // Kind and payload are kept together, in call order.
            sent_.emplace_back(kind, std::move(payload));
        }
        log_->add("watch.send");
    }
    void updateApplicationContext(int pushUps, core::Date date) override {
        {
            std::lock_guard lock(mutex_);
            contexts_.push_back({pushUps, date});
        }
        log_->add("watch.updateApplicationContext");
    }
    std::vector<Context> contexts() const {
        std::lock_guard lock(mutex_);
        return contexts_;
    }
    std::vector<std::pair<::WatchNetwork, nlohmann::json>> sent() const {
        std::lock_guard lock(mutex_);
        return sent_;
    }

private:
    std::shared_ptr<CallLog> log_;
    mutable std::mutex mutex_;
    std::vector<std::pair<::WatchNetwork, nlohmann::json>> sent_;
    std::vector<Context> contexts_;
};

class FakeWidgetTimelines final : public ::WidgetTimelines {
public:
    explicit FakeWidgetTimelines(std::shared_ptr<CallLog> log) : log_(std::move(log)) {}
    void reloadAllTimelines() override {
        {
            std::lock_guard lock(mutex_);
            // Only a count is kept; the call carries no data.
            ++reloads_;
        }
        log_->add("widget.reloadAllTimelines");
    }
    int reloads() const {
        std::lock_guard lock(mutex_);
        return reloads_;
    }

private:
    std::shared_ptr<CallLog> log_;
    mutable std::mutex mutex_;
    int reloads_ = 0;
};

class FakeBodyMeasurements final : public ::BodyMeasurementsSource {
public:
    // ShellFakes starts it with a default-constructed BodyMeasurements; set changes what later
    // loads return.
    explicit FakeBodyMeasurements(::BodyMeasurements value) : value_(value) {}
    void set(::BodyMeasurements value) {
        std::lock_guard lock(mutex_);
        value_ = value;
    }
    ::BodyMeasurements load() const override {
        std::lock_guard lock(mutex_);
        return value_;
    }

private:
    mutable std::mutex mutex_;
    ::BodyMeasurements value_;
};

// The backend account of a signed-in player: it counts the leaderboard syncs asked of it and logs each as
// "backend.syncWorkouts".
class FakeBackendAccount final : public ::BackendAccount {
public:
    explicit FakeBackendAccount(std::shared_ptr<CallLog> log) : log_(std::move(log)) {}
    void requestCredential(CredentialCompletion completion) override {
        // Always succeeds with the same fixed credential and no error.
        completion(::BackendCredential{"P:fake"}, std::nullopt);
    }
    // Always succeeds, handing back the same user that currentUser reports.
    void signIn(Completion completion) override { completion(std::nullopt, currentUser()); }
    std::optional<::BackendUser> currentUser() const override { return ::BackendUser{"uid-fake"}; }
    // Only logged, not counted, unlike syncWorkouts.
    void uploadPushUpCounts() override { log_->add("backend.uploadPushUpCounts"); }
    void syncWorkouts() override {
        {
            std::lock_guard lock(mutex_);
            ++syncs_;
        }
        log_->add("backend.syncWorkouts");
    }
    int syncs() const {
        std::lock_guard lock(mutex_);
        return syncs_;
    }

private:
    std::shared_ptr<CallLog> log_;
    mutable std::mutex mutex_;
    int syncs_ = 0;
};

// The assistant's authorization and the store's review prompt: each counts its requests.
class FakeSiri final : public ::SiriAuthorization {
public:
    // Counts only; no completion is kept or called.
    void requestSiriAuthorization() override { ++requests; }
    int requests = 0;
};

class FakeReview final : public ::ReviewPrompt {
public:
    void requestReview() override { ++requests; }
    int requests = 0;
};

// Installs every fake for its lifetime.
class ShellFakes {
public:
    // Members are initialized in declaration order, with log first, so every fake gets the shared
    // log. The backend fake is created here but not installed.
    ShellFakes()
        : log(std::make_shared<CallLog>()),
          health(std::make_shared<FakeHealth>(log)),
          watch(std::make_shared<FakeWatch>(log)),
          widgets(std::make_shared<FakeWidgetTimelines>(log)),
          body(std::make_shared<FakeBodyMeasurements>(::BodyMeasurements{})),
          backend(std::make_shared<FakeBackendAccount>(log)) {
        ::HealthKitSetupAssistant::install(health);
        ::HealthKitWorkoutManager::install(health);
        ::Watch::install(watch);
        ::WidgetTimelines::install(widgets);
        ::BodyMeasurementsSource::install(body);
    }
    ~ShellFakes() {
        ::HealthKitSetupAssistant::install(nullptr);
        ::HealthKitWorkoutManager::install(nullptr);
        ::Watch::install(nullptr);
        ::WidgetTimelines::install(nullptr);
        ::BodyMeasurementsSource::install(nullptr);
        // The account is reinstalled only if signInToBackend ran; it is whatever install returned
        // then, possibly null.
        if (backendInstalled_) ::AuthManager::install(previousBackend_);
    }
    // A copy's destructor would uninstall the fakes while the original is still in use.
    ShellFakes(const ShellFakes&) = delete;
    ShellFakes& operator=(const ShellFakes&) = delete;

    std::shared_ptr<CallLog> log;
    std::shared_ptr<FakeHealth> health;
    std::shared_ptr<FakeWatch> watch;
    std::shared_ptr<FakeWidgetTimelines> widgets;
    std::shared_ptr<FakeBodyMeasurements> body;
    std::shared_ptr<FakeBackendAccount> backend;

    // From now on the player is signed in to the backend through `backend`.
    void signInToBackend() {
        // Repeated calls do nothing, so previousBackend_ keeps the account from before the first
        // call rather than this fake.
        if (backendInstalled_) return;
        previousBackend_ = ::AuthManager::install(backend);
        backendInstalled_ = true;
    }

private:
    bool backendInstalled_ = false;
    std::shared_ptr<::BackendAccount> previousBackend_;
};

}  // namespace plimset::test
