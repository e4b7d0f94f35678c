#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Error.h"
#include "Model.h"
#include "Object.h"
#include "PersistentStore.h"
#include "Predicate.h"
#include "dispatch/Queue.h"

namespace store {

// The one place where objects live: an identity map of the objects read from the store (a fetch returns the very
// object already known), the pending inserts, updates and deletes, and a private serial queue. Objects are read
// and changed only on that queue, inside `perform` or `performAndWait`; nothing on it waits for the main thread.
// Fetches see pending inserts and changes and skip pending deletes; `save` writes every pending change in one
// transaction, and a failed save keeps them pending for the next one.
class Context {
public:
    // A context over an open store.
    static std::shared_ptr<Context> make(std::unique_ptr<PersistentStore> store, std::string label = "store.context");
    // A context whose store could not be opened: objects can be inserted, but every fetch and save fails with
    // `loadError`.
    static std::shared_ptr<Context> makeUnavailable(std::shared_ptr<const Model> model, core::Error loadError,
                                                    std::string label = "store.context");
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    // Queues the block; blocks run one at a time in submission order.
    void perform(std::function<void()> block);
    // Runs the block after every block queued before it and returns when it has run; runs it at once when
    // called on the context's queue.
    void performAndWait(const std::function<void()>& block);
    bool isCurrent() const { return queue_->isCurrent(); }
    const dispatch::QueuePtr& queue() const { return queue_; }

    const Model& model() const { return *model_; }
    const std::shared_ptr<const Model>& sharedModel() const { return model_; }
    // The error that kept the store from opening, if any.
    const std::optional<core::Error>& loadError() const { return loadError_; }
    // False when the store failed to open or is read-only: saves will fail.
    bool canSave() const { return store_ != nullptr && !store_->isReadOnly(); }
    PersistentStore* persistentStore() const { return store_.get(); }

    ObjectPtr insert(std::string_view entityName);
    template <class T>
    std::shared_ptr<T> insert() {
        return std::static_pointer_cast<T>(insert(T::entityName));
    }
    // Deletes the object, applying the delete rules of its relationships at once (cascade deletes the related
    // objects, nullify removes the links). Deleting an object that was never saved forgets it.
    void deleteObject(Object* object);
    void deleteObject(const ObjectPtr& object) { deleteObject(object.get()); }

    core::Result<std::vector<ObjectPtr>> fetch(const FetchRequest& request);
    template <class T>
    core::Result<std::vector<std::shared_ptr<T>>> fetch(const TypedFetchRequest<T>& request) {
        auto result = fetch(static_cast<const FetchRequest&>(request));
        if (!result) {
            return result.error();
        }
        std::vector<std::shared_ptr<T>> typed;
        typed.reserve(result.value().size());
        for (auto& o : result.value()) {
            typed.push_back(std::static_pointer_cast<T>(std::move(o)));
        }
        return typed;
    }

    // The named attributes of the objects `fetch` would return, in its order, one row of values per object,
    // read without making objects (for reads that only show values; `prefetch` is ignored). With unsaved changes
    // of the entity the answer comes from the objects, so it is the same as `fetch` gives.
    core::Result<std::vector<std::vector<Value>>> fetchValues(const FetchRequest& request,
                                                              const std::vector<std::string>& attributes);

    // Writes every pending change in one transaction.
    core::Result<void> save();
    // Whether there are unsaved changes; safe to call from any thread.
    bool hasChanges() const { return hasChanges_.load(std::memory_order_acquire); }

    // Per-object totals along a path of two to-many relationships (such as "sets.pushUps"), read with SQL
    // aggregates from the file without loading a single related object. They tell what is saved: pending
    // changes are not counted. Objects with no related object on the path have no entry; the entries are ordered
    // by row.
    struct PathCounts {
        std::int64_t storeId = 0;        // the object's row
        std::int64_t children = 0;       // related objects of the first step
        std::int64_t grandchildren = 0;  // related objects of the second step, over all the children
        std::int64_t largestChild = 0;   // the most second-step objects one child has
    };
    core::Result<std::vector<PathCounts>> countAlongPath(std::string_view entityName, std::string_view path);
    // The same for the listed objects alone (by row id), reading only their rows: for a few objects among many.
    core::Result<std::vector<PathCounts>> countAlongPath(std::string_view entityName, std::string_view path,
                                                         const std::vector<std::int64_t>& storeIds);

    // After a walk over many objects: turns the loaded relationships of unchanged objects back into faults
    // (read again from the file when next touched) and lets go of the unchanged objects nothing else holds, so
    // the memory of the walk comes back. Relationships that hold or lost unsaved changes stay loaded, and so do
    // the objects they reach. Raw pointers and `ToMany` views taken before the call are invalid after it;
    // shared pointers keep their objects. Returns how many objects were let go.
    std::size_t releaseUnusedObjects();

    // A relationship read from the file when first touched can find its row gone (another connection deleted
    // it) or the file unreadable: it then reads as empty, and the error goes to this handler (called on the
    // context's queue) and is kept as the last fault error.
    void setFaultErrorHandler(std::function<void(const core::Error&)> handler);
    const std::optional<core::Error>& lastFaultError() const { return lastFaultError_; }

    // Statements that read rows so far (for tests that check a load reads in a few queries).
    std::uint64_t queryCount() const { return queryCount_; }
    // Objects the identity map holds (saved ones), for tests.
    std::size_t registeredCount() const;

private:
    friend class Object;

