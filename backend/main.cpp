// plimset-backend: the server of Plimset's leaderboards, friends and workout backup.
#include <cstdio>
#include <string>
#include <vector>

#include "Server.h"

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    std::string message;
    // An empty result comes with `message`; a message equal to the usage text means help was asked
    // for, printed to standard output with status 0, while any other goes to standard error with
    // the usage and status 2.
    const auto options = backend::parseCommandLine(arguments, message);
    if (!options) {
        const bool help = message == backend::usage;
        std::fprintf(help ? stdout : stderr, "%s%s", help ? "" : "plimset-backend: ", message.c_str());
        if (!help) std::fprintf(stderr, "\n%s", backend::usage);
        return help ? 0 : 2;
    }
    return backend::runServer(*options);
}
