#pragma once

namespace shell {
class Registry;
}

namespace workout {

// The manual entry: the interface file "PushUpEntry" (its initial screen a navigation controller around the
// entry screen, as the calendar presents it) and the entry screen by its identifier,
// "PushUpEntryContainerViewController".
void registerPushUpEntryScreens(shell::Registry& registry);

}  // namespace workout
