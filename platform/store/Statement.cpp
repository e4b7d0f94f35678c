/*
 * Wraps one prepared SQLite statement: store Values are bound to parameters by index, rows are
 * stepped through, and columns are read back as Values of a type the caller names. Booleans and
 * 32-bit integers travel as SQLite integers, floats and dates as doubles, and text lists as a JSON
 * array in text. A leased statement (`inUse_` set) is handed back to its cache on destruction, and
 * an owned one is finalized. Moves null the source, so only one object releases a statement.
 */
#include "Statement.h"

#include <sqlite3.h>

#include <nlohmann/json.hpp>
#include <utility>

namespace store {

Statement::Statement(sqlite3_stmt* statement, bool* inUse) : statement_(statement), inUse_(inUse) {}

Statement::~Statement() {
    if (statement_ == nullptr) {
        return;
    }
    // A leased statement is rewound and its bindings cleared before its flag is lowered, so the
    // next lease starts with no leftover row or parameter.
    if (inUse_ != nullptr) {
        sqlite3_reset(statement_);
        sqlite3_clear_bindings(statement_);
        *inUse_ = false;
    } else {
        sqlite3_finalize(statement_);
    }
}

Statement::Statement(Statement&& other) noexcept
    : statement_(std::exchange(other.statement_, nullptr)),
      inUse_(std::exchange(other.inUse_, nullptr)),
      failed_(other.failed_),
      result_(other.result_) {}

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        // `dying` takes over the statement this object held and releases it (reset or finalize)
        // when the block ends, after the new one is in place.
        Statement dying(std::move(*this));
        statement_ = std::exchange(other.statement_, nullptr);
        inUse_ = std::exchange(other.inUse_, nullptr);
        failed_ = other.failed_;
        result_ = other.result_;
    }
    return *this;
}

void Statement::bind(int index, const Value& value) {
    // A null value binds SQL NULL whatever the attribute's type.
    if (value.isNull()) {
        sqlite3_bind_null(statement_, index);
        return;
    }
    switch (*value.type()) {
        case AttributeType::boolean:
            sqlite3_bind_int(statement_, index, *value.boolean() ? 1 : 0);
            break;
        case AttributeType::integer32:
            sqlite3_bind_int(statement_, index, *value.integer32());
            break;
        case AttributeType::float32:
            sqlite3_bind_double(statement_, index, static_cast<double>(*value.float32()));
            break;
        case AttributeType::date:
            // Stored as seconds since 2001 in a double; `value` turns it back with
            // `fromSecondsSince2001`.
            sqlite3_bind_double(statement_, index, value.date()->secondsSince2001());
            break;
        case AttributeType::text: {
            const std::string* text = value.textPointer();
            // SQLITE_TRANSIENT makes SQLite copy the bytes now, so the string need not outlive the
            // binding.
            sqlite3_bind_text64(statement_, index, text->data(), text->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
            break;
        }
        case AttributeType::binary: {
            // `binary()` returns a copy held only by this local, so SQLite must copy it too.
            const auto blob = *value.binary();
            sqlite3_bind_blob64(statement_, index, blob.data(), blob.size(), SQLITE_TRANSIENT);
            break;
        }
        case AttributeType::textList: {
            // Compact JSON, with invalid UTF-8 replaced rather than thrown on; {"a", "b"} binds
            // the text ["a","b"].
            const std::string text =
                nlohmann::json(*value.textList()).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
            sqlite3_bind_text64(statement_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
            break;
        }
    }
}

void Statement::bindInt64(int index, std::int64_t value) { sqlite3_bind_int64(statement_, index, value); }

void Statement::bindNull(int index) { sqlite3_bind_null(statement_, index); }

bool Statement::step() {
    // The last code is kept for `resultCode`; anything but a row or done, such as SQLITE_BUSY,
    // marks the statement failed.
    result_ = sqlite3_step(statement_);
    if (result_ == SQLITE_ROW) {
        return true;
    }
    failed_ = result_ != SQLITE_DONE;
    return false;
}

void Statement::reset() {
    sqlite3_reset(statement_);
    failed_ = false;
    result_ = 0;
}

bool Statement::isNull(int column) const { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }

std::int64_t Statement::int64(int column) const { return sqlite3_column_int64(statement_, column); }

double Statement::real(int column) const { return sqlite3_column_double(statement_, column); }

Value Statement::value(int column, AttributeType type) const {
    // The caller's `type` decides how the column is read, not SQLite's stored type; only a stored
    // NULL is checked, and it gives a null Value.
    const int stored = sqlite3_column_type(statement_, column);
    if (stored == SQLITE_NULL) {
        return {};
    }
    switch (type) {
        case AttributeType::boolean:
            return Value(sqlite3_column_int64(statement_, column) != 0);
        case AttributeType::integer32:
            return Value(static_cast<std::int32_t>(sqlite3_column_int64(statement_, column)));
        case AttributeType::float32:
            return Value(static_cast<float>(sqlite3_column_double(statement_, column)));
        case AttributeType::date:
            return Value(core::Date::fromSecondsSince2001(sqlite3_column_double(statement_, column)));
        case AttributeType::text: {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
            return Value(std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement_, column))));
        }
        case AttributeType::binary: {
            const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement_, column));
            const auto size = static_cast<std::size_t>(sqlite3_column_bytes(statement_, column));
            return Value(Blob(bytes, bytes + size));
        }
        case AttributeType::textList: {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
            const auto size = static_cast<std::size_t>(sqlite3_column_bytes(statement_, column));
            // Parsing does not throw: malformed text yields a non-array, hence a null Value. One
            // non-string item also gives null, so ["a",1] reads as null while ["a","b"] reads as a
            // two-item list.
            auto json = nlohmann::json::parse(text, text + size, nullptr, false);
            if (!json.is_array()) {
                return {};
            }
            TextList list;
            for (const auto& item : json) {
                if (!item.is_string()) {
                    return {};
                }
                list.push_back(item.get<std::string>());
            }
            return Value(std::move(list));
        }
    }
    return {};
}

}  // namespace store
