#pragma once

// Internal to the store layer: a prepared statement over the database engine, with parameters bound by index.

#include <cstdint>
#include <string>

#include "Value.h"

struct sqlite3_stmt;

namespace store {

class Statement {
public:
    Statement() = default;
    // `inUse` marks a cached statement as leased (released on destruction); null for a statement owned here.
    Statement(sqlite3_stmt* statement, bool* inUse);
    ~Statement();
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool valid() const { return statement_ != nullptr; }

    // Parameters count from 1.
    void bind(int index, const Value& value);
    void bindInt64(int index, std::int64_t value);
    void bindNull(int index);
    // One step: true for a row, false when done or failed (see `failed`).
    bool step();
    bool failed() const { return failed_; }
    int resultCode() const { return result_; }
    void reset();

    // Columns count from 0.
    bool isNull(int column) const;
    std::int64_t int64(int column) const;
    double real(int column) const;
    Value value(int column, AttributeType type) const;

private:
    sqlite3_stmt* statement_ = nullptr;
    bool* inUse_ = nullptr;
    bool failed_ = false;
    int result_ = 0;
};

}  // namespace store
