#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace assistant {

// What a phrase asks for: so far only starting a workout, with the workout's name and goal when it names them.
struct Match {
    std::string intentClass;
    std::optional<std::string> workoutName;
    std::optional<double> goalValue;
};

// Matches what the person said to the intents the assistant knows. A start-workout phrase begins with a verb of
// starting ("start", "begin", "do", "record"; "please", "hey", "let's" or "Plimset" may come first) and names the app
// or its workout: push-ups (in any spelling), "Plimset", or a word the app taught the assistant. A number in it is the
// goal. Letter case and punctuation do not matter.
class PhraseMatcher {
public:
    explicit PhraseMatcher(std::vector<std::string> vocabulary = {});

    std::optional<Match> match(std::string_view phrase) const;
    // Examples of what it understands, one phrase each.
    std::vector<std::string> examples() const;

    // Lower case, letters and digits only, words one space apart; "push-ups", "push ups" and "pushups" become
    // "pushups".
    static std::string normalise(std::string_view text);

private:
    std::vector<std::string> vocabulary_;
};

}  // namespace assistant
