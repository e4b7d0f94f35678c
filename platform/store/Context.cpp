/*
 * Keeps the in-memory objects of one store, used on one serial queue. `materialize` makes objects
 * from rows and registers them in one identity map per entity, keyed by row id, so each row has at
 * most one object. New objects wait in `inserted_`, changed ones in `updated_` and removed ones in
 * `deleted_`. Relationships are loaded lazily through slots holding either a pointer or the row id
 * of a fault. `releaseUnusedObjects` turns clean objects back into faults and drops those nothing
 * else holds, while `countAlongPath` computes child and grandchild totals in SQL without making
 * objects.
 */
#include "Context.h"

#include <malloc.h>

#include <algorithm>
#include <cassert>
#include <cstring>
#include <unordered_set>

#include "core/SoftAssert.h"

namespace store {
// Identity map

Object* Context::IdentityMap::find(std::int64_t id) const {
    // An id below the vector's size can still sit in the map: it was put there before the vector
    // grew over it, so an empty slot falls through to the map.
    if (id > 0 && static_cast<std::uint64_t>(id) < dense_.size()) {
        if (Object* object = dense_[static_cast<std::size_t>(id)].get()) return object;
    }
    // Skips hashing in the common case of an empty map.
    if (sparse_.empty()) return nullptr;
    auto it = sparse_.find(id);
    return it != sparse_.end() ? it->second.get() : nullptr;
}

void Context::IdentityMap::insert(std::int64_t id, ObjectPtr object) {
    // Ids go to the vector while it stays in proportion to the objects held: row ids are dense in a file this
    // program wrote, but a file may hold any id, and two rows with ids in the millions must not cost a vector
    // of millions of slots. The others go to the map; `find` looks in the vector first.
    const auto room = std::min<std::int64_t>(kDenseLimit, 2 * static_cast<std::int64_t>(count_) + kDenseSlack);
    // Ids of zero or less always go to the map. The vector grows to at least the id plus one,
    // doubling, but never past `room`: with 10 objects held, `room` is 20 plus `kDenseSlack`
    // unless `kDenseLimit` is smaller.
    if (id > 0 && (static_cast<std::uint64_t>(id) < dense_.size() || id < room)) {
        const auto index = static_cast<std::size_t>(id);
        if (index >= dense_.size()) {
            dense_.resize(std::min(std::max(index + 1, dense_.size() * 2), static_cast<std::size_t>(room)));
        }
        // An id moving into the vector leaves the map. Its count is taken off here and added back
        // below, so it stays counted once.
        if (!sparse_.empty() && sparse_.erase(id) > 0) --count_;
        if (!dense_[index]) {
            ++count_;
        }
        dense_[index] = std::move(object);
        return;
    }
    // `insert_or_assign` replaces an object under an existing id without counting it again.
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
    // The id was not in the vector, so it is counted off only if the map held it, since `erase`
    // gives 0 or 1.
    count_ -= sparse_.erase(id);
}

void Context::IdentityMap::shrinkIfEmpty() {
    if (count_ == 0) {
        // Swapping with empty containers frees their storage, which `clear` would keep.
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
    // A context without a store. Reads that need the file return `unavailableError` carrying the
    // load error, and lookups of unregistered objects return null.
    return std::shared_ptr<Context>(new Context(std::move(model), nullptr, std::move(loadError), std::move(label)));
}

Context::~Context() {
    // Every object the context still holds, whether registered, inserted or deleted, is detached
    // before the context goes. Shared pointers to these objects may outlive it.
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
    // The check runs only in builds with assertions enabled.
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
    // Only an object's first change puts it in `updated_`. An inserted or deleted object is
    // already tracked by its own list.
    if ((object->flags_ & (Object::kInserted | Object::kUpdated | Object::kDeleted)) == 0) {
        object->flags_ |= Object::kUpdated;
        updated_.push_back(object->shared_from_this());
    }
    setChanged();
}

core::Error Context::unavailableError() const {
    if (loadError_) {
        // The load error is copied, keeping its other fields, and recast. A load error reading
        // "disk full" becomes `notLoaded` with "the store is not loaded: disk full".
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
    // Every relationship slot starts loaded and empty: a new object has no row, so there is
    // nothing to fetch.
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
    // An already registered row returns its existing object unchanged, so values edited in memory
    // are not overwritten by the row.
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
        // Column 0 is the id. Attribute i is read from column i + 1, and a NULL takes the
        // attribute's default.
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
        // A negative column means the link is not in this row, and the slot stays unloaded. A NULL
        // link is loaded as empty, and any other value becomes a fault to resolve later.
        if (column >= 0) {
            if (row.isNull(column)) {
                object->slots_[i].loaded = true;
            } else {
                object->slots_[i].faultId = row.int64(column);
            }
        }
    }
    Object* raw = object.get();
    // The map owns the object, and the raw pointer stays valid while the object is registered.
    map.insert(id, std::move(object));
    return raw;
}

Object* Context::objectWithId(const Entity& entity, std::int64_t id) {
    if (Object* known = maps_[entity.index()].find(id)) {
        // A registered but deleted object reads as absent, without asking the file.
        return known->isDeleted() ? nullptr : known;
    }
    if (store_ == nullptr) {
        return nullptr;
    }
    const auto& layout = store_->layout(entity);
    // An entity with no table has no rows to find.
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
        // No row and no error means the row has gone from the file, which is reported together
        // with the file's path.
        core::Error error = makeError(ErrorCode::objectGone,
                                      "the " + entity.name() + " " + std::to_string(id) + " is gone from the file");
        error.userInfo["path"] = store_->path().string();
        reportFault(std::move(error));
    }
    return nullptr;
}

void Context::reportFault(core::Error error) {
    // The error is stored whether or not a handler is installed.
    lastFaultError_ = error;
    if (faultErrorHandler_) {
        faultErrorHandler_(error);
    }
}

void Context::setFaultErrorHandler(std::function<void(const core::Error&)> handler) {
    assertOnQueue();
    faultErrorHandler_ = std::move(handler);
}

// Totals along a path

namespace {

// The tables and link columns of the two steps of a totals path, checked against the model (no link column
// where a step's table has none).
struct TotalsPath {
    const std::string* childTable = nullptr;
    const std::string* toParent = nullptr;  // the child's link to the object
    const std::string* grandchildTable = nullptr;
    const std::string* toChild = nullptr;  // the grandchild's link to the child
};

const std::string* linkColumn(const PersistentStore::Layout& layout, std::size_t inverse) {
    // `inverse` is the index of the step's reverse relationship in the destination. The
    // destination's layout gives the column holding the link, or -1 when that table does not store
    // it.
    const int column = layout.hasTable ? layout.relationshipColumn[inverse] : -1;
    return column < 0 ? nullptr : &layout.columnNames[static_cast<std::size_t>(column)];
}

TotalsPath totalsPath(const PersistentStore& store, const Entity& entity, std::string_view path) {
    const auto dot = path.find('.');
    // The path is two to-many relationship names joined by one dot. These asserts are checked only
    // with assertions enabled.
    assert(dot != std::string_view::npos && "a path of two relationships");
    const auto first = entity.relationshipIndex(path.substr(0, dot));
    assert(first && entity.relationship(*first).toMany && "the first step is a to-many relationship");
    const Relationship& step1 = entity.relationship(*first);
    const auto second = step1.destination->relationshipIndex(path.substr(dot + 1));
    assert(second && step1.destination->relationship(*second).toMany && "the second step is a to-many relationship");
    const Relationship& step2 = step1.destination->relationship(*second);
    const auto& childLayout = store.layout(*step1.destination);
    const auto& grandchildLayout = store.layout(*step2.destination);
    return {&childLayout.table, linkColumn(childLayout, step1.inverse), &grandchildLayout.table,
            linkColumn(grandchildLayout, step2.inverse)};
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
    const TotalsPath steps = totalsPath(*store_, *entity, path);
    std::vector<PathCounts> counts;
    // With no link from the child table back to the object, no child can be found, so the list is
    // empty.
    if (steps.toParent == nullptr) {
        return counts;
    }
    const std::string& toParent = *steps.toParent;
    // Every object at once: one pass over the index of the second step's link gives each child's count in
    // child order, and one pass over the children adds them up per parent. Both read indexes and row ids only,
    // and cost a fraction of looking up each child's count in turn.
    std::vector<std::pair<std::int64_t, std::int64_t>> perChild;  // (child row, its count), by child row
    // Without a link from grandchildren to children, `perChild` stays empty and every child counts
    // zero grandchildren.
    if (steps.toChild != nullptr) {
        const std::string& toChild = *steps.toChild;
        Statement st = store_->prepare("SELECT " + toChild + ", count(*) FROM " + *steps.grandchildTable + " WHERE " +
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
    Statement st = store_->prepare("SELECT \"id\", " + toParent + " FROM " + *steps.childTable + " WHERE " + toParent +
                                   " IS NOT NULL ORDER BY " + toParent);
    if (!st.valid()) {
        return store_->lastError("cannot prepare the totals of " + entity->name());
    }
    ++queryCount_;
    while (st.step()) {
        const std::int64_t child = st.int64(0);
        const std::int64_t parent = st.int64(1);
        const auto found = std::lower_bound(perChild.begin(), perChild.end(), std::make_pair(child, std::int64_t{0}));
        // A child with no grandchildren is absent from `perChild` and counts zero.
        const std::int64_t n = found != perChild.end() && found->first == child ? found->second : 0;
        if (counts.empty() || counts.back().storeId != parent) {
            // Parents with no children never appear in the list.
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
    const TotalsPath steps = totalsPath(*store_, *entity, path);
    std::vector<PathCounts> counts;
    if (steps.toParent == nullptr || storeIds.empty()) {
        return counts;
    }
    const std::string& toParent = *steps.toParent;
    // With no link from grandchildren, `n` is the constant 0 for every child.
    std::string perChild = "0";
    if (steps.toChild != nullptr) {
        // Counted through the index on the link: no row of the second step is read.
        perChild = "(SELECT count(*) FROM " + *steps.grandchildTable + " g WHERE g." + *steps.toChild + " = c.\"id\")";
    }
    // A few objects: their children through the index on the first step's link, in batches of one statement.
    std::string sql = "SELECT parent, count(*), total(n), max(n) FROM (SELECT c." + toParent + " AS parent, " +
                      perChild + " AS n FROM " + *steps.childTable + " c WHERE c." + toParent + " IN (?";
    for (std::size_t i = 1; i < kListedParents; ++i) {
        sql += ",?";
    }
    sql += ")) GROUP BY parent";
    Statement st = store_->prepare(sql);
    if (!st.valid()) {
        return store_->lastError("cannot prepare the totals of " + entity->name());
    }
    // Batches run in the order of `storeIds`. An id listed twice in different batches gives two
    // entries for that parent.
    for (std::size_t from = 0; from < storeIds.size(); from += kListedParents) {
        const std::size_t to = std::min(storeIds.size(), from + kListedParents);
        // `reset` lets the prepared statement run again with new bindings.
        st.reset();
        for (std::size_t i = 0; i < kListedParents; ++i) {
            if (from + i < to) {
                st.bindInt64(static_cast<int>(i + 1), storeIds[from + i]);
            } else {
                // The last batch fills its spare places with NULL, which no IN comparison matches,
                // so a short batch needs no separate statement.
                st.bindNull(static_cast<int>(i + 1));
            }
        }
        ++queryCount_;
        while (st.step()) {
            // SQLite's `total` returns a real, which is read back here as an integer. A listed
            // parent with no children produces no row.
            counts.push_back({st.int64(0), st.int64(1), static_cast<std::int64_t>(st.real(2)), st.int64(3)});
        }
        if (st.failed()) {
            return store_->lastError("cannot read the totals of " + entity->name());
        }
    }
    // The entries are sorted by parent id, as the other overload returns them.
    std::sort(counts.begin(), counts.end(),
              [](const PathCounts& a, const PathCounts& b) { return a.storeId < b.storeId; });
    return counts;
}

// Releasing

void Context::refault(Object* object) {
    // Only a saved object with no pending change is turned back into a fault.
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
                // Each member's inverse to-one that points here becomes a fault holding this
                // object's id.
                Object::Slot& ms = m->slots_[r.inverse];
                if (ms.one == object) {
                    ms.one = nullptr;
                    ms.faultId = object->id_;
                    ms.loaded = false;
                }
            }
            // Swapping frees the list's storage, which `clear` would keep.
            std::vector<Object*>().swap(s.many);
            s.loaded = false;
        } else if (r.stored) {
            // An unchanged object's link is the one in its row.
            if (s.one != nullptr) {
                // The target's row id becomes the fault, so the next access resolves the same
                // object again.
                s.faultId = s.one->id_;
                s.one = nullptr;
                s.loaded = false;
            }
        } else if (s.loaded && (s.one == nullptr || clean(s.one))) {
            // A link stored on the other side is dropped only when it is empty or its target is
            // clean, and no fault id is kept.
            s.one = nullptr;
            s.loaded = false;
        }
    }
}

std::size_t Context::releaseUnusedObjects() {
    assertOnQueue();
    for (auto& map : maps_) {
        // Refaulting first cuts the links of clean objects, so those links no longer keep their
        // targets in the marking below.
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
    // Inserted objects are in no map, but their links also keep their targets.
    for (const auto& o : inserted_) {
        markTargets(o.get());
    }
    std::size_t released = 0;
    std::vector<std::int64_t> unused;
    for (auto& map : maps_) {
        unused.clear();
        // Candidates are clean and unmarked. Their use count of 2 is the map's pointer plus the
        // temporary from `shared_from_this`.
        map.forEach([&](Object* o) {
            // The map's own pointer is the only one left.
            if (o->flags_ == 0 && o->mark_ != mark && o->shared_from_this().use_count() == 2) {
                unused.push_back(o->id_);
            }
        });
        // Ids are erased after the walk, because erasing inside `forEach` would change the map
        // being walked.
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

// Deleting

void Context::deleteObject(Object* object) {
    assertOnQueue();
    assert(object != nullptr && object->context_ == this);
    if (object->isDeleted()) {
        return;
    }
    // The strong reference keeps the object alive while its links are cut and it leaves
    // `inserted_`, which may hold its last owner.
    ObjectPtr keep = object->shared_from_this();
    const Entity& entity = object->entity();
    object->flags_ |= Object::kDeleted;  // first, so that rules leading back here stop
    for (std::size_t i = 0; i < entity.relationships().size(); ++i) {
        const Relationship& r = entity.relationship(i);
        if (r.toMany) {
            // `members` is a vector of its own, so the loop is not disturbed when `linkOne` or a
            // cascade changes this object's list.
            const std::vector<Object*> members = object->loadMany(i);
            for (Object* m : members) {
                if (m->isDeleted()) {
                    continue;
                }
                if (r.deleteRule == DeleteRule::cascade) {
                    deleteObject(m);
                } else {
                    // Any rule other than cascade only clears the member's link back to this
                    // object.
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
    // An object never saved has no row to delete, so it just leaves `inserted_` and is detached. A
    // saved one waits in `deleted_`.
    if (object->isInserted()) {
        inserted_.erase(std::find(inserted_.begin(), inserted_.end(), keep));
        object->detach();
    } else {
        deleted_.push_back(keep);
    }
    // The slots end empty and loaded, so the deleted object keeps no link and no fault.
    for (auto& s : object->slots_) {
        s.one = nullptr;
        s.faultId = 0;
        s.many.clear();
        s.loaded = true;
    }
    // The flag is recomputed rather than set. Inserting one object and deleting it again, with
    // nothing else pending, leaves `hasChanges_` false.
    hasChanges_.store(!inserted_.empty() || !updated_.empty() || !deleted_.empty(), std::memory_order_release);
}

}  // namespace store
