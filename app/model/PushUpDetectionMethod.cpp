/*
 * Maps the three detection methods to and from the names they are stored under.
 */
#include "PushUpDetectionMethod.h"

// Compares the text with each case's rawValue in allCases order, so a name matches only if it is
// exact, including case.
std::optional<PushUpDetectionMethod> PushUpDetectionMethod::fromRawValue(std::string_view text) {
    for (PushUpDetectionMethod method : allCases()) {
        if (method.rawValue() == text) {
            return method;
        }
    }
    return std::nullopt;
}

std::string_view PushUpDetectionMethod::rawValue() const {
    switch (value_) {
        case faceDetection:
            return "faceDetection";
        case proximitySensor:
            return "proximitySensor";
        case none:
            return "none";
    }
    // A value outside the three cases also reads as none.
    return "none";
}

const std::array<PushUpDetectionMethod, 3>& PushUpDetectionMethod::allCases() {
    static const std::array<PushUpDetectionMethod, 3> cases = {faceDetection, proximitySensor, none};
    return cases;
}
