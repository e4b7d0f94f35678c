#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace cloud {

// The server keeps a display name of at most this many characters (code points) once it has removed its
// control characters and direction marks and trimmed its blanks.
inline constexpr std::size_t kMaxDisplayNameCharacters = 64;

// A display name as the server keeps it, for a name going to the server or coming from it: bytes that are not
// UTF-8 become U+FFFD, control characters, bidirectional overrides, isolates and marks, line and paragraph
// separators and the byte-order mark are removed, blanks at both ends trimmed, and a longer name shortened at
// the last whole grapheme (a letter with its accents, an emoji with its joiners) that keeps it within
// `maxCharacters` code points. Never throws.
std::string cleanDisplayName(std::string_view text, std::size_t maxCharacters = kMaxDisplayNameCharacters);

// Whether the server takes a cleaned name: it shows something, that is it holds a letter, a digit, a
// punctuation mark or a symbol that draws something (not a Hangul filler, U+115F, U+1160, U+3164, U+FFA0, nor
// the braille blank U+2800 or the musical null notehead U+1D159). Spaces, invisible marks and combining marks alone
// show nothing: the server refuses such a name.
bool showsSomething(std::string_view name);

}  // namespace cloud
