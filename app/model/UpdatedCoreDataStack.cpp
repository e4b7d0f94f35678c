/*
 * Creates and owns the app's one store stack. A process-wide instance is built under a mutex, and
 * its constructor waits a bounded time for the account-status answer that decides mirroring. The
 * store opens lazily, and the loaded file or the load error becomes the single background context.
 * Every accessor goes through loadIfNeeded under mutex_, so the store opens at most once and a
 * failed open is kept, not retried. Saves run on the context's queue and log failures, announcing
 * the first one in a session.
 */
#include "UpdatedCoreDataStack.h"

#include <nlohmann/json.hpp>

#include "PushUpsModel.h"
#include "core/Container.h"
#include "core/NotificationCenter.h"
#include "dispatch/Semaphore.h"
#include "support/AnalyticsEvent.h"

namespace {

// Guards both the shared instance and the options for the next one.
std::mutex& sharedMutex() {
    static std::mutex mutex;
    return mutex;
}

std::unique_ptr<UpdatedCoreDataStack>& sharedInstance() {
    static std::unique_ptr<UpdatedCoreDataStack> instance;
    return instance;
}

UpdatedCoreDataStack::Options& sharedOptions() {
    static UpdatedCoreDataStack::Options options;
    return options;
}

}  // namespace

// The instance is built while the lock is held, so concurrent first callers wait out the account
// check together and only one stack is made. Options set after this take effect only after
// resetShared.
UpdatedCoreDataStack& UpdatedCoreDataStack::shared() {
    std::lock_guard lock(sharedMutex());
    auto& instance = sharedInstance();
    if (!instance) {
        instance = std::make_unique<UpdatedCoreDataStack>(sharedOptions());
    }
    return *instance;
}

void UpdatedCoreDataStack::setSharedOptions(Options options) {
    std::lock_guard lock(sharedMutex());
    sharedOptions() = std::move(options);
}

// The stack is moved out under the lock and destroyed after the lock is released, so its
// destructor never runs while holding sharedMutex. References that shared() returned earlier no
// longer refer to a live stack.
void UpdatedCoreDataStack::resetShared() {
    std::unique_ptr<UpdatedCoreDataStack> dropped;
    {
        std::lock_guard lock(sharedMutex());
        dropped = std::move(sharedInstance());
    }
}

// A failed request logs the error and turns mirroring off. Otherwise, available and any status
// numbered above temporarilyUnavailable turn it on, and every other status is logged and turns it
// off.
bool UpdatedCoreDataStack::handleAccountStatus(const core::Result<int>& answer) {
    if (!answer) {
        AnalyticsEvent::log(AnalyticsEvent::iCloudAccessCheckError, {{"error", answer.error().localizedDescription}});
        return false;
    }
    const int status = answer.value();
    if (status == store::AccountStatus::available || status > store::AccountStatus::temporarilyUnavailable) {
        return true;
    }
    AnalyticsEvent::log(AnalyticsEvent::iCloudBadAccessStatus, {{"status", status}});
    return false;
}

UpdatedCoreDataStack::UpdatedCoreDataStack() : UpdatedCoreDataStack(Options()) {}

UpdatedCoreDataStack::UpdatedCoreDataStack(Options options) : options_(std::move(options)) {
    if (options_.storeFile.empty()) {
        options_.storeFile = core::Container::groupFolder() / storeFileName;
    }
    if (!options_.accountStatus) {
        options_.accountStatus = store::AccountStatusProvider::makeDefault();
    }
    // The callback shares the box and the semaphore, so an answer that arrives after the timeout
    // still writes to live memory and is then ignored.
    struct Box {
        std::mutex mutex;
        std::optional<bool> mirrored;
    };
    auto box = std::make_shared<Box>();
    auto answered = std::make_shared<dispatch::Semaphore>(0);
    options_.accountStatus->requestAccountStatus([box, answered](core::Result<int> answer) {
        const bool on = handleAccountStatus(answer);
        {
            std::lock_guard lock(box->mutex);
            box->mirrored = on;
        }
        answered->signal();
    });
    // Waits at most accountCheckTimeout seconds. A timeout logs an event and leaves mirroring off.
    if (answered->wait(accountCheckTimeout)) {
        std::lock_guard lock(box->mutex);
        iCloud_ = box->mirrored.value_or(false);
    } else {
        AnalyticsEvent::log(AnalyticsEvent::iCloudTimeout);
        iCloud_ = false;
    }
    // The widget's copy never mirrors.
    iCloud_ = iCloud_ && !options_.readOnly;
}

UpdatedCoreDataStack::~UpdatedCoreDataStack() = default;

