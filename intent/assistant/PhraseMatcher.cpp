/*
 * Turns a spoken phrase into a start-workout Match. normalise reduces text to lower-case words of
 * letters and digits and folds push-up spellings into "pushups"; the constructor normalises the
 * taught vocabulary the same way, so match compares normalised text with normalised names. match
 * skips leading filler words, requires a starting verb and a name for the app or a workout, and
 * takes the first whole-word number above 0 and below 100000 as the goal. examples builds its
 * phrases from the same vocabulary.
 */
#include "PhraseMatcher.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <sstream>

#include "intents/StartWorkout.h"

namespace assistant {
namespace {

// Splits on whitespace, so runs of spaces give no empty words.
std::vector<std::string> words(const std::string& normalised) {
    std::vector<std::string> list;
    std::istringstream stream(normalised);
    for (std::string word; stream >> word;) list.push_back(word);
    return list;
}

// Pads both sides with spaces so that only whole words or whole runs of words match: "pushups" is
// found in "start pushups now", but "up" is not found in "pushups".
bool contains(const std::string& haystack, const std::string& needle) {
    return (" " + haystack + " ").find(" " + needle + " ") != std::string::npos;
}

}  // namespace

PhraseMatcher::PhraseMatcher(std::vector<std::string> vocabulary) {
    for (const auto& word : vocabulary) {
        const std::string normalised = normalise(word);
        // Names that normalise to the empty string, such as "--", are dropped.
        if (!normalised.empty()) vocabulary_.push_back(normalised);
    }
}

std::string PhraseMatcher::normalise(std::string_view text) {
    std::string spaced;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto u = static_cast<unsigned char>(text[i]);
        // Keeps a dot only between two digits, so "12.5" stays one number while "end." and ".5"
        // lose their dot.
        const bool decimalPoint = text[i] == '.' && !spaced.empty() &&
                                  std::isdigit(static_cast<unsigned char>(spaced.back())) && i + 1 < text.size() &&
                                  std::isdigit(static_cast<unsigned char>(text[i + 1]));
        if (std::isalnum(u) || decimalPoint) {
            spaced.push_back(static_cast<char>(std::tolower(u)));
        } else {
            spaced.push_back(' ');
        }
    }
    const auto list = words(spaced);
    std::string out;
    for (std::size_t i = 0; i < list.size(); ++i) {
        std::string word = list[i];
        // Joins "push" with a following "up" or "ups" and skips that word; "Push-Ups!" becomes
        // "push ups" and then "pushups".
        if (word == "push" && i + 1 < list.size() && (list[i + 1] == "up" || list[i + 1] == "ups")) {
            word = "pushups";
            ++i;
        } else if (word == "pushup") {
            word = "pushups";
        }
        if (!out.empty()) out.push_back(' ');
        out += word;
    }
    return out;
}

std::optional<Match> PhraseMatcher::match(std::string_view phrase) const {
    const std::string text = normalise(phrase);
    const auto list = words(text);
    // The request starts with its verb, after words of politeness or address.
    std::size_t first = 0;
    // "let's" normalises to "let s", which is why "s" is among the filler words.
    while (first < list.size() &&
           (list[first] == "please" || list[first] == "hey" || list[first] == "ok" || list[first] == "plimset" ||
            list[first] == "let" || list[first] == "lets" || list[first] == "s" || list[first] == "us")) {
        ++first;
    }
    if (first == list.size()) return std::nullopt;
    const std::string& verb = list[first];
    if (verb != "start" && verb != "begin" && verb != "do" && verb != "record") return std::nullopt;
    Match found;
    found.intentClass = intents::StartStartcueIntent::archiveClassName;
    bool named = contains(text, "pushups") || contains(text, "plimset");
    if (contains(text, "pushups")) found.workoutName = "push-ups";
    // Each vocabulary word found in the text overwrites the name, so the last match in vocabulary
    // order wins, even over "push-ups".
    for (const auto& word : vocabulary_) {
        if (contains(text, word)) {
            named = true;
            found.workoutName = word;
        }
    }
    if (!named) return std::nullopt;
    // strtod must consume the whole word: "20" counts but "20x" is skipped, and the first such
    // word wins, so "start 3 sets of 20 pushups" gives a goal of 3.
    for (const auto& word : list) {
        char* end = nullptr;
        const double value = std::strtod(word.c_str(), &end);
        if (end && *end == '\0' && value > 0 && value < 100000) {
            found.goalValue = value;
            break;
        }
    }
    return found;
}

std::vector<std::string> PhraseMatcher::examples() const {
    // No number among them: the app counts every push-up of a workout and takes no goal for one.
    std::vector<std::string> list = {"start a push-up workout", "begin push-ups", "start a workout in Plimset"};
    // A name that is a workout already ("workout", "morning workout") is not followed by another; names that read
    // the same (say "push-up" and "pushup") give one phrase.
    for (const auto& word : vocabulary_) {
        // Skipped because the fixed phrases above already cover push-ups.
        if (word == "pushups") continue;
        const bool workout = word == "workout" || word.ends_with(" workout");
        // "yoga" gives "start a yoga workout", while "morning workout" gives "start a morning
        // workout".
        std::string phrase = "start a " + word + (workout ? "" : " workout");
        if (std::find(list.begin(), list.end(), phrase) == list.end()) list.push_back(std::move(phrase));
    }
    return list;
}

}  // namespace assistant