    Context(std::shared_ptr<const Model> model, std::unique_ptr<PersistentStore> store,
            std::optional<core::Error> error, std::string label);

    class IdentityMap {
    public:
        Object* find(std::int64_t id) const;
        void insert(std::int64_t id, ObjectPtr object);
        void erase(std::int64_t id);
        std::size_t size() const { return count_; }
        template <class F>
        void forEach(F&& f) const {
            for (const auto& o : dense_) {
                if (o) {
                    f(o.get());
                }
            }
            for (const auto& [id, o] : sparse_) {
                f(o.get());
            }
        }
        void clear();
        // Gives back the memory of an empty map.
        void shrinkIfEmpty();

    private:
        static constexpr std::int64_t kDenseLimit = std::int64_t{1} << 24;
        static constexpr std::int64_t kDenseSlack = 1024;
        std::vector<ObjectPtr> dense_;
        std::unordered_map<std::int64_t, ObjectPtr> sparse_;
        std::size_t count_ = 0;
    };

    struct Parameter {
        Value value;
        std::optional<std::int64_t> rowId;  // a related object's row
    };
    struct CompiledPredicate {
        std::string sql;
        std::vector<Parameter> parameters;
        bool followsRelationships = false;
    };

    void assertOnQueue() const;
    void setChanged();
    void noteUpdated(Object* object);
    core::Error unavailableError() const;
    Object* materialize(const Entity& entity, const PersistentStore::Layout& layout, const Statement& row);
    Object* objectWithId(const Entity& entity, std::int64_t id);
    void reportFault(core::Error error);
    // The object and, when it was reached through a loaded to-many relationship, its siblings there whose
    // `relationship` is a fault too: a walk touches them next, so they are read in the same query.
    std::vector<Object*> withSiblings(const Object* object, std::size_t relationship) const;
    // Turns the object's loaded relationships back into faults where no unsaved change depends on them.
    void refault(Object* object);

    // Relationships (ContextRelationships.cpp). Up to kListedParents parents are named in the query; more read
    // the whole table and keep the rows of the parents.
    static constexpr std::size_t kListedParents = 200;
    void loadRelationship(const Entity& entity, std::size_t relationship, const std::vector<Object*>& parents);
    // Marks the parents' relationship loaded and empty; returns those that must read it from the file.
    static std::vector<Object*> markUnloaded(std::size_t relationship, const std::vector<Object*>& parents,
                                             std::uint32_t mark);
    // The read of the children of the pending parents, whose link is the `link` column.
    Statement prepareChildRead(const PersistentStore::Layout& layout, const std::string& link,
                               const std::vector<Object*>& pending);
    // Hangs the children read by `st` on their marked parents; returns how many.
    std::size_t attachChildren(Statement& st, const Entity& entity, std::size_t relationship, int column,
                               std::uint32_t mark);
    // Reports a fault when the object's row is gone from the file.
    void reportIfGone(const Entity& entity, std::int64_t id);
    void prefetch(const Entity& entity, const std::vector<Object*>& objects, const std::string& path);

    // Fetching (ContextFetch.cpp).
    void compile(const Entity& entity, const Predicate::Node& node, CompiledPredicate& out) const;
    std::string compileComparison(const Entity& entity, const Predicate::Node& node, std::size_t step,
                                  CompiledPredicate& out) const;
    // The ORDER BY text of the descriptors, the row id last.
    static std::string orderBy(const Entity& entity, const std::vector<SortDescriptor>& descriptors);
    // Binds the predicate's parameters from the first; returns the next parameter's number.
    static int bindParameters(Statement& st, const CompiledPredicate& where);
    // The saved rows that match, without the changed and deleted ones unless `pathDirty` (a change to a related
    // object may change what matches: every row is judged in memory).
    core::Result<std::vector<Object*>> fetchStoredRows(const Entity& entity, const FetchRequest& request,
                                                       const CompiledPredicate& where, bool pathDirty);
    // Adds the unsaved objects that match and sorts the rows again.
    void addUnsavedMatches(const Entity& entity, const FetchRequest& request, bool pathDirty,
                           std::vector<Object*>& rows) const;

    // Saving (ContextSave.cpp): each step gives the store's error when it fails.
    static int bindRow(Statement& st, const Object& o, int first);
    std::optional<core::Error> assignRowIds(std::vector<Object*>& assigned);
    std::optional<core::Error> writeInserts();
    std::optional<core::Error> writeUpdates();
    std::optional<core::Error> writeDeletes();
    // Clears the pending changes after a commit.
    void markSaved();

    std::shared_ptr<const Model> model_;
    std::unique_ptr<PersistentStore> store_;
    std::optional<core::Error> loadError_;
    dispatch::QueuePtr queue_;
    std::vector<IdentityMap> maps_;  // per entity
    std::vector<ObjectPtr> inserted_;
    std::vector<ObjectPtr> updated_;
    std::vector<ObjectPtr> deleted_;
    std::uint64_t serial_ = 0;
    std::uint32_t markGeneration_ = 0;
    std::uint64_t queryCount_ = 0;
    std::atomic<bool> hasChanges_{false};
    std::function<void(const core::Error&)> faultErrorHandler_;
    std::optional<core::Error> lastFaultError_;
};

}  // namespace store
