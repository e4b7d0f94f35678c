/*
 * Builds recordings of eye positions over time from three places: replay text, a replay file, or a
 * generated push-up movement, and picks among them from a source name. Text is cut into lines and
 * words, and each word is read as a finite number. Any bad line or value ends the whole read with
 * an error that names the line or the setting. fromSourceName either loads a replay file through
 * loadReplay and parseReplay, or reads name=number settings into a PushUpProfile. It checks that
 * profile with problem() and hands it to synthetic, which asserts the same check.
 */
#include "Recording.h"

#include <cassert>
#include <charconv>
#include <cmath>
#include <fstream>
#include <numbers>
#include <sstream>

namespace face {
namespace {

// Splits on spaces, tabs and carriage returns, so a line from a file with CRLF endings loses its
// trailing '\r'. Runs of separators give no empty words, so every word returned has at least one
// character; e.g. "1.5  lost\r" gives "1.5" and "lost".
std::vector<std::string_view> splitWords(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) {
            ++i;
        }
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') {
            ++i;
        }
        if (i > start) {
            words.push_back(line.substr(start, i - start));
        }
    }
    return words;
}

// Accepts a word only when from_chars consumes all of it and the value is finite, so "12cm", "inf"
// and "nan" are refused; from_chars also accepts no leading '+'.
std::optional<double> parseNumber(std::string_view word) {
    double value = 0;
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (ec != std::errc() || end != word.data() + word.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

RecordingResult failure(std::size_t line, const std::string& message) {
    return core::Error::make(errorDomain, malformedReplay, "line " + std::to_string(line) + ": " + message);
}

}  // namespace

std::string PushUpProfile::problem() const {
    if (count < 0) {
        return "count must not be negative";
    }
    // Each test is a negated comparison so that NaN, for which every comparison is false, fails it
    // just as zero or a negative value does.
    if (!(pace > 0) || !std::isfinite(pace)) {
        return "pace must be a positive number of seconds";
    }
    if (!(frameRate > 0) || !std::isfinite(frameRate)) {
        return "frame rate must be positive";
    }
    if (!(holdAtTop >= 0) || !std::isfinite(holdAtTop)) {
        return "hold at top must not be negative";
    }
    if (!(depth >= 0) || !std::isfinite(depth)) {
        return "depth must not be negative";
    }
    // The depth must stay below the top distance so the lowest point, topDistance minus depth, is
    // still in front of the camera; with the defaults that is 45 - 25 = 20 cm.
    if (!(topDistance - depth > 0) || !std::isfinite(topDistance)) {
        return "the top distance must be greater than the depth";
    }
    return {};
}

RecordingResult Recording::parseReplay(std::string_view text) {
    std::vector<Sample> samples;
    std::size_t lineNumber = 0;
    // Starting at 0, together with the negative-time check, lets the first sample have any time
    // from 0 up; equal times on consecutive lines are accepted.
    double previousTime = 0;
    while (!text.empty()) {
        const std::size_t newline = text.find('\n');
        const std::string_view line = text.substr(0, newline);
        // The last line need not end in a newline; once it is taken the view is emptied, which
        // ends the loop.
        text = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
        // Blank and comment lines are counted too, so the reported numbers match the lines of the
        // text.
        ++lineNumber;
        const auto words = splitWords(line);
        // The first word has at least one character, so its first character can be read; "#note"
        // and "# note" are both comments.
        if (words.empty() || words.front().front() == '#') {
            continue;
        }
        const auto time = parseNumber(words[0]);
        if (!time || *time < 0) {
            return failure(lineNumber, "expected a time in seconds, got \"" + std::string(words[0]) + "\"");
        }
        if (*time < previousTime) {
            return failure(lineNumber, "time goes backwards");
        }
        previousTime = *time;
        if (words.size() < 2) {
            return failure(lineNumber, "expected \"eyes\", \"distance\" or \"lost\" after the time");
        }
        const std::string_view kind = words[1];
        // A sample starts without eyes, which is exactly what "lost" keeps.
        Sample sample{*time, std::nullopt};
        if (kind == "lost") {
            if (words.size() != 2) {
                return failure(lineNumber, "\"lost\" takes no values");
            }
        } else if (kind == "distance") {
            if (words.size() != 3) {
                return failure(lineNumber, "\"distance\" takes one value in centimetres");
            }
            const auto cm = parseNumber(words[2]);
            // Distances must be above 0 and at most 1000 cm; e.g. "distance 0" or "distance 1500"
            // is refused.
            if (!cm || *cm <= 0 || *cm > 1000) {
                return failure(lineNumber,
                               "expected a distance in centimetres above 0, got \"" + std::string(words[2]) + "\"");
            }
            sample.eyes = EyePositions::atDistance(static_cast<float>(*cm));
        } else if (kind == "eyes") {
            // Eight words: the time, "eyes" and six coordinates.
            if (words.size() != 8) {
                return failure(lineNumber, "\"eyes\" takes six values: left x y z, right x y z in metres");
            }
            float v[6];
            for (std::size_t i = 0; i < 6; ++i) {
                const auto n = parseNumber(words[i + 2]);
                // Each coordinate must lie within 10 metres of zero, which also keeps the
                // conversion to float finite.
                if (!n || std::fabs(*n) > 10) {
                    return failure(lineNumber,
                                   "expected a position in metres, got \"" + std::string(words[i + 2]) + "\"");
                }
                v[i] = static_cast<float>(*n);
            }
            sample.eyes = EyePositions{{v[0], v[1], v[2]}, {v[3], v[4], v[5]}};
        } else {
            return failure(lineNumber, "unknown sample kind \"" + std::string(kind) + "\"");
        }
        samples.push_back(sample);
    }
    // Text with only blank or comment lines gives an empty recording, not an error.
    return Recording(std::move(samples));
}

RecordingResult Recording::loadReplay(const std::filesystem::path& file) {
    // An empty path is refused before the file system is asked anything.
    if (file.empty()) {
        return core::Error::make(errorDomain, unreadableFile, "no replay file named");
    }
    std::error_code error;
    // The error_code overload reports a failed lookup through error instead of throwing; a missing
    // or unexaminable path ends here or at the type check below.
    const auto status = std::filesystem::status(file, error);
    if (error) {
        return core::Error::make(errorDomain, unreadableFile, "cannot read " + file.string() + ": " + error.message());
    }
    // Folders, devices, pipes and other non-regular files are refused.
    if (status.type() != std::filesystem::file_type::regular) {
        return core::Error::make(errorDomain, unreadableFile, "cannot read " + file.string() + ": not a regular file");
    }
    // Binary mode keeps the bytes as stored; the '\r' of CRLF lines is then dropped by splitWords.
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return core::Error::make(errorDomain, unreadableFile, "cannot read " + file.string());
    }
    std::ostringstream text;
    text << in.rdbuf();
    // Only bad() is checked, so an empty file leaves the text empty and parses to an empty
    // recording.
    if (in.bad()) {
        return core::Error::make(errorDomain, unreadableFile, "cannot read " + file.string());
    }
    auto result = parseReplay(text.str());
    if (!result) {
        core::Error error = result.error();
        error.localizedDescription = file.string() + ": " + error.localizedDescription;
        return error;
    }
    return result;
}

