/*
 * Loads the string tables once per process and answers every lookup from them. sharedTable reads
 * the English file and the user's language file from the bundle's strings folder on first use.
 * Each generated accessor then caches its own text, while lookup and the fill helpers serve inline
 * and templated texts.
 */
#include "LocalizedStrings.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>

#include "core/Bundle.h"

namespace {

// Non-string values are skipped, and a file that cannot be opened or is malformed gives an empty
// table rather than an error.
std::map<std::string, std::string, std::less<>> readTable(const std::filesystem::path& file) {
    std::map<std::string, std::string, std::less<>> table;
    std::ifstream input(file, std::ios::binary);
    if (!input) {
        return table;
    }
    const nlohmann::json parsed = nlohmann::json::parse(input, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) {
        return table;
    }
    for (auto it = parsed.begin(); it != parsed.end(); ++it) {
        if (it.value().is_string()) {
            table.emplace(it.key(), it.value().get<std::string>());
        }
    }
    return table;
}

const LocalizedStringTable& sharedTable() {
    static const LocalizedStringTable table = LocalizedStringTable::load(
        core::Bundle::main().resourcesFolder() / "strings", LocalizedStrings::currentLanguage());
    return table;
}

}  // namespace

LocalizedStringTable LocalizedStringTable::load(const std::filesystem::path& folder, std::string_view language) {
    auto english = readTable(folder / "en.json");
    std::map<std::string, std::string, std::less<>> translation;
    // A language containing '/' or '.' is refused, so the name cannot point outside the strings
    // folder. English is not read a second time as a translation.
    if (!language.empty() && language != "en" && language.find('/') == std::string_view::npos &&
        language.find('.') == std::string_view::npos) {
        translation = readTable(folder / (std::string(language) + ".json"));
    }
    return LocalizedStringTable(std::move(translation), std::move(english));
}

std::string LocalizedStringTable::lookup(std::string_view key) const {
    if (auto found = translation_.find(key); found != translation_.end()) {
        return found->second;
    }
    if (auto found = english_.find(key); found != english_.end()) {
        return found->second;
    }
    return std::string(key);
}

// #key turns the identifier into the JSON key, and the static keeps the first lookup for the rest
// of the process.
#define PLIMSET_DEFINE_LOCALIZED_STRING(key, comment) \
    const std::string& LocalizedStrings::key() {      \
        static const std::string text = lookup(#key); \
        return text;                                  \
    }
PLIMSET_LOCALIZED_STRINGS(PLIMSET_DEFINE_LOCALIZED_STRING)
#undef PLIMSET_DEFINE_LOCALIZED_STRING

const std::vector<LocalizedStrings::Entry>& LocalizedStrings::entries() {
#define PLIMSET_LIST_LOCALIZED_STRING(key, comment) Entry{#key, comment},
    static const std::vector<Entry> list = {PLIMSET_LOCALIZED_STRINGS(PLIMSET_LIST_LOCALIZED_STRING)};
#undef PLIMSET_LIST_LOCALIZED_STRING
    return list;
}

std::string LocalizedStrings::lookup(std::string_view key) { return sharedTable().lookup(key); }

std::string LocalizedStrings::currentLanguage() {
    // The language of messages follows the POSIX order of the locale variables (LC_MESSAGES is the one
    // that names it; dates and numbers follow core::Locale).
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value == nullptr || *value == '\0') {
            continue;
        }
        std::string language;
        // The language is the letters up to the first non-letter: "de_CH.UTF-8" gives "de", while
        // "C.UTF-8" gives "c" and so "en". The first non-empty variable decides, even when it
        // names no usable language.
        for (const char* c = value; *c != '\0' && std::isalpha(static_cast<unsigned char>(*c)); ++c) {
            language.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(*c))));
        }
        if (language.empty() || language == "c" || language == "posix") {
            return "en";
        }
        return language;
    }
    return "en";
}

std::string LocalizedStrings::fill(std::string_view text, std::string_view placeholder, std::string_view value) {
    // An empty placeholder would match at every position, so the text comes back as is.
    if (placeholder.empty()) {
        return std::string(text);
    }
    std::string result;
    result.reserve(text.size());
    std::size_t position = 0;
    // Matches are replaced left to right, and searching resumes after each match, so a value that
    // contains the placeholder is not replaced again: "{x} of {x}" with "3" gives "3 of 3".
    for (std::size_t found = text.find(placeholder); found != std::string_view::npos;
         found = text.find(placeholder, position)) {
        result.append(text.substr(position, found - position));
        result.append(value);
        position = found + placeholder.size();
    }
    result.append(text.substr(position));
    return result;
}

std::string LocalizedStrings::fill(std::string_view text, std::string_view placeholder, long long value) {
    return fill(text, placeholder, std::to_string(value));
}

// The English template is itself the key, so without a translation it is filled as is: 12 gives
// "12 push-ups".
std::string LocalizedStrings::pushUpCount(long long count) { return fill(lookup(kPushUpCountTemplate), "{}", count); }
