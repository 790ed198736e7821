// A value or an error, for operations whose failure is an ordinary outcome
// (bad input, a native call that failed). Nothing in the shell throws across
// a hook; failures travel as values of this type.
#pragma once

#include <cassert>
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

private:
    E m_error{};
    bool m_failed = false;
};

}  // namespace mistlane
