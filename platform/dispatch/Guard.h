#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace dispatch {

// Binds a block to the life of an object: a queue checks the guard right before it runs the block and skips
// the block when the object is gone. Made from a QObject (through a QPointer, for objects that live and die on
// the queue's thread, typically the main queue) or from a weak or shared pointer (the object is held for the
// length of the block, so it cannot die half-way). A default guard never skips.
//
//     dispatch::Queue::main()->async(this, [this] { refresh(); });          // a screen (QObject)
//     queue_->asyncAfter(2.0, weak_from_this(), [this] { timeOut(); });    // a shared service
class Guard {
public:
    Guard() = default;
    Guard(const QObject* object) : object_(object), kind_(Kind::object) {}  // NOLINT(google-explicit-constructor)
    template <class T>
    requires std::is_base_of_v<QObject, T> Guard(const QPointer<T>& object)
        : Guard(static_cast<const QObject*>(object.data())) {}  // NOLINT
    template <class T>
    Guard(std::weak_ptr<T> owner)  // NOLINT(google-explicit-constructor)
        : owner_(std::weak_ptr<const void>(std::move(owner))), kind_(Kind::owner) {}
    template <class T>
    Guard(const std::shared_ptr<T>& owner)  // NOLINT(google-explicit-constructor)
        : owner_(std::weak_ptr<const void>(owner)), kind_(Kind::owner) {}

    // Runs the block unless the guarded object is gone; true when it ran.
    bool run(const std::function<void()>& block) const {
        switch (kind_) {
            case Kind::none:
                break;
            case Kind::object:
                if (object_.isNull()) return false;
                break;
            case Kind::owner: {
                const std::shared_ptr<const void> held = owner_.lock();
                if (!held) return false;
                block();
                return true;
            }
        }
        block();
        return true;
    }

    // Wraps a block (or a completion that takes arguments) so that it runs only while the guarded object lives;
    // the check is made when the wrapper is called, so call it on the object's thread.
    template <class F>
    auto bind(F block) const {
        return [guard = *this, block = std::move(block)](auto&&... args) {
            guard.run([&] { block(std::forward<decltype(args)>(args)...); });
        };
    }

private:
    enum class Kind { none, object, owner };

    QPointer<const QObject> object_;
    std::weak_ptr<const void> owner_;
    Kind kind_ = Kind::none;
};

}  // namespace dispatch
