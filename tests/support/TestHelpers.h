#pragma once

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace plimset::test {

// Sets (or, with nullptr, unsets) an environment variable for the life of the object.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            previous_ = old;
        }
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ScopedEnvironment(const char* name, const std::string& value) : ScopedEnvironment(name, value.c_str()) {}
    ~ScopedEnvironment() {
        if (previous_) {
            setenv(name_, previous_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    const char* name_;
    std::optional<std::string> previous_;
};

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
