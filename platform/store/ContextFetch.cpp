/*
 * Turns fetch requests into SQL reads of the file and merges those reads with the context's
 * unsaved changes. A predicate tree is compiled to a WHERE clause with positional parameters by
 * `compile` and `compileComparison`, and the same tree is judged in memory by `evaluate` with
 * three-valued truth. `fetch` reads matching rows through `fetchStoredRows`, which turns them into
 * identity-map objects and drops deleted and changed ones. `addUnsavedMatches` then adds the
 * pending objects that match and sorts again by the same keys the SQL ORDER BY used, ending with
 * the row id. `fetchValues` reads bare columns from the table, or goes through `fetch` whenever
 * memory knows more than the file.
 */
#include <algorithm>
#include <cassert>
#include <cstring>
#include <unordered_set>

#include "Context.h"
#include "core/SoftAssert.h"

// Fetching: predicates compiled to SQL and judged in memory, rows read from the file merged with unsaved changes.

namespace store {
namespace {

// The outcome of judging a predicate in memory; `unknown` plays the part of SQL NULL, so it
// satisfies neither a comparison nor its negation, and `matches` accepts only `yes`.
enum class Truth { no, yes, unknown };

// Kinds whose predicate values may be any number; it is referred to only inside an assert in
// `compileComparison`, so it is unused when asserts are compiled out.
[[maybe_unused]] bool isNumeric(AttributeType t) {
    return t == AttributeType::boolean || t == AttributeType::integer32 || t == AttributeType::float32 ||
           t == AttributeType::date;
}

// Each fragment ends in a placeholder; the caller pushes the matching Parameter in the same order,
// so `bindParameters` numbers them from 1 in step with the SQL text.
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
    // Reached only when `op` holds none of the listed enumerators; it falls back to equality.
    return " = ?";
}

// Applies the operator to two values of one type: to doubles, or to a three-way result against 0,
// so that `less` on a result of -1 becomes -1 < 0, which is yes.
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
    // Null orders before any present value, and two nulls count as equal.
    if (a.isNull() || b.isNull()) {
        return a.isNull() == b.isNull() ? 0 : (a.isNull() ? -1 : 1);
    }
    // A number on the left is compared with the right side's number; a right side that has none
    // counts as 0.
    if (auto x = a.number()) {
        double y = b.number().value_or(0);
        return *x < y ? -1 : (*x > y ? 1 : 0);
    }
    if (const std::string* x = a.textPointer()) {
        const std::string* y = b.textPointer();
        // A text compared with a value that is not text orders after it.
        int c = y != nullptr ? x->compare(*y) : 1;
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    auto x = a.binary();
    auto y = b.binary();
    if (x && y) {
        return *x < *y ? -1 : (*x > *y ? 1 : 0);
    }
    // Values of kinds none of the branches above can pair count as equal.
    return 0;
}

// Judges the node against the object's values in memory, pending changes included, so that it
// gives the same answers as the compiled SQL does for saved rows.
Truth evaluate(const Object* object, const Predicate::Node& node) {
    switch (node.kind) {
        case Predicate::Kind::conjunction:
        case Predicate::Kind::disjunction: {
            // Three-valued: one operand that decides (false in AND, true in OR) decides; else unknown wins.
            const Truth decisive = node.kind == Predicate::Kind::conjunction ? Truth::no : Truth::yes;
            // Starts from the neutral value (yes for AND, no for OR): AND(yes, unknown) ends
            // unknown, while AND(yes, unknown, no) returns no at the third operand.
            Truth result = decisive == Truth::no ? Truth::yes : Truth::no;
            for (const auto& operand : node.operands) {
                const Truth t = evaluate(object, *operand);
                if (t == decisive) {
                    return decisive;
                }
                if (t == Truth::unknown) {
                    result = Truth::unknown;
                }
            }
            return result;
        }
        case Predicate::Kind::negation: {
            Truth t = evaluate(object, *node.operands.front());
            // NOT keeps unknown unknown, as SQL does.
            return t == Truth::unknown ? t : (t == Truth::yes ? Truth::no : Truth::yes);
        }
        case Predicate::Kind::comparison:
            break;
    }
    // Every step but the last follows a to-one link; a missing link makes the answer unknown, as
    // the SQL subquery would find no row.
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
    // When the last step names a relationship, the comparison is between objects: a null or absent
    // object means a test of whether the link is set.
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
            // An unset link compared with a given object is unknown, so even != does not match it,
            // as `column <> ?` on a NULL column does not in SQL.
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
    // Against null, only == and != decide, in step with the IS NULL and IS NOT NULL that
    // `compileComparison` emits; ordering against null is unknown.
    if (node.value.isNull()) {
        if (node.op == Comparison::equal) {
            return value.isNull() ? Truth::yes : Truth::no;
        }
        if (node.op == Comparison::notEqual) {
            return value.isNull() ? Truth::no : Truth::yes;
        }
        return Truth::unknown;
    }
    // A stored null compared with a present value is unknown, as in SQL.
    if (value.isNull()) {
        return Truth::unknown;
    }
    if (auto x = value.number()) {
        return compareWith(node.op, *x, *node.value.number());
    }
    if (const std::string* x = value.textPointer()) {
        // Texts compare byte by byte through `compare`, whose sign is then compared with 0.
        return compareWith(node.op, x->compare(*node.value.textPointer()), 0);
    }
    return compareWith(node.op, compareValues(value, node.value), 0);
}

// `keys` pairs an attribute index with its direction; the first key that differs decides.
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

// With no predicate every object matches; an unknown answer does not match.
bool matches(const FetchRequest& request, const Object* o) {
    return !request.predicate || evaluate(o, request.predicate->node()) == Truth::yes;
}

}  // namespace

