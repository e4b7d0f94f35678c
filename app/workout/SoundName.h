#pragma once

#include <array>
#include <string>
#include <string_view>

namespace workout {

// The counting cues, in the order of the `soundIndex` setting; the raw values are the names shown to the user.
// `off` and `on` are also the cues of a rest's start and end.
enum class SoundName { Stronger, Counting, Beep, off, on };

inline constexpr std::array<SoundName, 5> allSoundNames = {SoundName::Stronger, SoundName::Counting, SoundName::Beep,
                                                           SoundName::off, SoundName::on};

// The numbered clips that `Stronger` cycles through: "stronger0" to "stronger15".
inline constexpr std::string_view strongerClipPrefix = "stronger";
inline constexpr int strongerClipCount = 16;

std::string_view rawValue(SoundName sound);
// The cue of a `soundIndex` setting; any index outside 0 to 4 is the spoken count.
SoundName soundNameForIndex(int soundIndex);
// The clip a sound plays; `index` matters only for `Stronger`. The spoken count has no clip (empty name).
std::string assetName(SoundName sound, int index);

}  // namespace workout
