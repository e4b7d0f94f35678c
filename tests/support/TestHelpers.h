#pragma once

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "TestEnvironment.h"

namespace plimset::test {

// Runs `run(t)` for t = 0..threads-1, once on this thread each and once all at the same time on their own
// threads; returns the pairs (alone, together) for the caller to compare.
template <class Result>
std::pair<std::vector<Result>, std::vector<Result>> runAloneAndTogether(const std::function<Result(int)>& run,
                                                                        int threads = 8) {
    std::vector<Result> alone;
    for (int t = 0; t < threads; ++t) {
        alone.push_back(run(t));
    }
    std::vector<Result> together(static_cast<std::size_t>(threads));
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] { together[static_cast<std::size_t>(t)] = run(t); });
    }
    for (auto& worker : workers) {
        worker.join();
    }
    return {alone, together};
}

}  // namespace plimset::test
