/*
 * Describes entities and links their relationships. Entities are built by chained attribute, toOne
 * and toMany calls. Model::finish then resolves destination and inverse names into pointers and
 * indexes, and decides which side of each relationship keeps the link column. A name is unique
 * within an entity across both attributes and relationships. All lookups are linear scans by name.
 */
#include "Model.h"

#include <cassert>

#include "Object.h"

namespace store {

Entity::Entity(std::string name, std::size_t index, Factory factory)
    : name_(std::move(name)), index_(index), factory_(std::move(factory)) {}

std::optional<std::size_t> Entity::attributeIndex(std::string_view name) const {
    for (std::size_t i = 0; i < attributes_.size(); ++i) {
        if (attributes_[i].name == name) {
            return i;
        }
    }
    return std::nullopt;
}

std::optional<std::size_t> Entity::relationshipIndex(std::string_view name) const {
    for (std::size_t i = 0; i < relationships_.size(); ++i) {
        if (relationships_[i].name == name) {
            return i;
        }
    }
    return std::nullopt;
}

// Without a factory the entity's objects are plain Object instances.
std::shared_ptr<Object> Entity::makeObject() const {
    if (factory_) {
        return factory_();
    }
    return std::shared_ptr<Object>(new Object());
}

Entity& Entity::attribute(std::string name, AttributeType type, Value defaultValue) {
    assert(!attributeIndex(name) && !relationshipIndex(name));
    assert(defaultValue.isNull() || defaultValue.type() == type);
    attributes_.push_back(Attribute{std::move(name), type, std::move(defaultValue)});
    return *this;
}

// Applies to the attribute added last, so it must follow attribute().
Entity& Entity::indexed() {
    assert(!attributes_.empty());
    attributes_.back().indexed = true;
    return *this;
}

Entity& Entity::toOne(std::string name, std::string destination, std::string inverse, DeleteRule rule) {
    assert(!attributeIndex(name) && !relationshipIndex(name));
    Relationship r;
    r.name = std::move(name);
    r.destinationName = std::move(destination);
    r.inverseName = std::move(inverse);
    r.toMany = false;
    r.deleteRule = rule;
    relationships_.push_back(std::move(r));
    return *this;
}

Entity& Entity::toMany(std::string name, std::string destination, std::string inverse, DeleteRule rule) {
    assert(!attributeIndex(name) && !relationshipIndex(name));
    Relationship r;
    r.name = std::move(name);
    r.destinationName = std::move(destination);
    r.inverseName = std::move(inverse);
    r.toMany = true;
    r.deleteRule = rule;
    relationships_.push_back(std::move(r));
    return *this;
}

Model::Model(std::string name, int version) : name_(std::move(name)), version_(version) {}

Entity& Model::addEntity(std::string name, Entity::Factory factory) {
    assert(!finished_ && entity(name) == nullptr);
    // The index is the entity's position, and it is what per-entity vectors elsewhere are indexed
    // by.
    entities_.push_back(std::make_unique<Entity>(std::move(name), entities_.size(), std::move(factory)));
    return *entities_.back();
}

// Two passes are needed because the checks in the second read the inverse's destination, which is
// set only once the first pass has covered every entity.
void Model::finish() {
    assert(!finished_);
    for (auto& e : entities_) {
        for (auto& r : e->relationships_) {
            const Entity* destination = entity(r.destinationName);
            assert(destination != nullptr && "relationship to an unknown entity");
            r.destination = destination;
            auto inverse = destination->relationshipIndex(r.inverseName);
            assert(inverse && "every relationship needs an inverse");
            r.inverse = *inverse;
        }
    }
    for (auto& e : entities_) {
        for (auto& r : e->relationships_) {
            const Relationship& inv = r.destination->relationships_[r.inverse];
            assert(inv.destination == e.get() && inv.inverseName == r.name && "inverses must name each other");
            assert(!(r.toMany && inv.toMany) && "many-to-many relationships are not supported");
            // To-many sides never store. A to-one opposite a to-many always stores. A one-to-one
            // where exactly one side cascades is stored by the side that does not cascade.
            if (r.toMany) {
                r.stored = false;
            } else if (inv.toMany) {
                r.stored = true;
            } else if ((r.deleteRule == DeleteRule::cascade) != (inv.deleteRule == DeleteRule::cascade)) {
                // One-to-one: the side that does not own the other keeps the column.
                r.stored = r.deleteRule != DeleteRule::cascade;
            } else {
                // Otherwise the smaller entity name stores, then the smaller relationship name, so
                // exactly one side keeps the column: Passport.owner stores over Person.passport.
                r.stored = e->name_ < r.destination->name_ || (e->name_ == r.destination->name_ && r.name < inv.name);
            }
        }
    }
    finished_ = true;
}

// Returns the first entity with that name, or nullptr when none matches.
const Entity* Model::entity(std::string_view name) const {
    for (const auto& e : entities_) {
        if (e->name() == name) {
            return e.get();
        }
    }
    return nullptr;
}

}  // namespace store
