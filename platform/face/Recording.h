#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Frame.h"
#include "core/Result.h"

namespace face {

// A push-up movement for the synthetic source: the head starts at `topDistance` (cm from the camera), goes down
// by `depth` cm and back up, `count` times, each push-up taking `pace` seconds (a smooth cosine), framed at
// `frameRate`. The face is held still at the top for `holdAtTop` seconds before the first and after the last
// push-up, then leaves the view.
struct PushUpProfile {
    float topDistance = 45.0f;
    float depth = 25.0f;
    double pace = 1.5;
    int count = 10;
    double frameRate = 60.0;
    double holdAtTop = 0.5;

    // Empty when the profile can be generated; otherwise what is wrong with it.
    std::string problem() const;
};

// The errors of reading a recording: domain `errorDomain`, a code, and a description that names the line or
// the setting at fault.
inline constexpr const char* errorDomain = "face";
enum ErrorCode : int {
    malformedReplay = 1,  // a replay text line that cannot be read
    unreadableFile = 2,   // a replay file that cannot be read
    badSourceName = 3,    // a source name or synthetic setting that means nothing
};

class Recording;
// A recording, or the reason there is none.
using RecordingResult = core::Result<Recording>;

// A sequence of samples with non-decreasing times, played back by a session.
class Recording {
public:
    Recording() = default;
    explicit Recording(std::vector<Sample> samples) : samples_(std::move(samples)) {}

    const std::vector<Sample>& samples() const { return samples_; }
    bool empty() const { return samples_.empty(); }

    // The replay text format, one sample per line:
    //   <time> eyes <lx> <ly> <lz> <rx> <ry> <rz>   eye positions in metres
    //   <time> distance <cm>                        both eyes at that distance from the camera
    //   <time> lost                                 no face in view until the next sample
    // Time is in seconds from the start, finite, not negative, never decreasing. Blank lines and lines starting
    // with '#' are ignored. Any malformed line rejects the whole text with its line number.
    static RecordingResult parseReplay(std::string_view text);
    // Reads a replay from a regular file; anything else (a folder, a device, a missing file) is refused.
    static RecordingResult loadReplay(const std::filesystem::path& file);
    // Asserts a valid profile (see PushUpProfile::problem).
    static Recording synthetic(const PushUpProfile& profile);
    // A source named on the command line: "replay:<file>", "synthetic" or
    // "synthetic:count=10,depth=25,pace=1.5,top=45" with count 0 to 1000, depth 0 to 1000 cm (less than top),
    // pace 0.1 to 10 s, top above 0 and up to 1000 cm. An error names the value it refuses.
    static RecordingResult fromSourceName(std::string_view source);

private:
    std::vector<Sample> samples_;
};

}  // namespace face
