#pragma once

#include <QString>

namespace music {

// Whether another program plays audio: a media player on the session bus (MPRIS, a name
// "org.mpris.MediaPlayer2.*"; this app offers none) reports the playback status "Playing". False without
// a session bus. Blocks for at most the bus's answer time (each player is asked with a 500 ms time-out).
bool isOtherAudioPlaying();
// The same on the bus at `address` (tests run a private bus).
bool isOtherAudioPlaying(const QString& busAddress);

}  // namespace music
