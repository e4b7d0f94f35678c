#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "core/Error.h"
#include "store/AccountStatus.h"
#include "store/Context.h"

namespace tallyboard {

// The widget's stack on the app's store file ("SingleViewCoreData.sqlite" in the app-group container). The
// widget only reads: the file is opened read-only, so it is never created, migrated or written here. A file that
// is missing, unreadable or lacks the push-ups' table and time stamps gives a context whose fetches fail; the
// next use after such a failure tries to open the file again (the app may have made it since).
class UpdatedCoreDataStack {
public:
    static constexpr double accountCheckTimeout = 3.0;

    struct Options {
        // Empty: the app-group container's store file.
        std::filesystem::path storeFile;
        // Null: the platform's provider (no cloud account here).
        std::shared_ptr<store::AccountStatusProvider> accountStatus;
    };

    // The widget's one stack, made on first use: it waits for the cloud account answer (at most 3 seconds), which
    // changes nothing, since the widget never mirrors.
    static UpdatedCoreDataStack& shared();
    // Tests: the options of the next shared stack, and dropping the current one.
    static void setSharedOptions(Options options);
    static void resetShared();

    explicit UpdatedCoreDataStack(Options options = {});

    bool iCloud() const { return false; }
    const std::filesystem::path& storeFile() const { return options_.storeFile; }
    // The context the query uses; opened on first use, and again after a failed open.
    std::shared_ptr<store::Context> backgroundContext();
    // Queues the block on the context's queue.
    void performInBackground(std::function<void(store::Context&)> block);
    void performAndWait(const std::function<void(store::Context&)>& block);

private:
    Options options_;
    std::mutex mutex_;
    std::shared_ptr<store::Context> context_;
};

}  // namespace tallyboard
