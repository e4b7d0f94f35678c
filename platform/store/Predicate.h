#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Value.h"

namespace store {

class Object;

enum class Comparison { equal, notEqual, less, lessOrEqual, greater, greaterOrEqual };

// A condition on the objects of one entity: comparisons of a key path (an attribute, or relationships followed
// by dots to an attribute or a to-one relationship, e.g. "set.workout") with a value or an object, joined with
// and, or and not. Comparisons follow the database's rules: an absent value matches only `== nullopt` (and
// `!= nullopt` for a present one); every other comparison with an absent side is unknown, and unknown rows are
// not returned. Values never become part of the query text: they are bound as parameters.
class Predicate {
public:
    enum class Kind { comparison, conjunction, disjunction, negation };

    struct Node {
        Kind kind = Kind::comparison;
        std::vector<std::string> path;  // comparison: key path, split at the dots
        Comparison op = Comparison::equal;
        Value value;                     // comparison with a value
        std::shared_ptr<Object> object;  // comparison with an object (to-one relationship keys)
        bool comparesObject = false;
        std::vector<std::shared_ptr<const Node>> operands;
    };

    static Predicate compare(const std::string& keyPath, Comparison op, Value value);
    static Predicate compareObject(const std::string& keyPath, Comparison op, std::shared_ptr<Object> object);

    Predicate operator&&(const Predicate& other) const;
    Predicate operator||(const Predicate& other) const;
    Predicate operator!() const;

    const Node& node() const { return *node_; }

private:
    explicit Predicate(std::shared_ptr<const Node> node) : node_(std::move(node)) {}
    std::shared_ptr<const Node> node_;
};

// Builds comparisons: `Key("timeStamp") >= date`, `Key("set.workout") == workout`, `Key("end") == std::nullopt`.
class Key {
public:
    explicit Key(std::string path) : path_(std::move(path)) {}

    Predicate operator==(Value v) const { return Predicate::compare(path_, Comparison::equal, std::move(v)); }
    Predicate operator!=(Value v) const { return Predicate::compare(path_, Comparison::notEqual, std::move(v)); }
    Predicate operator<(Value v) const { return Predicate::compare(path_, Comparison::less, std::move(v)); }
    Predicate operator<=(Value v) const { return Predicate::compare(path_, Comparison::lessOrEqual, std::move(v)); }
    Predicate operator>(Value v) const { return Predicate::compare(path_, Comparison::greater, std::move(v)); }
    Predicate operator>=(Value v) const { return Predicate::compare(path_, Comparison::greaterOrEqual, std::move(v)); }
    template <class T>
    Predicate operator==(const std::shared_ptr<T>& object) const {
        return Predicate::compareObject(path_, Comparison::equal, object);
    }
    template <class T>
    Predicate operator!=(const std::shared_ptr<T>& object) const {
        return Predicate::compareObject(path_, Comparison::notEqual, object);
    }

private:
    std::string path_;
};

struct SortDescriptor {
    std::string key;  // an attribute
    bool ascending = true;
};

// What to fetch: objects of one entity, optionally filtered, ordered and limited. `prefetch` names
// relationship key paths ("sets", "sets.pushUps") whose objects are loaded with the result in one query per
// step, so walking them afterwards reads no more rows.
struct FetchRequest {
    std::string entityName;
    std::optional<Predicate> predicate;
    std::vector<SortDescriptor> sortDescriptors;
    std::size_t fetchLimit = 0;  // 0: no limit
    std::vector<std::string> prefetch;

    FetchRequest() = default;
    explicit FetchRequest(std::string entity) : entityName(std::move(entity)) {}
};

// A fetch request whose results are objects of the class T.
template <class T>
struct TypedFetchRequest : FetchRequest {
    TypedFetchRequest() : FetchRequest(T::entityName) {}
};

}  // namespace store
