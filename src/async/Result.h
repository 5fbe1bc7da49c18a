#pragma once

#include <expected>
#include <type_traits>
#include <utility>

// std::expected for the value of a coroutine. GCC 12's std::expected declares an
// unconstrained comparison as a hidden friend; when std::expected is the value type of a
// QCoro::Task, that friend is found for the Task's own coroutine-handle checks and fails to
// compile. Holding the std::expected as a member keeps it out of the promise's type, so a
// Task<Result<T, E>> compiles, and the call site reads as with std::expected itself.
template <typename T, typename E>
class Result {
public:
    using Expected = std::expected<T, E>;

    Result() requires std::is_default_constructible_v<Expected>
    = default;
    Result(Expected value) : value_(std::move(value)) {}
    template <typename U>
    requires std::is_constructible_v<Expected, U&&> &&
        (!std::is_same_v<std::remove_cvref_t<U>, Result>)&&(!std::is_same_v<std::remove_cvref_t<U>, Expected>)
            Result(U&& value)
        : value_(std::forward<U>(value)) {}

    explicit operator bool() const { return value_.has_value(); }
    bool has_value() const { return value_.has_value(); }
    decltype(auto) operator*() & { return *value_; }
    decltype(auto) operator*() const& { return *value_; }
    decltype(auto) operator*() && { return *std::move(value_); }
    auto operator->() { return value_.operator->(); }
    auto operator->() const { return value_.operator->(); }
    const E& error() const& { return value_.error(); }
    template <typename U>
    T value_or(U&& fallback) const& {
        return value_.value_or(std::forward<U>(fallback));
    }

    const Expected& expected() const& { return value_; }
    Expected&& expected() && { return std::move(value_); }

private:
    Expected value_;
};
