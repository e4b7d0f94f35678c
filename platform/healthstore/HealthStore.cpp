/*
 * Keeps health records in one SQLite file. `open` creates the folder and file, turns on WAL and
 * foreign keys, and creates the tables when they are missing. `Database` wraps the handle, and its
 * `Statement` class prepares, binds, steps and reads rows. Every public call runs its SQL on the
 * store's serial queue, either waiting with `sync` or posting with `async` and calling the
 * completion there, so the private helpers assume they are already on it. Write paths check the
 * permission answers in the authorization table first, and multi-row writes go through `begin`,
 * `commit` and `rollback` so that a failure leaves none of their rows behind.
 */
#include "healthstore/HealthStore.h"

#include <sqlite3.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <system_error>
#include <utility>

#include "core/Container.h"
#include "core/NotificationCenter.h"
#include "healthstore/WorkoutBuilder.h"

namespace healthstore {

// Every error of this layer carries `Store::kErrorDomain`, so callers can tell it apart from other
// domains by domain plus code.
core::Error makeError(long long code, std::string description) {
    return core::Error::make(Store::kErrorDomain, code, std::move(description));
}

namespace {

// Runs on every open, and `IF NOT EXISTS` makes it do nothing on an existing file. Times are REAL
// seconds since 2001, taken from `core::Date`. `samples.workout` cascades on delete, which works
// only because `open` turns `foreign_keys` on, so deleting a workout also drops its samples.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS authorization (
    source TEXT NOT NULL,
    type TEXT NOT NULL,
    share INTEGER NOT NULL DEFAULT 0,
    read INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (source, type)
);
CREATE TABLE IF NOT EXISTS characteristics (
    type TEXT PRIMARY KEY NOT NULL,
    value TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS workouts (
    id INTEGER PRIMARY KEY,
    activity INTEGER NOT NULL,
    start REAL NOT NULL,
    end REAL NOT NULL,
    source TEXT NOT NULL,
    device TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS workouts_start ON workouts (start);
CREATE TABLE IF NOT EXISTS samples (
    id INTEGER PRIMARY KEY,
    type TEXT NOT NULL,
    value REAL NOT NULL,
    start REAL NOT NULL,
    end REAL NOT NULL,
    source TEXT NOT NULL,
    workout INTEGER REFERENCES workouts (id) ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS samples_type_start ON samples (type, start);
CREATE INDEX IF NOT EXISTS samples_workout ON samples (workout);
)sql";

// The unit each quantity type is stored in.
Unit storedUnit(ObjectType type) {
    // Values are converted to this unit before they go into `samples.value` and are read back with
    // the same unit, so existing files depend on this mapping staying the same; every type not
    // named here falls to kilocalories.
    switch (type) {
        case ObjectType::height:
            return Unit::meter;
        case ObjectType::bodyMass:
            return Unit::kilogram;
        case ObjectType::heartRate:
            return Unit::countPerMinute;
        default:
            return Unit::kilocalorie;
    }
}

// Read answers as kept: 0 not asked, 1 denied, 2 allowed.
constexpr int kReadAllowed = 2;
// The share column stores the `AuthorizationStatus` value itself instead. A missing row reads as
// not asked for both columns.
constexpr int kReadDenied = 1;

}  // namespace

// The open database with prepared-statement helpers. Used on the store's queue only.
struct Store::Database {
    // The connection is opened with `NOMUTEX`, so every use must stay on the store's serial queue.
    sqlite3* db = nullptr;

    // `sqlite3_close_v2` puts off the real close until any statements still alive are finalized.
    ~Database() {
        if (db) sqlite3_close_v2(db);
    }

    // Prepares on construction and finalizes on destruction, so a `Statement` must not outlive its
    // `Database`. `ok_` stays false from the first failed prepare or bind onward: later binds do
    // nothing and `step` reports `SQLITE_ERROR`, so a chain of binds needs only the one check at
    // `step`.
    class Statement {
    public:
        // A length of -1 makes SQLite read the SQL up to its terminating NUL.
        Statement(sqlite3* db, const char* sql) { ok_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) == SQLITE_OK; }
        ~Statement() { sqlite3_finalize(stmt_); }
        Statement(const Statement&) = delete;
        Statement& operator=(const Statement&) = delete;
        bool ok() const { return ok_; }
        Statement& bind(int index, double value) {
            ok_ = ok_ && sqlite3_bind_double(stmt_, index, value) == SQLITE_OK;
            return *this;
        }
        Statement& bind(int index, std::int64_t value) {
            ok_ = ok_ && sqlite3_bind_int64(stmt_, index, value) == SQLITE_OK;
            return *this;
        }
        Statement& bind(int index, std::string_view value) {
            // `SQLITE_TRANSIENT` makes SQLite copy the bytes, so the view may point at a temporary
            // string that dies right after this call.
            ok_ = ok_ && sqlite3_bind_text(stmt_, index, value.data(), static_cast<int>(value.size()),
                                           SQLITE_TRANSIENT) == SQLITE_OK;
            return *this;
        }
        Statement& bindNull(int index) {
            ok_ = ok_ && sqlite3_bind_null(stmt_, index) == SQLITE_OK;
            return *this;
        }
        // SQLITE_ROW, SQLITE_DONE or an error code.
        int step() { return ok_ ? sqlite3_step(stmt_) : SQLITE_ERROR; }
        double real(int column) const { return sqlite3_column_double(stmt_, column); }
        std::int64_t integer(int column) const { return sqlite3_column_int64(stmt_, column); }
        // A SQL NULL comes back as a null pointer and becomes an empty string. The length comes
        // from `sqlite3_column_bytes`, called after the text so that it measures the returned
        // text, and embedded NULs survive.
        std::string text(int column) const {
            const auto* bytes = sqlite3_column_text(stmt_, column);
            return bytes ? std::string(reinterpret_cast<const char*>(bytes),
                                       static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)))
                         : std::string();
        }
        // Only meaningful while `step` has the statement on a row.
        bool isNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

