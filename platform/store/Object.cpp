/*
 * Keeps one object's attribute values and relationship slots, and keeps both sides of every link
 * consistent as they change. Each accessor taking a name looks up the index in the entity and
 * calls the index version. Relationships load lazily: a stored to-one resolves its row id through
 * the context, and other relationships ask the context to load them. Every link change goes
 * through a to-one side. Changes to a to-many are made by setting the member's inverse to-one, and
 * linkOne then fixes the old and new partners and marks the changed rows updated.
 */
#include "Object.h"

#include <algorithm>
#include <cassert>

#include "Context.h"

namespace store {

// Checked only in builds without NDEBUG; a detached object (null context) passes from any thread.
void Object::assertOnQueue() const {
#ifndef NDEBUG
    assert((context_ == nullptr || context_->isCurrent()) && "objects are touched only on their context's queue");
#endif
}

const Value& Object::value(std::size_t attribute) const {
    assertOnQueue();
    assert(attribute < values_.size());
    return values_[attribute];
}

const Value& Object::value(std::string_view attributeName) const {
    auto i = entity_->attributeIndex(attributeName);
    assert(i && "no such attribute");
    return value(*i);
}

void Object::setValue(std::size_t attribute, Value value) {
    assertOnQueue();
    assert(attribute < values_.size());
    // A null value is accepted for an attribute of any type.
    assert((value.isNull() || value.type() == entity_->attribute(attribute).type) && "value of the wrong type");
    values_[attribute] = std::move(value);
    markUpdated();
}

void Object::setValue(std::string_view attributeName, Value value) {
    auto i = entity_->attributeIndex(attributeName);
    assert(i && "no such attribute");
    setValue(*i, std::move(value));
}

Object* Object::toOne(std::size_t relationship) const {
    assertOnQueue();
    assert(relationship < slots_.size() && !entity_->relationship(relationship).toMany);
    return resolveOne(relationship);
}

Object* Object::toOne(std::string_view name) const {
    auto i = entity_->relationshipIndex(name);
    assert(i && "no such relationship");
    return toOne(*i);
}

void Object::setToOne(std::size_t relationship, Object* target) {
    assertOnQueue();
    assert(relationship < slots_.size() && !entity_->relationship(relationship).toMany);
    assert(!isDeleted() && "changing a deleted object");
    assert((target == nullptr || (target->context_ == context_ && !target->isDeleted() &&
                                  &target->entity() == entity_->relationship(relationship).destination)) &&
           "the target must be a live object of the destination entity in the same context");
    linkOne(relationship, target);
}

void Object::setToOne(std::string_view name, Object* target) {
    auto i = entity_->relationshipIndex(name);
    assert(i && "no such relationship");
    setToOne(*i, target);
}

const std::vector<Object*>& Object::toMany(std::size_t relationship) const {
    assertOnQueue();
    assert(relationship < slots_.size() && entity_->relationship(relationship).toMany);
    return loadMany(relationship);
}

const std::vector<Object*>& Object::toMany(std::string_view name) const {
    auto i = entity_->relationshipIndex(name);
    assert(i && "no such relationship");
    return toMany(*i);
}

void Object::addToMany(std::size_t relationship, Object* object) {
    assert(object != nullptr);
    // The index is not bounds-checked here; entity_->relationship receives it as given.
    const Relationship& r = entity_->relationship(relationship);
    assert(r.toMany);
    // Adding is setting the member's inverse to-one to this. Its linkOne appends the member to
    // this list and removes it from any previous owner's list.
    object->setToOne(r.inverse, this);
}

void Object::removeFromMany(std::size_t relationship, Object* object) {
    assert(object != nullptr);
    const Relationship& r = entity_->relationship(relationship);
    assert(r.toMany);
    // A member that currently belongs to another object is left alone.
    if (object->toOne(r.inverse) == this) {
        object->setToOne(r.inverse, nullptr);
    }
}

void Object::setToMany(std::size_t relationship, const std::vector<Object*>& objects) {
    const Relationship& r = entity_->relationship(relationship);
    assert(r.toMany);
    // A copy, because each setToOne below edits the vector toMany returns.
    const std::vector<Object*> current = toMany(relationship);
    for (Object* o : current) {
        if (std::find(objects.begin(), objects.end(), o) == objects.end()) {
            o->setToOne(r.inverse, nullptr);
        }
    }
    for (Object* o : objects) {
        // Members already linked to this are skipped, so none is appended twice.
        if (o->toOne(r.inverse) != this) {
            o->setToOne(r.inverse, this);
        }
    }
}

void Object::markUpdated() {
    if (context_ != nullptr) {
        context_->noteUpdated(this);
    }
}

void Object::touch(std::size_t relationship) {
    // Only the side with a column in its own row changes that row; the other side is marked
    // nowhere.
    if (entity_->relationship(relationship).stored) {
        markUpdated();
    }
}

Object* Object::resolveOne(std::size_t relationship) const {
    Slot& s = slots_[relationship];
    // A set target or a slot already known to be empty is returned without asking the context.
    if (s.one != nullptr || s.loaded) {
        return s.one;
    }
    if (context_ == nullptr) {
        return nullptr;
    }
    const Relationship& r = entity_->relationship(relationship);
    if (r.stored) {
        // The row's foreign key, kept in faultId, is turned into an object; 0 means no target.
        s.one = s.faultId != 0 ? context_->objectWithId(*r.destination, s.faultId) : nullptr;
        s.loaded = true;
        return s.one;
    }
    // The context loads the relationship for this object alone; the result is whatever the slot
    // holds afterwards.
    context_->loadRelationship(*entity_, relationship, {const_cast<Object*>(this)});
    s.loaded = true;
    return s.one;
}

const std::vector<Object*>& Object::loadMany(std::size_t relationship) const {
    Slot& s = slots_[relationship];
    if (!s.loaded) {
        // An unsaved object (id 0) has no rows yet, so its list starts empty without a query.
        if (context_ != nullptr && id_ != 0) {
            context_->loadRelationship(*entity_, relationship, context_->withSiblings(this, relationship));
        }
        s.loaded = true;
    }
    return s.many;
}

void Object::linkOne(std::size_t relationship, Object* target) {
    const Relationship& r = entity_->relationship(relationship);
    const Relationship& inverse = r.destination->relationship(r.inverse);
    Slot& s = slots_[relationship];
    Object* old = nullptr;
    // A known slot, or a to-one with no column here, is resolved and may load. Otherwise only a
    // pending row id exists, and the old target is looked up among objects already in memory
    // without reading the file.
    if (s.one != nullptr || s.loaded || !r.stored) {
        old = resolveOne(relationship);
    } else if (context_ != nullptr && s.faultId != 0) {
        // Not loaded yet: only an object already in memory can hold a loaded inverse to update.
        old = context_->maps_[r.destination->index()].find(s.faultId);
    }
    // Nothing to update: the same target is already known, or the link is and stays empty.
    // Example: an unloaded slot with faultId 7 set to null, with object 7 not in memory, still
    // goes on, so the row id is cleared and the row touched.
    if (old == target && (s.loaded || s.one != nullptr || (target == nullptr && s.faultId == 0))) {
        s.one = target;
        s.loaded = true;
        return;
    }
    if (old != nullptr && old != target) {
        Slot& os = old->slots_[r.inverse];
        if (inverse.toMany) {
            // Only a loaded list is edited; an unloaded one will be read fresh later. Removal
            // swaps with the last entry, so order is not kept.
            if (os.loaded) {
                auto it = std::find(os.many.begin(), os.many.end(), this);
                if (it != os.many.end()) {
                    *it = os.many.back();
                    os.many.pop_back();
                }
            }
        } else if (os.one == this || !os.loaded) {
            os.one = nullptr;
            os.faultId = 0;
            os.loaded = true;
            old->touch(r.inverse);
        }
    }
    if (target != nullptr && target != old) {
        if (inverse.toMany) {
            // The list is loaded first so it is marked loaded and the new entry is added to a
            // complete list.
            target->loadMany(r.inverse);
            target->slots_[r.inverse].many.push_back(this);
        } else {
            // One-to-one: whatever the target pointed to before loses its link to the target.
            Object* previous = target->resolveOne(r.inverse);
            if (previous != nullptr && previous != this) {
                Slot& ps = previous->slots_[relationship];
                ps.one = nullptr;
                ps.faultId = 0;
                ps.loaded = true;
                previous->touch(relationship);
            }
            Slot& ts = target->slots_[r.inverse];
            ts.one = this;
            ts.loaded = true;
            target->touch(r.inverse);
        }
    }
    s.one = target;
    // The row id mirrors the target's; it stays 0 while the target is unsaved.
    s.faultId = target != nullptr ? target->id_ : 0;
    s.loaded = true;
    touch(relationship);
}

// Clears every link and marks every slot loaded, so later reads return empty results and never
// reach a context.
void Object::detach() {
    context_ = nullptr;
    for (auto& s : slots_) {
        s.one = nullptr;
        s.faultId = 0;
        s.many.clear();
        s.loaded = true;
    }
}

}  // namespace store
