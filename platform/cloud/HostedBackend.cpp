/*
 * Turns each callable into a JSON POST to the backend's address, and each HTTP reply into a result
 * or a functions error, signing the player in when needed. The public entry points hop to the main
 * queue. callOnMain signs in when no token is held and retries once after an unauthenticated
 * answer. signInOnMain gathers sign-ins that overlap so that one request serves them all. post
 * hands the request to an HttpTransfers made on first use, reads the reply on the transfers'
 * thread and returns it to the main queue, where the answer observer runs before the completion.
 */
#include "cloud/HostedBackend.h"

#include <QHostAddress>
#include <QUrl>
#include <cstdlib>
#include <map>
#include <utility>

#include "cloud/DisplayName.h"
#include "cloud/HttpTransfers.h"
#include "cloud/PrivateFile.h"
#include "core/Calendar.h"
#include "core/TimeZone.h"
#include "dispatch/Queue.h"

namespace cloud {

// Wraps a code and a message in the functions error domain; every failure this file gives a
// completion takes this form.
core::Error functionsError(long long code, std::string message) {
    return core::Error::make(kFunctionsErrorDomain, code, std::move(message));
}

namespace {

// The backend's stated status name wins, and the HTTP status is used only when the name is empty
// or unknown. For example, status "" with HTTP 403 gives permissionDenied, while "NOT_FOUND" with
// HTTP 500 gives notFound. Any unlisted HTTP status, such as 429 or 503, counts as unavailable.
long long codeOfStatusName(const std::string& status, long httpStatus) {
    static const std::map<std::string, long long> names = {{"INVALID_ARGUMENT", invalidArgument},
                                                           {"NOT_FOUND", notFound},
                                                           {"PERMISSION_DENIED", permissionDenied},
                                                           {"INTERNAL", internal},
                                                           {"UNAVAILABLE", unavailable},
                                                           {"UNAUTHENTICATED", unauthenticated}};
    if (const auto found = names.find(status); found != names.end()) return found->second;
    switch (httpStatus) {
        case 400:
            return invalidArgument;
        case 401:
            return unauthenticated;
        case 403:
            return permissionDenied;
        case 404:
            return notFound;
        case 500:
            return internal;
        default:
            return unavailable;
    }
}

// The reply of one request: the "result" of a 200, else the error the body or the status names.
CallResult readReply(long httpStatus, const std::string& body, const std::string& networkError) {
    // With exceptions off, a body that is not JSON parses to a discarded value, so the is_object
    // checks below fail instead of throwing.
    const nlohmann::json parsed = nlohmann::json::parse(body, nullptr, false);
    if (httpStatus == 200) {
        if (parsed.is_object() && parsed.contains("result")) return parsed["result"];
        return functionsError(unavailable, "The backend's reply is not a result");
    }
    // Status 0 means no HTTP answer came at all, so the transfer's failure text becomes the
    // message.
    if (httpStatus == 0) return functionsError(unavailable, networkError);
    std::string status;
    // This message is kept when the error body names none. For example, a 502 with an HTML body
    // yields "HTTP status 502", coded unavailable.
    std::string message = "HTTP status " + std::to_string(httpStatus);
    if (parsed.is_object() && parsed.contains("error") && parsed["error"].is_object()) {
        const auto& error = parsed["error"];
        if (error.contains("status") && error["status"].is_string()) status = error["status"].get<std::string>();
        if (error.contains("message") && error["message"].is_string()) message = error["message"].get<std::string>();
    }
    return functionsError(codeOfStatusName(status, httpStatus), message);
}

// JSON text that never throws: bytes that are not UTF-8 become U+FFFD.
std::string jsonText(const nlohmann::json& value) {
    // Indent -1 gives compact output, and the replace handler keeps dump from throwing on an alias
    // or secret that is not valid UTF-8.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool isLoopbackHost(const QString& host) {
    if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0) return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

}  // namespace

bool acceptableBackendAddress(const std::string& address) {
    const QUrl url(QString::fromStdString(address), QUrl::StrictMode);
    // post appends "/<name>" to the address, so a query or fragment would swallow the callable's
    // name; such addresses are refused outright.
    if (!url.isValid() || url.host().isEmpty() || !url.query().isEmpty() || !url.fragment().isEmpty()) return false;
    if (url.scheme() == QStringLiteral("https")) return true;
    return url.scheme() == QStringLiteral("http") && isLoopbackHost(url.host());
}

// The state is held through a shared_ptr so that transfer callbacks can reach it weakly. The
// fields marked main thread only are touched from callOnMain, signInOnMain, post and the blocks
// they queue on the main queue, so they take no lock.
struct HostedBackend::Shared {
    std::shared_ptr<HttpTransfers> transfers;                                          // main thread only
    std::optional<std::string> token;                                                  // main thread only
    std::vector<std::function<void(const core::Result<BackendUser>&)>> signInWaiters;  // main thread only
    mutable std::mutex mutex;
    std::optional<BackendUser> user;       // under `mutex`
    std::function<void()> answerObserver;  // under `mutex`
};

HostedBackend::HostedBackend(std::string address, LocalPlayer player, std::filesystem::path folder,
                             std::shared_ptr<CredentialStore> credentials)
    : address_(std::move(address)),
      player_(std::move(player)),
      folder_(std::move(folder)),
      credentials_(credentials ? std::move(credentials) : std::make_shared<FileCredentialStore>(folder_)),
      shared_(std::make_shared<Shared>()) {
    // The user of an earlier launch is restored only when the file names this same address and
    // player, so a change of backend or player starts signed out. No token is restored, so the
    // first call still signs in.
    if (const auto text = readPrivateFile(folder_ / "user.json")) {
        const auto stored = nlohmann::json::parse(*text, nullptr, false);
        if (stored.is_object() && stored.value("address", std::string()) == address_ &&
            stored.value("playerId", std::string()) == player_.playerId && stored.contains("uid") &&
            stored["uid"].is_string()) {
            shared_->user = BackendUser{stored["uid"].get<std::string>()};
        }
    }
}

HostedBackend::~HostedBackend() = default;

std::optional<BackendUser> HostedBackend::currentUser() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->user;
}

