#pragma once

#include <array>
#include <optional>
#include <string_view>

// How the workout screen counts push-ups besides taps on the counter, which always count. Stored by name under
// the setting `pushUpDetectionMethod`.
class PushUpDetectionMethod {
public:
    enum Value { faceDetection, proximitySensor, none };

    constexpr PushUpDetectionMethod(Value value) : value_(value) {}  // NOLINT(google-explicit-constructor)
    constexpr operator Value() const { return value_; }              // NOLINT(google-explicit-constructor)

    // Exact match of the three names; anything else is no method.
    static std::optional<PushUpDetectionMethod> fromRawValue(std::string_view text);
    std::string_view rawValue() const;
    static const std::array<PushUpDetectionMethod, 3>& allCases();

private:
    Value value_;
};
