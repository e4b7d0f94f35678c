/*
 * Keeps the camera-access answer in one process-wide atomic, seeded from the environment on first
 * use, and grants a request only while the answer is undetermined.
 */
#include "CameraAccess.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "dispatch/Queue.h"

namespace face {
namespace {

CameraAccess::Status initialStatus() {
    const char* value = std::getenv("PLIMSET_CAMERA_ACCESS");
    if (value != nullptr && std::strcmp(value, "denied") == 0) {
        return CameraAccess::Status::denied;
    }
    return CameraAccess::Status::notDetermined;
}

std::atomic<CameraAccess::Status>& current() {
    static std::atomic<CameraAccess::Status> status{initialStatus()};
    return status;
}

}  // namespace

CameraAccess::Status CameraAccess::status() { return current().load(); }

void CameraAccess::setStatus(Status status) { current().store(status); }

void CameraAccess::requestAccess(std::function<void(bool)> answer) {
    Status expected = Status::notDetermined;
    // Only notDetermined becomes authorized; restricted and denied stay as they are, so after
    // setStatus(denied) every request answers false.
    current().compare_exchange_strong(expected, Status::authorized);
    const bool granted = current().load() == Status::authorized;
    // granted is read before queuing, so a later setStatus does not change this answer.
    dispatch::Queue::global(dispatch::QoS::userInitiated)->async([answer = std::move(answer), granted] {
        answer(granted);
    });
}

}  // namespace face