Recording Recording::synthetic(const PushUpProfile& p) {
    // Callers must pass a profile that problem() accepts; fromSourceName checks this before
    // calling.
    assert(p.problem().empty());
    std::vector<Sample> samples;
    const double step = 1.0 / p.frameRate;
    // Hold and push-up lengths are rounded to whole frames, and a push-up lasts at least one
    // frame, so the modulo below never divides by zero. With the defaults (60 fps, 0.5 s hold, 1.5
    // s pace, 10 push-ups) this gives 30 hold frames, 90 frames per push-up, and 30 + 900 + 30 =
    // 960 frames in all.
    const auto holdFrames = static_cast<long>(std::llround(p.holdAtTop * p.frameRate));
    const auto pushUpFrames = static_cast<long>(std::max(1LL, std::llround(p.pace * p.frameRate)));
    const long total = holdFrames + pushUpFrames * p.count + holdFrames;
    samples.reserve(static_cast<std::size_t>(total) + 1);
    for (long i = 0; i < total; ++i) {
        float distance = p.topDistance;
        const long inMovement = i - holdFrames;
        if (inMovement >= 0 && inMovement < pushUpFrames * p.count) {
            // phase runs from 0 to just under 1 through each push-up. E.g. frame 75 with 30 hold
            // frames is frame 45 of 90, so phase is 0.5, down is 1, and the distance is 45 - 25 =
            // 20 cm.
            const double phase = static_cast<double>(inMovement % pushUpFrames) / static_cast<double>(pushUpFrames);
            const double down =
                (1.0 - std::cos(2.0 * std::numbers::pi * phase)) * 0.5;  // 0 at the top, 1 at the bottom
            distance = p.topDistance - static_cast<float>(down) * p.depth;
        }
        samples.push_back({static_cast<double>(i) * step, EyePositions::atDistance(distance)});
    }
    // A final sample without eyes, one step after the last frame, takes the face out of view; with
    // the defaults it comes at 960 / 60 = 16 s.
    samples.push_back({static_cast<double>(total) * step, std::nullopt});
    return Recording(std::move(samples));
}

