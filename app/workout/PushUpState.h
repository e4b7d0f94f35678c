#pragma once

namespace workout {

// Where the head is in a push-up, as the face detector sees it.
enum class PushUpState {
    initial,  // not yet decided
    down,     // head near the phone
    up,       // head far from the phone
};

}  // namespace workout
