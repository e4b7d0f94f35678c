#pragma once

#include <QString>
#include <functional>

#include "dispatch/Queue.h"

namespace music {

// Whether another program plays audio: a media player on the session bus (MPRIS, a name
// "org.mpris.MediaPlayer2.*"; this app offers none) reports the playback status "Playing". False without
// a session bus. Blocks for at most the bus's answer time (each player is asked with a 500 ms time-out), so
// the main thread asks with `askIsOtherAudioPlaying` instead.
bool isOtherAudioPlaying();
// The same on the bus at `address` (tests run a private bus).
bool isOtherAudioPlaying(const QString& busAddress);

// Asks without blocking the caller: the players are asked on a background queue and `answer` runs on
// `replyQueue` (the main queue unless given) once the answer is there.
void askIsOtherAudioPlaying(std::function<void(bool)> answer, dispatch::QueuePtr replyQueue = nullptr);
void askIsOtherAudioPlaying(const QString& busAddress, std::function<void(bool)> answer,
                            dispatch::QueuePtr replyQueue = nullptr);

}  // namespace music
