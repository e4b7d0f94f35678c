#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "store/AccountStatus.h"
#include "store/Context.h"
#include "store/Error.h"
#include "store/PersistentStore.h"

// The app's store: the model "PushUps" on the file "SingleViewCoreData.sqlite" in the app-group container, and
// the one background context through which the whole app reads and writes. Cloud mirroring is decided once, at
// creation, from the cloud account status (this platform has no cloud account, so it is off). A store that
// fails to load is reported and left untouched on disk: the app runs on, fetches and saves fail and are
// reported, and `canSave()` tells that nothing can be saved this session.
class UpdatedCoreDataStack {
public:
    static constexpr const char* containerName = "PushUps";
    static constexpr const char* storeFileName = "SingleViewCoreData.sqlite";
    static constexpr double accountCheckTimeout = 3.0;
    static constexpr const char* saveTaskName = "Finish Saving";
    // Posted (on the context's queue) at the first failed save of a session, when the store did load: from then
    // on the person should know that workouts are not being written. Later failures are only logged.
    static constexpr const char* saveFailedNotification = "workoutsCannotBeSaved";

    struct Options {
        // Empty: the app-group container's "SingleViewCoreData.sqlite".
        std::filesystem::path storeFile;
        // Null: the platform's provider (no cloud account).
        std::shared_ptr<store::AccountStatusProvider> accountStatus;
        // The widget reads the app's file and never writes it.
        bool readOnly = false;
    };

    // What the container holds once loaded.
    struct PersistentContainer {
        std::string name;
        std::filesystem::path storeURL;
        bool mirrored = false;
        std::optional<core::Error> loadError;
    };

    // The shared stack, created on first use (which runs the account check and may block up to 3 seconds).
    static UpdatedCoreDataStack& shared();
    // Tests: the options of the next shared stack, and dropping the current one (call when its queue is idle).
    static void setSharedOptions(Options options);
    static void resetShared();

    // Runs the cloud account check: blocks until the answer, at most 3.0 seconds.
    UpdatedCoreDataStack();
    explicit UpdatedCoreDataStack(Options options);
    ~UpdatedCoreDataStack();
    UpdatedCoreDataStack(const UpdatedCoreDataStack&) = delete;
    UpdatedCoreDataStack& operator=(const UpdatedCoreDataStack&) = delete;

    bool iCloud() const { return iCloud_; }
    // Loads the store on first access.
    const PersistentContainer& persistentContainer();
    // The one context of the app, created on first access.
    store::Context& backgroundContext();
    const std::shared_ptr<store::Context>& sharedBackgroundContext();
    // Queues the block on the context and hands it the context.
    void performInBackground(std::function<void(store::Context&)> block);
    // Saves the context: with nothing changed, calls the completion at once on the calling thread; otherwise
    // queues the save (a failure is reported as "coreDataFailedToSave" and the changes stay pending), then the
    // completion, on the context's queue.
    void save(std::function<void()> completion = {});
    // As `save`, telling the completion whether every pending change is written now (true with nothing to
    // save). From the context's queue the save runs at once, before this returns.
    void saveWithResult(std::function<void(bool written)> completion);
    // False when the store failed to load or is read-only.
    bool canSave();
    // True when the store file could not be opened or read: queries answer empty and nothing is saved.
    bool failedToLoad();

    // Turns an account-status answer into the mirroring decision, logging the events of a bad answer.
    static bool handleAccountStatus(const core::Result<int>& answer);
    // Reports a store that failed to load ("coreDataLoadPersistentStoresError").
    static void reportLoadError(const core::Error& error);

private:
    void loadIfNeeded();
    // Writes the pending changes on the context's queue; a failure is logged and, the first time, announced.
    bool saveNow(store::Context& context);

    Options options_;
    bool iCloud_ = false;
    std::mutex mutex_;
    std::optional<PersistentContainer> container_;
    std::unique_ptr<store::PersistentStore> loadedStore_;
    std::shared_ptr<store::Context> context_;
    std::atomic<bool> saveFailureAnnounced_{false};
};
