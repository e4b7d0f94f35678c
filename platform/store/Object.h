#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "Model.h"
#include "Value.h"

namespace store {

class Context;

// The objects of a to-many relationship, as the class T; an unordered set (order carries no meaning).
// The view reads the relationship in place: changing the relationship while walking it invalidates the
// view, so take `toVector()` first when the loop changes it.
template <class T>
class ToMany {
public:
    class iterator {
    public:
        using value_type = T*;
        using difference_type = std::ptrdiff_t;
        explicit iterator(std::vector<Object*>::const_iterator it) : it_(it) {}
        T* operator*() const { return static_cast<T*>(*it_); }
        iterator& operator++() {
            ++it_;
            return *this;
        }
        iterator operator++(int) {
            auto copy = *this;
            ++it_;
            return copy;
        }
        bool operator==(const iterator& o) const { return it_ == o.it_; }

    private:
        std::vector<Object*>::const_iterator it_;
    };

    explicit ToMany(const std::vector<Object*>& objects) : objects_(&objects) {}
    iterator begin() const { return iterator(objects_->begin()); }
    iterator end() const { return iterator(objects_->end()); }
    std::size_t size() const { return objects_->size(); }
    bool empty() const { return objects_->empty(); }
    bool contains(const Object* object) const;
    std::vector<std::shared_ptr<T>> toVector() const;

private:
    const std::vector<Object*>* objects_;
};

// One object of an entity, owned by its context. Its attributes and relationships are read and changed only on
// the context's queue. Setting one side of a relationship updates the inverse at once. Relationships are loaded
// from the file the first time they are read (unless a fetch prefetched them).
class Object : public std::enable_shared_from_this<Object> {
public:
    virtual ~Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    const Entity& entity() const { return *entity_; }
    // The owning context; null once the object was deleted and saved, or its context went away.
    Context* context() const { return context_; }
    // The row id in the file; 0 until the object is saved.
    std::int64_t storeId() const { return id_; }
    bool isInserted() const { return (flags_ & kInserted) != 0; }
    bool isUpdated() const { return (flags_ & kUpdated) != 0; }
    bool isDeleted() const { return (flags_ & kDeleted) != 0; }

    const Value& value(std::size_t attribute) const;
    const Value& value(std::string_view attributeName) const;
    void setValue(std::size_t attribute, Value value);
    void setValue(std::string_view attributeName, Value value);

    // To-one relationships.
    Object* toOne(std::size_t relationship) const;
    Object* toOne(std::string_view name) const;
    void setToOne(std::size_t relationship, Object* target);
    void setToOne(std::string_view name, Object* target);

    // To-many relationships.
    const std::vector<Object*>& toMany(std::size_t relationship) const;
    const std::vector<Object*>& toMany(std::string_view name) const;
    void addToMany(std::size_t relationship, Object* object);
    void removeFromMany(std::size_t relationship, Object* object);
    // Replaces the set: objects no longer in it lose their link, new ones gain it.
    void setToMany(std::size_t relationship, const std::vector<Object*>& objects);

    template <class T>
    std::shared_ptr<T> self() {
        return std::static_pointer_cast<T>(shared_from_this());
    }

protected:
    Object() = default;

    // Typed accessors for subclasses.
    template <class T>
    std::shared_ptr<T> related(std::size_t relationship) const {
        Object* o = toOne(relationship);
        return o != nullptr ? std::static_pointer_cast<T>(o->shared_from_this()) : nullptr;
    }
    template <class T>
    ToMany<T> relatedMany(std::size_t relationship) const {
        return ToMany<T>(toMany(relationship));
    }

private:
    friend class Context;
    friend class Entity;

    static constexpr std::uint32_t kInserted = 1;
    static constexpr std::uint32_t kUpdated = 2;
    static constexpr std::uint32_t kDeleted = 4;

    struct Slot {
        Object* one = nullptr;
        std::int64_t faultId = 0;  // a stored to-one not yet resolved: the related row
        std::vector<Object*> many;
        bool loaded = false;  // the contents are known (else they are read from the file on first use)
    };

    void assertOnQueue() const;
    void markUpdated();
    void touch(std::size_t relationship);
    Object* resolveOne(std::size_t relationship) const;
    const std::vector<Object*>& loadMany(std::size_t relationship) const;
    // Sets this side only, keeping the inverse of the previous and new target consistent.
    void linkOne(std::size_t relationship, Object* target);
    void detach();

    const Entity* entity_ = nullptr;
    Context* context_ = nullptr;
    std::int64_t id_ = 0;
    std::uint64_t serial_ = 0;  // creation order in the context, for stable ordering of new objects
    std::uint32_t flags_ = 0;
    mutable std::uint32_t mark_ = 0;  // scratch stamp of the context's algorithms
    std::vector<Value> values_;
    mutable std::vector<Slot> slots_;
};

using ObjectPtr = std::shared_ptr<Object>;

template <class T>
bool ToMany<T>::contains(const Object* object) const {
    for (const Object* o : *objects_) {
        if (o == object) {
            return true;
        }
    }
    return false;
}

template <class T>
std::vector<std::shared_ptr<T>> ToMany<T>::toVector() const {
    std::vector<std::shared_ptr<T>> out;
    out.reserve(objects_->size());
    for (Object* o : *objects_) {
        out.push_back(std::static_pointer_cast<T>(o->shared_from_this()));
    }
    return out;
}

}  // namespace store