RecordingResult Recording::fromSourceName(std::string_view source) {
    // Everything after the 7-character "replay:" prefix is the path; an empty one is refused by
    // loadReplay.
    if (source.starts_with("replay:")) {
        return loadReplay(std::filesystem::path(std::string(source.substr(7))));
    }
    // Only "synthetic" itself, or "synthetic:" followed by settings, gets past this; e.g.
    // "synthetics" is refused.
    if (source != "synthetic" && !source.starts_with("synthetic:")) {
        return core::Error::make(
            errorDomain, badSourceName,
            "unknown face source \"" + std::string(source) + "\" (use replay:<file> or synthetic[:...])");
    }
    PushUpProfile profile;
    // Skips the 10 characters of "synthetic:". Plain "synthetic" (9 characters) and a bare
    // "synthetic:" both leave no settings, so the defaults are used.
    std::string_view rest = source.size() > 10 ? source.substr(10) : std::string_view();
    // Settings are applied in order, so a repeated name keeps its last value.
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        const std::string_view item = rest.substr(0, comma);
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        const std::size_t eq = item.find('=');
        // An item without '=', or with a value that is not a finite number, is refused, e.g.
        // "count" or "count=ten"; so is an empty item between two commas.
        const auto value = eq == std::string_view::npos ? std::nullopt : parseNumber(item.substr(eq + 1));
        if (!value) {
            return core::Error::make(errorDomain, badSourceName,
                                     "expected name=number in the synthetic source, got \"" + std::string(item) + "\"");
        }
        const std::string_view name = item.substr(0, eq);
        const auto outOfBounds = [&](const char* bounds) -> RecordingResult {
            return core::Error::make(
                errorDomain, badSourceName,
                std::string(name) + " must be " + bounds + ", got " + std::string(item.substr(eq + 1)));
        };
        // The bounds keep a generated recording to a few million frames at most.
        if (name == "count") {
            // Fractions are refused, e.g. "count=2.5".
            if (*value != std::floor(*value) || *value < 0 || *value > 1000) {
                return outOfBounds("a whole number from 0 to 1000");
            }
            profile.count = static_cast<int>(*value);
        } else if (name == "depth") {
            if (*value < 0 || *value > 1000) {
                return outOfBounds("from 0 to 1000 centimetres");
            }
            profile.depth = static_cast<float>(*value);
        } else if (name == "pace") {
            if (*value < 0.1 || *value > 10) {
                return outOfBounds("from 0.1 to 10 seconds");
            }
            profile.pace = *value;
        } else if (name == "top") {
            if (*value <= 0 || *value > 1000) {
                return outOfBounds("above 0 and at most 1000 centimetres");
            }
            profile.topDistance = static_cast<float>(*value);
        } else {
            return core::Error::make(
                errorDomain, badSourceName,
                "unknown synthetic setting \"" + std::string(name) + "\" (count, depth, pace, top)");
        }
    }
    // The per-setting ranges still allow a depth at or beyond the top, e.g. "depth=50,top=40";
    // problem() refuses that combination here, before synthetic would assert.
    if (const std::string problem = profile.problem(); !problem.empty()) {
        return core::Error::make(errorDomain, badSourceName, problem);
    }
    return synthetic(profile);
}

}  // namespace face
