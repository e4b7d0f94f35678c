#include "CameraAccess.h"

#include <QCameraDevice>
#include <QCoreApplication>
#include <QMediaDevices>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/Container.h"
#include "core/SettingsSuite.h"
#include "dispatch/Queue.h"

namespace camera {
namespace {

constexpr const char* kDecisionKey = "cameraAccess";

struct AccessState {
    std::mutex mutex;
    bool environmentRead = false;
    std::optional<CameraAccess::Status> processStatus;  // setStatus or the environment; never kept
    CameraAccess::Prompt prompt;
    std::function<bool()> presence;
    std::optional<bool> machineHasCamera;  // asked once
    std::function<bool()> questionShown;   // whether the prompt's question is still on screen
    bool asking = false;
    bool promptRan = false;  // the prompt of the current question has run (it may have shown nothing)
    std::vector<std::function<void(bool)>> waiting;  // answers owed once the prompt is answered
};

AccessState& state() {
    static AccessState s;
    return s;
}

const char* environmentValue() {
    const char* value = std::getenv("PLIMSET_CAMERA_ACCESS");
    return value != nullptr ? value : "";
}

void readEnvironmentLocked(AccessState& s) {
    if (s.environmentRead) return;
    s.environmentRead = true;
    const std::string value = environmentValue();
    if (value == "denied") s.processStatus = CameraAccess::Status::denied;
    if (value == "restricted") s.processStatus = CameraAccess::Status::restricted;
    if (value == "authorized") s.processStatus = CameraAccess::Status::authorized;
}

// The kept decision lives in a suite of its own, which follows the data folder of the moment.
std::filesystem::path decisionFile() { return core::Container::dataFolder() / "settings" / "camera.json"; }

std::optional<bool> keptDecision() {
    core::SettingsSuite suite(decisionFile());
    const auto value = suite.stringValue(kDecisionKey);
    if (value == "authorized") return true;
    if (value == "denied") return false;
    return std::nullopt;  // nothing kept, or something this version does not know: ask again
}

void keepDecision(bool granted) {
    core::SettingsSuite suite(decisionFile());
    suite.setValue(kDecisionKey, granted ? "authorized" : "denied");
}

bool hasCameraLocked(AccessState& s) {
    if (s.presence) return s.presence();
    if (s.machineHasCamera) return *s.machineHasCamera;
    // Qt Multimedia lists devices only within an application; before one exists, no camera is known yet.
    if (QCoreApplication::instance() == nullptr) return false;
    s.machineHasCamera = !QMediaDevices::videoInputs().isEmpty();
    return *s.machineHasCamera;
}

CameraAccess::Status statusLocked(AccessState& s) {
    readEnvironmentLocked(s);
    if (s.processStatus) return *s.processStatus;
    if (!hasCameraLocked(s)) return CameraAccess::Status::restricted;
    const auto kept = keptDecision();
    if (!kept) return CameraAccess::Status::notDetermined;
    return *kept ? CameraAccess::Status::authorized : CameraAccess::Status::denied;
}

void answerLater(std::function<void(bool)> answer, bool granted) {
    dispatch::Queue::global(dispatch::QoS::userInitiated)->async([answer = std::move(answer), granted] {
        answer(granted);
    });
}

// The person's answer: kept, then handed to every request that waited for it.
void decided(bool granted) {
    std::vector<std::function<void(bool)>> waiting;
    {
        auto& s = state();
        std::lock_guard lock(s.mutex);
        if (!s.asking) return;  // a prompt that answers twice, or after reset: the first answer stands
        s.asking = false;
        keepDecision(granted);
        waiting.swap(s.waiting);
    }
    for (auto& answer : waiting) answerLater(std::move(answer), granted);
}

}  // namespace

CameraAccess::Status CameraAccess::status() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return statusLocked(s);
}

void CameraAccess::setStatus(Status status) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.environmentRead = true;
    s.processStatus = status;
}

void CameraAccess::requestAccess(std::function<void(bool)> answer) {
    auto& s = state();
    std::unique_lock lock(s.mutex);
    const Status current = statusLocked(s);
    if (current != Status::notDetermined) {
        lock.unlock();
        answerLater(std::move(answer), current == Status::authorized);
        return;
    }
    s.waiting.push_back(std::move(answer));
    // A question that went away unanswered (the screen under it dismissed) answers nobody: ask again, and the
    // new answer goes to every request still waiting.
    if (s.asking && !(s.promptRan && s.questionShown && !s.questionShown())) return;
    s.asking = true;
    s.promptRan = false;
    Prompt prompt = s.prompt;
    lock.unlock();
    const std::string answered = environmentValue();
    if (!prompt || answered == "granted" || answered == "denied") {
        decided(answered != "denied");
        return;
    }
    dispatch::Queue::main()->async([prompt = std::move(prompt)] {
        prompt([](bool granted) { decided(granted); });
        auto& s = state();
        std::lock_guard lock(s.mutex);
        if (s.asking) s.promptRan = true;
    });
}

void CameraAccess::setDecision(bool granted) {
    auto& s = state();
    std::unique_lock lock(s.mutex);
    s.environmentRead = true;
    s.processStatus.reset();
    if (s.asking) {
        lock.unlock();
        decided(granted);  // the prompt still up no longer matters; who waited hears this decision
        return;
    }
    keepDecision(granted);
}

void CameraAccess::reset() {
    std::vector<std::function<void(bool)>> waiting;
    {
        auto& s = state();
        std::lock_guard lock(s.mutex);
        s.environmentRead = true;  // the environment's answer was the process's; after a reset, ask
        s.processStatus.reset();
        core::SettingsSuite suite(decisionFile());
        suite.removeValue(kDecisionKey);
        // A prompt still up answers nobody now; those who waited hear "no", as for a dismissed question.
        s.asking = false;
        waiting.swap(s.waiting);
    }
    for (auto& answer : waiting) answerLater(std::move(answer), false);
}

void CameraAccess::setPrompt(Prompt prompt, std::function<bool()> questionShown) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.prompt = std::move(prompt);
    s.questionShown = std::move(questionShown);
}

void CameraAccess::setCameraPresence(std::function<bool()> present) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.presence = std::move(present);
}

bool CameraAccess::hasCamera() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return hasCameraLocked(s);
}

const char* statusName(CameraAccess::Status status) {
    switch (status) {
        case CameraAccess::Status::notDetermined:
            return "notDetermined";
        case CameraAccess::Status::restricted:
            return "restricted";
        case CameraAccess::Status::denied:
            return "denied";
        case CameraAccess::Status::authorized:
            return "authorized";
    }
    return "notDetermined";
}

}  // namespace camera