// Builds the SQL for `node.path` from `step` on, recursing once per relationship step and
// appending parameters in the order their placeholders appear. For a path {a, b} with the link
// kept on this side, the result is `"a" IN (SELECT "id" FROM <destination> WHERE "b" = ?)`.
std::string Context::compileComparison(const Entity& entity, const Predicate::Node& node, std::size_t step,
                                       CompiledPredicate& out) const {
    const std::string& name = node.path[step];
    if (step + 1 < node.path.size()) {
        auto index = entity.relationshipIndex(name);
        assert(index && "no such relationship in the key path");
        const Relationship& r = entity.relationship(*index);
        assert(!r.toMany && "key paths follow to-one relationships");
        // Tells the caller that pending changes to other objects can change which rows match.
        out.followsRelationships = true;
        const auto& destination = store_->layout(*r.destination);
        std::string inner = compileComparison(*r.destination, node, step + 1, out);
        if (r.stored) {
            return quoted(r.name) + " IN (SELECT \"id\" FROM " + destination.table + " WHERE " + inner + ")";
        }
        // The link is kept on the destination side, so the subquery selects the inverse's link
        // column from the destination rows that match, which yields the ids of this entity's rows.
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
            // The SQL `0` is false, so == matches no row in the file; every stored link points at
            // some saved row, so != becomes IS NOT NULL.
            if (id == 0) {
                // A new object is in no row yet; only objects in memory can point to it.
                return node.op == Comparison::equal ? "0" : column + " IS NOT NULL";
            }
            // The row id is bound as an integer rather than as a Value.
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
    // `= NULL` never holds in SQL, so comparisons with null become IS NULL and IS NOT NULL; any
    // other operator binds a null and matches nothing, as `evaluate` answers unknown.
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

// Appends to `out.sql`; AND and OR groups are parenthesised, so nested operands keep their
// grouping, and NOT wraps its single operand.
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

// A trailing row id makes the order total, so that LIMIT and the in-memory resort agree; [date
// descending] gives `"date" DESC, "id" ASC`.
std::string Context::orderBy([[maybe_unused]] const Entity& entity, const std::vector<SortDescriptor>& descriptors) {
    std::string order;
    for (const auto& d : descriptors) {
        assert(entity.attributeIndex(d.key) && "sort descriptors name attributes");
        order += quoted(d.key) + (d.ascending ? " ASC, " : " DESC, ");
    }
    return order + "\"id\" ASC";
}

// Returns the next free parameter number, so that the caller can bind LIMIT after the predicate's
// parameters.
int Context::bindParameters(Statement& st, const CompiledPredicate& where) {
    int parameter = 1;
    for (const auto& p : where.parameters) {
        if (p.rowId) {
            st.bindInt64(parameter++, *p.rowId);
        } else {
            st.bind(parameter++, p.value);
        }
    }
    return parameter;
}

core::Result<std::vector<Object*>> Context::fetchStoredRows(const Entity& entity, const FetchRequest& request,
                                                            const CompiledPredicate& where, bool pathDirty) {
    std::vector<Object*> rows;
    const auto& layout = store_->layout(entity);
    // An entity without a table has no saved rows: the result is empty, not an error.
    if (!layout.hasTable) {
        return rows;
    }
    // Changed and deleted rows are judged in memory: a limited read takes that many more.
    std::size_t dropouts = 0;
    // Counts the rows of this entity that may be read and then dropped: with limit 10 and 3 such
    // rows, the read asks for 13.
    for (const auto& o : updated_) {
        dropouts += &o->entity() == &entity ? 1 : 0;
    }
    for (const auto& o : deleted_) {
        dropouts += &o->entity() == &entity ? 1 : 0;
    }
    std::string sql = "SELECT " + layout.columns + " FROM " + layout.table;
    if (!where.sql.empty()) {
        sql += " WHERE " + where.sql;
    }
    sql += " ORDER BY " + orderBy(entity, request.sortDescriptors);
    // When the path is dirty, any row may drop out after the read, so no limit bounds the read.
    const bool limited = request.fetchLimit != 0 && !pathDirty;
    if (limited) {
        sql += " LIMIT ?";
    }
    Statement st = store_->prepare(sql);
    if (!st.valid()) {
        return store_->lastError("cannot prepare a fetch of " + entity.name());
    }
    const int parameter = bindParameters(st, where);
    if (limited) {
        st.bindInt64(parameter, static_cast<std::int64_t>(request.fetchLimit + dropouts));
    }
    ++queryCount_;
    rows.reserve(64);
    while (st.step()) {
        // Returns the identity-map object, so a row already known yields the same object with its
        // pending state.
        Object* o = materialize(entity, layout, st);
        if (o->isDeleted() || (o->isUpdated() && !pathDirty)) {
            continue;  // deleted rows are hidden; changed ones are judged in memory below
        }
        rows.push_back(o);
    }
    if (st.failed()) {
        return store_->lastError("cannot fetch " + entity.name());
    }
    // The SQL judged the saved values of related objects; each row is judged again on the values
    // in memory.
    if (pathDirty) {
        rows.erase(std::remove_if(rows.begin(), rows.end(), [&](Object* o) { return !matches(request, o); }),
                   rows.end());
    }
    return rows;
}

void Context::addUnsavedMatches(const Entity& entity, const FetchRequest& request, bool pathDirty,
                                std::vector<Object*>& rows) const {
    std::vector<Object*> extra;
    for (const auto& o : inserted_) {
        if (&o->entity() == &entity && matches(request, o.get())) {
            extra.push_back(o.get());
        }
    }
    // Changed objects skipped by `fetchStoredRows` come back here if they still match with their
    // unsaved values; deleted ones stay out.
    for (const auto& o : updated_) {
        if (&o->entity() == &entity && !o->isDeleted() && matches(request, o.get())) {
            extra.push_back(o.get());
        }
    }
    if (pathDirty) {
        // The objects to judge are taken first: judging one follows its key path, which can read objects of this
        // very entity into the map (a person's mentor is a person), and the map's storage may move under a walk.
        std::unordered_set<Object*> seen(rows.begin(), rows.end());
        std::vector<Object*> unchanged;
        // Objects already in the identity map that the query did not return may match now through
        // a changed related object, so they are judged too.
        maps_[entity.index()].forEach([&](Object* o) {
            if (!o->isDeleted() && !o->isUpdated() && seen.count(o) == 0) {
                unchanged.push_back(o);
            }
        });
        for (Object* o : unchanged) {
            if (matches(request, o)) {
                extra.push_back(o);
            }
        }
    }
    // With nothing added, the rows keep the order of the SQL.
    if (extra.empty()) {
        return;
    }
    std::vector<std::pair<std::size_t, bool>> sortKeys;
    for (const auto& d : request.sortDescriptors) {
        // The sort names were asserted to be attributes by `orderBy`, which ran first during the
        // read.
        sortKeys.emplace_back(*entity.attributeIndex(d.key), d.ascending);
    }
    rows.insert(rows.end(), extra.begin(), extra.end());
    // The same keys and the row-id tie-break as the ORDER BY, with `compareValues` ordering as the
    // database does, put saved rows back in the order SQL gave them.
    std::stable_sort(rows.begin(), rows.end(),
                     [&](const Object* a, const Object* b) { return sortsBefore(a, b, sortKeys); });
}

core::Result<std::vector<ObjectPtr>> Context::fetch(const FetchRequest& request) {
    assertOnQueue();
    const Entity* entity = model_->entity(request.entityName);
    assert(entity != nullptr && "no such entity in the model");
    // A context whose store failed to open answers every fetch with the load error.
    if (store_ == nullptr) {
        return unavailableError();
    }
    CompiledPredicate where;
    if (request.predicate) {
        compile(*entity, request.predicate->node(), where);
    }
    const bool anyPending = !inserted_.empty() || !updated_.empty() || !deleted_.empty();
    // A change to a related object can make a row match (or stop matching) though the row itself is unchanged.
    const bool pathDirty = where.followsRelationships && anyPending;
    auto stored = fetchStoredRows(*entity, request, where, pathDirty);
    if (!stored) {
        return stored.error();
    }
    std::vector<Object*>& rows = stored.value();
    addUnsavedMatches(*entity, request, pathDirty, rows);
    // The limit is applied only after the merge, because the read may have taken extra rows to
    // cover those judged in memory.
    if (request.fetchLimit != 0 && rows.size() > request.fetchLimit) {
        rows.resize(request.fetchLimit);
    }
    // Prefetching runs on the final, trimmed rows only.
    for (const auto& path : request.prefetch) {
        prefetch(*entity, rows, path);
    }
    std::vector<ObjectPtr> result;
    result.reserve(rows.size());
    for (Object* o : rows) {
        // The identity map owns the objects; each result shares that ownership.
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
    // The positions of the attributes in the entity; a row lists its values in the order the
    // caller named them.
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
        // The fallback reads the values off the fetched objects, in `fetch`'s order.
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
        // Attribute columns sit one past their attribute index in `columnNames`.
        sql += (k != 0 ? ", " : "") + layout.columnNames[indexes[k] + 1];
    }
    // With no attributes named, the row id is selected so the SELECT stays valid, giving one empty
    // row per match.
    if (indexes.empty()) {
        sql += "\"id\"";
    }
    sql += " FROM " + layout.table;
    if (!where.sql.empty()) {
        sql += " WHERE " + where.sql;
    }
    sql += " ORDER BY " + orderBy(*entity, request.sortDescriptors);
    // No changes of this entity are pending on this path, so the limit needs no extra rows.
    if (request.fetchLimit != 0) {
        sql += " LIMIT ?";
    }
    Statement st = store_->prepare(sql);
    if (!st.valid()) {
        return store_->lastError("cannot prepare a fetch of " + entity->name());
    }
    const int parameter = bindParameters(st, where);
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
            // A null read from the file is given back as the attribute's default value.
            row.push_back(v.isNull() ? all[indexes[k]].defaultValue : std::move(v));
        }
    }
    if (st.failed()) {
        return store_->lastError("cannot fetch " + entity->name());
    }
    return rows;
}

}  // namespace store
