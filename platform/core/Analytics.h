#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <mutex>
#include <string>

namespace core {

// The analytics event log: an event name with a JSON object of parameters. Where events go is the sink's
// concern; tests install a sink that records them.
class Analytics {
public:
    using Sink = std::function<void(const std::string& name, const nlohmann::json& params)>;

    static Analytics& shared();

    void logEvent(const std::string& name, nlohmann::json params = nlohmann::json::object());
    // Replaces the sink (an empty one drops events). Safe from any thread.
    void setSink(Sink sink);

private:
    std::mutex mutex_;
    Sink sink_;
};

}  // namespace core
