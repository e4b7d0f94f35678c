// plimset-watch-simulator: a companion watch for the app's watch link, in a process of its own.
//
//   plimset-watch-simulator [--socket PATH] [--record FILE] [--end-after-counts N] [--wait SECONDS]
//
// Connects to the app's watch socket (PATH, else PLIMSET_WATCH_SOCKET, else the one of the data folder that
// PLIMSET_HOME names, as the app finds it), retrying for up to SECONDS (10) until the app listens, and activates. Every
// frame received is written as one JSON line to FILE (else standard output), flushed at once:
//   {"type":"message","body":{"2":[3,7,1733000000]}}
// with dates as {"$date": seconds since 2001} and data as {"$data": base64}. With --end-after-counts, after the
// N-th "2" it sends {"4": ""}, the watch's end of the workout. It ends with status 0 when the app closes the
// link, 1 when it cannot connect or activate, 2 on a bad argument.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <thread>

#include "watch/Companion.h"

namespace {

struct Options {
    std::string socket = watch::socketPath();
    std::optional<std::string> record;
    int endAfterCounts = 0;
    double wait = 10;
};

std::optional<Options> parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) return std::nullopt;
        const std::string value = argv[++i];
        char* end = nullptr;
        if (arg == "--socket") {
            options.socket = value;
        } else if (arg == "--record") {
            options.record = value;
        } else if (arg == "--end-after-counts") {
            const long n = std::strtol(value.c_str(), &end, 10);
            if (*end != '\0' || n < 1 || n > 100000) return std::nullopt;
            options.endAfterCounts = static_cast<int>(n);
        } else if (arg == "--wait") {
            options.wait = std::strtod(value.c_str(), &end);
            if (*end != '\0' || !(options.wait >= 0 && options.wait <= 600)) return std::nullopt;
        } else {
            return std::nullopt;
        }
    }
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    const auto options = parse(argc, argv);
    if (!options) {
        std::fprintf(stderr,
                     "usage: plimset-watch-simulator [--socket PATH] [--record FILE] [--end-after-counts N] "
                     "[--wait SECONDS]\n");
        return 2;
    }
    std::ofstream file;
    if (options->record) {
        file.open(*options->record, std::ios::app);
        if (!file) {
            std::fprintf(stderr, "plimset-watch-simulator: cannot write %s\n", options->record->c_str());
            return 2;
        }
    }
    std::ostream& out = options->record ? file : std::cout;

    // The app may not listen yet: try again until the time is up.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(options->wait);
    auto companion = watch::Companion::connect(options->socket);
    while (!companion && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        companion = watch::Companion::connect(options->socket);
    }
    if (!companion) {
        std::fprintf(stderr, "plimset-watch-simulator: %s\n", companion.error().localizedDescription.c_str());
        return 1;
    }
    if (auto activated = (*companion)->activate(options->wait); !activated) {
        std::fprintf(stderr, "plimset-watch-simulator: %s\n", activated.error().localizedDescription.c_str());
        return 1;
    }
    std::fprintf(stderr, "plimset-watch-simulator: activated on %s\n", options->socket.c_str());

    int counts = 0;
    for (;;) {
        auto frame = (*companion)->receive(3600);
        if (!frame) return 0;  // the app closed the link
        if (!*frame) continue;
        const watch::Frame& received = **frame;
        nlohmann::json line = {{"type", std::string(watch::typeName(received.type))},
                               {"body", watch::Value(received.body).taggedJson()}};
        out << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
        out.flush();
        if (received.type == watch::Frame::Type::message && received.body.contains("2") &&
            ++counts == options->endAfterCounts) {
            if (auto sent = (*companion)->sendMessage({{"4", watch::Value("")}}); !sent) {
                std::fprintf(stderr, "plimset-watch-simulator: %s\n", sent.error().localizedDescription.c_str());
                return 1;
            }
        }
    }
}
