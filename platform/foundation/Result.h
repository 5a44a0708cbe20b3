/*
 * Holds either a value or an Error in one variant, with index 0 for the value and index 1 for the
 * error; Result<void> keeps only a flag and an Error. The implicit constructors let a function
 * return a value or an Error directly, and the two macros pass a failure up to the caller. Reading
 * the wrong side is caught only by assert, so callers test ok() first.
 */
#pragma once

#include <cassert>
#include <utility>
#include <variant>

#include "platform/foundation/Error.h"

namespace tarvo {

// A value or an Error, carried across module seams instead of exceptions.
template <typename T> class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & {
        assert(ok());
        return std::get<0>(state_);
    }
    const T& value() const& {
        assert(ok());
        return std::get<0>(state_);
    }
    // On an rvalue Result the value is moved out, which TARVO_TRY_ASSIGN relies on to avoid a
    // copy.
    T&& value() && {
        assert(ok());
        return std::get<0>(std::move(state_));
    }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    // Valid only on failure; the reference lives as long as this Result.
    const Error& error() const {
        assert(!ok());
        return std::get<1>(state_);
    }

    // Copies the value when ok, else returns the fallback.
    T valueOr(T fallback) const& { return ok() ? value() : std::move(fallback); }

private:
    std::variant<T, Error> state_;
};

// Success with no value, or an Error.
template <> class [[nodiscard]] Result<void> {
public:
    // A default Result<void> is a success, with error_ left default-constructed.
    Result() = default;
    Result(Error error) : error_(std::move(error)), ok_(false) {}

    bool ok() const { return ok_; }
    explicit operator bool() const { return ok_; }
    const Error& error() const {
        assert(!ok_);
        return error_;
    }

private:
    Error error_;
    bool ok_ = true;
};

} // namespace tarvo

// Evaluates `expr` (a Result); returns its error from the calling function on
// failure, else binds its value to `var`.
#define TARVO_TRY_ASSIGN(var, expr)                                                                \
    auto var##_result_ = (expr);                                                                   \
    if (!var##_result_) {                                                                          \
        return var##_result_.error();                                                              \
    }                                                                                              \
    auto var = std::move(var##_result_).value()

// Evaluates `expr` (a Result<void>); returns its error on failure.
#define TARVO_TRY(expr)                                                                            \
    do {                                                                                           \
        if (auto tarvo_try_result_ = (expr); !tarvo_try_result_) {                                 \
            return tarvo_try_result_.error();                                                      \
        }                                                                                          \
    } while (false)
