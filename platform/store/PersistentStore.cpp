/*
 * Opens a model's SQLite file, checks its schema against the model and adds missing tables,
 * columns and indexes. open runs in order openFile, readLayouts and, for a writable incomplete
 * file, migrate and then readLayouts again. readLayouts records per entity which columns exist and
 * builds the select list the context reads rows with. prepare hands out cached statements, each
 * marked in use while leased.
 */
#include "PersistentStore.h"

#include <sqlite3.h>

#include <cmath>
#include <set>

namespace store {
namespace {

// Column type per attribute type: booleans and 32-bit integers as INTEGER, floats and dates as
// REAL, text and text lists as TEXT, binary as BLOB.
const char* columnType(AttributeType type) {
    switch (type) {
        case AttributeType::boolean:
        case AttributeType::integer32:
            return "INTEGER";
        case AttributeType::float32:
        case AttributeType::date:
            return "REAL";
        case AttributeType::text:
        case AttributeType::textList:
            return "TEXT";
        case AttributeType::binary:
            return "BLOB";
    }
    return "";
}

}  // namespace

// Doubles each embedded double quote, as SQL requires: a"b becomes "a""b".
std::string quoted(const std::string& identifier) {
    std::string out = "\"";
    for (char c : identifier) {
        if (c == '"') {
            out += '"';
        }
        out += c;
    }
    out += '"';
    return out;
}

PersistentStore::PersistentStore(std::shared_ptr<const Model> model, std::filesystem::path path, StoreOptions options)
    : model_(std::move(model)), path_(std::move(path)), options_(options) {}

// Cached statements are finalized before the connection is closed.
PersistentStore::~PersistentStore() {
    for (auto& [sql, cached] : cache_) {
        sqlite3_finalize(cached->statement);
    }
    cache_.clear();
    if (db_ != nullptr) {
        sqlite3_close_v2(db_);
    }
}

core::Result<std::unique_ptr<PersistentStore>> PersistentStore::open(std::shared_ptr<const Model> model,
                                                                     const std::filesystem::path& path,
                                                                     StoreOptions options) {
    std::unique_ptr<PersistentStore> store(new PersistentStore(std::move(model), path, options));
    if (auto r = store->openFile(); !r) {
        return r.error();
    }
    if (auto r = store->readLayouts(); !r) {
        return r.error();
    }
    if (!options.readOnly) {
        // Complete only if the file's version is at least the model's and every table has every
        // column. Example: file 3, model 4 gives incomplete, so migrate. File 5, model 4, with
        // columns missing is refused. File 5 with every column is left as it is.
        bool complete = store->fileVersion_ >= store->model_->version();
        for (const auto& layout : store->layouts_) {
            complete = complete && layout.complete;
        }
        if (!complete && store->fileVersion_ > store->model_->version()) {
            // A later version wrote this file and its schema lacks what this one reads: changing it could break
            // it for that version, so it is refused and left as it is.
            core::Error e = makeError(ErrorCode::newerFile,
                                      "the store file has schema version " + std::to_string(store->fileVersion_) +
                                          ", newer than this app's " + std::to_string(store->model_->version()) +
                                          ", and lacks tables or columns this version needs");
            e.userInfo["path"] = path.string();
            return e;
        }
        // After migrate the layouts are read again so they list the new columns instead of NULL.
        if (!complete) {
            if (auto r = store->migrate(); !r) {
                return r.error();
            }
            if (auto r = store->readLayouts(); !r) {
                return r.error();
            }
        }
    }
    return store;
}

// Without a connection handle the code is SQLITE_CANTOPEN and the message says so.
core::Error PersistentStore::lastError(const std::string& what) const {
    core::Error e;
    e.domain = sqliteErrorDomain;
    e.code = db_ != nullptr ? sqlite3_extended_errcode(db_) : SQLITE_CANTOPEN;
    e.localizedDescription = what + ": " + (db_ != nullptr ? sqlite3_errmsg(db_) : "cannot open");
    e.failureReason = sqlite3_errstr(static_cast<int>(e.code));
    e.userInfo["path"] = path_.string();
    return e;
}

core::Result<void> PersistentStore::openFile() {
    const int flags = options_.readOnly ? SQLITE_OPEN_READONLY : (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    // NOMUTEX leaves serializing use of this connection to its caller.
    if (sqlite3_open_v2(path_.c_str(), &db_, flags | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        return lastError("cannot open the store file");
    }
    sqlite3_extended_result_codes(db_, 1);
    // Seconds to milliseconds, rounded: 5.0 gives 5000, 0.0004 gives 0.
    sqlite3_busy_timeout(db_, static_cast<int>(std::lround(options_.busyTimeoutSeconds * 1000.0)));
    // A read-only connection cannot change the journal mode, so only writers switch to WAL.
    if (!options_.readOnly) {
        Statement wal = prepare("PRAGMA journal_mode=WAL");
        if (!wal.valid()) {
            return lastError("cannot read the store file");
        }
        if (!wal.step()) {
            return lastError("cannot switch the store file to write-ahead logging");
        }
    }
    Statement version = prepare("PRAGMA user_version");
    if (!version.valid() || !version.step()) {
        return lastError("cannot read the store file");
    }
    // user_version is 0 in a new file.
    fileVersion_ = static_cast<int>(version.int64(0));
    // The file must be a database whose tables this model can read: probe the schema.
    Statement schema = prepare("SELECT count(*) FROM sqlite_master");
    if (!schema.valid() || !schema.step()) {
        return lastError("cannot read the store file");
    }
    return {};
}

core::Result<void> PersistentStore::readLayouts() {
    layouts_.clear();
    for (const auto& entityPtr : model_->entities()) {
        const Entity& entity = *entityPtr;
        Layout layout;
        layout.table = quoted(entity.name());
        std::set<std::string> present;
        {
            Statement info = prepare("SELECT name FROM pragma_table_info(?)");
            if (!info.valid()) {
                return lastError("cannot read the store schema");
            }
            info.bind(1, Value(entity.name()));
            while (info.step()) {
                present.insert(*info.value(0, AttributeType::text).text());
            }
            if (info.failed()) {
                return lastError("cannot read the store schema");
            }
        }
        // A table counts as present only if it has an id column.
        layout.hasTable = present.count("id") != 0;
        layout.complete = true;
        auto add = [&](const std::string& name) {
            const std::string q = quoted(name);
            layout.complete = layout.complete && present.count(name) != 0;
            if (!layout.columns.empty()) {
                layout.columns += ", ";
            }
            // Example: attributes a and b with b missing give the select list "id", "a", NULL.
            layout.columns += present.count(name) != 0 ? q : std::string("NULL");
            layout.columnNames.push_back(q);
        };
        add("id");
        for (const auto& a : entity.attributes()) {
            add(a.name);
        }
        layout.relationshipColumn.assign(entity.relationships().size(), -1);
        for (std::size_t i = 0; i < entity.relationships().size(); ++i) {
            const auto& r = entity.relationship(i);
            if (r.stored) {
                // The position the next add gives the column: with id and three attributes, the
                // first stored relationship is column 4.
                layout.relationshipColumn[i] = static_cast<int>(layout.columnNames.size());
                add(r.name);
            }
        }
        layouts_.push_back(std::move(layout));
    }
    return {};
}

// All changes run in one BEGIN IMMEDIATE transaction, so any failure rolls back and leaves the old
// schema.
core::Result<void> PersistentStore::migrate() {
    if (auto r = execute("BEGIN IMMEDIATE"); !r) {
        return r;
    }
    auto fail = [&](const std::string& what) {
        core::Error e = lastError(what);
        (void)execute("ROLLBACK");  // the error worth reporting is the first one
        return e;
    };
    for (const auto& entityPtr : model_->entities()) {
        const Entity& entity = *entityPtr;
        // Uses the layouts readLayouts built before this call; they are indexed by entity index.
        const Layout& layout = layouts_[entity.index()];
        const std::string table = quoted(entity.name());
        if (!layout.hasTable) {
            if (!execute("CREATE TABLE " + table + " (\"id\" INTEGER PRIMARY KEY)")) {
                return fail("cannot create a table");
            }
        }
        // The column names are read again because CREATE TABLE may just have added the id column.
        std::set<std::string> present;
        {
            Statement info = prepare("SELECT name FROM pragma_table_info(?)");
            info.bind(1, Value(entity.name()));
            while (info.step()) {
                present.insert(*info.value(0, AttributeType::text).text());
            }
        }
        auto addColumn = [&](const std::string& name, const char* type) {
            if (present.count(name) != 0) {
                return true;
            }
            return execute("ALTER TABLE " + table + " ADD COLUMN " + quoted(name) + " " + type).ok();
        };
        for (const auto& a : entity.attributes()) {
            if (!addColumn(a.name, columnType(a.type))) {
                return fail("cannot add a column");
            }
            // An index is named entity_attribute and created only if absent, so running again adds
            // nothing.
            if (a.indexed && !execute("CREATE INDEX IF NOT EXISTS " + quoted(entity.name() + "_" + a.name) + " ON " +
                                      table + " (" + quoted(a.name) + ")")) {
                return fail("cannot create an index");
            }
        }
        for (const auto& r : entity.relationships()) {
            if (!r.stored) {
                continue;
            }
            if (!addColumn(r.name, "INTEGER")) {
                return fail("cannot add a column");
            }
            // Each stored relationship column gets an index of the same form.
            if (!execute("CREATE INDEX IF NOT EXISTS " + quoted(entity.name() + "_" + r.name) + " ON " + table + " (" +
                         quoted(r.name) + ")")) {
                return fail("cannot create an index");
            }
        }
    }
    // The stored version is only raised, never lowered.
    if (fileVersion_ < model_->version()) {
        // The version is the model's own constant, not outside input.
        if (!execute("PRAGMA user_version = " + std::to_string(model_->version()))) {
            return fail("cannot write the schema version");
        }
    }
    if (!execute("COMMIT")) {
        return fail("cannot commit the migration");
    }
    return {};
}

// The cache is keyed by the exact SQL text. A cached statement already leased is not shared: a
// nested caller gets a fresh statement, prepared but not cached.
Statement PersistentStore::prepare(const std::string& sql) {
    auto it = cache_.find(sql);
    if (it != cache_.end() && !it->second->inUse) {
        it->second->inUse = true;
        return Statement(it->second->statement, &it->second->inUse);
    }
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &statement,
                           nullptr) != SQLITE_OK) {
        // On failure an invalid Statement is returned; callers check valid() and read the cause
        // from lastError.
        sqlite3_finalize(statement);
        return Statement();
    }
    if (it != cache_.end()) {
        // The cached one is leased (a nested use): this one lives only for the caller.
        return Statement(statement, nullptr);
    }
    // The flag lives in a heap-allocated Cached, so the pointer handed out stays valid while the
    // map grows.
    auto cached = std::make_unique<Cached>();
    cached->statement = statement;
    cached->inUse = true;
    bool* inUse = &cached->inUse;
    cache_.emplace(sql, std::move(cached));
    return Statement(statement, inUse);
}

// SQLite's own message text is freed unused; the error is built from the connection's last error
// by lastError.
core::Result<void> PersistentStore::execute(const std::string& sql) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        core::Error e = lastError("statement failed");
        sqlite3_free(message);
        return e;
    }
    return {};
}

}  // namespace store
