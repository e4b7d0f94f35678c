/*
 * Keeps scheduled notifications and the person's permission answer in files. Requests change only
 * through the pending-requests file's locked updates, and each change is followed by a call to the
 * agent launcher. The authorization answer is a small JSON object beside it. The mutex guards the
 * installed callbacks and the authorization file; callbacks are copied under it and called after
 * it is released.
 */
#include "Center.h"

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "dispatch/Queue.h"

namespace notifications {

Center& Center::current() {
    // A function-local static, built on first use and kept for the process, which the queued
    // lambdas capturing `this` rely on.
    static Center center(PendingRequestsFile::standard(), PendingRequestsFile::standardFolder() / "authorization.json");
    return center;
}

Center::Center(PendingRequestsFile file, std::filesystem::path authorizationFile)
    : file_(std::move(file)), authorizationFile_(std::move(authorizationFile)) {}

void Center::setPrompt(Prompt prompt) {
    const std::lock_guard lock(mutex_);
    prompt_ = std::move(prompt);
}

void Center::setServiceProbe(std::function<ServiceReach()> probe) {
    const std::lock_guard lock(mutex_);
    serviceProbe_ = std::move(probe);
}

void Center::getServiceReach(std::function<void(ServiceReach)> completion) const {
    std::function<ServiceReach()> probe;
    {
        const std::lock_guard lock(mutex_);
        // Copied under the lock and run on the queue without it, so a slow probe never blocks the
        // setters; the completion runs on the global queue.
        probe = serviceProbe_ ? serviceProbe_ : [] { return probeNotificationService(); };
    }
    dispatch::Queue::global()->async(
        [probe = std::move(probe), completion = std::move(completion)] { completion(probe()); });
}

void Center::setAgentLauncher(std::function<void()> launcher) {
    const std::lock_guard lock(mutex_);
    launcher_ = std::move(launcher);
}

AuthorizationStatus Center::authorizationStatus() const {
    const std::lock_guard lock(mutex_);
    std::ifstream in(authorizationFile_);
    // A missing, unparsable or out-of-range file all read as not determined, so the next request
    // asks again.
    if (!in) return AuthorizationStatus::notDetermined;
    std::stringstream text;
    text << in.rdbuf();
    const auto document = nlohmann::json::parse(text.str(), nullptr, false);
    if (!document.is_object()) return AuthorizationStatus::notDetermined;
    const auto status = document.find("status");
    if (status == document.end() || !status->is_number_integer()) return AuthorizationStatus::notDetermined;
    const auto value = status->get<long long>();
    if (value < 0 || value > 4) return AuthorizationStatus::notDetermined;
    return static_cast<AuthorizationStatus>(value);
}

void Center::storeStatus(AuthorizationStatus status) {
    const std::lock_guard lock(mutex_);
    std::error_code ignored;
    std::filesystem::create_directories(authorizationFile_.parent_path(), ignored);
    // Written beside the target and renamed over it, so a reader sees the old answer or the new
    // one, never half a file; a failed write leaves the old file in place.
    const auto temporary = authorizationFile_.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << nlohmann::json{{"status", static_cast<int>(status)}}.dump() << "\n";
        if (!out) return;
    }
    std::filesystem::rename(temporary, authorizationFile_, ignored);
}

void Center::resetAuthorization() {
    const std::lock_guard lock(mutex_);
    std::error_code ignored;
    std::filesystem::remove(authorizationFile_, ignored);
}

void Center::setAuthorization(bool granted) {
    storeStatus(granted ? AuthorizationStatus::authorized : AuthorizationStatus::denied);
}

void Center::requestAuthorization(int /*options*/,
                                  std::function<void(bool granted, std::optional<core::Error>)> completion) {
    // Already decided: answered at once on the caller's thread, without the prompt.
    const auto status = authorizationStatus();
    if (status != AuthorizationStatus::notDetermined) {
        if (completion) completion(status != AuthorizationStatus::denied, std::nullopt);
        return;
    }
    dispatch::Queue::main()->async([this, completion = std::move(completion)] {
        Prompt prompt;
        {
            const std::lock_guard lock(mutex_);
            prompt = prompt_;
        }
        // Asked meanwhile by another call: the kept answer.
        const auto kept = authorizationStatus();
        // With no prompt installed the kept status is still not determined, so the completion
        // hears false with no error.
        if (kept != AuthorizationStatus::notDetermined || !prompt) {
            if (completion) completion(kept == AuthorizationStatus::authorized, std::nullopt);
            return;
        }
        // The answer is stored before the completion runs, so a completion that reads the status
        // sees it.
        prompt([this, completion](bool granted) {
            storeStatus(granted ? AuthorizationStatus::authorized : AuthorizationStatus::denied);
            if (completion) completion(granted, std::nullopt);
        });
    });
}

void Center::getAuthorizationStatus(std::function<void(AuthorizationStatus)> completion) const {
    dispatch::Queue::global()->async([this, completion = std::move(completion)] { completion(authorizationStatus()); });
}

void Center::add(Request request, const std::function<void(std::optional<core::Error>)>& completion) {
    // Stamped here, so a request replacing one of the same identifier is counted again from now.
    request.armedFrom = core::Date::now();
    const auto written = file_.update([&](std::vector<Request>& requests) {
        std::erase_if(requests, [&](const Request& r) { return r.identifier == request.identifier; });
        requests.push_back(request);
    });
    // The agent is woken whether or not the write succeeded.
    wakeAgent();
    if (completion) completion(written.failure());
}

core::Result<void> Center::removePendingRequests(const std::vector<std::string>& identifiers) {
    // An empty list leaves the file alone and does not wake the agent.
    if (identifiers.empty()) return core::Result<void>::success();
    const auto written = file_.update([&](std::vector<Request>& requests) {
        std::erase_if(requests, [&](const Request& r) {
            return std::find(identifiers.begin(), identifiers.end(), r.identifier) != identifiers.end();
        });
    });
    wakeAgent();
    return written;
}

core::Result<std::vector<Request>> Center::takePendingRequests(const std::vector<std::string>& identifiers) {
    std::vector<Request> taken;
    if (identifiers.empty()) return taken;
    const auto written = file_.update([&](std::vector<Request>& requests) {
        // Refilled from scratch each time the change runs, so it holds exactly what this change
        // removed.
        taken.clear();
        std::erase_if(requests, [&](const Request& r) {
            if (std::find(identifiers.begin(), identifiers.end(), r.identifier) == identifiers.end()) return false;
            taken.push_back(r);
            return true;
        });
    });
    wakeAgent();
    if (!written) return written.error();
    return taken;
}

core::Result<void> Center::restorePendingRequests(const std::vector<Request>& requests) {
    if (requests.empty()) return core::Result<void>::success();
    const auto written = file_.update([&](std::vector<Request>& pending) {
        for (const Request& request : requests) {
            // Each restored request replaces any pending one of its identifier and goes to the end
            // of the list.
            std::erase_if(pending, [&](const Request& r) { return r.identifier == request.identifier; });
            pending.push_back(request);
        }
    });
    wakeAgent();
    return written;
}

std::vector<Request> Center::pendingRequests() const { return file_.read().valueOr(std::vector<Request>{}); }

void Center::wakeAgent() const {
    std::function<void()> launcher;
    {
        const std::lock_guard lock(mutex_);
        launcher = launcher_;
    }
    // Called outside the lock, so a launcher that calls back into the center does not deadlock on
    // the non-recursive mutex.
    if (launcher) launcher();
}

}  // namespace notifications
