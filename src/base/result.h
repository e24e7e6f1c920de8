/*
 * Holds either a value or an error in one variant. The constructors pick the side from the
 * argument's type, with an Err for the error side, and ok() tells which side is held. value() and
 * error() check the side only with assert, so reading the wrong side trips the assert in debug
 * builds.
 */
#pragma once
// Result<T, E>: a value or an error, the one way operations report failure across module
// boundaries. Build an error with `Err{e}` (or `err(e)`):
//
//     Result<int, OdbError> parse(...) { if (bad) return err(OdbError::not_found(p)); return 42; }
//
// Result<void, E> holds only the error side.

#include <cassert>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace tarvek {

template <class E> struct Err { E error; };
// Lets Err{e} take its type from e without spelling it out.
template <class E> Err(E) -> Err<E>;

// Decays the type, so err of a reference or of a const value holds a plain error object. The
// Err<F> then converts to any Result whose E can be built from F.
template <class E> Err<std::decay_t<E>> err(E&& e) {
    return Err<std::decay_t<E>>{std::forward<E>(e)};
}

template <class T, class E> class [[nodiscard]] Result {
public:
    using value_type = T;
    using error_type = E;

    // in_place_index picks the side by position, so Result<int, int> still tells a value from an
    // error.
    Result(const T& v) : v_(std::in_place_index<0>, v) {}
    Result(T&& v) : v_(std::in_place_index<0>, std::move(v)) {}
    // Excluding T and Result keeps copies and moves on the constructors above and the copy
    // constructor. Anything T can be built from is accepted, such as a string literal for
    // std::string.
    template <class U, class = std::enable_if_t<std::is_constructible_v<T, U&&> &&
                                                !std::is_same_v<std::decay_t<U>, T> &&
                                                !std::is_same_v<std::decay_t<U>, Result>>>
    Result(U&& v) : v_(std::in_place_index<0>, std::forward<U>(v)) {}
    template <class F> Result(Err<F> e) : v_(std::in_place_index<1>, std::move(e.error)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & {
        assert(ok());
        return std::get<0>(v_);
    }
    const T& value() const& {
        assert(ok());
        return std::get<0>(v_);
    }
    T&& value() && {
        assert(ok());
        return std::get<0>(std::move(v_));
    }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }

    E& error() & {
        assert(!ok());
        return std::get<1>(v_);
    }
    const E& error() const& {
        assert(!ok());
        return std::get<1>(v_);
    }
    E&& error() && {
        assert(!ok());
        return std::get<1>(std::move(v_));
    }

private:
    std::variant<T, E> v_;
};

template <class E> class [[nodiscard]] Result<void, E> {
public:
    using value_type = void;
    using error_type = E;

    // A default-constructed Result<void, E> is a success, because its optional error is empty.
    Result() = default;
    template <class F> Result(Err<F> e) : e_(std::move(e.error)) {}

    bool ok() const { return !e_.has_value(); }
    explicit operator bool() const { return ok(); }
    E& error() & {
        assert(!ok());
        return *e_;
    }
    const E& error() const& {
        assert(!ok());
        return *e_;
    }
    E&& error() && {
        assert(!ok());
        return std::move(*e_);
    }

private:
    std::optional<E> e_;
};

} // namespace tarvek