    private:
        sqlite3_stmt* stmt_ = nullptr;
        bool ok_ = false;
    };

    // Runs one or more semicolon-separated statements. `nodiscard` makes every caller look at the
    // outcome.
    [[nodiscard]] bool exec(const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }
    // Appends SQLite's latest message for this connection, so it must be built right after the
    // failing call, before another call replaces that message.
    core::Error error(std::string what) const {
        return makeError(kDatabase, std::move(what) + ": " + (db ? sqlite3_errmsg(db) : "no database"));
    }

    // Every transaction goes through these three, and each answer is looked at.
    std::optional<core::Error> begin(const std::string& what) {
        // `IMMEDIATE` takes the write lock at once, so a busy database fails here, after the busy
        // timeout, rather than halfway through the writes.
        if (exec("BEGIN IMMEDIATE")) return std::nullopt;
        return error(what);
    }
    // Undoes the open transaction; `failure` is what went wrong, told with the undo's own failure if it had one.
    core::Error rollback(core::Error failure) {
        // A failed `ROLLBACK` is reported only while a transaction is still open. If autocommit is
        // back on, the earlier error already ended the transaction and nothing remains to undo.
        if (!exec("ROLLBACK") && !sqlite3_get_autocommit(db)) {
            failure.localizedDescription += "; the change could not be undone: " + std::string(sqlite3_errmsg(db));
        }
        return failure;
    }
    // Writes the open transaction; when that fails, nothing of it stays.
    std::optional<core::Error> commit(const std::string& what) {
        if (exec("COMMIT")) return std::nullopt;
        // The error is built before any rollback so that it carries the commit's own message.
        core::Error failure = error(what);
        // A commit that failed may leave the transaction open (a busy database) or end it (a refused commit).
        if (!sqlite3_get_autocommit(db)) return rollback(std::move(failure));
        return failure;
    }
};

