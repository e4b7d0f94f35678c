#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Value.h"

namespace store {

class Object;
class Entity;

enum class DeleteRule {
    nullify,  // the related objects lose their link to the deleted object
    cascade,  // the related objects are deleted too
};

struct Attribute {
    std::string name;
    AttributeType type = AttributeType::text;
    // Read for an attribute whose stored value is absent (a new object, or a column added by a later version).
    Value defaultValue;
    bool indexed = false;  // the file keeps an index on it (for predicates and sorts on large tables)
};

struct Relationship {
    std::string name;
    std::string destinationName;
    std::string inverseName;
    bool toMany = false;
    DeleteRule deleteRule = DeleteRule::nullify;

    // Filled in by Model::finish.
    const Entity* destination = nullptr;
    std::size_t inverse = 0;  // index of the inverse in the destination's relationships
    bool stored = false;      // this side keeps the link as a column (to-one sides; one side of a one-to-one)
};

// One kind of object: its attributes and relationships, and the factory of its objects (a typed class or the
// plain Object).
class Entity {
public:
    using Factory = std::function<std::shared_ptr<Object>()>;

    Entity(std::string name, std::size_t index, Factory factory);

    const std::string& name() const { return name_; }
    std::size_t index() const { return index_; }
    const std::vector<Attribute>& attributes() const { return attributes_; }
    const std::vector<Relationship>& relationships() const { return relationships_; }
    std::optional<std::size_t> attributeIndex(std::string_view name) const;
    std::optional<std::size_t> relationshipIndex(std::string_view name) const;
    const Attribute& attribute(std::size_t i) const { return attributes_[i]; }
    const Relationship& relationship(std::size_t i) const { return relationships_[i]; }
    std::shared_ptr<Object> makeObject() const;

    // Building (before Model::finish).
    Entity& attribute(std::string name, AttributeType type, Value defaultValue = {});
    // Marks the attribute added last as indexed.
    Entity& indexed();
    Entity& toOne(std::string name, std::string destination, std::string inverse,
                  DeleteRule rule = DeleteRule::nullify);
    Entity& toMany(std::string name, std::string destination, std::string inverse,
                   DeleteRule rule = DeleteRule::nullify);

private:
    friend class Model;
    std::string name_;
    std::size_t index_;
    Factory factory_;
    std::vector<Attribute> attributes_;
    std::vector<Relationship> relationships_;
};

// A named, versioned set of entities. Versions only add (entities, attributes, relationships): a file written
// by an earlier version is brought up to date when opened.
class Model {
public:
    Model(std::string name, int version);
    Model(const Model&) = delete;
    Model& operator=(const Model&) = delete;

    const std::string& name() const { return name_; }
    int version() const { return version_; }

    Entity& addEntity(std::string name, Entity::Factory factory = {});
    template <class T>
    Entity& addEntity() {
        return addEntity(T::entityName, [] { return std::make_shared<T>(); });
    }
    // Resolves relationship destinations and inverses; asserts that every relationship has an inverse.
    void finish();

    const Entity* entity(std::string_view name) const;
    const std::vector<std::unique_ptr<Entity>>& entities() const { return entities_; }

private:
    std::string name_;
    int version_;
    std::vector<std::unique_ptr<Entity>> entities_;
    bool finished_ = false;
};

}  // namespace store
