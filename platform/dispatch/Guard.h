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
// length of the block, so it cannot die half-way; should its other owners let go meanwhile, it is destroyed on the
// queue's thread as the block ends, and nowhere else on the guard's account). A default guard never skips.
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
        : owner_(std::make_shared<const WeakOwner<T>>(std::move(owner))), kind_(Kind::owner) {}
    template <class T>
    Guard(const std::shared_ptr<T>& owner)  // NOLINT(google-explicit-constructor)
        : owner_(std::make_shared<const WeakOwner<T>>(std::weak_ptr<T>(owner))), kind_(Kind::owner) {}

    // Runs the block unless the guarded object is gone; true when it ran.
    bool run(const std::function<void()>& block) const {
        switch (kind_) {
            case Kind::none:
                break;
            case Kind::object:
                if (object_.isNull()) return false;
                break;
            case Kind::owner:
                return owner_->run(block);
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

    // The owner, held weakly in its own type: making, copying and dropping a guard never makes an owner, on any
    // thread. (Turning a weak pointer into one of another type locks it for a moment in some standard libraries;
    // should the object's other owners let go meanwhile, that moment's owner is the last and destroys the object
    // there, say on a thread its destructor joins.) Only `run` locks it, for the length of the block.
    struct Owner {
        virtual ~Owner() = default;
        virtual bool run(const std::function<void()>& block) const = 0;
    };
    template <class T>
    struct WeakOwner final : Owner {
        explicit WeakOwner(std::weak_ptr<T> owner) : weak(std::move(owner)) {}
        bool run(const std::function<void()>& block) const override {
            const std::shared_ptr<T> held = weak.lock();
            if (!held) return false;
            block();
            return true;
        }
        std::weak_ptr<T> weak;
    };

    QPointer<const QObject> object_;
    std::shared_ptr<const Owner> owner_;
    Kind kind_ = Kind::none;
};

}  // namespace dispatch
