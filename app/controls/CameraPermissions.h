#pragma once

#include <functional>

namespace ui {
class ViewController;
}

namespace shell {

// The pieces every place that asks for the camera shares: the answer brought back to the main queue, the one
// alert shown when access is refused, and the app's page of the settings.
class CameraPermissions {
public:
    // Hands the camera's answer (given on any queue) to `completion`, which runs on the main queue after the
    // work already there. Callers pass it as the handler of camera::CameraAccess::requestAccess.
    static void deliverAccessResult(bool granted, std::function<void(bool)> completion);

    // "Camera Access Denied" over `presenter`, with "Ok" (closes it) and "Open Permissions" (openAppSettings).
    static void presentDeniedAlert(ui::ViewController* presenter);

    // Opens the app's own page of the settings: "app-settings:" followed by the bundle identifier.
    static void openAppSettings();

    // The question itself, asked over the screen in front; what camera::CameraAccess::setPrompt takes.
    // Unanswered when no screen is shown: the request then waits for a later prompt.
    static void askForAccess(std::function<void(bool granted)> decide);
    // Whether the question askForAccess put up is still on screen: false once it was answered, or went away
    // with the screen under it. What camera::CameraAccess::setPrompt takes beside the prompt. Main thread.
    static bool isAskingForAccess();
};

}  // namespace shell
