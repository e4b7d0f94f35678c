// plimset-assistant: the voice assistant's stand-in.
//
//   plimset-assistant "start a push-up workout"   matches the phrase to an intent, asks the assistant plug-ins
//                                                 that handle it (PLIMSET_INTENT_PLUGINS, else
//                                                 ../lib/plimset/intents beside this program) and, when the
//                                                 answer is to continue in the app, hands the app a user
//                                                 activity carrying the intent, starting the app when it is not
//                                                 running (PLIMSET_PRO, else plimset-pro beside this program,
//                                                 else on the PATH)
//   plimset-assistant --list                      what it understands, one phrase a line
//   plimset-assistant --help                      this usage
// Exit status: 0 done, 1 not understood or not done, 2 wrong use.
#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "AssistantFlow.h"
#include "PhraseMatcher.h"
#include "intents/Assistant.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("plimset-assistant"));
    static constexpr const char* usage =
        "usage: plimset-assistant PHRASE | --list | --help\n"
        "  PHRASE  what to do, such as \"start a push-up workout\" (--list says what is understood)\n";
    if (argc != 2) {
        std::fputs(usage, stderr);
        return 2;
    }
    if (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h") {
        std::fputs(usage, stdout);
        return 0;
    }
    const assistant::PhraseMatcher matcher(
        intents::Assistant::shared()->vocabularyStrings(intents::VocabularyStringType::workoutActivityName));
    const std::string phrase = argv[1];
    if (phrase == "--list") {
        for (const auto& example : matcher.examples()) std::printf("%s\n", example.c_str());
        return 0;
    }
    const auto match = matcher.match(phrase);
    if (!match) {
        std::fprintf(stderr, "plimset-assistant: I can't help with \"%s\" (plimset-assistant --list says what I can)\n",
                     phrase.c_str());
        return 1;
    }
    const auto outcome = assistant::run(*match);
    if (!outcome) {
        std::fprintf(stderr, "plimset-assistant: %s\n", outcome.error().localizedDescription.c_str());
        return 1;
    }
    std::printf("%s\n", outcome.value().c_str());
    return 0;
}
