#pragma once

// Short audio files made by the tests: silent 8 kHz mono WAV files, with artist and title tags when asked.

#include <taglib/fileref.h>
#include <taglib/tag.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace plimset::test {

inline void writeSilentWav(const std::filesystem::path& path, std::uint32_t samples = 800) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    const auto u32 = [&out](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out.put(static_cast<char>((v >> (8 * i)) & 0xff));
    };
    const auto u16 = [&out](std::uint16_t v) {
        out.put(static_cast<char>(v & 0xff));
        out.put(static_cast<char>(v >> 8));
    };
    out << "RIFF";
    u32(36 + samples);
    out << "WAVEfmt ";
    u32(16);
    u16(1);     // PCM
    u16(1);     // mono
    u32(8000);  // sample rate
    u32(8000);  // bytes a second
    u16(1);     // block align
    u16(8);     // bits
    out << "data";
    u32(samples);
    for (std::uint32_t i = 0; i < samples; ++i) out.put(static_cast<char>(0x80));
}

inline void writeSong(const std::filesystem::path& path, const std::optional<std::string>& artist,
                      const std::optional<std::string>& title) {
    writeSilentWav(path);
    if (!artist && !title) return;
    TagLib::FileRef file(path.c_str());
    if (file.isNull() || file.tag() == nullptr) return;
    if (artist) file.tag()->setArtist(TagLib::String(*artist, TagLib::String::UTF8));
    if (title) file.tag()->setTitle(TagLib::String(*title, TagLib::String::UTF8));
    file.save();
}

}  // namespace plimset::test