void UpdatedCoreDataStack::reportLoadError(const core::Error& error) {
    auto orNil = [](const std::optional<std::string>& text) { return text.value_or("nil"); };
    // A userInfo that is not an object is logged as an empty object. Strict dumping throws on
    // invalid UTF-8, and that case is logged as a fixed placeholder instead.
    const nlohmann::json userInfo = error.userInfo.is_object() ? error.userInfo : nlohmann::json::object();
    std::string userInfoText;
    try {
        userInfoText = userInfo.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
    } catch (const nlohmann::json::exception&) {
        userInfoText = "not valid json?";
    }
    AnalyticsEvent::log(AnalyticsEvent::coreDataLoadPersistentStoresError,
                        {
                            {"error", error.localizedDescription},
                            {"reason", orNil(error.failureReason)},
                            {"options", "nil"},
                            {"domain", error.domain},
                            {"code", error.code},
                            {"suggestion", orNil(error.recoverySuggestion)},
                            {"userInfo", userInfoText},
                        });
}

// Callers hold mutex_ when they call this. The container is stored on success and on failure
// alike, so a failed open is reported once and not retried this session.
void UpdatedCoreDataStack::loadIfNeeded() {
    if (container_) {
        return;
    }
    PersistentContainer container;
    container.name = containerName;
    container.storeURL = options_.storeFile;
    container.mirrored = iCloud_;
    store::StoreOptions storeOptions;
    storeOptions.readOnly = options_.readOnly;
    auto opened = store::PersistentStore::open(PushUpsModel::shared(), options_.storeFile, storeOptions);
    if (opened) {
        // The loaded store is kept until the background context is made, which takes ownership of
        // it.
        loadedStore_ = std::move(opened.value());
    } else {
        // The file stays as it is: it may hold the user's history, and a later version may read it.
        container.loadError = opened.error();
        reportLoadError(opened.error());
    }
    container_ = std::move(container);
}

const UpdatedCoreDataStack::PersistentContainer& UpdatedCoreDataStack::persistentContainer() {
    std::lock_guard lock(mutex_);
    loadIfNeeded();
    return *container_;
}

const std::shared_ptr<store::Context>& UpdatedCoreDataStack::sharedBackgroundContext() {
    std::lock_guard lock(mutex_);
    loadIfNeeded();
    if (!context_) {
        if (loadedStore_) {
            // The loaded store moves into the context and leaves loadedStore_ empty. When loading
            // failed, the context is made unavailable and carries the load error, so fetches and
            // saves fail with it.
            context_ = store::Context::make(std::move(loadedStore_), "UpdatedCoreDataStack.backgroundContext");
        } else {
            context_ = store::Context::makeUnavailable(PushUpsModel::shared(), *container_->loadError,
                                                       "UpdatedCoreDataStack.backgroundContext");
        }
    }
    return context_;
}

store::Context& UpdatedCoreDataStack::backgroundContext() { return *sharedBackgroundContext(); }

void UpdatedCoreDataStack::performInBackground(std::function<void(store::Context&)> block) {
    // Only a weak pointer is captured, so a block whose context no longer exists when its turn
    // comes is dropped without running.
    std::weak_ptr<store::Context> weak = sharedBackgroundContext();
    backgroundContext().perform([weak, block = std::move(block)] {
        if (auto context = weak.lock()) {
            block(*context);
        }
    });
}

bool UpdatedCoreDataStack::saveNow(store::Context& context) {
    // The background task that would keep the process alive while saving is not needed here.
    const auto result = context.save();
    if (result) return true;
    AnalyticsEvent::log(AnalyticsEvent::coreDataFailedToSave, {{"error", result.error().localizedDescription}});
    // A store that never loaded was announced at launch; a store that loaded and cannot write is news once.
    if (!failedToLoad() && !saveFailureAnnounced_.exchange(true)) {
        core::NotificationCenter::defaultCenter().post(saveFailedNotification, this);
    }
    return false;
}

void UpdatedCoreDataStack::save(std::function<void()> completion) {
    std::shared_ptr<store::Context> context = sharedBackgroundContext();
    // Whether there are changes is checked on the calling thread, before anything is queued.
    if (!context->hasChanges()) {
        if (completion) {
            completion();
        }
        return;
    }
    context->perform([this, context, completion = std::move(completion)] {
        saveNow(*context);
        if (completion) {
            completion();
        }
    });
}

void UpdatedCoreDataStack::saveWithResult(std::function<void(bool written)> completion) {
    std::shared_ptr<store::Context> context = sharedBackgroundContext();
    const auto run = [this, context, completion = std::move(completion)] {
        // Nothing to save counts as written. Otherwise the result is whether this save succeeded.
        const bool written = !context->hasChanges() || saveNow(*context);
        if (completion) completion(written);
    };
    // On the context's own queue the save runs inline, so the completion has already run by the
    // time this returns.
    if (context->isCurrent()) {
        run();
    } else {
        context->perform(run);
    }
}

bool UpdatedCoreDataStack::canSave() { return sharedBackgroundContext()->canSave(); }

bool UpdatedCoreDataStack::failedToLoad() { return persistentContainer().loadError.has_value(); }