core::Result<std::shared_ptr<Store>> Store::open(const std::filesystem::path& file, std::string source) {
    std::error_code ignored;
    // A folder that cannot be created is not reported here; it shows up as the open below failing.
    std::filesystem::create_directories(file.parent_path(), ignored);
    auto database = std::make_unique<Database>();
    if (sqlite3_open_v2(file.c_str(), &database->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        return database->error("cannot open " + file.string());
    }
    // Waits up to 2000 ms for another connection's lock before a statement gives up with a busy
    // error.
    sqlite3_busy_timeout(database->db, 2000);
    // WAL lets readers on other connections go on while this one writes. `foreign_keys` must be
    // turned on for each connection, or the schema's cascade does nothing.
    if (!database->exec("PRAGMA journal_mode=WAL; PRAGMA foreign_keys=ON;") || !database->exec(kSchema)) {
        return database->error("cannot prepare " + file.string());
    }
    return std::shared_ptr<Store>(new Store(std::move(database), std::move(source)));
}

namespace {
// Process-wide and atomic because any thread may read or set it. Here it only feeds
// `isHealthDataAvailable`.
std::atomic<bool> healthDataAvailable{true};
}  // namespace

bool Store::isHealthDataAvailable() { return healthDataAvailable.load(); }

void Store::setHealthDataAvailable(bool available) { healthDataAvailable.store(available); }

std::filesystem::path Store::defaultFile() { return core::Container::dataFolder() / "health" / "health.sqlite"; }

// The mutex guards all three statics. The path is recomputed on every call, and the store is
// reopened when the path differs from `openedAt`. A failed open leaves the store null, so the next
// call tries again.
std::shared_ptr<Store> Store::shared() {
    static std::mutex mutex;
    static std::shared_ptr<Store> store;
    static std::filesystem::path openedAt;
    std::lock_guard lock(mutex);
    const std::filesystem::path file = defaultFile();
    if (!store || openedAt != file) {
        // This source name tags every record written through the shared store, and
        // `deleteWorkouts` compares against it.
        auto opened = open(file, "Plimset Pro");
        store = opened ? *opened : nullptr;
        openedAt = file;
    }
    return store;
}

// The queue is serial and every SQL path below runs on it, which is what makes the `NOMUTEX`
// connection usable.
Store::Store(std::unique_ptr<Database> database, std::string source)
    : db_(std::move(database)), source_(std::move(source)), queue_(dispatch::Queue::serial("healthstore")) {}

Store::~Store() = default;

void Store::setPermissionPrompt(std::shared_ptr<PermissionPrompt> prompt) {
    // Capturing by reference is fine because `sync` waits. It also places the change after any
    // queued request that reads `prompt_`.
    queue_->sync([&] { prompt_ = std::move(prompt); });
}

// ---- Permissions

AuthorizationStatus Store::shareStatus(ObjectType type) const {
    // Must run on the queue. A missing row or failed step reads as `notDetermined`, and so does
    // any stored value that matches neither answer.
    Database::Statement query(db_->db, "SELECT share FROM authorization WHERE source = ? AND type = ?");
    query.bind(1, std::string_view(source_)).bind(2, identifier(type));
    if (query.step() != SQLITE_ROW) return AuthorizationStatus::notDetermined;
    const auto value = query.integer(0);
    if (value == static_cast<int>(AuthorizationStatus::sharingAuthorized))
        return AuthorizationStatus::sharingAuthorized;
    if (value == static_cast<int>(AuthorizationStatus::sharingDenied)) return AuthorizationStatus::sharingDenied;
    return AuthorizationStatus::notDetermined;
}

// Only the stored 2 allows reading. A missing row, 0 (not asked) and 1 (denied) all read as no.
bool Store::mayRead(ObjectType type) const {
    Database::Statement query(db_->db, "SELECT read FROM authorization WHERE source = ? AND type = ?");
    query.bind(1, std::string_view(source_)).bind(2, identifier(type));
    return query.step() == SQLITE_ROW && query.integer(0) == kReadAllowed;
}

AuthorizationStatus Store::authorizationStatus(ObjectType type) const {
    AuthorizationStatus status = AuthorizationStatus::notDetermined;
    queue_->sync([&] { status = shareStatus(type); });
    return status;
}

// Maps the stored column to three states: true for the allowed value, false for the denied one,
// and empty for a missing row or any other value. The two columns use different encodings
// (`AuthorizationStatus` for share, 1/2 for read), hence the branch.
std::optional<bool> Store::decision(ObjectType type, Access access) const {
    std::optional<bool> result;
    queue_->sync([&] {
        Database::Statement query(db_->db, access == Access::share
                                               ? "SELECT share FROM authorization WHERE source = ? AND type = ?"
                                               : "SELECT read FROM authorization WHERE source = ? AND type = ?");
        query.bind(1, std::string_view(source_)).bind(2, identifier(type));
        if (query.step() != SQLITE_ROW) return;
        const auto value = query.integer(0);
        if (access == Access::share) {
            if (value == static_cast<int>(AuthorizationStatus::sharingAuthorized)) result = true;
            if (value == static_cast<int>(AuthorizationStatus::sharingDenied)) result = false;
        } else {
            if (value == kReadAllowed) result = true;
            if (value == kReadDenied) result = false;
        }
    });
    return result;
}

void Store::setDecision(ObjectType type, Access access, std::optional<bool> allowed) {
    // With none, 0 is stored. The read column treats 0 as not asked, so `requestAuthorization`
    // asks again. For example, `setDecision(t, read, true)` stores 2 and `setDecision(t, read,
    // nullopt)` stores 0.
    std::int64_t value = 0;
    if (allowed) {
        if (access == Access::share) {
            value = static_cast<std::int64_t>(*allowed ? AuthorizationStatus::sharingAuthorized
                                                       : AuthorizationStatus::sharingDenied);
        } else {
            value = *allowed ? kReadAllowed : kReadDenied;
        }
    }
    queue_->sync([&] {
        // Numbered parameters let one binding order serve both statements. The upsert touches only
        // the chosen column, so the type's other answer survives, and a new row gets the column
        // default 0 in the other column.
        Database::Statement upsert(db_->db, access == Access::share
                                                ? "INSERT INTO authorization (source, type, share) VALUES (?3, ?1, ?2) "
                                                  "ON CONFLICT (source, type) DO UPDATE SET share = ?2"
                                                : "INSERT INTO authorization (source, type, read) VALUES (?3, ?1, ?2) "
                                                  "ON CONFLICT (source, type) DO UPDATE SET read = ?2");
        upsert.bind(1, identifier(type)).bind(2, value).bind(3, std::string_view(source_));
        upsert.step();
    });
    // Posted after `sync` has returned, so observers run on the caller's thread and see the new
    // value when they read it back.
    core::NotificationCenter::defaultCenter().post(decisionDidChangeNotification, this);
}

// Works in three hops. The unanswered types are found on the queue, the prompt may answer from any
// thread, and the answer is posted back onto the queue before anything is written. `self` keeps
// the store alive while the user decides.
void Store::requestAuthorization(const TypeSet& share, const TypeSet& read, Completion completion) {
    queue_->async([self = shared_from_this(), share, read, completion = std::move(completion)]() mutable {
        PermissionRequest request;
        for (const ObjectType type : share) {
            // Only unanswered types are asked: for share whatever `shareStatus` calls
            // undetermined, for read a missing row or the 0 that `setDecision(none)` writes.
            if (self->shareStatus(type) == AuthorizationStatus::notDetermined) request.share.insert(type);
        }
        for (const ObjectType type : read) {
            Database::Statement query(self->db_->db, "SELECT read FROM authorization WHERE source = ? AND type = ?");
            query.bind(1, std::string_view(self->source_)).bind(2, identifier(type));
            if (query.step() != SQLITE_ROW || query.integer(0) == 0) request.read.insert(type);
        }
        // Nothing is left to ask, so this succeeds at once without needing a prompt.
        if (request.share.empty() && request.read.empty()) {
            completion(true, std::nullopt);
            return;
        }
        // `prompt_` is read on the queue, the same place `setPermissionPrompt` writes it.
        if (!self->prompt_) {
            completion(false, makeError(kNoPrompt, "Nobody can be asked for permission to use health records."));
            return;
        }
        // `request` is captured by value because the answer lists only the allowed types; each
        // requested type missing from the answer is recorded as denied.
        self->prompt_->ask(request, [self, request, completion = std::move(completion)](
                                        std::optional<PermissionAnswer> answer) mutable {
            self->queue_->async([self, request, answer, completion = std::move(completion)] {
                // No answer means the dialog went away. Nothing is written, so the types stay
                // unasked and the next request asks again.
                if (!answer) {
                    completion(false, makeError(kCancelled, "The permission request was cancelled."));
                    return;
                }
                auto& db = *self->db_;
                // All answers go into one transaction, so a failure partway records none of them.
                if (auto failed = db.begin("cannot keep the permissions")) {
                    completion(false, *failed);
                    return;
                }
                bool ok = true;
                for (const ObjectType type : request.share) {
                    Database::Statement upsert(db.db,
                                               "INSERT INTO authorization (source, type, share) VALUES (?3, ?1, ?2) "
                                               "ON CONFLICT (source, type) DO UPDATE SET share = ?2");
                    // Example: request.share {heartRate, bodyMass} with answer.share {heartRate}
                    // stores `sharingAuthorized` for heartRate and `sharingDenied` for bodyMass.
                    const auto status = answer->share.count(type) ? AuthorizationStatus::sharingAuthorized
                                                                  : AuthorizationStatus::sharingDenied;
                    upsert.bind(1, identifier(type))
                        .bind(2, static_cast<std::int64_t>(status))
                        .bind(3, std::string_view(self->source_));
                    // Once `ok` is false, the `&&` skips stepping the remaining statements.
                    ok = ok && upsert.step() == SQLITE_DONE;
                }
                for (const ObjectType type : request.read) {
                    Database::Statement upsert(db.db,
                                               "INSERT INTO authorization (source, type, read) VALUES (?3, ?1, ?2) "
                                               "ON CONFLICT (source, type) DO UPDATE SET read = ?2");
                    upsert.bind(1, identifier(type))
                        .bind(2, static_cast<std::int64_t>(answer->read.count(type) ? kReadAllowed : kReadDenied))
                        .bind(3, std::string_view(self->source_));
                    ok = ok && upsert.step() == SQLITE_DONE;
                }
                if (!ok) {
                    // The error is built before `ROLLBACK` runs, so it carries the failing step's
                    // message rather than the rollback's.
                    completion(false, db.rollback(db.error("cannot keep the permissions")));
                    return;
                }
                if (auto failed = db.commit("cannot keep the permissions")) {
                    completion(false, *failed);
                    return;
                }
                completion(true, std::nullopt);
            });
        });
    });
}

// ---- Characteristics

core::Result<std::optional<core::Date>> Store::dateOfBirth() const {
    // Starts as an empty optional, so a permitted read with no stored row succeeds with no date.
    // Without read leave the result is `kNotAuthorized`, whereas `latestSample` reports nothing.
    core::Result<std::optional<core::Date>> result = std::optional<core::Date>();
    queue_->sync([&] {
        if (!mayRead(ObjectType::dateOfBirth)) {
            result = makeError(kNotAuthorized, "Not authorized to read the date of birth.");
            return;
        }
        Database::Statement query(db_->db, "SELECT value FROM characteristics WHERE type = 'dateOfBirth'");
        if (query.step() == SQLITE_ROW) {
            // The value column holds seconds since 2001 as text, as `setDateOfBirth` writes it
            // with `std::to_string`.
            result = std::optional<core::Date>(core::Date::fromSecondsSince2001(std::stod(query.text(0))));
        }
    });
    return result;
}

core::Result<BiologicalSex> Store::biologicalSex() const {
    // `notSet` covers a missing row and any stored name other than the three matched below,
    // including the "notSet" name that `setBiologicalSex` writes.
    core::Result<BiologicalSex> result = BiologicalSex::notSet;
    queue_->sync([&] {
        if (!mayRead(ObjectType::biologicalSex)) {
            result = makeError(kNotAuthorized, "Not authorized to read the biological sex.");
            return;
        }
        Database::Statement query(db_->db, "SELECT value FROM characteristics WHERE type = 'biologicalSex'");
        if (query.step() != SQLITE_ROW) return;
        const std::string value = query.text(0);
        if (value == "female") result = BiologicalSex::female;
        if (value == "male") result = BiologicalSex::male;
        if (value == "other") result = BiologicalSex::other;
    });
    return result;
}

core::Result<void> Store::setDateOfBirth(std::optional<core::Date> date) {
    core::Result<void> result;
    queue_->sync([&] {
        // Neither setter checks permissions, since they are the user's own entries. None deletes
        // the row, after which `dateOfBirth` reports an empty optional.
        Database::Statement statement(db_->db, date ? "INSERT OR REPLACE INTO characteristics VALUES ('dateOfBirth', ?)"
                                                    : "DELETE FROM characteristics WHERE type = 'dateOfBirth'");
        if (date) statement.bind(1, std::to_string(date->secondsSince2001()));
        if (statement.step() != SQLITE_DONE) result = db_->error("cannot store the date of birth");
    });
    return result;
}

core::Result<void> Store::setBiologicalSex(BiologicalSex sex) {
    static constexpr const char* kNames[] = {"notSet", "female", "male", "other"};
    core::Result<void> result;
    queue_->sync([&] {
        Database::Statement statement(db_->db, "INSERT OR REPLACE INTO characteristics VALUES ('biologicalSex', ?)");
        // The enum's integer value indexes `kNames`, so the array must follow `BiologicalSex`'s
        // declaration order, and `biologicalSex` matches these same names when reading back.
        statement.bind(1, std::string_view(kNames[static_cast<int>(sex)]));
        if (statement.step() != SQLITE_DONE) result = db_->error("cannot store the biological sex");
    });
    return result;
}

// ---- Samples

core::Result<std::int64_t> Store::insertSample(const QuantitySample& sample, std::optional<std::int64_t> workout) {
    // Must run on the queue. It neither begins nor commits, so callers can use it inside their own
    // transaction, and it validates before preparing any statement.
    if (!isQuantityType(sample.type)) return makeError(kInvalidArgument, "Not a quantity type.");
    // No value, a NaN or infinite value, and a negative value are all rejected with
    // `kInvalidArgument`.
    const auto value = sample.quantity.doubleValue(storedUnit(sample.type));
    if (!value || !std::isfinite(*value) || *value < 0) {
        return makeError(kInvalidArgument, "The quantity does not fit the sample's type.");
    }
    // Written as `!(x >= 0)` so that a NaN difference is rejected too. A start equal to the end is
    // allowed.
    if (!(sample.end.secondsSince(sample.start) >= 0)) {
        return makeError(kInvalidArgument, "A sample cannot end before it starts.");
    }
    Database::Statement insert(
        db_->db, "INSERT INTO samples (type, value, start, end, source, workout) VALUES (?, ?, ?, ?, ?, ?)");
    insert.bind(1, identifier(sample.type))
        .bind(2, *value)
        .bind(3, sample.start.secondsSince2001())
        .bind(4, sample.end.secondsSince2001())
        .bind(5, std::string_view(sample.source.empty() ? source_ : sample.source));
    // Samples outside a workout get NULL, which the foreign key accepts and the cascade leaves
    // alone.
    if (workout) {
        insert.bind(6, *workout);
    } else {
        insert.bindNull(6);
    }
    if (insert.step() != SQLITE_DONE) return db_->error("cannot store a sample");
    // `last_insert_rowid` is per connection and the queue is serial, so this is the id of the
    // insert just above.
    return static_cast<std::int64_t>(sqlite3_last_insert_rowid(db_->db));
}

void Store::saveSample(QuantitySample sample, Completion completion) {
    queue_->async([self = shared_from_this(), sample = std::move(sample), completion = std::move(completion)] {
        // The check reads the stored answer on the queue, so it sees any decision that an earlier
        // queued call changed.
        if (self->shareStatus(sample.type) != AuthorizationStatus::sharingAuthorized) {
            completion(false, makeError(kNotAuthorized, "Not authorized to write this type."));
            return;
        }
        QuantitySample own = sample;
        // The caller's source is replaced, so this path only ever writes samples under the store's
        // own name.
        own.source = self->source_;
        const auto id = self->insertSample(own, std::nullopt);
        completion(id.ok(), id.failure());
    });
}

core::Result<std::int64_t> Store::addUserSample(QuantitySample sample) {
    core::Result<std::int64_t> result = std::int64_t{0};
    queue_->sync([&] {
        // Only an empty source is replaced; any other source the caller set is kept.
        if (sample.source.empty()) sample.source = "Health";
        result = insertSample(sample, std::nullopt);
    });
    return result;
}

namespace {

// Expects the column order id, type, value, start, end, source used by both sample queries. An
// unknown type name falls back to `activeEnergyBurned`, and the value is given in that type's
// stored unit.
QuantitySample readSample(const Store::Database::Statement& row) {
    QuantitySample sample;
    sample.id = row.integer(0);
    sample.type = objectType(row.text(1)).value_or(ObjectType::activeEnergyBurned);
    sample.quantity = {row.real(2), storedUnit(sample.type)};
    sample.start = core::Date::fromSecondsSince2001(row.real(3));
    sample.end = core::Date::fromSecondsSince2001(row.real(4));
    sample.source = row.text(5);
    return sample;
}

}  // namespace

void Store::latestSample(ObjectType type, core::Date before,
                         std::function<void(std::optional<QuantitySample>, std::optional<core::Error>)> completion) {
    queue_->async([self = shared_from_this(), type, before, completion = std::move(completion)] {
        // Without leave to read, the records look empty, as they would to any app the user keeps out.
        if (!isQuantityType(type) || !self->mayRead(type)) {
            completion(std::nullopt, std::nullopt);
            return;
        }
        // The filter is on `end` strictly before `before`, and the latest is picked by `start`.
        // For two samples with the same start, the higher id, the later insert, wins.
        Database::Statement query(self->db_->db,
                                  "SELECT id, type, value, start, end, source FROM samples "
                                  "WHERE type = ? AND end < ? ORDER BY start DESC, id DESC LIMIT 1");
        query.bind(1, identifier(type)).bind(2, before.secondsSince2001());
        // `SQLITE_DONE` without a row means no sample matched; any other result is a database
        // error.
        const int step = query.step();
        if (step == SQLITE_ROW) {
            completion(readSample(query), std::nullopt);
        } else if (step == SQLITE_DONE) {
            completion(std::nullopt, std::nullopt);
        } else {
            completion(std::nullopt, self->db_->error("cannot read samples"));
        }
    });
}

// Rows come in start order with id breaking ties. A step failure partway drops the rows read so
// far and returns only the error.
core::Result<std::vector<QuantitySample>> Store::samplesOfWorkout(std::int64_t workoutId) const {
    core::Result<std::vector<QuantitySample>> result = std::vector<QuantitySample>();
    queue_->sync([&] {
        Database::Statement query(db_->db,
                                  "SELECT id, type, value, start, end, source FROM samples WHERE workout = ? "
                                  "ORDER BY start, id");
        query.bind(1, workoutId);
        std::vector<QuantitySample> samples;
        int step = SQLITE_ERROR;
        while ((step = query.step()) == SQLITE_ROW) samples.push_back(readSample(query));
        if (step != SQLITE_DONE) {
            result = db_->error("cannot read samples");
        } else {
            result = std::move(samples);
        }
    });
    return result;
}

// ---- Workouts

namespace {

// Expects columns id, activity, start, end, source, device. A failure partway drops the rows
// gathered and returns `kDatabase` without SQLite's message.
core::Result<std::vector<Workout>> readWorkouts(Store::Database::Statement& query) {
    std::vector<Workout> workouts;
    int step = SQLITE_ERROR;
    while ((step = query.step()) == SQLITE_ROW) {
        Workout workout;
        workout.id = query.integer(0);
        workout.activityType = static_cast<int>(query.integer(1));
        workout.start = core::Date::fromSecondsSince2001(query.real(2));
        workout.end = core::Date::fromSecondsSince2001(query.real(3));
        workout.source = query.text(4);
        workout.device = query.text(5);
        workouts.push_back(std::move(workout));
    }
    if (step != SQLITE_DONE) return makeError(Store::kDatabase, "cannot read workouts");
    return workouts;
}

}  // namespace

void Store::workouts(core::Date start, const std::string& source,
                     std::function<void(core::Result<std::vector<Workout>>)> completion) {
    // `start` is matched with `=` on the stored REAL, so only a date with exactly the same seconds
    // value finds the workout.
    queue_->async([self = shared_from_this(), start, source, completion = std::move(completion)] {
        Database::Statement query(self->db_->db,
                                  "SELECT id, activity, start, end, source, device FROM workouts "
                                  "WHERE start = ? AND source = ? ORDER BY id");
        query.bind(1, start.secondsSince2001()).bind(2, std::string_view(source));
        completion(readWorkouts(query));
    });
}

core::Result<std::vector<Workout>> Store::allWorkouts() const {
    core::Result<std::vector<Workout>> result = std::vector<Workout>();
    queue_->sync([&] {
        Database::Statement query(db_->db,
                                  "SELECT id, activity, start, end, source, device FROM workouts ORDER BY start, id");
        result = readWorkouts(query);
    });
    return result;
}

// Ownership is checked inside the transaction, before each delete. The first foreign or unknown id
// rolls back deletions already made for earlier ids, so the call is all or nothing. An empty list
// commits an empty transaction and reports success.
void Store::deleteWorkouts(std::vector<std::int64_t> ids, std::function<void(std::optional<core::Error>)> completion) {
    queue_->async([self = shared_from_this(), ids = std::move(ids), completion = std::move(completion)] {
        auto& db = *self->db_;
        if (auto failed = db.begin("cannot delete workouts")) {
            completion(*failed);
            return;
        }
        for (const std::int64_t id : ids) {
            Database::Statement owner(db.db, "SELECT source FROM workouts WHERE id = ?");
            owner.bind(1, id);
            if (owner.step() != SQLITE_ROW || owner.text(0) != self->source_) {
                completion(db.rollback(makeError(kForeignObject, "Only workouts this app wrote can be deleted.")));
                return;
            }
            // The schema's `ON DELETE CASCADE` removes the workout's samples along with it.
            Database::Statement remove(db.db, "DELETE FROM workouts WHERE id = ?");
            remove.bind(1, id);
            if (remove.step() != SQLITE_DONE) {
                completion(db.rollback(db.error("cannot delete a workout")));
                return;
            }
        }
        completion(db.commit("cannot delete workouts"));
    });
}

// Must run on the queue. The workout row goes in first because each sample needs its id, and the
// row and samples commit together. The store's source replaces the caller's on the workout and on
// every sample, and the returned workout has its id and source filled in.
core::Result<Workout> Store::insertWorkout(Workout workout, const std::vector<QuantitySample>& samples) {
    auto& db = *db_;
    if (auto failed = db.begin("cannot write the workout")) return *failed;
    Database::Statement insert(db.db,
                               "INSERT INTO workouts (activity, start, end, source, device) VALUES (?, ?, ?, ?, ?)");
    insert.bind(1, static_cast<std::int64_t>(workout.activityType))
        .bind(2, workout.start.secondsSince2001())
        .bind(3, workout.end.secondsSince2001())
        .bind(4, std::string_view(source_))
        .bind(5, std::string_view(workout.device));
    if (insert.step() != SQLITE_DONE) return db.rollback(db.error("cannot write the workout"));
    workout.id = sqlite3_last_insert_rowid(db.db);
    workout.source = source_;
    // Taking each sample by copy lets its source be overwritten without changing the caller's
    // vector.
    for (QuantitySample sample : samples) {
        sample.source = source_;
        const auto id = insertSample(sample, workout.id);
        // A validation error from `insertSample` also rolls back, so one bad sample drops the
        // workout row as well.
        if (!id) return db.rollback(id.error());
    }
    if (auto failed = db.commit("cannot write the workout")) return *failed;
    return workout;
}

// Passes `shared_from_this`, so the builder keeps the store alive. That requires the store to be
// owned by a `shared_ptr`, as `open` always returns it.
std::shared_ptr<WorkoutBuilder> Store::makeWorkoutBuilder(int activityType, std::string device) {
    return std::make_shared<WorkoutBuilder>(shared_from_this(), activityType, std::move(device));
}

}  // namespace healthstore
