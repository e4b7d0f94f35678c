/*
 * Defers loading the shared store stack until either protected data is available or the fall-back
 * timer fires, whichever reaches startCoreData first.
 */
#include "CoreDataInitializationController.h"

#include "UpdatedCoreDataStack.h"
#include "dispatch/Queue.h"

CoreDataInitializationController::CoreDataInitializationController(
    std::function<void(UpdatedCoreDataStack&)> completion)
    : completion_(std::move(completion)) {}

CoreDataInitializationController::~CoreDataInitializationController() {
    if (timeoutTimer_) {
        timeoutTimer_->cancel();
    }
}

void CoreDataInitializationController::start(bool protectedDataAvailable) {
    if (protectedDataAvailable) {
        startCoreData();
        return;
    }
    // The fall-back; cancelled by the destructor, so the block never outlives the controller.
    timeoutTimer_ = dispatch::makeWorkItem([this] { startCoreData(); });
    dispatch::Queue::main()->asyncAfter(protectedDataFallback, timeoutTimer_);
}

void CoreDataInitializationController::startCoreData() {
    // Cancels the pending fall-back when the notification path arrives first, so the timer does
    // not run startCoreData a second time.
    if (timeoutTimer_) {
        timeoutTimer_->cancel();
        timeoutTimer_.reset();
    }
    UpdatedCoreDataStack& stack = UpdatedCoreDataStack::shared();
    stack.persistentContainer();
    if (completion_) {
        // The completion is moved out and cleared before the call, so later calls skip it,
        // including a call made from inside the completion.
        auto completion = std::move(completion_);
        completion_ = nullptr;
        completion(stack);
    }
}
