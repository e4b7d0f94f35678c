#include "Analytics.h"

namespace core {

Analytics& Analytics::shared() {
    static Analytics* instance = new Analytics;  // lives until exit
    return *instance;
}

void Analytics::logEvent(const std::string& name, nlohmann::json params) {
    Sink sink;
    {
        std::lock_guard lock(mutex_);
        sink = sink_;
    }
    if (sink) {
        sink(name, params);
    }
}

void Analytics::setSink(Sink sink) {
    std::lock_guard lock(mutex_);
    sink_ = std::move(sink);
}

}  // namespace core
