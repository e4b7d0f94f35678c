/*
 * Carries a matched phrase through to the app. run loads each assistant plug-in, asks the first
 * one that lists the intent class and makes a handler, and acts on the response code. askHandler
 * runs that handler on a global worker queue and waits on a semaphore with a time-out, so a
 * plug-in that hangs cannot hold this program past that time. For the codes that need the app,
 * continuation builds a user activity carrying the intent and the response, and handToApp sends it
 * over the instance socket, starting the app program and retrying when no instance answers. Its
 * own failures are assistant-domain errors numbered 1 to 7; errors from the program search, the
 * delivery check, plug-in loading or the handler pass through unchanged.
 */
#include "AssistantFlow.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>

#include "core/PluginFolders.h"
#include "dispatch/Queue.h"
#include "dispatch/Semaphore.h"
#include "instance/Delivery.h"
#include "instance/InstanceServer.h"

namespace assistant {
namespace {

// Builds an error in the "assistant" domain; each code from 1 to 7 below marks one way the request
// can fail.
core::Error assistantError(long long code, const std::string& what) {
    return core::Error::make("assistant", code, what);
}

}  // namespace

core::Result<std::shared_ptr<intents::StartStartcueIntentResponse>> askHandler(
    const std::shared_ptr<intents::StartStartcueIntentHandling>& handler,
    const std::shared_ptr<const intents::StartStartcueIntent>& intent, double timeoutSeconds) {
    // The completion may run on another thread, and even after this function has returned, so the
    // response slot and its lock live in a shared Box rather than on this stack.
    struct Box {
        std::mutex mutex;
        std::optional<std::shared_ptr<intents::StartStartcueIntentResponse>> response;
    };
    auto box = std::make_shared<Box>();
    // Starts at zero, so wait blocks until the completion signals for the first time.
    auto done = std::make_shared<dispatch::Semaphore>(0);
    // The work holds the handler and the intent: a handler that hangs past the time-out is still alive when it
    // wakes.
    dispatch::Queue::global(dispatch::QoS::userInitiated)->async([handler, intent, box, done] {
        handler->handleStartWorkout(*intent,
                                    [box, done](std::shared_ptr<intents::StartStartcueIntentResponse> response) {
                                        {
                                            std::lock_guard lock(box->mutex);
                                            // A handler that calls its completion twice keeps only
                                            // the first answer and signals only once, so a later
                                            // answer never replaces the one already read.
                                            if (box->response) return;  // heard once
                                            box->response = std::move(response);
                                        }
                                        done->signal();
                                    });
    });
    // On time-out the worker still holds box and done, so a late completion writes into a box
    // nobody reads and does no harm.
    if (!done->wait(timeoutSeconds)) return assistantError(1, "the assistant plug-in did not answer");
    std::lock_guard lock(box->mutex);
    // The completion has run, so the optional is set; this check catches a handler that answered
    // with a null response.
    if (!*box->response) return assistantError(2, "the assistant plug-in answered nothing");
    return *box->response;
}

intents::UserActivity continuation(const std::shared_ptr<intents::StartStartcueIntent>& intent,
                                   const std::shared_ptr<intents::StartStartcueIntentResponse>& response) {
    // Copies the response's own activity when it has one; otherwise makes a fresh activity typed
    // by the intent's archive class name.
    intents::UserActivity activity = response && response->userActivity()
                                         ? *response->userActivity()
                                         : intents::UserActivity(intents::StartStartcueIntent::archiveClassName);
    // Overwrites any interaction the copied activity carried, so the app always receives this
    // intent together with this response.
    activity.interaction = std::make_shared<intents::Interaction>(intents::Interaction{intent, response});
    return activity;
}

// Turns the path found by core::appProgram into a string and passes its error through unchanged.
core::Result<std::string> appProgram() {
    auto found = core::appProgram();
    if (!found) return found.error();
    return found.value().string();
}

// found is only consulted when no instance answers, so a program that cannot be found is no error
// while the app is already running.
core::Result<void> handToApp(const intents::UserActivity& activity, const core::Result<std::string>& found) {
    const instance::Delivery delivery{instance::Delivery::Kind::userActivity, activity.archive().dump()};
    // Checks the delivery against its kind's shape before sending, so one the instance format
    // would not accept fails here rather than at the app.
    if (auto checked = instance::check(delivery); !checked) return checked.error();
    std::string error;
    // Only noInstance goes on to start the app; a refusal from a running app is final and carries
    // the app's reason.
    switch (instance::deliver(delivery, error)) {
        case instance::DeliveryOutcome::delivered:
            return {};
        case instance::DeliveryOutcome::refused:
            return assistantError(3, "the app refused: " + error);
        case instance::DeliveryOutcome::noInstance:
            break;
    }
    if (!found) return found.error();
    const std::string& program = found.value();
    qint64 pid = 0;
    // startDetached leaves the app running after this program exits; pid is used only for the
    // message below.
    if (!QProcess::startDetached(QString::fromStdString(program), {}, QString(), &pid)) {
        return assistantError(4, "cannot start " + program);
    }
    std::printf("Started %s (process %lld).\n", program.c_str(), static_cast<long long>(pid));
    // Flushed at once so the line shows before the wait of up to appStartSeconds below.
    std::fflush(stdout);
    // The app listens once its tabs show; until then nobody answers at its socket.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(appStartSeconds);
    // Polls every 100 ms: with appStartSeconds at 30 that makes at most about 300 deliver
    // attempts, each of which can still end in a refusal.
    while (std::chrono::steady_clock::now() < deadline) {
        switch (instance::deliver(delivery, error)) {
            case instance::DeliveryOutcome::delivered:
                return {};
            case instance::DeliveryOutcome::refused:
                return assistantError(3, "the app refused: " + error);
            case instance::DeliveryOutcome::noInstance:
                break;
        }
        QThread::msleep(100);
    }
    return assistantError(5, "the app did not come up within 30 seconds");
}

// Plug-ins that fail to load are noted and skipped, and ones that do not list the intent class or
// make no handler are passed over; the first handler asked decides the outcome, since any answer
// or time-out ends the loop.
core::Result<std::string> run(const Match& match) {
    auto intent = std::make_shared<intents::StartStartcueIntent>(match.workoutName, match.goalValue);
    std::vector<std::string> problems;
    for (const auto& file : intents::extensionFiles()) {
        auto loaded = intents::loadExtension(file);
        if (!loaded) {
            problems.push_back(loaded.error().localizedDescription);
            continue;
        }
        auto& extension = loaded.value()->extension();
        const auto supported = extension.supportedIntents();
        if (std::find(supported.begin(), supported.end(), match.intentClass) == supported.end()) continue;
        std::shared_ptr<intents::StartStartcueIntentHandling> handler = extension.makeStartWorkoutHandler();
        if (!handler) continue;
        auto response = askHandler(handler, intent);
        if (!response) return response.error();
        // Three codes need the app and go through handToApp; ready and success mean the plug-in
        // did the work itself; any other code becomes error 6 naming its number.
        switch (response.value()->code()) {
            case intents::StartStartcueIntentResponseCode::continueInApp:
            case intents::StartStartcueIntentResponseCode::handleInApp:
            case intents::StartStartcueIntentResponseCode::failureRequiringAppLaunch: {
                if (auto handed = handToApp(continuation(intent, response.value()), appProgram()); !handed) {
                    return handed.error();
                }
                if (match.goalValue) {
                    // The number rides in the request, but a workout in the app has no goal of its own.
                    return std::string(
                        "Starting your workout in Plimset. It counts every push-up; the number you "
                        "said is not set as a goal (the daily goal is in Plimset's Settings).");
                }
                return std::string("Starting your workout in Plimset.");
            }
            case intents::StartStartcueIntentResponseCode::ready:
            case intents::StartStartcueIntentResponseCode::success:
                return std::string("Done.");
            default:
                return assistantError(6, "the workout could not be started (code " +
                                             std::to_string(static_cast<int>(response.value()->code())) + ")");
        }
    }
    // Reached only when no plug-in gave a handler; load failures are appended, as in "no assistant
    // plug-in handles starting a workout; <load error>", so the text shows why plug-ins were
    // missing.
    std::string text = "no assistant plug-in handles starting a workout";
    for (const auto& problem : problems) text += "; " + problem;
    return assistantError(7, text);
}

}  // namespace assistant
