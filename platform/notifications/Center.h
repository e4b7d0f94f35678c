#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/Error.h"
#include "core/Result.h"
#include "notifications/PendingRequestsFile.h"
#include "notifications/Request.h"
#include "notifications/ServiceProbe.h"

namespace notifications {

// The app's side of scheduled notifications. Requests go into the pending-requests file, which the
// notification agent (a program of its own, so reminders fire while the app is closed) watches and delivers
// from. Authorization is asked once, through a dialog the screens install, and kept in a file beside it.
// Every operation is safe from any thread.
class Center {
public:
    // Shows our own dialog and reports the person's answer (true: allowed). Runs on the main queue.
    using Prompt = std::function<void(std::function<void(bool granted)> answer)>;

    // The center on the standard files of the data folder in force when first used.
    static Center& current();
    Center(PendingRequestsFile file, std::filesystem::path authorizationFile);

    void setPrompt(Prompt prompt);
    // How the center learns whether the desktop can show notifications: `probeNotificationService` unless
    // another is set (a test's).
    void setServiceProbe(std::function<ServiceReach()> probe);
    // Whether the desktop can show notifications now, answered on a global queue (the question may wait for
    // the session bus).
    void getServiceReach(std::function<void(ServiceReach)> completion) const;
    // Called after every change of the pending requests, and by `startAgent`: starts the agent when it is not
    // running.
    void setAgentLauncher(std::function<void()> launcher);
    // Starts the agent through the launcher (nothing without one): at launch, while requests are pending, since
    // an agent that found no session bus has ended.
    void startAgent() const { wakeAgent(); }

    // Asks once: while not determined, the prompt runs on the main queue and its answer is kept; afterwards the
    // kept answer comes back at once. Without a prompt nothing is decided (false, no error).
    void requestAuthorization(int options, std::function<void(bool granted, std::optional<core::Error>)> completion);
    // The kept status, answered on a global queue.
    void getAuthorizationStatus(std::function<void(AuthorizationStatus)> completion) const;
    AuthorizationStatus authorizationStatus() const;
    // The person's change of mind on the app's permissions page: `resetAuthorization` forgets the kept answer
    // (the next request asks again), `setAuthorization` keeps this one.
    void resetAuthorization();
    void setAuthorization(bool granted);

    // Adds a request (replacing one with the same identifier), counted from now; the completion hears whether
    // it was written.
    void add(Request request, const std::function<void(std::optional<core::Error>)>& completion = {});
    // Removes the pending requests with these identifiers; unknown ones are ignored. Fails when the file cannot
    // be written, and then every request stays pending.
    core::Result<void> removePendingRequests(const std::vector<std::string>& identifiers);
    // Removes them as `removePendingRequests` does and gives back the requests removed, as they were, for
    // `restorePendingRequests` to put back should the change they were removed for not hold.
    core::Result<std::vector<Request>> takePendingRequests(const std::vector<std::string>& identifiers);
    // Puts requests back exactly as they were (their counting too), replacing pending ones of the same
    // identifier. Fails when the file cannot be written.
    core::Result<void> restorePendingRequests(const std::vector<Request>& requests);
    // The pending requests; none when the file cannot be read (`file().read()` tells the two apart).
    std::vector<Request> pendingRequests() const;

    const PendingRequestsFile& file() const { return file_; }

private:
    void storeStatus(AuthorizationStatus status);
    void wakeAgent() const;

    PendingRequestsFile file_;
    std::filesystem::path authorizationFile_;
    mutable std::mutex mutex_;
    Prompt prompt_;
    std::function<void()> launcher_;
    std::function<ServiceReach()> serviceProbe_;
};

}  // namespace notifications