void HostedBackend::signIn(std::function<void(const core::Result<BackendUser>&)> completion) {
    // The block captures this raw, so the backend must outlive the queued block and the sign-in it
    // starts.
    dispatch::Queue::main()->async(
        [this, completion = std::move(completion)]() mutable { signInOnMain(std::move(completion)); });
}

void HostedBackend::call(const std::string& name, const nlohmann::json& data, CallCompletion completion) {
    dispatch::Queue::main()->async([this, name, data, completion = std::move(completion)]() mutable {
        // mayRetry is true here: a first attempt may sign in again once after an unauthenticated
        // reply.
        callOnMain(name, data, true, std::move(completion));
    });
}

void HostedBackend::callOnMain(const std::string& name, const nlohmann::json& data, bool mayRetry,
                               CallCompletion completion) {
    // With no session token, the call waits for a sign-in and then runs with mayRetry false, since
    // the token it gets is brand new.
    if (!shared_->token) {
        signInOnMain([this, name, data, completion = std::move(completion)](const core::Result<BackendUser>& user) {
            if (!user) {
                completion(user.error());
                return;
            }
            callOnMain(name, data, false, completion);
        });
        return;
    }
    post(name, data, true, [this, name, data, mayRetry, completion = std::move(completion)](const CallResult& result) {
        // An unauthenticated reply drops the stale token, so the retry goes through a fresh
        // sign-in. Passing false stops a second loop if that attempt is refused too.
        if (!result && result.error().code == unauthenticated && mayRetry) {
            shared_->token.reset();
            callOnMain(name, data, false, completion);
            return;
        }
        completion(result);
    });
}

