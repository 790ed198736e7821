// Owning pointers for GObject references and GLib allocations. There is no
// implicit constructor from a raw pointer: adopt() takes over a transfer-full
// reference, ref() adds one to a borrowed pointer.
#pragma once

#include <glib-object.h>

#include <memory>
#include <string>

namespace mistlane::shell::gtk {

struct gobject_unref {
    void operator()(gpointer p) const noexcept { g_object_unref(p); }
};

template <class T>
class gobject_ptr {
public:
    gobject_ptr() = default;
    T* get() const noexcept { return m_ptr.get(); }
    explicit operator bool() const noexcept { return static_cast<bool>(m_ptr); }
    void reset() noexcept { m_ptr.reset(); }
    // Hands the reference back to the caller (transfer full).
    T* release() noexcept { return m_ptr.release(); }

    template <class U>
    friend gobject_ptr<U> adopt(U* p) noexcept;

private:
    explicit gobject_ptr(T* p) noexcept : m_ptr(p) {}
    std::unique_ptr<T, gobject_unref> m_ptr;
};

// Takes over a reference the caller already owns. A floating reference (a
// widget just created) is sunk first so the pointer owns a full one.
template <class T>
gobject_ptr<T> adopt(T* p) noexcept {
    if (p != nullptr && g_object_is_floating(p)) {
        g_object_ref_sink(p);
    }
    return gobject_ptr<T>(p);
}

// Adds a reference to a borrowed pointer.
template <class T>
gobject_ptr<T> ref(T* p) noexcept {
    if (p != nullptr) {
        g_object_ref_sink(p);
    }
    return adopt(p);
}

struct g_free_deleter {
    void operator()(gpointer p) const noexcept { g_free(p); }
};
using gchar_ptr = std::unique_ptr<gchar, g_free_deleter>;

struct g_error_deleter {
    void operator()(GError* e) const noexcept { g_error_free(e); }
};
using gerror_ptr = std::unique_ptr<GError, g_error_deleter>;

inline std::string to_string(const gchar* s) { return s != nullptr ? std::string(s) : std::string(); }

}  // namespace mistlane::shell::gtk
