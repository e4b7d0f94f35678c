#include "Context.h"

#include <malloc.h>

#include <algorithm>
#include <cassert>
#include <cstring>
#include <unordered_set>

#include "core/SoftAssert.h"

namespace store {
namespace {

// Up to this many parents are named in the query; more read the whole table and keep the rows of the parents.
constexpr std::size_t kListedParents = 200;

enum class Truth { no, yes, unknown };

[[maybe_unused]] bool isNumeric(AttributeType t) {
    return t == AttributeType::boolean || t == AttributeType::integer32 || t == AttributeType::float32 ||
           t == AttributeType::date;
}

const char* sqlOperator(Comparison op) {
    switch (op) {
        case Comparison::equal:
            return " = ?";
        case Comparison::notEqual:
            return " <> ?";
        case Comparison::less:
            return " < ?";
        case Comparison::lessOrEqual:
            return " <= ?";
        case Comparison::greater:
            return " > ?";
        case Comparison::greaterOrEqual:
            return " >= ?";
    }
    return " = ?";
}

template <class T>
Truth compareWith(Comparison op, const T& a, const T& b) {
    bool r = false;
    switch (op) {
        case Comparison::equal:
            r = a == b;
            break;
        case Comparison::notEqual:
            r = a != b;
            break;
        case Comparison::less:
            r = a < b;
            break;
        case Comparison::lessOrEqual:
            r = a <= b;
            break;
        case Comparison::greater:
            r = a > b;
            break;
        case Comparison::greaterOrEqual:
            r = a >= b;
            break;
    }
    return r ? Truth::yes : Truth::no;
}

// Orders two present values the way the database does: numbers by value, texts and data byte by byte.
int compareValues(const Value& a, const Value& b) {
    if (a.isNull() || b.isNull()) {
        return a.isNull() == b.isNull() ? 0 : (a.isNull() ? -1 : 1);
    }
    if (auto x = a.number()) {
        double y = b.number().value_or(0);
        return *x < y ? -1 : (*x > y ? 1 : 0);
    }
    if (const std::string* x = a.textPointer()) {
        const std::string* y = b.textPointer();
        int c = y != nullptr ? x->compare(*y) : 1;
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    auto x = a.binary();
    auto y = b.binary();
    if (x && y) {
        return *x < *y ? -1 : (*x > *y ? 1 : 0);
    }
    return 0;
}

Truth evaluate(const Object* object, const Predicate::Node& node) {
    switch (node.kind) {
        case Predicate::Kind::conjunction: {
            Truth result = Truth::yes;
            for (const auto& operand : node.operands) {
                Truth t = evaluate(object, *operand);
                if (t == Truth::no) {
                    return Truth::no;
                }
                if (t == Truth::unknown) {
                    result = Truth::unknown;
                }
            }
            return result;
        }
        case Predicate::Kind::disjunction: {
            Truth result = Truth::no;
            for (const auto& operand : node.operands) {
                Truth t = evaluate(object, *operand);
                if (t == Truth::yes) {
                    return Truth::yes;
                }
                if (t == Truth::unknown) {
                    result = Truth::unknown;
                }
            }
            return result;
        }
        case Predicate::Kind::negation: {
            Truth t = evaluate(object, *node.operands.front());
            return t == Truth::unknown ? t : (t == Truth::yes ? Truth::no : Truth::yes);
        }
        case Predicate::Kind::comparison:
            break;
    }
    const Object* current = object;
    for (std::size_t i = 0; i + 1 < node.path.size(); ++i) {
        auto r = current->entity().relationshipIndex(node.path[i]);
        if (!PLIMSET_SOFT_ASSERT(r, "no such relationship in the key path")) {
            return Truth::unknown;
        }
        current = current->toOne(*r);
        if (current == nullptr) {
            return Truth::unknown;
        }
    }
    const std::string& last = node.path.back();
    if (auto r = current->entity().relationshipIndex(last)) {
        const Object* target = current->toOne(*r);
        const Object* wanted = node.comparesObject ? node.object.get() : nullptr;
        if (wanted == nullptr) {
            bool isNull = target == nullptr;
            if (node.op == Comparison::equal) {
                return isNull ? Truth::yes : Truth::no;
            }
            if (node.op == Comparison::notEqual) {
                return isNull ? Truth::no : Truth::yes;
            }
            return Truth::unknown;
        }
        if (target == nullptr) {
            return Truth::unknown;
        }
        return node.op == Comparison::equal ? (target == wanted ? Truth::yes : Truth::no)
                                            : (target != wanted ? Truth::yes : Truth::no);
    }
    auto a = current->entity().attributeIndex(last);
    if (!PLIMSET_SOFT_ASSERT(a, "no such attribute in the key path")) {
        return Truth::unknown;
    }
    const Value& value = current->value(*a);
    if (node.value.isNull()) {
        if (node.op == Comparison::equal) {
            return value.isNull() ? Truth::yes : Truth::no;
        }
        if (node.op == Comparison::notEqual) {
            return value.isNull() ? Truth::no : Truth::yes;
        }
        return Truth::unknown;
    }
    if (value.isNull()) {
        return Truth::unknown;
    }
    if (auto x = value.number()) {
        return compareWith(node.op, *x, *node.value.number());
    }
    if (const std::string* x = value.textPointer()) {
        return compareWith(node.op, x->compare(*node.value.textPointer()), 0);
    }
    return compareWith(node.op, compareValues(value, node.value), 0);
}

bool sortsBefore(const Object* a, const Object* b, const std::vector<std::pair<std::size_t, bool>>& keys) {
    for (const auto& [attribute, ascending] : keys) {
        int c = compareValues(a->value(attribute), b->value(attribute));
        if (c != 0) {
            return ascending ? c < 0 : c > 0;
        }
    }
    // Saved objects by row id, then new ones in creation order (the order their ids will have).
    const auto idA = a->storeId() != 0 ? a->storeId() : INT64_MAX;
    const auto idB = b->storeId() != 0 ? b->storeId() : INT64_MAX;
    return idA < idB;
}

}  // namespace

// Identity map

Object* Context::IdentityMap::find(std::int64_t id) const {
    if (id > 0 && static_cast<std::uint64_t>(id) < dense_.size()) {
        if (Object* object = dense_[static_cast<std::size_t>(id)].get()) return object;
    }
    if (sparse_.empty()) return nullptr;
    auto it = sparse_.find(id);
    return it != sparse_.end() ? it->second.get() : nullptr;
}

void Context::IdentityMap::insert(std::int64_t id, ObjectPtr object) {
    // Ids go to the vector while it stays in proportion to the objects held: row ids are dense in a file this
    // program wrote, but a file may hold any id, and two rows with ids in the millions must not cost a vector
    // of millions of slots. The others go to the map; `find` looks in the vector first.
    const auto room = std::min<std::int64_t>(kDenseLimit, 2 * static_cast<std::int64_t>(count_) + kDenseSlack);
    if (id > 0 && (static_cast<std::uint64_t>(id) < dense_.size() || id < room)) {
        const auto index = static_cast<std::size_t>(id);
        if (index >= dense_.size()) {
            dense_.resize(std::min(std::max(index + 1, dense_.size() * 2), static_cast<std::size_t>(room)));
        }
        if (!sparse_.empty() && sparse_.erase(id) > 0) --count_;
        if (!dense_[index]) {
            ++count_;
        }
        dense_[index] = std::move(object);
        return;
    }
    auto [it, added] = sparse_.insert_or_assign(id, std::move(object));
    (void)it;
    if (added) {
        ++count_;
    }
}

void Context::IdentityMap::erase(std::int64_t id) {
    if (id > 0 && static_cast<std::uint64_t>(id) < dense_.size()) {
        const auto index = static_cast<std::size_t>(id);
        if (dense_[index]) {
            dense_[index].reset();
            --count_;
            return;
        }
    }
    count_ -= sparse_.erase(id);
}

void Context::IdentityMap::shrinkIfEmpty() {
    if (count_ == 0) {
        std::vector<ObjectPtr>().swap(dense_);
        std::unordered_map<std::int64_t, ObjectPtr>().swap(sparse_);
    }
}

void Context::IdentityMap::clear() {
    dense_.clear();
    sparse_.clear();
    count_ = 0;
}

// Life

Context::Context(std::shared_ptr<const Model> model, std::unique_ptr<PersistentStore> store,
                 std::optional<core::Error> error, std::string label)
    : model_(std::move(model)),
      store_(std::move(store)),
      loadError_(std::move(error)),
      queue_(dispatch::Queue::serial(std::move(label), dispatch::QoS::userInitiated)),
      maps_(model_->entities().size()) {}

std::shared_ptr<Context> Context::make(std::unique_ptr<PersistentStore> store, std::string label) {
    assert(store != nullptr);
    auto model = store->sharedModel();
    return std::shared_ptr<Context>(new Context(std::move(model), std::move(store), std::nullopt, std::move(label)));
}

std::shared_ptr<Context> Context::makeUnavailable(std::shared_ptr<const Model> model, core::Error loadError,
                                                  std::string label) {
    return std::shared_ptr<Context>(new Context(std::move(model), nullptr, std::move(loadError), std::move(label)));
}

Context::~Context() {
    auto detach = [](Object* o) { o->detach(); };
    for (auto& map : maps_) {
        map.forEach(detach);
    }
    for (auto& o : inserted_) {
        o->detach();
    }
    for (auto& o : deleted_) {
        o->detach();
    }
}

void Context::perform(std::function<void()> block) { queue_->async(std::move(block)); }

void Context::performAndWait(const std::function<void()>& block) { queue_->sync(block); }

void Context::assertOnQueue() const {
    assert(isCurrent() && "the context is used only on its queue (perform / performAndWait)");
}

std::size_t Context::registeredCount() const {
    std::size_t n = 0;
    for (const auto& map : maps_) {
        n += map.size();
    }
    return n;
}

void Context::setChanged() { hasChanges_.store(true, std::memory_order_release); }

void Context::noteUpdated(Object* object) {
    if ((object->flags_ & (Object::kInserted | Object::kUpdated | Object::kDeleted)) == 0) {
        object->flags_ |= Object::kUpdated;
        updated_.push_back(object->shared_from_this());
    }
    setChanged();
}

core::Error Context::unavailableError() const {
    if (loadError_) {
        core::Error e = *loadError_;
        e.domain = errorDomain;
        e.code = ErrorCode::notLoaded;
        e.localizedDescription = "the store is not loaded: " + loadError_->localizedDescription;
        return e;
    }
    return makeError(ErrorCode::notLoaded, "the store is not loaded");
}

// Objects

ObjectPtr Context::insert(std::string_view entityName) {
    assertOnQueue();
    const Entity* entity = model_->entity(entityName);
    assert(entity != nullptr && "no such entity in the model");
    ObjectPtr object = entity->makeObject();
    object->entity_ = entity;
    object->context_ = this;
    object->serial_ = ++serial_;
    object->flags_ = Object::kInserted;
    object->values_.reserve(entity->attributes().size());
    for (const auto& a : entity->attributes()) {
        object->values_.push_back(a.defaultValue);
    }
    object->slots_.resize(entity->relationships().size());
    for (auto& s : object->slots_) {
        s.loaded = true;
    }
    inserted_.push_back(object);
    setChanged();
    return object;
}

Object* Context::materialize(const Entity& entity, const PersistentStore::Layout& layout, const Statement& row) {
    const std::int64_t id = row.int64(0);
    IdentityMap& map = maps_[entity.index()];
    if (Object* known = map.find(id)) {
        return known;
    }
    ObjectPtr object = entity.makeObject();
    object->entity_ = &entity;
    object->context_ = this;
    object->id_ = id;
    object->serial_ = ++serial_;
    const auto& attributes = entity.attributes();
    // Built in place: a loaded history makes hundreds of thousands of these, and a default value assigned over
    // afterwards cost as much as reading the row.
    object->values_.reserve(attributes.size());
    for (std::size_t i = 0; i < attributes.size(); ++i) {
        Value v = row.value(static_cast<int>(i + 1), attributes[i].type);
        if (v.isNull()) {
            object->values_.push_back(attributes[i].defaultValue);
        } else {
            object->values_.push_back(std::move(v));
        }
    }
    object->slots_.resize(entity.relationships().size());
    for (std::size_t i = 0; i < object->slots_.size(); ++i) {
        const int column = layout.relationshipColumn[i];
        if (column >= 0) {
            if (row.isNull(column)) {
                object->slots_[i].loaded = true;
            } else {
                object->slots_[i].faultId = row.int64(column);
            }
        }
    }
    Object* raw = object.get();
    map.insert(id, std::move(object));
    return raw;
}

Object* Context::objectWithId(const Entity& entity, std::int64_t id) {
    if (Object* known = maps_[entity.index()].find(id)) {
        return known->isDeleted() ? nullptr : known;
    }
    if (store_ == nullptr) {
        return nullptr;
    }
    const auto& layout = store_->layout(entity);
    if (!layout.hasTable) {
        return nullptr;
    }
    Statement st = store_->prepare("SELECT " + layout.columns + " FROM " + layout.table + " WHERE \"id\" = ?");
    if (!st.valid()) {
        reportFault(store_->lastError("cannot prepare the read of " + entity.name()));
        return nullptr;
    }
    st.bindInt64(1, id);
    ++queryCount_;
    if (st.step()) {
        return materialize(entity, layout, st);
    }
    if (st.failed()) {
        reportFault(store_->lastError("cannot read " + entity.name()));
    } else {
        core::Error error = makeError(ErrorCode::objectGone,
                                      "the " + entity.name() + " " + std::to_string(id) + " is gone from the file");
        error.userInfo["path"] = store_->path().string();
        reportFault(std::move(error));
    }
    return nullptr;
}

std::vector<Object*> Context::withSiblings(const Object* object, std::size_t relationship) const {
    std::vector<Object*> batch{const_cast<Object*>(object)};
    const Entity& entity = object->entity();
    for (std::size_t i = 0; i < object->slots_.size(); ++i) {
        const Relationship& r = entity.relationship(i);
        const Object* parent = object->slots_[i].one;
        if (r.toMany || parent == nullptr) {
            continue;
        }
        const Object::Slot& family = parent->slots_[r.inverse];
        if (!r.destination->relationship(r.inverse).toMany || !family.loaded) {
            continue;
        }
        for (Object* sibling : family.many) {
            if (batch.size() >= kListedParents) {
                break;
            }
            if (sibling != object && sibling->id_ != 0 && !sibling->isDeleted() &&
                !sibling->slots_[relationship].loaded) {
                batch.push_back(sibling);
            }
        }
        break;
    }
    return batch;
}

void Context::reportFault(core::Error error) {
    lastFaultError_ = error;
    if (faultErrorHandler_) {
        faultErrorHandler_(error);
    }
}

void Context::setFaultErrorHandler(std::function<void(const core::Error&)> handler) {
    assertOnQueue();
    faultErrorHandler_ = std::move(handler);
}

void Context::loadRelationship(const Entity& entity, std::size_t relationship, const std::vector<Object*>& parents) {
    const Relationship& r = entity.relationship(relationship);
    assert(r.toMany || !r.stored);
    const std::uint32_t mark = ++markGeneration_;
    std::vector<Object*> pending;
    pending.reserve(parents.size());
    for (Object* p : parents) {
        Object::Slot& s = p->slots_[relationship];
        if (s.loaded || p->id_ == 0) {
            s.loaded = true;
            continue;
        }
        s.loaded = true;
        s.one = nullptr;
        s.many.clear();
        p->mark_ = mark;
        pending.push_back(p);
    }
    if (pending.empty() || store_ == nullptr) {
        return;
    }
    const Entity& child = *r.destination;
    const auto& layout = store_->layout(child);
    const int column = layout.relationshipColumn[r.inverse];
    if (!layout.hasTable || column < 0) {
        return;
    }
    const std::string& link = layout.columnNames[static_cast<std::size_t>(column)];
    const IdentityMap& parentMap = maps_[entity.index()];

    std::size_t found = 0;
    auto readRows = [&](Statement& st) {
        if (!st.valid()) {
            reportFault(store_->lastError("cannot prepare the read of " + entity.name() + "." + r.name));
            return;
        }
        ++queryCount_;
        while (st.step()) {
            if (st.isNull(column)) {
                continue;
            }
            const std::int64_t parentId = st.int64(column);
            Object* parent = parentMap.find(parentId);
            if (parent == nullptr || parent->mark_ != mark) {
                continue;
            }
            Object* o = materialize(child, layout, st);
            if (o->isDeleted()) {
                continue;
            }
            Object::Slot& cs = o->slots_[r.inverse];
            // An object in memory whose link was changed belongs where memory says.
            if (cs.one != nullptr ? cs.one != parent : (cs.loaded || cs.faultId != parentId)) {
                continue;
            }
            cs.one = parent;
            cs.loaded = true;
            ++found;
            Object::Slot& ps = parent->slots_[relationship];
            if (r.toMany) {
                ps.many.push_back(o);
            } else {
                ps.one = o;
            }
        }
        if (st.failed()) {
            reportFault(store_->lastError("cannot read " + entity.name() + "." + r.name));
        }
    };

    if (pending.size() == 1) {
        Statement st =
            store_->prepare("SELECT " + layout.columns + " FROM " + layout.table + " WHERE " + link + " = ?");
        if (st.valid()) {
            st.bindInt64(1, pending.front()->id_);
        }
        readRows(st);
        // Nothing found: the object itself may be gone from the file (another connection deleted it).
        const auto& parentLayout = store_->layout(entity);
        if (found == 0 && parentLayout.hasTable) {
            Statement exists = store_->prepare("SELECT 1 FROM " + parentLayout.table + " WHERE \"id\" = ?");
            if (exists.valid()) {
                exists.bindInt64(1, pending.front()->id_);
                if (!exists.step() && !exists.failed()) {
                    core::Error error = makeError(
                        ErrorCode::objectGone,
                        "the " + entity.name() + " " + std::to_string(pending.front()->id_) + " is gone from the file");
                    error.userInfo["path"] = store_->path().string();
                    reportFault(std::move(error));
                }
            }
        }
    } else if (pending.size() <= kListedParents) {
        std::string sql = "SELECT " + layout.columns + " FROM " + layout.table + " WHERE " + link + " IN (?";
        for (std::size_t i = 1; i < kListedParents; ++i) {
            sql += ",?";
        }
        sql += ")";
        Statement st = store_->prepare(sql);
        if (st.valid()) {
            for (std::size_t i = 0; i < pending.size(); ++i) {
                st.bindInt64(static_cast<int>(i + 1), pending[i]->id_);
            }
        }
        readRows(st);
    } else {
        // Reading the table in file order beats looking each parent up in the index; the unary plus keeps the
        // engine from using the index.
        Statement st =
            store_->prepare("SELECT " + layout.columns + " FROM " + layout.table + " WHERE +" + link + " IS NOT NULL");
        readRows(st);
    }
}

void Context::prefetch(const Entity& entity, const std::vector<Object*>& objects, const std::string& path) {
    const Entity* current = &entity;
    std::vector<Object*> level = objects;
    std::vector<std::string> names;
    for (std::string::size_type start = 0;;) {
        const auto dot = path.find('.', start);
        names.push_back(path.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (dot == std::string::npos) {
            break;
        }
        start = dot + 1;
    }
    for (const std::string& name : names) {
        if (level.empty()) {
            break;
        }
        auto index = current->relationshipIndex(name);
        assert(index && "no such relationship in the prefetch path");
        const Relationship& r = current->relationship(*index);
        std::vector<Object*> next;
        if (r.toMany || !r.stored) {
            loadRelationship(*current, *index, level);
            for (Object* o : level) {
                const auto& s = o->slots_[*index];
                if (r.toMany) {
                    next.insert(next.end(), s.many.begin(), s.many.end());
                } else if (s.one != nullptr) {
                    next.push_back(s.one);
                }
            }
        } else {
            std::unordered_set<Object*> seen;
            for (Object* o : level) {
                if (Object* t = o->toOne(*index); t != nullptr && seen.insert(t).second) {
                    next.push_back(t);
                }
            }
        }
        level = std::move(next);
        current = r.destination;
    }
}

// Totals along a path

namespace {

// The two steps of a totals path, checked against the model.
struct TotalsPath {
    const Relationship* step1 = nullptr;
    const Relationship* step2 = nullptr;
};

TotalsPath totalsPath(const Entity& entity, std::string_view path) {
    const auto dot = path.find('.');
    assert(dot != std::string_view::npos && "a path of two relationships");
    const auto first = entity.relationshipIndex(path.substr(0, dot));
    assert(first && entity.relationship(*first).toMany && "the first step is a to-many relationship");
    const Relationship& step1 = entity.relationship(*first);
    const auto second = step1.destination->relationshipIndex(path.substr(dot + 1));
    assert(second && step1.destination->relationship(*second).toMany && "the second step is a to-many relationship");
    return {&step1, &step1.destination->relationship(*second)};
}

}  // namespace

core::Result<std::vector<Context::PathCounts>> Context::countAlongPath(std::string_view entityName,
                                                                       std::string_view path) {
    assertOnQueue();
    const Entity* entity = model_->entity(entityName);
    assert(entity != nullptr && "no such entity in the model");
    if (store_ == nullptr) {
        return unavailableError();
    }
    const TotalsPath steps = totalsPath(*entity, path);
    std::vector<PathCounts> counts;
    const auto& childLayout = store_->layout(*steps.step1->destination);
    const auto& grandchildLayout = store_->layout(*steps.step2->destination);
    const int childLink = childLayout.hasTable ? childLayout.relationshipColumn[steps.step1->inverse] : -1;
    if (childLink < 0) {
        return counts;
    }
    const std::string& toParent = childLayout.columnNames[static_cast<std::size_t>(childLink)];
    // Every object at once: one pass over the index of the second step's link gives each child's count in
    // child order, and one pass over the children adds them up per parent. Both read indexes and row ids only,
    // and cost a fraction of looking up each child's count in turn.
    std::vector<std::pair<std::int64_t, std::int64_t>> perChild;  // (child row, its count), by child row
    const int grandchildLink =
        grandchildLayout.hasTable ? grandchildLayout.relationshipColumn[steps.step2->inverse] : -1;
    if (grandchildLink >= 0) {
        const std::string& toChild = grandchildLayout.columnNames[static_cast<std::size_t>(grandchildLink)];
        Statement st = store_->prepare("SELECT " + toChild + ", count(*) FROM " + grandchildLayout.table + " WHERE " +
                                       toChild + " IS NOT NULL GROUP BY " + toChild + " ORDER BY " + toChild);
        if (!st.valid()) {
            return store_->lastError("cannot prepare the totals of " + entity->name());
        }
        ++queryCount_;
        while (st.step()) {
            perChild.emplace_back(st.int64(0), st.int64(1));
        }
        if (st.failed()) {
            return store_->lastError("cannot read the totals of " + entity->name());
        }
    }
    Statement st = store_->prepare("SELECT \"id\", " + toParent + " FROM " + childLayout.table + " WHERE " + toParent +
                                   " IS NOT NULL ORDER BY " + toParent);
    if (!st.valid()) {
        return store_->lastError("cannot prepare the totals of " + entity->name());
    }
    ++queryCount_;
    while (st.step()) {
        const std::int64_t child = st.int64(0);
        const std::int64_t parent = st.int64(1);
        const auto found = std::lower_bound(perChild.begin(), perChild.end(), std::make_pair(child, std::int64_t{0}));
        const std::int64_t n = found != perChild.end() && found->first == child ? found->second : 0;
        if (counts.empty() || counts.back().storeId != parent) {
            counts.push_back({parent, 0, 0, 0});
        }
        PathCounts& c = counts.back();
        c.children += 1;
        c.grandchildren += n;
        c.largestChild = std::max(c.largestChild, n);
    }
    if (st.failed()) {
        return store_->lastError("cannot read the totals of " + entity->name());
    }
    return counts;
}

core::Result<std::vector<Context::PathCounts>> Context::countAlongPath(std::string_view entityName,
                                                                       std::string_view path,
                                                                       const std::vector<std::int64_t>& storeIds) {
    assertOnQueue();
    const Entity* entity = model_->entity(entityName);
    assert(entity != nullptr && "no such entity in the model");
    if (store_ == nullptr) {
        return unavailableError();
    }
    const TotalsPath steps = totalsPath(*entity, path);
    std::vector<PathCounts> counts;
    const auto& childLayout = store_->layout(*steps.step1->destination);
    const auto& grandchildLayout = store_->layout(*steps.step2->destination);
    const int childLink = childLayout.hasTable ? childLayout.relationshipColumn[steps.step1->inverse] : -1;
    if (childLink < 0 || storeIds.empty()) {
        return counts;
    }
    const std::string& toParent = childLayout.columnNames[static_cast<std::size_t>(childLink)];
    std::string perChild = "0";
    const int grandchildLink =
        grandchildLayout.hasTable ? grandchildLayout.relationshipColumn[steps.step2->inverse] : -1;
    if (grandchildLink >= 0) {
        // Counted through the index on the link: no row of the second step is read.
        const std::string& toChild = grandchildLayout.columnNames[static_cast<std::size_t>(grandchildLink)];
        perChild = "(SELECT count(*) FROM " + grandchildLayout.table + " g WHERE g." + toChild + " = c.\"id\")";
    }
    // A few objects: their children through the index on the first step's link, in batches of one statement.
    std::string sql = "SELECT parent, count(*), total(n), max(n) FROM (SELECT c." + toParent + " AS parent, " +
                      perChild + " AS n FROM " + childLayout.table + " c WHERE c." + toParent + " IN (?";
    for (std::size_t i = 1; i < kListedParents; ++i) {
        sql += ",?";
    }
    sql += ")) GROUP BY parent";
    Statement st = store_->prepare(sql);
    if (!st.valid()) {
        return store_->lastError("cannot prepare the totals of " + entity->name());
    }
    for (std::size_t from = 0; from < storeIds.size(); from += kListedParents) {
        const std::size_t to = std::min(storeIds.size(), from + kListedParents);
        st.reset();
        for (std::size_t i = 0; i < kListedParents; ++i) {
            if (from + i < to) {
                st.bindInt64(static_cast<int>(i + 1), storeIds[from + i]);
            } else {
                st.bindNull(static_cast<int>(i + 1));
            }
        }
        ++queryCount_;
        while (st.step()) {
            counts.push_back({st.int64(0), st.int64(1), static_cast<std::int64_t>(st.real(2)), st.int64(3)});
        }
        if (st.failed()) {
            return store_->lastError("cannot read the totals of " + entity->name());
        }
    }
    std::sort(counts.begin(), counts.end(),
              [](const PathCounts& a, const PathCounts& b) { return a.storeId < b.storeId; });
    return counts;
}

// Releasing

void Context::refault(Object* object) {
    if (object->flags_ != 0 || object->id_ == 0) {
        return;  // its relationships may hold unsaved changes
    }
    const auto clean = [](const Object* o) { return o->flags_ == 0 && o->id_ != 0; };
    const Entity& entity = object->entity();
    for (std::size_t i = 0; i < object->slots_.size(); ++i) {
        Object::Slot& s = object->slots_[i];
        const Relationship& r = entity.relationship(i);
        if (r.toMany) {
            if (!s.loaded || !std::all_of(s.many.begin(), s.many.end(), clean)) {
                continue;  // a member added in memory would not be read back from the file
            }
            for (Object* m : s.many) {
                Object::Slot& ms = m->slots_[r.inverse];
                if (ms.one == object) {
                    ms.one = nullptr;
                    ms.faultId = object->id_;
                    ms.loaded = false;
                }
            }
            std::vector<Object*>().swap(s.many);
            s.loaded = false;
        } else if (r.stored) {
            // An unchanged object's link is the one in its row.
            if (s.one != nullptr) {
                s.faultId = s.one->id_;
                s.one = nullptr;
                s.loaded = false;
            }
        } else if (s.loaded && (s.one == nullptr || clean(s.one))) {
            s.one = nullptr;
            s.loaded = false;
        }
    }
}

std::size_t Context::releaseUnusedObjects() {
    assertOnQueue();
    for (auto& map : maps_) {
        map.forEach([this](Object* o) { refault(o); });
    }
    // What is still linked from a loaded relationship stays.
    const std::uint32_t mark = ++markGeneration_;
    const auto markTargets = [mark](Object* o) {
        for (const auto& s : o->slots_) {
            if (s.one != nullptr) {
                s.one->mark_ = mark;
            }
            for (Object* m : s.many) {
                m->mark_ = mark;
            }
        }
    };
    for (auto& map : maps_) {
        map.forEach(markTargets);
    }
    for (const auto& o : inserted_) {
        markTargets(o.get());
    }
    std::size_t released = 0;
    std::vector<std::int64_t> unused;
    for (auto& map : maps_) {
        unused.clear();
        map.forEach([&](Object* o) {
            // The map's own pointer is the only one left.
            if (o->flags_ == 0 && o->mark_ != mark && o->shared_from_this().use_count() == 2) {
                unused.push_back(o->id_);
            }
        });
        for (const std::int64_t id : unused) {
            map.erase(id);
        }
        released += unused.size();
        map.shrinkIfEmpty();
    }
    if (released != 0) {
        // Many small objects went at once: hand the free pages back to the system.
        malloc_trim(0);
    }
    return released;
}

// Fetching

std::string Context::compileComparison(const Entity& entity, const Predicate::Node& node, std::size_t step,
                                       CompiledPredicate& out) const {
    const std::string& name = node.path[step];
    if (step + 1 < node.path.size()) {
        auto index = entity.relationshipIndex(name);
        assert(index && "no such relationship in the key path");
        const Relationship& r = entity.relationship(*index);
        assert(!r.toMany && "key paths follow to-one relationships");
        out.followsRelationships = true;
        const auto& destination = store_->layout(*r.destination);
        std::string inner = compileComparison(*r.destination, node, step + 1, out);
        if (r.stored) {
            return quoted(r.name) + " IN (SELECT \"id\" FROM " + destination.table + " WHERE " + inner + ")";
        }
        const auto& inverseColumn =
            destination.columnNames[static_cast<std::size_t>(destination.relationshipColumn[r.inverse])];
        return "\"id\" IN (SELECT " + inverseColumn + " FROM " + destination.table + " WHERE " + inner + ")";
    }
    std::string column;
    Value value = node.value;
    if (auto r = entity.relationshipIndex(name)) {
        const Relationship& rel = entity.relationship(*r);
        assert(!rel.toMany && rel.stored && "compare to-one relationships that keep the link on this side");
        assert((node.op == Comparison::equal || node.op == Comparison::notEqual) && "objects compare with == or !=");
        column = quoted(rel.name);
        if (node.comparesObject && node.object != nullptr) {
            const std::int64_t id = node.object->storeId();
            if (id == 0) {
                // A new object is in no row yet; only objects in memory can point to it.
                return node.op == Comparison::equal ? "0" : column + " IS NOT NULL";
            }
            out.parameters.push_back(Parameter{Value(), id});
            return column + sqlOperator(node.op);
        }
    } else {
        auto a = entity.attributeIndex(name);
        assert(a && "no such attribute in the key path");
        const Attribute& attribute = entity.attribute(*a);
        assert(attribute.type != AttributeType::textList && "text lists are not compared");
        assert((value.isNull() ||
                (isNumeric(attribute.type) ? value.number().has_value() : value.type() == attribute.type)) &&
               "a value of the attribute's kind");
        column = quoted(attribute.name);
    }
    if (value.isNull()) {
        if (node.op == Comparison::equal) {
            return column + " IS NULL";
        }
        if (node.op == Comparison::notEqual) {
            return column + " IS NOT NULL";
        }
    }
    out.parameters.push_back(Parameter{value, std::nullopt});
    return column + sqlOperator(node.op);
}

void Context::compile(const Entity& entity, const Predicate::Node& node, CompiledPredicate& out) const {
    switch (node.kind) {
        case Predicate::Kind::comparison:
            out.sql += compileComparison(entity, node, 0, out);
            return;
        case Predicate::Kind::conjunction:
        case Predicate::Kind::disjunction: {
            out.sql += "(";
            bool first = true;
            for (const auto& operand : node.operands) {
                if (!first) {
                    out.sql += node.kind == Predicate::Kind::conjunction ? " AND " : " OR ";
                }
                first = false;
                compile(entity, *operand, out);
            }
            out.sql += ")";
            return;
        }
        case Predicate::Kind::negation:
            out.sql += "NOT (";
            compile(entity, *node.operands.front(), out);
            out.sql += ")";
            return;
    }
}

core::Result<std::vector<ObjectPtr>> Context::fetch(const FetchRequest& request) {
    assertOnQueue();
    const Entity* entity = model_->entity(request.entityName);
    assert(entity != nullptr && "no such entity in the model");
    if (store_ == nullptr) {
        return unavailableError();
    }
    const auto& layout = store_->layout(*entity);

    CompiledPredicate where;
    if (request.predicate) {
        compile(*entity, request.predicate->node(), where);
    }
    std::vector<std::pair<std::size_t, bool>> sortKeys;
    std::string order;
    for (const auto& d : request.sortDescriptors) {
        auto a = entity->attributeIndex(d.key);
        assert(a && "sort descriptors name attributes");
        sortKeys.emplace_back(*a, d.ascending);
        order += quoted(d.key) + (d.ascending ? " ASC, " : " DESC, ");
    }
    order += "\"id\" ASC";

    const bool anyPending = !inserted_.empty() || !updated_.empty() || !deleted_.empty();
    // A change to a related object can make a row match (or stop matching) though the row itself is unchanged.
    const bool pathDirty = where.followsRelationships && anyPending;
    std::size_t dropouts = 0;
    for (const auto& o : updated_) {
        dropouts += &o->entity() == entity ? 1 : 0;
    }
    for (const auto& o : deleted_) {
        dropouts += &o->entity() == entity ? 1 : 0;
    }

    const Predicate::Node* predicate = request.predicate ? &request.predicate->node() : nullptr;
    auto matches = [&](const Object* o) { return predicate == nullptr || evaluate(o, *predicate) == Truth::yes; };

    std::vector<Object*> rows;
    if (layout.hasTable) {
        std::string sql = "SELECT " + layout.columns + " FROM " + layout.table;
        if (!where.sql.empty()) {
            sql += " WHERE " + where.sql;
        }
        sql += " ORDER BY " + order;
        const bool limited = request.fetchLimit != 0 && !pathDirty;
        if (limited) {
            sql += " LIMIT ?";
        }
        Statement st = store_->prepare(sql);
        if (!st.valid()) {
            return store_->lastError("cannot prepare a fetch of " + entity->name());
        }
        int parameter = 1;
        for (const auto& p : where.parameters) {
            if (p.rowId) {
                st.bindInt64(parameter++, *p.rowId);
            } else {
                st.bind(parameter++, p.value);
            }
        }
        if (limited) {
            st.bindInt64(parameter, static_cast<std::int64_t>(request.fetchLimit + dropouts));
        }
        ++queryCount_;
        rows.reserve(64);
        while (st.step()) {
            Object* o = materialize(*entity, layout, st);
            if (o->isDeleted() || (o->isUpdated() && !pathDirty)) {
                continue;  // deleted rows are hidden; changed ones are judged in memory below
            }
            rows.push_back(o);
        }
        if (st.failed()) {
            return store_->lastError("cannot fetch " + entity->name());
        }
    }
    if (pathDirty) {
        rows.erase(std::remove_if(rows.begin(), rows.end(), [&](Object* o) { return !matches(o); }), rows.end());
    }

    std::vector<Object*> extra;
    for (const auto& o : inserted_) {
        if (&o->entity() == entity && matches(o.get())) {
            extra.push_back(o.get());
        }
    }
    for (const auto& o : updated_) {
        if (&o->entity() == entity && !o->isDeleted() && matches(o.get())) {
            extra.push_back(o.get());
        }
    }
    if (pathDirty) {
        std::unordered_set<Object*> seen(rows.begin(), rows.end());
        maps_[entity->index()].forEach([&](Object* o) {
            if (!o->isDeleted() && !o->isUpdated() && seen.count(o) == 0 && matches(o)) {
                extra.push_back(o);
            }
        });
    }
    if (!extra.empty()) {
        rows.insert(rows.end(), extra.begin(), extra.end());
        std::stable_sort(rows.begin(), rows.end(),
                         [&](const Object* a, const Object* b) { return sortsBefore(a, b, sortKeys); });
    }
    if (request.fetchLimit != 0 && rows.size() > request.fetchLimit) {
        rows.resize(request.fetchLimit);
    }
    for (const auto& path : request.prefetch) {
        prefetch(*entity, rows, path);
    }
    std::vector<ObjectPtr> result;
    result.reserve(rows.size());
    for (Object* o : rows) {
        result.push_back(o->shared_from_this());
    }
    return result;
}

core::Result<std::vector<std::vector<Value>>> Context::fetchValues(const FetchRequest& request,
                                                                   const std::vector<std::string>& attributes) {
    assertOnQueue();
    const Entity* entity = model_->entity(request.entityName);
    assert(entity != nullptr && "no such entity in the model");
    if (store_ == nullptr) {
        return unavailableError();
    }
    std::vector<std::size_t> indexes;
    indexes.reserve(attributes.size());
    for (const auto& name : attributes) {
        const auto index = entity->attributeIndex(name);
        assert(index && "fetchValues names attributes");
        indexes.push_back(*index);
    }
    const auto& layout = store_->layout(*entity);
    CompiledPredicate where;
    if (request.predicate) {
        compile(*entity, request.predicate->node(), where);
    }
    const auto pendingHere = [entity](const std::vector<ObjectPtr>& objects) {
        return std::any_of(objects.begin(), objects.end(),
                           [entity](const ObjectPtr& o) { return &o->entity() == entity; });
    };
    const bool anyPending = !inserted_.empty() || !updated_.empty() || !deleted_.empty();
    // Whatever memory knows better than the file (changes not saved yet, rows this program cannot read whole)
    // goes through the objects, so both ways give the same answer.
    if (!layout.hasTable || !layout.complete || pendingHere(inserted_) || pendingHere(updated_) ||
        pendingHere(deleted_) || (where.followsRelationships && anyPending)) {
        auto fetched = fetch(request);
        if (!fetched) {
            return fetched.error();
        }
        std::vector<std::vector<Value>> rows;
        rows.reserve(fetched.value().size());
        for (const auto& o : fetched.value()) {
            std::vector<Value>& row = rows.emplace_back();
            row.reserve(indexes.size());
            for (const std::size_t i : indexes) {
                row.push_back(o->values_[i]);
            }
        }
        return rows;
    }
    std::string sql = "SELECT ";
    for (std::size_t k = 0; k < indexes.size(); ++k) {
        sql += (k != 0 ? ", " : "") + layout.columnNames[indexes[k] + 1];
    }
    if (indexes.empty()) {
        sql += "\"id\"";
    }
    sql += " FROM " + layout.table;
    if (!where.sql.empty()) {
        sql += " WHERE " + where.sql;
    }
    std::string order;
    for (const auto& d : request.sortDescriptors) {
        assert(entity->attributeIndex(d.key) && "sort descriptors name attributes");
        order += quoted(d.key) + (d.ascending ? " ASC, " : " DESC, ");
    }
    sql += " ORDER BY " + order + "\"id\" ASC";
    if (request.fetchLimit != 0) {
        sql += " LIMIT ?";
    }
    Statement st = store_->prepare(sql);
    if (!st.valid()) {
        return store_->lastError("cannot prepare a fetch of " + entity->name());
    }
    int parameter = 1;
    for (const auto& p : where.parameters) {
        if (p.rowId) {
            st.bindInt64(parameter++, *p.rowId);
        } else {
            st.bind(parameter++, p.value);
        }
    }
    if (request.fetchLimit != 0) {
        st.bindInt64(parameter, static_cast<std::int64_t>(request.fetchLimit));
    }
    ++queryCount_;
    std::vector<std::vector<Value>> rows;
    const auto& all = entity->attributes();
    while (st.step()) {
        std::vector<Value>& row = rows.emplace_back();
        row.reserve(indexes.size());
        for (std::size_t k = 0; k < indexes.size(); ++k) {
            Value v = st.value(static_cast<int>(k), all[indexes[k]].type);
            row.push_back(v.isNull() ? all[indexes[k]].defaultValue : std::move(v));
        }
    }
    if (st.failed()) {
        return store_->lastError("cannot fetch " + entity->name());
    }
    return rows;
}

// Saving

core::Result<void> Context::save() {
    assertOnQueue();
    if (inserted_.empty() && updated_.empty() && deleted_.empty()) {
        hasChanges_.store(false, std::memory_order_release);
        return {};
    }
    if (store_ == nullptr) {
        return unavailableError();
    }
    if (store_->isReadOnly()) {
        core::Error error = makeError(ErrorCode::readOnly, "the store was opened read-only");
        error.userInfo["path"] = store_->path().string();
        return error;
    }
    if (auto r = store_->execute("BEGIN IMMEDIATE"); !r) {
        return store_->lastError("cannot begin the save");
    }
    std::vector<Object*> assigned;
    auto fail = [&](const std::string& what) -> core::Result<void> {
        core::Error e = store_->lastError(what);
        (void)store_->execute("ROLLBACK");  // the error worth reporting is the first one
        for (Object* o : assigned) {
            o->id_ = 0;
        }
        return e;
    };

    // Row ids for new objects, after the largest one in the file (read inside the write lock).
    std::vector<std::int64_t> next(model_->entities().size(), 0);
    for (const auto& o : inserted_) {
        const Entity& e = o->entity();
        if (next[e.index()] == 0) {
            Statement st = store_->prepare("SELECT coalesce(max(\"id\"), 0) FROM " + store_->layout(e).table);
            if (!st.valid() || !st.step()) {
                return fail("cannot read the row ids of " + e.name());
            }
            next[e.index()] = st.int64(0) + 1;
        }
        o->id_ = next[e.index()]++;
        assigned.push_back(o.get());
    }

    auto bindRow = [](Statement& st, const Object& o, int first) {
        const Entity& e = o.entity();
        int p = first;
        for (std::size_t i = 0; i < e.attributes().size(); ++i) {
            st.bind(p++, o.values_[i]);
        }
        for (std::size_t i = 0; i < e.relationships().size(); ++i) {
            if (!e.relationship(i).stored) {
                continue;
            }
            const Object::Slot& s = o.slots_[i];
            const std::int64_t id = s.one != nullptr ? s.one->id_ : (s.loaded ? 0 : s.faultId);
            if (id != 0) {
                st.bindInt64(p++, id);
            } else {
                st.bindNull(p++);
            }
        }
        return p;
    };

    // One statement per entity, prepared at its first row and reused for the others.
    std::vector<Statement> inserts(model_->entities().size());
    for (const auto& o : inserted_) {
        Statement& st = inserts[o->entity().index()];
        if (st.valid()) {
            st.reset();
        } else {
            const auto& layout = store_->layout(o->entity());
            std::string sql = "INSERT INTO " + layout.table + " (";
            std::string marks;
            for (std::size_t i = 0; i < layout.columnNames.size(); ++i) {
                sql += (i != 0 ? ", " : "") + layout.columnNames[i];
                marks += i != 0 ? ", ?" : "?";
            }
            st = store_->prepare(sql + ") VALUES (" + marks + ")");
            if (!st.valid()) {
                return fail("cannot prepare the save of " + o->entity().name());
            }
        }
        st.bindInt64(1, o->id_);
        bindRow(st, *o, 2);
        st.step();
        if (st.failed()) {
            return fail("cannot save " + o->entity().name());
        }
    }
    inserts.clear();  // back to the cache
    for (const auto& o : updated_) {
        if (o->isDeleted()) {
            continue;
        }
        const auto& layout = store_->layout(o->entity());
        std::string sql = "UPDATE " + layout.table + " SET ";
        for (std::size_t i = 1; i < layout.columnNames.size(); ++i) {
            sql += (i != 1 ? ", " : "") + layout.columnNames[i] + " = ?";
        }
        Statement st = store_->prepare(sql + " WHERE \"id\" = ?");
        if (!st.valid()) {
            return fail("cannot prepare the save of " + o->entity().name());
        }
        const int p = bindRow(st, *o, 1);
        st.bindInt64(p, o->id_);
        st.step();
        if (st.failed()) {
            return fail("cannot save " + o->entity().name());
        }
    }
    for (const auto& o : deleted_) {
        Statement st = store_->prepare("DELETE FROM " + store_->layout(o->entity()).table + " WHERE \"id\" = ?");
        if (!st.valid()) {
            return fail("cannot prepare the deletion of " + o->entity().name());
        }
        st.bindInt64(1, o->id_);
        st.step();
        if (st.failed()) {
            return fail("cannot delete " + o->entity().name());
        }
    }
    if (auto r = store_->execute("COMMIT"); !r) {
        return fail("cannot commit the save");
    }

    for (auto& o : inserted_) {
        o->flags_ &= ~Object::kInserted;
        maps_[o->entity().index()].insert(o->id_, o);
    }
    for (auto& o : updated_) {
        o->flags_ &= ~Object::kUpdated;
    }
    for (auto& o : deleted_) {
        maps_[o->entity().index()].erase(o->id_);
        o->detach();
    }
    inserted_.clear();
    updated_.clear();
    deleted_.clear();
    hasChanges_.store(false, std::memory_order_release);
    return {};
}

// Deleting

void Context::deleteObject(Object* object) {
    assertOnQueue();
    assert(object != nullptr && object->context_ == this);
    if (object->isDeleted()) {
        return;
    }
    ObjectPtr keep = object->shared_from_this();
    const Entity& entity = object->entity();
    object->flags_ |= Object::kDeleted;  // first, so that rules leading back here stop
    for (std::size_t i = 0; i < entity.relationships().size(); ++i) {
        const Relationship& r = entity.relationship(i);
        if (r.toMany) {
            const std::vector<Object*> members = object->loadMany(i);
            for (Object* m : members) {
                if (m->isDeleted()) {
                    continue;
                }
                if (r.deleteRule == DeleteRule::cascade) {
                    deleteObject(m);
                } else {
                    m->linkOne(r.inverse, nullptr);
                }
            }
        } else {
            Object* target = object->resolveOne(i);
            if (target == nullptr || target->isDeleted()) {
                continue;
            }
            object->linkOne(i, nullptr);
            if (r.deleteRule == DeleteRule::cascade) {
                deleteObject(target);
            }
        }
    }
    if (object->isInserted()) {
        inserted_.erase(std::find(inserted_.begin(), inserted_.end(), keep));
        object->detach();
    } else {
        deleted_.push_back(keep);
    }
    for (auto& s : object->slots_) {
        s.one = nullptr;
        s.faultId = 0;
        s.many.clear();
        s.loaded = true;
    }
    hasChanges_.store(!inserted_.empty() || !updated_.empty() || !deleted_.empty(), std::memory_order_release);
}

}  // namespace store
