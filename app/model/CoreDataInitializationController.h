#pragma once

#include <functional>

#include "dispatch/WorkItem.h"

class UpdatedCoreDataStack;

// Starts the store at launch, but not while the device's protected data is unavailable: then it waits for the
// protected-data-available notification (whose action is `startCoreData`) or 1.0 second, whichever comes
// first. The completion runs once, on the main thread, with the loaded stack. Used on the main thread only.
class CoreDataInitializationController {
public:
    static constexpr double protectedDataFallback = 1.0;

    explicit CoreDataInitializationController(std::function<void(UpdatedCoreDataStack&)> completion);
    ~CoreDataInitializationController();
    CoreDataInitializationController(const CoreDataInitializationController&) = delete;
    CoreDataInitializationController& operator=(const CoreDataInitializationController&) = delete;

    // On this platform protected data is always available; the launch passes what the device reports.
    void start(bool protectedDataAvailable = true);
    // Creates the shared stack, loads the store and calls the completion; later calls change nothing.
    void startCoreData();

private:
    dispatch::WorkItemPtr timeoutTimer_;
    std::function<void(UpdatedCoreDataStack&)> completion_;
};
