#pragma once

#include <cassert>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "core/Error.h"

namespace core {

// A value, or the error that kept it from being made. Every layer returns expected failures this way (a
// `Result<void>` for an operation with no value); nothing throws across layers. Reading the value of a failed
// result, or the error of a successful one, is a programming error and asserts.
//
//     core::Result<Recording> loaded = Recording::loadReplay(file);
//     if (!loaded) return loaded.error();
//     play(*loaded);
template <class T>
class [[nodiscard]] Result {
    static_assert(!std::is_same_v<std::remove_cv_t<T>, Error>, "a result holds a value or an error, not both");
    static_assert(!std::is_reference_v<T>, "a result holds its value");

public:
    using value_type = T;

    Result(const T& value) : state_(std::in_place_index<0>, value) {}          // NOLINT(google-explicit-constructor)
    Result(T&& value) : state_(std::in_place_index<0>, std::move(value)) {}    // NOLINT(google-explicit-constructor)
    Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}  // NOLINT(google-explicit-constructor)
    // From anything the value can be made of (a derived pointer, a string literal ...).
    template <class U>
    requires(std::is_constructible_v<T, U&&> && !std::is_same_v<std::remove_cvref_t<U>, T> &&
             !std::is_same_v<std::remove_cvref_t<U>, Error> && !std::is_same_v<std::remove_cvref_t<U>, Result>)
        Result(U&& value)
        : state_(std::in_place_index<0>, std::forward<U>(value)) {}  // NOLINT(google-explicit-constructor)

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & {
        assert(ok() && "the value of a failed result");
        return std::get<0>(state_);
    }
    const T& value() const& {
        assert(ok() && "the value of a failed result");
        return std::get<0>(state_);
    }
    T&& value() && {
        assert(ok() && "the value of a failed result");
        return std::get<0>(std::move(state_));
    }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    // The value, or `fallback` when it failed.
    template <class U>
    T valueOr(U&& fallback) const& {
        return ok() ? std::get<0>(state_) : static_cast<T>(std::forward<U>(fallback));
    }

    const Error& error() const {
        assert(!ok() && "the error of a successful result");
        return std::get<1>(state_);
    }
    // The error when it failed; nothing when it succeeded.
    std::optional<Error> failure() const { return ok() ? std::nullopt : std::optional<Error>(std::get<1>(state_)); }

private:
    std::variant<T, Error> state_;
};

// Success, or the error of a failure.
template <>
class [[nodiscard]] Result<void> {
public:
    using value_type = void;

    Result() = default;
    Result(Error error) : error_(std::move(error)) {}  // NOLINT(google-explicit-constructor)

    static Result success() { return {}; }

    bool ok() const { return !error_.has_value(); }
    explicit operator bool() const { return ok(); }
    const Error& error() const {
        assert(!ok() && "the error of a successful result");
        return *error_;
    }
    const std::optional<Error>& failure() const { return error_; }

private:
    std::optional<Error> error_;
};

}  // namespace core
