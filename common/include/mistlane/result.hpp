// A value or an error, for operations whose failure is an ordinary outcome
// (bad input, a native call that failed). Nothing in the shell throws across
// a hook; failures travel as values of this type.
#pragma once

#include <cassert>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace mistlane {

// The error that most operations carry: a human-readable description, as it
// is written after "<message>: " in diagnostic lines and fatal messages.
struct error {
    std::string description;
};

template <class E>
struct unexpected {
    E value;
};

template <class E>
unexpected(E) -> unexpected<E>;

inline unexpected<error> fail(std::string description) { return unexpected<error>{error{std::move(description)}}; }

template <class T, class E>
class result;

namespace detail {

template <class R>
struct is_result : std::false_type {};
template <class T, class E>
struct is_result<result<T, E>> : std::true_type {};

// The result an and_then continuation returns, checked to carry the same
// error type, so the error passes through unchanged.
template <class F, class... Args>
using chained = std::remove_cvref_t<std::invoke_result_t<F, Args...>>;

template <class R, class E>
constexpr void check_chained() {
    static_assert(is_result<R>::value, "an and_then continuation returns a result");
    static_assert(std::is_same_v<typename R::error_type, E>, "an and_then continuation keeps the error type");
}

}  // namespace detail

template <class T, class E = error>
class [[nodiscard]] result {
public:
    using value_type = T;
    using error_type = E;

    template <class U = T,
              class = std::enable_if_t<std::is_constructible_v<T, U&&> && !std::is_same_v<std::decay_t<U>, result>>>
    result(U&& value) : m_state(std::in_place_index<0>, std::forward<U>(value)) {}

    template <class G>
    result(unexpected<G> e) : m_state(std::in_place_index<1>, std::move(e.value)) {}

    bool has_value() const noexcept { return m_state.index() == 0; }
    explicit operator bool() const noexcept { return has_value(); }

    T& value() & {
        assert(has_value());
        return std::get<0>(m_state);
    }
    const T& value() const& {
        assert(has_value());
        return std::get<0>(m_state);
    }
    T&& value() && {
        assert(has_value());
        return std::get<0>(std::move(m_state));
    }

    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    E& error() & {
        assert(!has_value());
        return std::get<1>(m_state);
    }
    const E& error() const& {
        assert(!has_value());
        return std::get<1>(m_state);
    }
    E&& error() && {
        assert(!has_value());
        return std::get<1>(std::move(m_state));
    }

    // As std::expected's: `f(value)` (a result of the same error type) when
    // there is a value, else this error, unchanged.
    template <class F>
    auto and_then(F&& f) const& {
        using R = detail::chained<F, const T&>;
        detail::check_chained<R, E>();
        if (has_value()) return std::invoke(std::forward<F>(f), value());
        return R(unexpected<E>{error()});
    }
    template <class F>
    auto and_then(F&& f) && {
        using R = detail::chained<F, T&&>;
        detail::check_chained<R, E>();
        if (has_value()) return std::invoke(std::forward<F>(f), std::move(*this).value());
        return R(unexpected<E>{std::move(*this).error()});
    }
    // A result holding `f(value)` when there is a value, else this error.
    template <class F>
    auto transform(F&& f) const& {
        using U = std::remove_cv_t<std::invoke_result_t<F, const T&>>;
        if (!has_value()) return result<U, E>(unexpected<E>{error()});
        if constexpr (std::is_void_v<U>) {
            std::invoke(std::forward<F>(f), value());
            return result<U, E>();
        } else {
            return result<U, E>(std::invoke(std::forward<F>(f), value()));
        }
    }
    template <class F>
    auto transform(F&& f) && {
        using U = std::remove_cv_t<std::invoke_result_t<F, T&&>>;
        if (!has_value()) return result<U, E>(unexpected<E>{std::move(*this).error()});
        if constexpr (std::is_void_v<U>) {
            std::invoke(std::forward<F>(f), std::move(*this).value());
            return result<U, E>();
        } else {
            return result<U, E>(std::invoke(std::forward<F>(f), std::move(*this).value()));
        }
    }

private:
    std::variant<T, E> m_state;
};

template <class E>
class [[nodiscard]] result<void, E> {
public:
    using value_type = void;
    using error_type = E;

    result() = default;
    template <class G>
    result(unexpected<G> e) : m_error(std::move(e.value)), m_failed(true) {}

    bool has_value() const noexcept { return !m_failed; }
    explicit operator bool() const noexcept { return has_value(); }

    E& error() & {
        assert(m_failed);
        return m_error;
    }
    const E& error() const& {
        assert(m_failed);
        return m_error;
    }

    // As for a value: `f()` (a result of the same error type) on success,
    // else this error, unchanged.
    template <class F>
    auto and_then(F&& f) const {
        using R = detail::chained<F>;
        detail::check_chained<R, E>();
        if (has_value()) return std::invoke(std::forward<F>(f));
        return R(unexpected<E>{m_error});
    }
    // A result holding `f()` on success, else this error.
    template <class F>
    auto transform(F&& f) const {
        using U = std::remove_cv_t<std::invoke_result_t<F>>;
        if (!has_value()) return result<U, E>(unexpected<E>{m_error});
        if constexpr (std::is_void_v<U>) {
            std::invoke(std::forward<F>(f));
            return result<U, E>();
        } else {
            return result<U, E>(std::invoke(std::forward<F>(f)));
        }
    }

private:
    E m_error{};
    bool m_failed = false;
};

}  // namespace mistlane
