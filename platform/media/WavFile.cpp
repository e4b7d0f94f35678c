/*
 * Checks that a file is a WAV clip the player can handle before it reaches Qt. It reads the whole
 * file, rejecting anything over 16 MiB. It then walks the RIFF chunks from offset 12, takes the
 * sample format from the "fmt " chunk, and counts frames in the first "data" chunk that follows
 * it. Every rejection is an unplayableClip error naming the file and the reason.
 */
#include "WavFile.h"

#include <cstdint>
#include <fstream>
#include <vector>

#include "SoundPlayer.h"

namespace media {
namespace {

// Reads little-endian; for example, the bytes 0x44 0xAC 0x00 0x00 give 0xAC44, which is 44100.
std::uint32_t le32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint16_t le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

WavResult failure(const std::filesystem::path& file, const std::string& why) {
    return core::Error::make(errorDomain, unplayableClip, file.filename().string() + ": " + why);
}

}  // namespace

WavResult inspectWav(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return failure(file, "cannot be read");
    }
    constexpr std::size_t kMaxSize = 16 * 1024 * 1024;
    // The whole file is read before its size is checked.
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() > kMaxSize) {
        return failure(file, "too large for a clip");
    }
    if (bytes.size() < 12 || std::string(bytes.begin(), bytes.begin() + 4) != "RIFF" ||
        std::string(bytes.begin() + 8, bytes.begin() + 12) != "WAVE") {
        return failure(file, "not a WAV file");
    }
    std::optional<WavInfo> info;
    int blockAlign = 0;
    std::size_t at = 12;
    // Each chunk is a 4-byte id, a 4-byte little-endian size and then its body. A tail of fewer
    // than 8 bytes ends the walk.
    while (at + 8 <= bytes.size()) {
        const std::string id(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at) + 4);
        const std::uint32_t size = le32(&bytes[at + 4]);
        const std::size_t body = at + 8;
        // The check is written as a subtraction so that a size near 4 GiB cannot wrap the sum.
        if (size > bytes.size() - body) {
            std::string message = "chunk \"";
            message.append(id).append("\" runs past the end of the file");
            return failure(file, message);
        }
        if (id == "fmt ") {
            if (size < 16) {
                return failure(file, "format chunk too short");
            }
            const unsigned char* f = &bytes[body];
            // Format tag 1 is uncompressed PCM; any other tag is rejected.
            if (le16(f) != 1) {
                return failure(file, "not uncompressed PCM");
            }
            WavInfo w;
            w.channels = le16(f + 2);
            w.sampleRate = static_cast<int>(le32(f + 4));
            blockAlign = le16(f + 12);
            w.bitsPerSample = le16(f + 14);
            // blockAlign must equal the bytes per frame; for example, stereo 16-bit gives 2*16/8 =
            // 4.
            if (w.channels < 1 || w.channels > 2 || w.sampleRate < 8000 || w.sampleRate > 48000 ||
                (w.bitsPerSample != 8 && w.bitsPerSample != 16) || blockAlign != w.channels * w.bitsPerSample / 8) {
                return failure(file, "unsupported sample format");
            }
            info = w;
        } else if (id == "data") {
            if (!info) {
                return failure(file, "data before the format chunk");
            }
            // blockAlign is at least 1 after the format check. For example, 44100 data bytes at
            // blockAlign 4 give 11025 frames, and a trailing partial frame is ignored.
            info->frames = static_cast<long>(size / static_cast<std::uint32_t>(blockAlign));
            if (info->frames == 0) {
                return failure(file, "no samples");
            }
            // The walk returns at the first data chunk, so any later chunks are never examined.
            return *info;
        }
        // Odd-sized bodies are followed by one pad byte; for example, a chunk of size 5 advances
        // `at` by 8+5+1 = 14.
        at = body + size + (size & 1U);
    }
    return failure(file, "no data chunk");
}

}  // namespace media
