/*
 * Writes every pending insert, update and delete inside one immediate transaction. save first
 * assigns row ids to new objects, then writes inserts, updates and deletes in that order, and
 * commits. Any failure rolls back, resets the assigned ids to 0 and leaves the pending sets
 * untouched. Only after a commit does markSaved clear the flags and update the identity maps.
 * bindRow lays out a row's values as the attributes followed by the stored links, and both inserts
 * and updates use it.
 */
#include "Context.h"

// Saving: every pending change in one transaction; a failed save keeps them pending for the next one.

namespace store {

// Returns the next free parameter index. Starting at 2 with 3 attributes and 1 stored link, it
// binds 2 to 5 and returns 6. A link binds the in-memory object's id, or, if the link was never
// loaded, its faultId. A link cleared in memory gives 0, which is bound as NULL.
int Context::bindRow(Statement& st, const Object& o, int first) {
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
}

// For each entity, max(id) is read once and then counted up: a maximum of 41 and two new objects
// give 42 and 43, and an empty table starts at 1. Ids are assigned before any write, so links to
// objects inserted in the same save bind real ids.
std::optional<core::Error> Context::assignRowIds(std::vector<Object*>& assigned) {
    // After the largest one in the file (read inside the write lock).
    std::vector<std::int64_t> next(model_->entities().size(), 0);
    for (const auto& o : inserted_) {
        const Entity& e = o->entity();
        if (next[e.index()] == 0) {
            Statement st = store_->prepare("SELECT coalesce(max(\"id\"), 0) FROM " + store_->layout(e).table);
            if (!st.valid() || !st.step()) {
                return store_->lastError("cannot read the row ids of " + e.name());
            }
            next[e.index()] = st.int64(0) + 1;
        }
        o->id_ = next[e.index()]++;
        assigned.push_back(o.get());
    }
    return std::nullopt;
}

// The id goes in parameter 1 and bindRow fills the rest from 2, so the layout's first column is
// the id.
std::optional<core::Error> Context::writeInserts() {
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
                return store_->lastError("cannot prepare the save of " + o->entity().name());
            }
        }
        st.bindInt64(1, o->id_);
        bindRow(st, *o, 2);
        // A failed step is detected through failed() just below.
        st.step();
        if (st.failed()) {
            return store_->lastError("cannot save " + o->entity().name());
        }
    }
    return std::nullopt;
}

// Deleted objects are skipped because writeDeletes removes their rows.
std::optional<core::Error> Context::writeUpdates() {
    for (const auto& o : updated_) {
        if (o->isDeleted()) {
            continue;
        }
        const auto& layout = store_->layout(o->entity());
        std::string sql = "UPDATE " + layout.table + " SET ";
        // Starts at column 1 to leave out the id, which is bound last as the WHERE parameter.
        for (std::size_t i = 1; i < layout.columnNames.size(); ++i) {
            sql += (i != 1 ? ", " : "") + layout.columnNames[i] + " = ?";
        }
        Statement st = store_->prepare(sql + " WHERE \"id\" = ?");
        if (!st.valid()) {
            return store_->lastError("cannot prepare the save of " + o->entity().name());
        }
        const int p = bindRow(st, *o, 1);
        st.bindInt64(p, o->id_);
        st.step();
        if (st.failed()) {
            return store_->lastError("cannot save " + o->entity().name());
        }
    }
    return std::nullopt;
}

std::optional<core::Error> Context::writeDeletes() {
    for (const auto& o : deleted_) {
        Statement st = store_->prepare("DELETE FROM " + store_->layout(o->entity()).table + " WHERE \"id\" = ?");
        if (!st.valid()) {
            return store_->lastError("cannot prepare the deletion of " + o->entity().name());
        }
        st.bindInt64(1, o->id_);
        st.step();
        if (st.failed()) {
            return store_->lastError("cannot delete " + o->entity().name());
        }
    }
    return std::nullopt;
}

// Inserted objects enter the identity maps under their new ids, so later relationship reads can
// find them.
void Context::markSaved() {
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
}

core::Result<void> Context::save() {
    assertOnQueue();
    // Nothing pending still clears the change flag.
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
    // IMMEDIATE takes the write lock up front, so no other connection can take the same ids
    // between the max(id) reads and the inserts.
    if (auto r = store_->execute("BEGIN IMMEDIATE"); !r) {
        return store_->lastError("cannot begin the save");
    }
    std::vector<Object*> assigned;
    std::optional<core::Error> failed = assignRowIds(assigned);
    if (!failed) failed = writeInserts();
    if (!failed) failed = writeUpdates();
    if (!failed) failed = writeDeletes();
    if (!failed && !store_->execute("COMMIT")) failed = store_->lastError("cannot commit the save");
    if (failed) {
        (void)store_->execute("ROLLBACK");  // the error worth reporting is the first one
        // Resetting the ids lets a retry, which still finds these objects pending, assign fresh
        // ones.
        for (Object* o : assigned) {
            o->id_ = 0;
        }
        return *failed;
    }
    markSaved();
    return {};
}

}  // namespace store
