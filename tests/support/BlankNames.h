#pragma once

// Names that show nothing, which the server refuses and the app never sends, beside names that show something:
// one table for the server's rule (tests/backend/ProtocolTest.cpp) and the app's (tests/platform/cloud).

#include <string>
#include <vector>

namespace plimset::test {

struct BlankNameCase {
    const char* what;
    std::string name;
    bool shows;  // the server takes it
};

inline const std::vector<BlankNameCase>& blankNameCases() {
    static const std::vector<BlankNameCase> cases = {
        // Nothing a leaderboard row could show.
        {"empty", "", false},
        {"spaces", "   ", false},
        {"zero width space", "\xE2\x80\x8B", false},
        {"word joiner", "\xE2\x81\xA0", false},
        {"byte order mark", "\xEF\xBB\xBF", false},
        {"a combining acute accent alone", "\xCC\x81", false},
        {"all of those", " \xE2\x80\x8B\xE2\x81\xA0\xCC\x81 ", false},
        {"a direction mark and an ideographic space", "\xE2\x80\x8E\xE3\x80\x80", false},
        // Letters and symbols that draw nothing.
        {"Hangul filler U+3164", "\xE3\x85\xA4", false},
        {"Hangul choseong filler U+115F", "\xE1\x85\x9F", false},
        {"Hangul jungseong filler U+1160", "\xE1\x85\xA0", false},
        {"halfwidth Hangul filler U+FFA0", "\xEF\xBE\xA0", false},
        {"braille blank U+2800", "\xE2\xA0\x80", false},
        {"musical null notehead U+1D159", "\xF0\x9D\x85\x99", false},
        {"null noteheads between spaces", " \xF0\x9D\x85\x99 \xF0\x9D\x85\x99 ", false},
        {"fillers, a braille blank and spaces", "\xE3\x85\xA4\xE2\xA0\x80 \xEF\xBE\xA0\xE3\x85\xA4", false},
        {"a filler under a combining mark", "\xE3\x85\xA4\xCC\x81", false},
        // One thing drawn is enough.
        {"a letter after a zero width space",
         "\xE2\x80\x8B"
         "A",
         true},
        {"a letter with its accent", "e\xCC\x81", true},
        {"a symbol", "\xF0\x9F\x92\xAA", true},
        {"a digit", "7", true},
        {"a punctuation mark", "?", true},
        {"a letter after a Hangul filler",
         "\xE3\x85\xA4"
         "A",
         true},
        {"a Hangul syllable", "\xED\x95\x9C", true},
        {"a braille pattern with a dot", "\xE2\xA0\x81", true},
        {"a musical half note U+1D15E", "\xF0\x9D\x85\x9E", true},
        {"a letter after a null notehead",
         "\xF0\x9D\x85\x99"
         "A",
         true},
    };
    return cases;
}

}  // namespace plimset::test
