#pragma once

#include <functional>

namespace face {

// Whether the app may use the camera that feeds face tracking. There is no permission dialog on this
// platform: an undetermined answer is granted when asked. `$PLIMSET_CAMERA_ACCESS=denied` starts the process
// denied; tests set the answer directly.
class CameraAccess {
public:
    // `restricted`: the machine has no camera, or the person may not grant access.
    enum class Status { notDetermined, restricted, denied, authorized };

    static Status status();
    static void setStatus(Status status);

    // Asks for access; `answer` runs once, asynchronously on a global queue, with the answer.
    static void requestAccess(std::function<void(bool granted)> answer);
};

}  // namespace face
