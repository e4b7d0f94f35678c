/*
 * Loads to-many relationships and unstored to-one sides on demand, by reading the child rows whose
 * link column names the parents, and loads dotted relationship paths level by level.
 * loadRelationship stamps the parents that still need reading with a fresh mark through
 * markUnloaded. prepareChildRead then picks a query shape by how many parents are pending, and
 * attachChildren keeps only rows whose parent carries that mark. withSiblings widens one object
 * into a batch of unloaded siblings under the same parent, so one query can serve them all. When a
 * lone parent gets no rows, reportIfGone checks whether its own row still exists.
 */
#include <cassert>
#include <unordered_set>

#include "Context.h"

// Relationships read from the file when first touched: the parents' children in one query, and prefetching along
// a path of relationships.

namespace store {

// The batch starts with the object itself. Only the first to-one link whose parent has a loaded
// to-many inverse is used. Siblings that are unsaved (id 0), deleted, or already loaded for this
// relationship are left out.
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
            // The cap keeps the batch within the listed form of prepareChildRead rather than the
            // full-table read.
            if (batch.size() >= kListedParents) {
                break;
            }
            if (sibling != object && sibling->id_ != 0 && !sibling->isDeleted() &&
                !sibling->slots_[relationship].loaded) {
                batch.push_back(sibling);
            }
        }
        // Stops after the first qualifying parent even when the batch is not full.
        break;
    }
    return batch;
}

// Every parent's slot ends up marked loaded. Already loaded or unsaved parents have nothing to
// read and are skipped. A duplicate parent finds its slot already loaded, so it appears once in
// the result. Pending slots are emptied so attachChildren rebuilds them.
std::vector<Object*> Context::markUnloaded(std::size_t relationship, const std::vector<Object*>& parents,
                                           std::uint32_t mark) {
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
    return pending;
}

// One parent uses an equality test, up to kListedParents use an IN list, and more read every
// linked row and leave the filtering to attachChildren's mark check.
Statement Context::prepareChildRead(const PersistentStore::Layout& layout, const std::string& link,
                                    const std::vector<Object*>& pending) {
    if (pending.size() == 1) {
        Statement st =
            store_->prepare("SELECT " + layout.columns + " FROM " + layout.table + " WHERE " + link + " = ?");
        if (st.valid()) {
            st.bindInt64(1, pending.front()->id_);
        }
        return st;
    }
    if (pending.size() <= kListedParents) {
        std::string sql = "SELECT " + layout.columns + " FROM " + layout.table + " WHERE " + link + " IN (?";
        // The list always has kListedParents placeholders, so the SQL text is the same for any
        // count. Placeholders left unbound are NULL in SQLite and match no row: 3 parents bind 1
        // to 3 and the rest stay NULL.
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
        return st;
    }
    // Reading the table in file order beats looking each parent up in the index; the unary plus keeps the
    // engine from using the index.
    return store_->prepare("SELECT " + layout.columns + " FROM " + layout.table + " WHERE +" + link + " IS NOT NULL");
}

// Returns how many children were attached. Rows whose parent is unknown or lacks this call's mark
// are skipped, which filters the full-table read.
std::size_t Context::attachChildren(Statement& st, const Entity& entity, std::size_t relationship, int column,
                                    std::uint32_t mark) {
    const Relationship& r = entity.relationship(relationship);
    const Entity& child = *r.destination;
    const auto& layout = store_->layout(child);
    const IdentityMap& parentMap = maps_[entity.index()];
    if (!st.valid()) {
        reportFault(store_->lastError("cannot prepare the read of " + entity.name() + "." + r.name));
        return 0;
    }
    // Counts one query per call, whatever the number of rows.
    ++queryCount_;
    std::size_t found = 0;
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
    // On a read failure the pending slots stay marked loaded with whatever was attached so far.
    if (st.failed()) {
        reportFault(store_->lastError("cannot read " + entity.name() + "." + r.name));
    }
    return found;
}

// Reports objectGone only when the check runs and finds no row. A failure to prepare or step
// reports nothing.
void Context::reportIfGone(const Entity& entity, std::int64_t id) {
    const auto& layout = store_->layout(entity);
    if (!layout.hasTable) {
        return;
    }
    Statement exists = store_->prepare("SELECT 1 FROM " + layout.table + " WHERE \"id\" = ?");
    if (!exists.valid()) {
        return;
    }
    exists.bindInt64(1, id);
    if (!exists.step() && !exists.failed()) {
        core::Error error = makeError(ErrorCode::objectGone,
                                      "the " + entity.name() + " " + std::to_string(id) + " is gone from the file");
        error.userInfo["path"] = store_->path().string();
        reportFault(std::move(error));
    }
}

void Context::loadRelationship(const Entity& entity, std::size_t relationship, const std::vector<Object*>& parents) {
    const Relationship& r = entity.relationship(relationship);
    // Stored to-one sides are not read this way.
    assert(r.toMany || !r.stored);
    // A fresh generation per call keeps marks from earlier loads from matching.
    const std::uint32_t mark = ++markGeneration_;
    const std::vector<Object*> pending = markUnloaded(relationship, parents, mark);
    if (pending.empty() || store_ == nullptr) {
        return;
    }
    const auto& layout = store_->layout(*r.destination);
    const int column = layout.relationshipColumn[r.inverse];
    // With no table or link column there is nothing to read, and the pending slots stay loaded and
    // empty.
    if (!layout.hasTable || column < 0) {
        return;
    }
    Statement st = prepareChildRead(layout, layout.columnNames[static_cast<std::size_t>(column)], pending);
    const std::size_t found = attachChildren(st, entity, relationship, column, mark);
    // Nothing found for a single parent: the object itself may be gone from the file (another connection
    // deleted it).
    if (pending.size() == 1 && found == 0) {
        reportIfGone(entity, pending.front()->id_);
    }
}

// Splits the path on dots, so "a.b" gives "a" then "b". Each name is loaded for the whole current
// level at once, and the resulting objects become the next level. Stops early when a level is
// empty.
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
        // These relationships go through one batched read; stored to-ones are reached per object
        // instead.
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
                // The seen set adds a shared destination once: ten objects pointing at one target
                // yield one entry.
                if (Object* t = o->toOne(*index); t != nullptr && seen.insert(t).second) {
                    next.push_back(t);
                }
            }
        }
        level = std::move(next);
        current = r.destination;
    }
}

}  // namespace store
