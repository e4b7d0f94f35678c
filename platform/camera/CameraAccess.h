#pragma once

#include <functional>

namespace camera {

// Whether the app may use the camera. The person decides once, through the prompt the app installs (a dialog
// of ours); the decision is kept in the data folder (`settings/camera.json`) across launches until `reset`.
//
// - `restricted`: the machine has no camera (or the person may not grant access). A machine without a camera
//   reports it whatever was decided before.
// - `$PLIMSET_CAMERA_ACCESS` answers for the person (headless runs, scripts): "granted" grants a request
//   without the prompt, "denied" refuses it; "denied", "restricted" and "authorized" also set the status at
//   start, as an answer given before the process ran. Unset (or "ask"), the prompt asks; without a prompt
//   (tests) the request is granted.
// - `setStatus` sets the answer for this process without keeping it (tests, scripts).
//
// Safe to call from any thread.
class CameraAccess {
public:
    enum class Status { notDetermined, restricted, denied, authorized };

    // Shows the question; calls `decide` once with the person's answer (from any thread). Runs on the main queue.
    using Prompt = std::function<void(std::function<void(bool granted)> decide)>;

    static Status status();
    static void setStatus(Status status);

    // Asks for access; `answer` runs once, asynchronously on a global queue, with the answer. Only an
    // undetermined status asks the person; several requests while the prompt is up share its one answer. A
    // request that finds the question gone unanswered (`questionShown` says no) asks again; whoever still waits
    // hears that answer.
    static void requestAccess(std::function<void(bool granted)> answer);

    // Keeps a decision as if the person had answered the prompt (the app's permissions page).
    static void setDecision(bool granted);

    // Forgets the kept decision and any status set for this process: the next request asks again.
    static void reset();

    // The dialog that asks the person; none answers from the environment. `questionShown`, called where a
    // request is made (the main thread, in the app) once the prompt ran, tells whether its question is still on
    // screen; without one, a question stays up until answered.
    static void setPrompt(Prompt prompt, std::function<bool()> questionShown = {});
    // Whether a camera exists; none asks the machine (Qt Multimedia's video inputs). A face source that stands
    // in for the camera (a recording, a video file) sets one that says yes.
    static void setCameraPresence(std::function<bool()> present);
    static bool hasCamera();
};

const char* statusName(CameraAccess::Status status);

}  // namespace camera
