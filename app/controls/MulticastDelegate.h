#pragma once

#include <QObject>
#include <QPointer>
#include <algorithm>
#include <cassert>
#include <functional>
#include <utility>
#include <vector>

namespace shell {

// A set of delegates held weakly: a delegate that is destroyed drops out. Delegates are QObjects that
// implement T.
template <class T>
class MulticastDelegate {
public:
    void add(T* delegate) {
        auto* object = dynamic_cast<QObject*>(delegate);
        assert(object && "delegates are QObjects");
        prune();
        for (const auto& e : delegates_)
            if (e.second == delegate) return;
        delegates_.emplace_back(object, delegate);
    }
    // Calls `f` once with each delegate still alive.
    void invoke(const std::function<void(T&)>& f) {
        prune();
        const auto copy = delegates_;
        for (const auto& [object, delegate] : copy)
            if (object) f(*delegate);
    }
    size_t count() {
        prune();
        return delegates_.size();
    }

private:
    void prune() {
        delegates_.erase(std::remove_if(delegates_.begin(), delegates_.end(), [](const auto& e) { return !e.first; }),
                         delegates_.end());
    }
    std::vector<std::pair<QPointer<QObject>, T*>> delegates_;
};

}  // namespace shell
