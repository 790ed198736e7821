// Ownership helpers of the Win32 back end: one owning pointer for every COM
// interface, one unique_handle for kernel and window-manager handles, one
// base for the COM objects of our own (com_object), and handlers built from
// a lambda in one line (make_handler).
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <unknwn.h>

#include <atomic>
#include <functional>
#include <tuple>
#include <type_traits>
#include <utility>

namespace mistlane::shell::win32 {

template <class I>
struct iid_of;

// Owns one reference. No implicit construction from a raw pointer: adopt()
// takes over a reference the caller owns, ref() adds one.
template <class T>
class com_ptr {
public:
    com_ptr() = default;
    com_ptr(std::nullptr_t) {}
    com_ptr(const com_ptr& other) : m_p(other.m_p) {
        if (m_p) m_p->AddRef();
    }
    com_ptr(com_ptr&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
    com_ptr& operator=(com_ptr other) noexcept {
        std::swap(m_p, other.m_p);
        return *this;
    }
    ~com_ptr() { reset(); }

    static com_ptr adopt(T* p) noexcept {
        com_ptr c;
        c.m_p = p;
        return c;
    }
    static com_ptr ref(T* p) noexcept {
        if (p) p->AddRef();
        return adopt(p);
    }

    void reset() noexcept {
        if (T* p = std::exchange(m_p, nullptr)) p->Release();
    }
    T* get() const noexcept { return m_p; }
    T* operator->() const noexcept { return m_p; }
    explicit operator bool() const noexcept { return m_p != nullptr; }
    // For out-parameters: releases what is held, then hands out the slot.
    T** put() noexcept {
        reset();
        return &m_p;
    }

    // QueryInterface for another interface (its IID from iid_of<U>); empty
    // when it is not supported.
    template <class U>
    com_ptr<U> query() const noexcept {
        com_ptr<U> out;
        if (m_p) {
            void* raw = nullptr;
            if (SUCCEEDED(m_p->QueryInterface(iid_of<U>::value, &raw)) && raw) {
                out = com_ptr<U>::adopt(static_cast<U*>(raw));
            }
        }
        return out;
    }

private:
    T* m_p = nullptr;
};

// Handles with a deleter: HWND (DestroyWindow), HICON (DestroyIcon), ...
template <class H, class Deleter>
class unique_handle {
public:
    unique_handle() = default;
    explicit unique_handle(H h) : m_h(h) {}
    unique_handle(unique_handle&& o) noexcept : m_h(std::exchange(o.m_h, H{})) {}
    unique_handle& operator=(unique_handle&& o) noexcept {
        if (this != &o) {
            reset();
            m_h = std::exchange(o.m_h, H{});
        }
        return *this;
    }
    unique_handle(const unique_handle&) = delete;
    unique_handle& operator=(const unique_handle&) = delete;
    ~unique_handle() { reset(); }
    void reset(H h = H{}) noexcept {
        if (m_h) Deleter{}(m_h);
        m_h = h;
    }
    H get() const noexcept { return m_h; }
    H release() noexcept { return std::exchange(m_h, H{}); }
    explicit operator bool() const noexcept { return m_h != H{}; }

private:
    H m_h{};
};

struct icon_deleter {
    void operator()(HICON h) const noexcept { DestroyIcon(h); }
};
struct brush_deleter {
    void operator()(HBRUSH h) const noexcept { DeleteObject(h); }
};
struct bitmap_deleter {
    void operator()(HBITMAP h) const noexcept { DeleteObject(h); }
};
using unique_icon = unique_handle<HICON, icon_deleter>;
using unique_brush = unique_handle<HBRUSH, brush_deleter>;
using unique_bitmap = unique_handle<HBITMAP, bitmap_deleter>;

// iid_of<I>::value is the IID of interface I; where I continues another
// interface than IUnknown, iid_of<I>::base names it. Specialised for each
// interface we use (webview2_iids.hpp); an interface without one does not
// compile where its IID is needed.
template <class I>
struct iid_of;

namespace detail {

template <class I>
concept continues_an_interface = requires {
    typename iid_of<I>::base;
};

// Whether an object implementing I answers QueryInterface for `riid`: I's
// own IID or that of any interface I continues.
template <class I>
bool answers_for(REFIID riid) {
    if (IsEqualIID(riid, iid_of<I>::value)) return true;
    if constexpr (continues_an_interface<I>) {
        using base = typename iid_of<I>::base;
        static_assert(std::is_base_of_v<base, I>, "iid_of<I>::base must be a base of I");
        return answers_for<base>(riid);
    } else {
        return false;
    }
}

template <class M>
struct invoke_of;
template <class C, class... Args>
struct invoke_of<HRESULT (STDMETHODCALLTYPE C::*)(Args...)> {
    using function = std::function<HRESULT(Args...)>;
};

}  // namespace detail

// The IUnknown part of a COM object of ours that implements the interfaces
// Is (and every interface they continue): QueryInterface, and a reference
// count that starts at one. The object deletes itself through its own type
// when the last reference goes, so it is made with new and owned through
// com_ptr<...>::adopt or handed to the runtime.
// The interfaces have no virtual destructors (see webview2_abi.hpp); this
// base has one.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
template <class... Is>
class com_object : public Is... {
    using first = std::tuple_element_t<0, std::tuple<Is...>>;

public:
    com_object(const com_object&) = delete;
    com_object& operator=(const com_object&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (out == nullptr) return E_POINTER;
        *out = nullptr;
        if (IsEqualIID(riid, IID_IUnknown)) {
            *out = static_cast<first*>(this);
        } else {
            ((*out == nullptr && detail::answers_for<Is>(riid) ? (*out = static_cast<Is*>(this), 0) : 0), ...);
        }
        if (*out == nullptr) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --m_refs;
        if (left == 0) delete this;
        return left;
    }

protected:
    com_object() = default;
    virtual ~com_object() = default;

private:
    std::atomic<ULONG> m_refs{1};
};

// A handler object: implements I, whose one method of its own is Invoke, by
// calling a std::function of Invoke's signature.
template <class I, class Fn = typename detail::invoke_of<decltype(&I::Invoke)>::function>
class handler;
template <class I, class... Args>
class handler<I, std::function<HRESULT(Args...)>> final : public com_object<I> {
public:
    explicit handler(std::function<HRESULT(Args...)> fn) : m_fn(std::move(fn)) {}
    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return m_fn ? m_fn(args...) : S_OK; }

private:
    std::function<HRESULT(Args...)> m_fn;
};
#pragma GCC diagnostic pop

// make_handler<I>(fn): an owned handler for interface I calling fn; the
// signature comes from I::Invoke, the IID from iid_of<I>.
template <class I, class F>
com_ptr<I> make_handler(F&& fn) {
    return com_ptr<I>::adopt(new handler<I>(std::forward<F>(fn)));
}

}  // namespace mistlane::shell::win32
