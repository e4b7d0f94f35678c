/*
 * Maps each `SoundName` to its shown name and clip asset name, and maps a stored setting index to
 * a `SoundName`, sending any index out of range to `Counting`.
 */
#include "SoundName.h"

namespace workout {

std::string_view rawValue(SoundName sound) {
    switch (sound) {
        case SoundName::Stronger:
            return "Stronger";
        case SoundName::Counting:
            return "Counting";
        case SoundName::Beep:
            return "Beep";
        case SoundName::off:
            return "off";
        case SoundName::on:
            return "on";
    }
    // Reached only by a value outside the listed enumerators, which is shown as "Counting".
    return "Counting";
}

SoundName soundNameForIndex(int soundIndex) {
    // For example, -1 or 5 gives `Counting`, while 2 gives `Beep`.
    if (soundIndex < 0 || soundIndex >= static_cast<int>(allSoundNames.size())) {
        return SoundName::Counting;
    }
    return allSoundNames[static_cast<std::size_t>(soundIndex)];
}

std::string assetName(SoundName sound, int index) {
    switch (sound) {
        case SoundName::Stronger:
            // Index 3 gives "stronger3".
            return std::string(strongerClipPrefix) + std::to_string(index);
        case SoundName::Counting:
            return {};
        case SoundName::Beep:
            return "beep";
        case SoundName::off:
            return "off";
        case SoundName::on:
            return "on";
    }
    return {};
}

}  // namespace workout
