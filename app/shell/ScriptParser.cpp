// Reading a script: lines, words and the arguments of each command; the commands themselves are in
// ScriptCommands (the registry) and its groups.
#include <cctype>
#include <charconv>
#include <cmath>

#include "ScriptCommands.h"
#include "ScriptRunner.h"

namespace shell {
namespace {

// The cast to unsigned char keeps bytes above 127, as in UTF-8 text, in the range std::isspace
// accepts.
std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// The next whitespace-separated word of `rest`, which then holds what follows it (leading blanks removed).
std::string_view nextWord(std::string_view& rest) {
    // Leading blanks are dropped first, so the word starts at the first non-blank; an empty or
    // all-blank `rest` gives an empty word and leaves `rest` empty.
    rest = trim(rest);
    std::size_t end = 0;
    while (end < rest.size() && !std::isspace(static_cast<unsigned char>(rest[end]))) ++end;
    const std::string_view word = rest.substr(0, end);
    rest = trim(rest.substr(end));
    return word;
}

// A trailing comment: a '#' at the start or after a blank.
std::string_view withoutComment(std::string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Only a '#' that opens a word starts a comment: "Start a#b # note" becomes "Start a#b ",
        // which callers trim.
        if (s[i] == '#' && (i == 0 || std::isspace(static_cast<unsigned char>(s[i - 1])))) return s.substr(0, i);
    }
    return s;
}

// `digits` decimal digits of `text` at `at`, or none.
std::optional<int> digitsAt(std::string_view text, std::size_t at, std::size_t digits) {
    // A run past the end yields none instead of reading beyond the text; four digits make at most
    // 9999, so `value` cannot overflow.
    if (at + digits > text.size()) return std::nullopt;
    int value = 0;
    for (std::size_t i = at; i < at + digits; ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// One line: the command, or why it is not one.
std::variant<ScriptCommand, std::string> parseLine(std::string_view line, int lineNumber) {
    ScriptCommand command;
    command.line = lineNumber;
    // The first word picks the registry entry, and its parser sees only what follows: "tap   go"
    // gives the word "tap" and the arguments "go".
    std::string_view rest = trim(line);
    const std::string word(nextWord(rest));
    const ScriptCommandEntry* entry = ScriptCommands::shared().find(word);
    if (!entry) return "unknown command " + word;
    command.kind = entry->kind;
    command.word = word;
    if (auto error = entry->parse(ScriptArguments(rest), command)) return *error;
    return command;
}

}  // namespace

// Both views borrow the caller's text, so the arguments must not outlive the line they were built
// from.
ScriptArguments::ScriptArguments(std::string_view rest) : raw_(rest), plain_(trim(withoutComment(rest))) {}

std::vector<std::string_view> ScriptArguments::words() const {
    std::vector<std::string_view> list;
    // The loop ends because `plain_` is trimmed at both ends and each nextWord call trims `r`, so
    // no empty word is ever added.
    std::string_view r = plain_;
    while (!r.empty()) list.push_back(nextWord(r));
    return list;
}

std::string_view ScriptArguments::firstWord(std::string_view text, std::string_view& rest) {
    rest = text;
    return nextWord(rest);
}

std::optional<double> scriptNumber(std::string_view word) {
    double value = 0;
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    // The whole word must be read: "1.5x" and "+2" are refused, as are out-of-range values and the
    // infinities and NaN that from_chars accepts.
    if (error != std::errc() || end != word.data() + word.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<long long> scriptInteger(std::string_view word) {
    long long value = 0;
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    // Trailing text and values outside long long, which from_chars reports as result_out_of_range,
    // give none.
    if (error != std::errc() || end != word.data() + word.size()) return std::nullopt;
    return value;
}

std::optional<ScriptDateTime> scriptDateTime(std::string_view word) {
    // 16 characters is the form without seconds, 19 the form with them; any other length is
    // refused before any index is read.
    if (word.size() != 16 && word.size() != 19) return std::nullopt;
    if (word[4] != '-' || word[7] != '-' || word[10] != 'T' || word[13] != ':') return std::nullopt;
    if (word.size() == 19 && word[16] != ':') return std::nullopt;
    const auto year = digitsAt(word, 0, 4), month = digitsAt(word, 5, 2), day = digitsAt(word, 8, 2);
    const auto hour = digitsAt(word, 11, 2), minute = digitsAt(word, 14, 2);
    // Missing seconds count as zero; digitsAt also refuses signs or blanks in a digit position.
    const auto second = word.size() == 19 ? digitsAt(word, 17, 2) : std::optional<int>(0);
    if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
    static constexpr int monthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month is checked before it indexes monthDays, keeping `*month - 1` within 0 to 11.
    if (*year < 1 || *month < 1 || *month > 12 || *hour > 23 || *minute > 59 || *second > 59) return std::nullopt;
    // February gains a 29th day only in leap years, so day 29 of February passes only then.
    const int days = monthDays[*month - 1] + (*month == 2 && isLeapYear(*year) ? 1 : 0);
    if (*day < 1 || *day > days) return std::nullopt;
    return ScriptDateTime{*year, *month, *day, *hour, *minute, *second};
}

QString scriptText(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

std::variant<std::vector<ScriptCommand>, std::string> ScriptRunner::parse(std::string_view text,
                                                                          const std::string& fileName) {
    std::vector<ScriptCommand> commands;
    int lineNumber = 0;
    int clockLine = 0;
    // The `lineNumber == 0` test runs the loop once for an empty text, which then yields no
    // commands; a trailing newline leaves `text` empty and adds no further line.
    while (!text.empty() || lineNumber == 0) {
        ++lineNumber;
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        const std::string_view content = trim(line);
        // Blank and comment lines are skipped yet counted, so error numbers match the file's
        // lines.
        if (content.empty() || content.front() == '#') continue;
        auto parsed = parseLine(content, lineNumber);
        if (auto* error = std::get_if<std::string>(&parsed)) {
            return fileName + ":" + std::to_string(lineNumber) + ": " + *error;
        }
        auto& command = std::get<ScriptCommand>(parsed);
        if (command.kind == ScriptCommand::Kind::clock) {
            // The clock is set once, before the app reads it.
            if (clockLine) {
                return fileName + ":" + std::to_string(lineNumber) + ": clock is already set on line " +
                       std::to_string(clockLine);
            }
            // Every command already kept must have a before-launch runner: after such commands a
            // clock is taken, after a `tap` it is refused.
            if (countBeforeLaunch(commands) != commands.size()) {
                return fileName + ":" + std::to_string(lineNumber) +
                       ": clock belongs at the top, before every command but set and insert";
            }
            clockLine = lineNumber;
        }
        commands.push_back(std::move(command));
    }
    return commands;
}

// Counting stops at the first command without a before-launch runner: for A, B, tap, C, where all
// but tap have one, the count is 2 and C runs with the app.
std::size_t ScriptRunner::countBeforeLaunch(const std::vector<ScriptCommand>& commands) {
    std::size_t count = 0;
    while (count < commands.size()) {
        const ScriptCommandEntry* entry = ScriptCommands::shared().find(commands[count]);
        if (!entry || !entry->beforeLaunch) break;
        ++count;
    }
    return count;
}

std::optional<std::string> ScriptRunner::runBeforeLaunch(const ScriptCommand& command, const std::string& fileName) {
    const ScriptCommandEntry* entry = ScriptCommands::shared().find(command);
    std::optional<std::string> error = entry && entry->beforeLaunch
                                           ? entry->beforeLaunch(command)
                                           : std::optional<std::string>("runs only once the app is up");
    if (!error) return std::nullopt;
    return fileName + ":" + std::to_string(command.line) + ": " + *error;
}

}  // namespace shell
