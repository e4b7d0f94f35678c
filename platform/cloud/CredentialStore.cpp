/*
 * Keeps named texts either as private files or as items of the desktop's Secret Service through
 * QtKeychain. Each Secret Service call builds its QtKeychain job on a dedicated thread with its
 * own event loop and blocks the caller on a future until the job's finished signal fills the
 * outcome. `forDesktop` chooses a store by environment variable, probes the Secret Service by
 * reading "player", and moves texts from the files into the service when it answers.
 */
#include "cloud/CredentialStore.h"

#include <qt6keychain/keychain.h>

#include <QMetaObject>
#include <QThread>
#include <cstdlib>
#include <future>
#include <system_error>

#include "cloud/PrivateFile.h"

namespace cloud {

namespace {

constexpr const char* kKeychainService = "Plimset";

// The file store reports code 1 for a failed read and code 2 for a failed removal; Secret Service
// errors carry QtKeychain's own error number as code.
core::Error credentialError(long long code, const std::string& message) {
    return core::Error::make(CredentialStore::kErrorDomain, code, message);
}

// The thread the Secret Service's jobs run on, for the life of the process: the jobs need an event loop, and
// the main thread's must not run anything else while a caller waits.
QThread& keychainThread() {
    // The thread is made once and is never stopped or deleted.
    static QThread* thread = [] {
        auto* made = new QThread();
        made->setObjectName(QStringLiteral("plimset.keychain"));
        made->start();
        return made;
    }();
    return *thread;
}

struct JobOutcome {
    QKeychain::Error error = QKeychain::OtherError;
    QString message;
    QString text;
};

// Runs the job `make` builds on the keychain thread and waits for its end.
template <class MakeJob>
JobOutcome runJob(MakeJob make) {
    auto promise = std::make_shared<std::promise<JobOutcome>>();
    std::future<JobOutcome> outcome = promise->get_future();
    // The context lives on the keychain thread, so the invoked lambda is queued there; it is
    // deleted once the job finishes.
    auto* context = new QObject();
    context->moveToThread(&keychainThread());
    QMetaObject::invokeMethod(context, [context, promise, make] {
        // The job is created on the keychain thread, so its signals are handled by that thread's
        // event loop.
        QKeychain::Job* job = make();
        job->setAutoDelete(true);
        QObject::connect(job, &QKeychain::Job::finished, [context, promise](QKeychain::Job* finished) {
            JobOutcome result;
            result.error = finished->error();
            result.message = finished->errorString();
            // Only a read job carries text; write and delete outcomes leave it empty.
            if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(finished)) result.text = read->textData();
            promise->set_value(result);
            context->deleteLater();
        });
        job->start();
    });
    // Blocks the calling thread until the finished callback sets the value.
    return outcome.get();
}

// The message reads like "The Secret Service could not read a credential: " followed by
// QtKeychain's error string.
core::Error keychainError(const JobOutcome& outcome, const char* what) {
    return credentialError(static_cast<long long>(outcome.error),
                           std::string("The Secret Service could not ") + what + ": " + outcome.message.toStdString());
}

}  // namespace

core::Result<std::optional<std::string>> FileCredentialStore::read(const std::string& name) {
    const auto file = folder_ / (name + ".json");
    std::error_code ignored;
    // A missing file means nothing kept, not an error; a failed existence check counts as missing
    // too.
    if (!std::filesystem::exists(file, ignored)) return std::optional<std::string>();
    const auto text = readPrivateFile(file);
    if (!text) return credentialError(1, "cannot read " + file.string());
    return std::optional<std::string>(*text);
}

core::Result<void> FileCredentialStore::write(const std::string& name, const std::string& text) {
    return writePrivateFile(folder_ / (name + ".json"), text);
}

core::Result<void> FileCredentialStore::remove(const std::string& name) {
    std::error_code error;
    // Removing a file that does not exist sets no error, so forgetting an absent name succeeds.
    std::filesystem::remove(folder_ / (name + ".json"), error);
    if (error) return credentialError(2, "cannot remove " + name + ": " + error.message());
    return core::Result<void>::success();
}

core::Result<std::optional<std::string>> SecretServiceCredentialStore::read(const std::string& name) {
    const auto key = QString::fromStdString(name);
    const JobOutcome outcome = runJob([key]() -> QKeychain::Job* {
        auto* job = new QKeychain::ReadPasswordJob(QString::fromUtf8(kKeychainService));
        // With the insecure fallback off, QtKeychain reports an error when the service is
        // unavailable instead of keeping the text elsewhere.
        job->setInsecureFallback(false);
        job->setKey(key);
        return job;
    });
    // A missing item is an empty answer, as the interface requires.
    if (outcome.error == QKeychain::EntryNotFound) return std::optional<std::string>();
    if (outcome.error != QKeychain::NoError) return keychainError(outcome, "read a credential");
    return std::optional<std::string>(outcome.text.toStdString());
}

core::Result<void> SecretServiceCredentialStore::write(const std::string& name, const std::string& text) {
    const auto key = QString::fromStdString(name);
    const auto value = QString::fromStdString(text);
    const JobOutcome outcome = runJob([key, value]() -> QKeychain::Job* {
        auto* job = new QKeychain::WritePasswordJob(QString::fromUtf8(kKeychainService));
        job->setInsecureFallback(false);
        job->setKey(key);
        job->setTextData(value);
        return job;
    });
    if (outcome.error != QKeychain::NoError) return keychainError(outcome, "keep a credential");
    return core::Result<void>::success();
}

core::Result<void> SecretServiceCredentialStore::remove(const std::string& name) {
    const auto key = QString::fromStdString(name);
    const JobOutcome outcome = runJob([key]() -> QKeychain::Job* {
        auto* job = new QKeychain::DeletePasswordJob(QString::fromUtf8(kKeychainService));
        job->setInsecureFallback(false);
        job->setKey(key);
        return job;
    });
    // Deleting an item that does not exist counts as success.
    if (outcome.error != QKeychain::NoError && outcome.error != QKeychain::EntryNotFound) {
        return keychainError(outcome, "forget a credential");
    }
    return core::Result<void>::success();
}

std::shared_ptr<CredentialStore> CredentialStore::forDesktop(const std::filesystem::path& folder) {
    const char* chosen = std::getenv("PLIMSET_CREDENTIALS");
    const std::string choice = chosen != nullptr ? chosen : "";
    auto files = std::make_shared<FileCredentialStore>(folder);
    // Any value other than "file" or "secret-service" is treated like unset.
    if (choice == "file") return files;
    auto service = std::make_shared<SecretServiceCredentialStore>();
    // Asking for the player's identity tells whether a Secret Service answers at all.
    const auto player = service->read("player");
    // An error from the probe means no service answers; "nothing kept" still counts as an answer.
    if (!player && choice != "secret-service") return files;
    if (!player) return service;  // every use reports the service's error
    // What an older version kept in the data folder moves over, and leaves no secret behind.
    for (const char* name : {"player", "credential"}) {
        const auto kept = service->read(name);
        const auto old = files->read(name);
        // A name is skipped when either store cannot be read or the file keeps nothing.
        if (!kept || !old || !*old) continue;
        // The service's own text wins: the file's text is written only when the service has none,
        // and a failed write keeps the file for a later launch.
        if (!*kept && !service->write(name, **old)) continue;
        (void)files->remove(name);
    }
    return service;
}

}  // namespace cloud