void HostedBackend::signInOnMain(std::function<void(const core::Result<BackendUser>&)> completion) {
    // Sign-ins asked for while one is under way share its outcome.
    shared_->signInWaiters.push_back(std::move(completion));
    // Only the first waiter sends a request. Later ones wait for its reply, which moves the whole
    // list out and answers each waiter.
    if (shared_->signInWaiters.size() > 1) return;

    nlohmann::json argument = {{"playerId", player_.playerId},
                               {"teamPlayerId", player_.teamPlayerId},
                               {"displayName", cleanDisplayName(player_.alias)}};
    // Both levels of the read must hold a value. The secret is sent only if it was kept for this
    // address and this player.
    if (const auto text = credentials_->read("credential"); text && *text) {
        const auto stored = nlohmann::json::parse(**text, nullptr, false);
        if (stored.is_object() && stored.value("address", std::string()) == address_ &&
            stored.value("playerId", std::string()) == player_.playerId && stored.contains("secret") &&
            stored["secret"].is_string()) {
            argument["secret"] = stored["secret"];
        }
    }
    // withToken is false, so the sign-in never carries a bearer token.
    post("signIn", argument, false, [this](const CallResult& reply) {
        // The outcome starts as an error, so a reply lacking a string uid or token still fails.
        core::Result<BackendUser> outcome = functionsError(unavailable, "The sign-in reply has no user");
        if (!reply) {
            outcome = reply.error();
        } else if (reply->is_object() && reply->contains("uid") && (*reply)["uid"].is_string() &&
                   reply->contains("token") && (*reply)["token"].is_string()) {
            const auto& result = *reply;
            if (result.contains("secret") && result["secret"].is_string()) {
                // A failed write of the new secret is ignored, so the session still works for this
                // run.
                const auto kept = credentials_->write(
                    "credential",
                    jsonText(nlohmann::json{
                        {"address", address_}, {"playerId", player_.playerId}, {"secret", result["secret"]}}));
                (void)kept;
            }
            shared_->token = result["token"].get<std::string>();
            BackendUser user{result["uid"].get<std::string>()};
            (void)writePrivateFile(
                folder_ / "user.json",
                jsonText(nlohmann::json{{"address", address_}, {"playerId", player_.playerId}, {"uid", user.uid}}));
            {
                // The user is published under the mutex because currentUser may read it from any
                // thread.
                std::lock_guard lock(shared_->mutex);
                shared_->user = user;
            }
            outcome = user;
        }
        // The list is moved out before the waiters run. A waiter that starts a new sign-in then
        // pushes onto the emptied list and sends a fresh request instead of being dropped.
        auto waiters = std::move(shared_->signInWaiters);
        // A moved-from vector is valid but unspecified, so it is cleared to make the size check in
        // signInOnMain count from zero.
        shared_->signInWaiters.clear();
        for (auto& waiter : waiters) {
            if (waiter) waiter(outcome);
        }
    });
}

void HostedBackend::post(const std::string& name, const nlohmann::json& data, bool withToken,
                         CallCompletion completion) {
    // The transfers and their thread are made on the first request, and every transfer gets the
    // reply cap.
    if (!shared_->transfers) shared_->transfers = std::make_shared<HttpTransfers>(kMaxReplyBytes);
    HttpPost request;
    request.url = address_ + "/" + name;
    request.headers.emplace_back("Content-Type: application/json");
    if (withToken && shared_->token) request.headers.push_back("Authorization: Bearer " + *shared_->token);
    const core::Calendar calendar = core::Calendar::current();
    request.headers.push_back("X-Plimset-Time-Zone: " + core::TimeZone::current().identifier());
    request.headers.push_back("X-Plimset-First-Weekday: " + std::to_string(calendar.firstWeekday()));
    request.body = jsonText(nlohmann::json{{"data", data}});

    // The answer comes on the transfers' thread, is read there (a large reply's parse keeps the main queue from
    // nothing) and handed, read, to the main queue. That thread holds the backend's state only weakly: a copy of
    // the handed-over block let go there after the main queue has run it would otherwise be the last owner, and
    // the transfers would be ended (and their thread joined) on their own thread.
    const auto cancel = HttpTransfers::start(
        shared_->transfers, std::move(request),
        [weak = std::weak_ptr<Shared>(shared_), completion = std::move(completion)](HttpAnswer answer) mutable {
            CallResult read = answer.tooLarge
                                  ? CallResult(functionsError(unavailable, "The backend's reply is too large"))
                                  : readReply(answer.status, answer.body, answer.failure);
            // The raw body is freed on this thread once read, so only the parsed result travels to
            // the main queue.
            std::string().swap(answer.body);
            dispatch::Queue::main()->async(
                [weak = std::move(weak), completion = std::move(completion), result = std::move(read)]() mutable {
                    // Any answer of the backend, an error it states included, says it is there again.
                    if (result || result.error().code != unavailable) {
                        // If the backend is already gone, no observer runs, but the completion
                        // still does.
                        if (const auto keep = weak.lock()) noteAnswer(keep);
                    }
                    completion(result);
                });
        });
    // After kRequestTimeoutSeconds the cancel flag is set. A transfer that has already ended
    // ignores it. A running one completes with status 0 and "Cancelled", which readReply makes
    // unavailable.
    dispatch::Queue::main()->asyncAfter(kRequestTimeoutSeconds, [cancel] { cancel(); });
}

void HostedBackend::setAnswerObserver(std::function<void()> observer) {
    std::lock_guard lock(shared_->mutex);
    shared_->answerObserver = std::move(observer);
}

// The observer is copied under the lock and called outside it, so it may call setAnswerObserver
// without deadlocking on the same mutex.
void HostedBackend::noteAnswer(const std::shared_ptr<Shared>& shared) {
    std::function<void()> observer;
    {
        std::lock_guard lock(shared->mutex);
        observer = shared->answerObserver;
    }
    if (observer) observer();
}

}  // namespace cloud
