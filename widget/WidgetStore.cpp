/*
 * Holds the widget's one read-only view of the app's store file and runs blocks on its context.
 * shared() builds the stack lazily under a mutex, from options that tests may replace, and
 * resetShared drops it. Building a stack fills in default options and blocks until the
 * account-status call answers or the timeout runs out. backgroundContext opens and checks the file
 * and reuses the context until that context reports a load error. performInBackground and
 * performAndWait both go through that context.
 */
#include "WidgetStore.h"

#include "core/Container.h"
#include "dispatch/Semaphore.h"
#include "model/PushUp.h"
#include "model/PushUpsModel.h"
#include "store/PersistentStore.h"

namespace tallyboard {
namespace {

constexpr const char* storeFileName = "SingleViewCoreData.sqlite";

// These are function-local statics, made on the first call, so shared(), setSharedOptions and
// resetShared share one mutex, stack and set of options without depending on the order in which
// statics are initialized.
std::mutex& sharedStackMutex() {
    static std::mutex mutex;
    return mutex;
}

std::unique_ptr<UpdatedCoreDataStack>& sharedStack() {
    static std::unique_ptr<UpdatedCoreDataStack> stack;
    return stack;
}

UpdatedCoreDataStack::Options& sharedStackOptions() {
    static UpdatedCoreDataStack::Options options;
    return options;
}

// Every failed schema check gives code 1 in the "tallyboard.store" domain, with the file's path
// under "path" in userInfo.
core::Error schemaError(const std::filesystem::path& file, const std::string& what) {
    core::Error error = core::Error::make("tallyboard.store", 1, "the store file cannot be read here: " + what);
    error.userInfo["path"] = file.string();
    return error;
}

// Opens the file read-only and checks that it has what the widget reads: the push-ups' table with its time
// stamps.
core::Result<std::unique_ptr<store::PersistentStore>> openReadOnly(const std::filesystem::path& file) {
    store::StoreOptions options;
    options.readOnly = true;
    auto opened = store::PersistentStore::open(PushUpsModel::shared(), file, options);
    // An open failure is passed on as it is; the schema checks below run only on a file that
    // opened.
    if (!opened) return opened.error();
    store::PersistentStore& persistent = *opened.value();
    const store::Entity* entity = persistent.model().entity(PushUp::entityName);
    if (!entity) return schemaError(file, "the model has no push-ups");
    if (!persistent.layout(*entity).hasTable) return schemaError(file, "it has no push-ups table");
    // The layout names the model's columns whether the file has them or not: ask the file.
    store::Statement column = persistent.prepare("SELECT 1 FROM pragma_table_info(?) WHERE name = ?");
    // A statement that cannot be prepared is reported with the store's last error, not as a schema
    // mismatch.
    if (!column.valid()) return persistent.lastError("cannot read the store schema");
    column.bind(1, store::Value(std::string(PushUp::entityName)));
    column.bind(2, store::Value(std::string("timeStamp")));
    // A returned row means the push-ups table has a "timeStamp" column; failed() then separates a
    // read error from there being no such row.
    const bool hasTimeStamps = column.step();
    if (column.failed()) return persistent.lastError("cannot read the store schema");
    if (!hasTimeStamps) return schemaError(file, "its push-ups have no time stamps");
    // Only a file that passed every check is handed back, still open read-only.
    return std::move(opened.value());
}

}  // namespace

UpdatedCoreDataStack& UpdatedCoreDataStack::shared() {
    std::lock_guard lock(sharedStackMutex());
    auto& stack = sharedStack();
    // Options are read only when the stack is made, so options set after the first call take
    // effect only after resetShared.
    if (!stack) stack = std::make_unique<UpdatedCoreDataStack>(sharedStackOptions());
    return *stack;
}

void UpdatedCoreDataStack::setSharedOptions(Options options) {
    std::lock_guard lock(sharedStackMutex());
    sharedStackOptions() = std::move(options);
}

void UpdatedCoreDataStack::resetShared() {
    // The stack is declared before the lock, so it is destroyed after the lock is released and the
    // old stack's destructor runs outside the mutex.
    std::unique_ptr<UpdatedCoreDataStack> dropped;
    std::lock_guard lock(sharedStackMutex());
    dropped = std::move(sharedStack());
}

UpdatedCoreDataStack::UpdatedCoreDataStack(Options options) : options_(std::move(options)) {
    // An empty path falls back to the store file in the app-group container.
    if (options_.storeFile.empty()) options_.storeFile = core::Container::groupFolder() / storeFileName;
    if (!options_.accountStatus) options_.accountStatus = store::AccountStatusProvider::makeDefault();
    // The answer only ends the wait: the widget never mirrors, whatever the account.
    auto answered = std::make_shared<dispatch::Semaphore>(0);
    options_.accountStatus->requestAccountStatus([answered](const core::Result<int>&) { answered->signal(); });
    // This waits at most accountCheckTimeout for the answer. The semaphore is shared with the
    // callback, so an answer that comes after the wait still signals a live object.
    answered->wait(accountCheckTimeout);
}

std::shared_ptr<store::Context> UpdatedCoreDataStack::backgroundContext() {
    std::lock_guard lock(mutex_);
    // A context with no load error is reused. A context left by a failed open is replaced, so the
    // file is tried again on every call until it opens.
    if (context_ && !context_->loadError()) return context_;
    auto opened = openReadOnly(options_.storeFile);
    std::shared_ptr<store::Context> made;
    if (opened) {
        made = store::Context::make(std::move(opened.value()), "tallyboard.backgroundContext");
    } else {
        // A failed open still yields a context that carries the error, so callers' blocks run and
        // their fetches fail, instead of the callers getting no context.
        made = store::Context::makeUnavailable(PushUpsModel::shared(), opened.error(), "tallyboard.backgroundContext");
    }
    context_ = std::move(made);
    return context_;
}

void UpdatedCoreDataStack::performInBackground(std::function<void(store::Context&)> block) {
    // The block holds the context: one that is replaced meanwhile (after a failed open) still runs what was
    // queued on it, so every caller hears back.
    std::shared_ptr<store::Context> context = backgroundContext();
    // The context is captured by value along with the block, so it stays alive until the queued
    // block has run.
    context->perform([context, block = std::move(block)] { block(*context); });
}

void UpdatedCoreDataStack::performAndWait(const std::function<void(store::Context&)>& block) {
    std::shared_ptr<store::Context> context = backgroundContext();
    // The block is captured by reference, since performAndWait returns only after it has run.
    context->performAndWait([&] { block(*context); });
}

}  // namespace tallyboard
