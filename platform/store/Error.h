#pragma once

#include <cassert>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace store {

// An expected failure of the store: opening, migrating, fetching or saving.
struct Error {
    std::string domain;       // "store" for the store's own checks, "store.sqlite" for the database engine
    int code = 0;             // an ErrorCode for "store", the engine's extended result code otherwise
    std::string description;  // one line, readable
    std::optional<std::string> failureReason;
    std::optional<std::string> recoverySuggestion;
    std::map<std::string, std::string> userInfo;  // e.g. "path"
};

enum ErrorCode : int {
    notLoaded = 1,  // the store file could not be opened; nothing can be read or written this session
    readOnly = 2,   // the store was opened read-only
    newerFile = 3,  // a file written by a newer schema that lacks what this version needs (refused, untouched)
    badFile = 4,    // the file is not a store of this model
};

// A value or an error.
template <class T>
class Result {
public:
    Result(T value) : state_(std::move(value)) {}      // NOLINT(google-explicit-constructor)
    Result(Error error) : state_(std::move(error)) {}  // NOLINT(google-explicit-constructor)

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() {
        assert(ok());
        return std::get<0>(state_);
    }
    const T& value() const {
        assert(ok());
        return std::get<0>(state_);
    }
    T& operator*() { return value(); }
    T* operator->() { return &value(); }
    const Error& error() const {
        assert(!ok());
        return std::get<1>(state_);
    }

private:
    std::variant<T, Error> state_;
};

// Success, or an error.
template <>
class Result<void> {
public:
    Result() = default;
    Result(Error error) : error_(std::move(error)) {}  // NOLINT(google-explicit-constructor)
    bool ok() const { return !error_.has_value(); }
    explicit operator bool() const { return ok(); }
    const Error& error() const {
        assert(!ok());
        return *error_;
    }

private:
    std::optional<Error> error_;
};

}  // namespace store
