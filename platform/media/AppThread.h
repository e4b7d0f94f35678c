#pragma once

// Internal to the media layer: Qt's audio objects live on the application object's thread.

#include <functional>

namespace media::detail {

// Runs the block on the application object's thread: at once when called there, else queued to its event
// loop. False (and the block is dropped) when there is no application object.
bool onAppThread(std::function<void()> block);
bool isAppThread();

}  // namespace media::detail
