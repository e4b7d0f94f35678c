#pragma once

#include <filesystem>

#include "core/Result.h"

namespace media {

// The shape of a PCM WAV clip, read from its header.
struct WavInfo {
    int sampleRate = 0;
    int channels = 0;
    int bitsPerSample = 0;
    long frames = 0;
    double duration() const { return sampleRate > 0 ? static_cast<double>(frames) / sampleRate : 0; }
};

using WavResult = core::Result<WavInfo>;

// Reads the header of a WAV file: RIFF/WAVE, an uncompressed PCM format (8 or 16 bits, 1 or 2 channels,
// 8 to 48 kHz) and a data chunk that lies within the file. A failure (domain "media", code `unplayableClip`)
// names the file and what is wrong with it.
WavResult inspectWav(const std::filesystem::path& file);

}  // namespace media
