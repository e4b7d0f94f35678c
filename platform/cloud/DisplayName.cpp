#include "cloud/DisplayName.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <memory>

namespace cloud {

namespace {

// The characters the server drops from a name before it counts it.
bool isDroppedFromName(UChar32 c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x2028 || c == 0x2029 || c == 0xFEFF;
}

// The blanks the server trims at both ends.
bool isTrimmedBlank(UChar32 c) { return c == ' ' || c == 0xA0 || (c >= 0x2000 && c <= 0x200B) || c == 0x3000; }

icu::UnicodeString trimmedBlanks(const icu::UnicodeString& text) {
    int32_t start = 0;
    int32_t end = text.length();
    while (start < end && isTrimmedBlank(text.char32At(start))) start = text.moveIndex32(start, 1);
    while (end > start && isTrimmedBlank(text.char32At(text.moveIndex32(end, -1)))) end = text.moveIndex32(end, -1);
    return icu::UnicodeString(text, start, end - start);
}

// Letters and symbols that draw nothing, as the server counts them: the default-ignorable letters (the Hangul
// fillers) and the blank symbols no property tells apart, the braille blank and the musical null notehead.
bool isBlankGlyph(UChar32 c) {
    return u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT) || c == 0x2800 || c == 0x1D159;
}

bool isVisible(UChar32 c) {
    return (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_N_MASK | U_GC_P_MASK | U_GC_S_MASK)) != 0 && !isBlankGlyph(c);
}

}  // namespace

bool showsSomething(std::string_view name) {
    const icu::UnicodeString decoded =
        icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size())));
    for (int32_t i = 0; i < decoded.length(); i = decoded.moveIndex32(i, 1)) {
        if (isVisible(decoded.char32At(i))) return true;
    }
    return false;
}

std::string cleanDisplayName(std::string_view text, std::size_t maxCharacters) {
    // fromUTF8 puts U+FFFD in place of every ill-formed sequence.
    const icu::UnicodeString decoded =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    icu::UnicodeString kept;
    for (int32_t i = 0; i < decoded.length(); i = decoded.moveIndex32(i, 1)) {
        const UChar32 c = decoded.char32At(i);
        if (!isDroppedFromName(c)) kept.append(c);
    }
    icu::UnicodeString name = trimmedBlanks(kept);
    if (static_cast<std::size_t>(name.countChar32()) > maxCharacters) {
        // The end of the last grapheme that still fits; a grapheme longer than the whole limit is cut as code
        // points rather than leaving no name at all.
        const int32_t limit = name.moveIndex32(0, static_cast<int32_t>(maxCharacters));
        int32_t end = 0;
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> graphemes(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_SUCCESS(status) && graphemes) {
            graphemes->setText(name);
            const int32_t boundary = graphemes->preceding(limit + 1);
            end = boundary == icu::BreakIterator::DONE ? 0 : boundary;
        }
        if (end <= 0) end = limit;
        name = trimmedBlanks(icu::UnicodeString(name, 0, end));
    }
    std::string out;
    name.toUTF8String(out);
    return out;
}

}  // namespace cloud
