/*
 * Builds predicates as immutable trees of shared nodes. A comparison node holds the key path split
 * at dots and a value or an object. The and, or and not operators wrap existing nodes without
 * copying them, so a subtree can be shared by several predicates.
 */
#include "Predicate.h"

namespace store {
namespace {

// Splits at every dot and keeps empty parts: "set.workout" gives {"set", "workout"}, "a..b" gives
// {"a", "", "b"}.
std::vector<std::string> splitPath(const std::string& keyPath) {
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    for (;;) {
        auto dot = keyPath.find('.', start);
        parts.push_back(keyPath.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (dot == std::string::npos) {
            return parts;
        }
        start = dot + 1;
    }
}

}  // namespace

Predicate Predicate::compare(const std::string& keyPath, Comparison op, Value value) {
    auto node = std::make_shared<Node>();
    node->kind = Kind::comparison;
    node->path = splitPath(keyPath);
    node->op = op;
    node->value = std::move(value);
    return Predicate(std::move(node));
}

Predicate Predicate::compareObject(const std::string& keyPath, Comparison op, std::shared_ptr<Object> object) {
    auto node = std::make_shared<Node>();
    node->kind = Kind::comparison;
    node->path = splitPath(keyPath);
    node->op = op;
    node->object = std::move(object);
    // The flag marks an object comparison even when the object pointer is null.
    node->comparesObject = true;
    return Predicate(std::move(node));
}

Predicate Predicate::operator&&(const Predicate& other) const {
    auto node = std::make_shared<Node>();
    node->kind = Kind::conjunction;
    node->operands = {node_, other.node_};
    return Predicate(std::move(node));
}

Predicate Predicate::operator||(const Predicate& other) const {
    auto node = std::make_shared<Node>();
    node->kind = Kind::disjunction;
    node->operands = {node_, other.node_};
    return Predicate(std::move(node));
}

Predicate Predicate::operator!() const {
    auto node = std::make_shared<Node>();
    node->kind = Kind::negation;
    node->operands = {node_};
    return Predicate(std::move(node));
}

}  // namespace store
