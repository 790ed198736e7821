// One owning pointer for every reference the GTK back end holds: GObjects,
// GBytes, GVariant, GError, GLib strings and WebKit's boxed types. There is
// no implicit constructor from a raw pointer, and the three ways to take a
// pointer in are separate calls:
//   adopt(p)     takes over a reference the caller owns (transfer full);
//   ref(p)       adds a reference to a borrowed pointer;
//   ref_sink(p)  takes a floating reference (a widget just created), or
//                adds one when the object is not floating.
// Copying adds a reference; kinds without one (GError, strings) only move.
#pragma once

#include <glib-object.h>
#include <jsc/jsc.h>
#include <webkit2/webkit2.h>

#include <cstddef>
#include <type_traits>
#include <string>
#include <utility>

namespace mistlane::shell::gtk {

template <class T, auto Ref, auto Unref, auto Sink = nullptr>
class g_ref_ptr {
public:
    using element_type = T;
    static constexpr bool copyable = !std::is_same_v<decltype(Ref), std::nullptr_t>;
    static constexpr bool sinkable = !std::is_same_v<decltype(Sink), std::nullptr_t>;

    g_ref_ptr() noexcept = default;
    g_ref_ptr(std::nullptr_t) noexcept {}
    g_ref_ptr(const g_ref_ptr& other) noexcept requires copyable : m_ptr(other.m_ptr) {
        if (m_ptr != nullptr) Ref(m_ptr);
    }
    g_ref_ptr(g_ref_ptr&& other) noexcept : m_ptr(std::exchange(other.m_ptr, nullptr)) {}
    g_ref_ptr& operator=(const g_ref_ptr& other) noexcept requires copyable {
        g_ref_ptr copy(other);
        swap(copy);
        return *this;
    }
    g_ref_ptr& operator=(g_ref_ptr&& other) noexcept {
        g_ref_ptr moved(std::move(other));
        swap(moved);
        return *this;
    }
    ~g_ref_ptr() { reset(); }

    static g_ref_ptr adopt(T* p) noexcept { return g_ref_ptr(p); }
    static g_ref_ptr ref(T* p) noexcept requires copyable {
        if (p != nullptr) Ref(p);
        return g_ref_ptr(p);
    }
    static g_ref_ptr ref_sink(T* p) noexcept requires sinkable {
        if (p != nullptr) Sink(p);
        return g_ref_ptr(p);
    }

    T* get() const noexcept { return m_ptr; }
    T* operator->() const noexcept { return m_ptr; }
    explicit operator bool() const noexcept { return m_ptr != nullptr; }
    void reset() noexcept {
        if (T* p = std::exchange(m_ptr, nullptr); p != nullptr) Unref(p);
    }
    // Hands the reference back to the caller (transfer full).
    [[nodiscard]] T* release() noexcept { return std::exchange(m_ptr, nullptr); }
    // For an out-parameter that returns a reference (a GError**, a gchar**):
    // drops what is held and lets the callee fill the pointer in.
    T** out() noexcept {
        reset();
        return &m_ptr;
    }
    void swap(g_ref_ptr& other) noexcept { std::swap(m_ptr, other.m_ptr); }

private:
    explicit g_ref_ptr(T* p) noexcept : m_ptr(p) {}
    T* m_ptr = nullptr;
};

// The kinds of reference, one line each.
template <class T>
using gobject_ptr = g_ref_ptr<T, &g_object_ref, &g_object_unref, &g_object_ref_sink>;
using gbytes_ptr = g_ref_ptr<GBytes, &g_bytes_ref, &g_bytes_unref>;
using gvariant_ptr = g_ref_ptr<GVariant, &g_variant_ref, &g_variant_unref, &g_variant_ref_sink>;
using gerror_ptr = g_ref_ptr<GError, nullptr, &g_error_free>;
using gchar_ptr = g_ref_ptr<gchar, nullptr, &g_free>;
using user_script_ptr = g_ref_ptr<WebKitUserScript, &webkit_user_script_ref, &webkit_user_script_unref>;
using script_reply_ptr =
    g_ref_ptr<WebKitScriptMessageReply, &webkit_script_message_reply_ref, &webkit_script_message_reply_unref>;
using security_origin_ptr = g_ref_ptr<WebKitSecurityOrigin, &webkit_security_origin_ref, &webkit_security_origin_unref>;

// Which owning pointer holds a T: a GObject unless said otherwise.
template <class T>
struct g_owner {
    using type = gobject_ptr<T>;
};
template <>
struct g_owner<GBytes> {
    using type = gbytes_ptr;
};
template <>
struct g_owner<GVariant> {
    using type = gvariant_ptr;
};
template <>
struct g_owner<GError> {
    using type = gerror_ptr;
};
template <>
struct g_owner<gchar> {
    using type = gchar_ptr;
};
template <>
struct g_owner<WebKitUserScript> {
    using type = user_script_ptr;
};
template <>
struct g_owner<WebKitScriptMessageReply> {
    using type = script_reply_ptr;
};
template <>
struct g_owner<WebKitSecurityOrigin> {
    using type = security_origin_ptr;
};
template <class T>
using g_owner_t = typename g_owner<T>::type;

template <class T>
g_owner_t<T> adopt(T* p) noexcept {
    return g_owner_t<T>::adopt(p);
}
template <class T>
g_owner_t<T> ref(T* p) noexcept {
    return g_owner_t<T>::ref(p);
}
template <class T>
g_owner_t<T> ref_sink(T* p) noexcept {
    return g_owner_t<T>::ref_sink(p);
}

inline std::string to_string(const gchar* s) { return s != nullptr ? std::string(s) : std::string(); }

}  // namespace mistlane::shell::gtk
